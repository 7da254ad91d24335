/*
 * Turns a scalar field into a surface mesh by bringing it to an OpenVDB grid and meshing the zero
 * isosurface. `field_to_mesh_marching_cube` finds the field's kind by trying casts in turn. A
 * field backed by a grid is meshed directly, or resampled to the requested edge length first,
 * while function and Vesk fields are sampled over a box. The paths end in `volume::grid_to_mesh`
 * with the same options.
 */
#include "libs/veltrix/contouring/MarchingCubes.h"

#include <cmath>

#include <openvdb/tools/GridTransformer.h>
#include <openvdb/util/NullInterrupter.h>
#include <spdlog/spdlog.h>

#include "libs/veltrix/contouring/GridToMesh.h"
#include "libs/veltrix/contouring/VeskField.h"
#include "libs/veltrix/contouring/detail/GridFields.h"
#include "libs/veltrix/contouring/detail/LevelSets.h"
#include "libs/veltrix/contouring/detail/SampleField.h"
#include "libs/veltrix/core/Error.h"
#include "libs/veltrix/core/Logger.h"

namespace veltrix::contouring {

namespace {

using Mesh = SurfaceMesh<float, uint32_t>;

/// Half width of the narrow band that a grid is resampled into, in voxels.
constexpr double kResampledHalfWidth = 6;

// The name is passed on as a view, so the caller's string must live until meshing ends.
volume::GridToMeshOptions meshing_options(const MarchingCubeOptions& options) {
    return {.isovalue = 0,
            .adaptivity = double(options.adaptivity),
            .relax_disoriented_triangles = true,
            .normal_attribute_name = options.normal_attribute_name};
}

template <typename Grid>
Mesh field_to_mesh_marching_cube_grid(const Grid& grid, const MarchingCubeOptions& options) {
    logger().debug("retrieving grid");
    // Written as a negation so that NaN, like zero and the default -1, means the grid is meshed at
    // its own resolution.
    if (!(options.edge_length > 0)) {
        logger().debug("skip resampling");
        logger().debug("openvdb marching cubes");
        return volume::grid_to_mesh(grid, meshing_options(options));
    }
    logger().debug("resampling");
    logger().debug("voxel_size {} half_width {}", options.edge_length, kResampledHalfWidth);
    // The band reaches 6 voxels to each side: an edge length of 0.5 gives a background of 3 world
    // units.
    const typename Grid::Ptr maybe_target_grid =
        detail::create_level_set<Grid>(double(options.edge_length), kResampledHalfWidth);
    VELTRIX_ASSERT(maybe_target_grid);
    openvdb::util::NullInterrupter interrupter;
    openvdb::tools::resampleToMatch<openvdb::tools::BoxSampler>(grid, *maybe_target_grid, interrupter);
    logger().debug("flood fill");
    // Resampling writes the band. The fill then sets the sign of the inactive space, which the
    // mesher relies on to tell inside from outside.
    detail::flood_fill_and_prune(*maybe_target_grid);
    logger().debug("openvdb marching cubes");
    return volume::grid_to_mesh(*maybe_target_grid, meshing_options(options));
}

Mesh field_to_mesh_marching_cube_general(const ScalarField& field, const BoundingBox& bbox,
                                         const MarchingCubeOptions& options) {
    // Unlike the grid path, this one has no resolution to fall back on, so `edge_length` must be
    // positive; the sampler asserts it.
    const openvdb::FloatGrid::Ptr grid = detail::sample_function_field(field, bbox, options.edge_length);
    logger().debug("openvdb marching cubes");
    return volume::grid_to_mesh(*grid, meshing_options(options));
}

} // namespace

Mesh field_to_mesh_marching_cube(const ScalarField& field, const MarchingCubeOptions& options) {
    // Needed before any grid is created below; repeated calls are harmless.
    openvdb::initialize();
    // Errors of the sampling, of the field's function and of the grid library reach the caller as they were raised.
    if (const auto* grid = detail::listed_grid<openvdb::FloatGrid>(field))
        return field_to_mesh_marching_cube_grid(*grid, options);
    if (const auto* grid = detail::listed_grid<openvdb::DoubleGrid>(field))
        return field_to_mesh_marching_cube_grid(*grid, options);
    if (const BoundingBox* box = detail::function_field_box(field))
        return field_to_mesh_marching_cube_general(field, *box, options);
    // Vesk fields are not among those `function_field_box` knows, so their box is computed here.
    if (const auto* vesk = dynamic_cast<const detail::VeskField*>(&field))
        return field_to_mesh_marching_cube_general(field, vesk->compute_bbox(), options);
    return Mesh(3);
}

} // namespace veltrix::contouring
