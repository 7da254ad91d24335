/*
 * Extracts an isosurface from an OpenVDB grid into a `SurfaceMesh` and can attach normals sampled
 * from the same grid. `grid_to_mesh` runs OpenVDB's mesher into plain lists, copies them into the
 * mesh, and calls `sample_vertex_normal` last, since that needs the vertex positions in place. The
 * sampler builds a gradient grid once and reads it in parallel, with one accessor per worker. Both
 * templates are instantiated at the end for float and double grids only.
 */
#include "libs/veltrix/contouring/GridToMesh.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <openvdb/openvdb.h>
#include <openvdb/tools/GridOperators.h>
#include <openvdb/tools/Interpolation.h>
#include <openvdb/tools/VolumeToMesh.h>
#include <spdlog/spdlog.h>
#include <tbb/enumerable_thread_specific.h>

#include "libs/veltrix/core/Logger.h"
#include "libs/veltrix/core/Parallel.h"
#include "libs/veltrix/core/internal/FindAttribute.h"

namespace veltrix::volume {

template <typename GridType>
SurfaceMesh<float, uint32_t> grid_to_mesh(const GridType& grid, const GridToMeshOptions& options) {
    openvdb::initialize();
    double adaptivity = options.adaptivity;
    // Out-of-range values are corrected, not refused: 1.5 warns and becomes 1, -0.2 warns and
    // becomes 0.
    if (adaptivity < 0 || adaptivity > 1) {
        logger().warn("Adaptivity needs to be between 0 and 1.");
        adaptivity = std::clamp(adaptivity, 0.0, 1.0);
    }
    std::vector<openvdb::Vec3s> points;
    std::vector<openvdb::Vec3I> triangles;
    std::vector<openvdb::Vec4I> quads;
    openvdb::tools::volumeToMesh(grid, points, triangles, quads, options.isovalue, adaptivity,
                                 options.relax_disoriented_triangles);
    const bool level_set = grid.getGridClass() == openvdb::GridClass::GRID_LEVEL_SET;
    SurfaceMesh<float, uint32_t> mesh(3);
    // Points are copied in order, so the corner indices from the mesher stay valid as vertex
    // indices.
    mesh.add_vertices(uint32_t(points.size()), [&](uint32_t v, std::span<float> p) {
        for (int k = 0; k < 3; ++k)
            p[k] = points[v][k];
    });
    // For a level set the corners are read backwards, which flips the facing: (a, b, c) becomes
    // (c, b, a). Other grids keep the mesher's order. The quads below must follow the same rule,
    // or the two kinds of facet would face opposite ways.
    mesh.add_triangles(uint32_t(triangles.size()), [&](uint32_t f, std::span<uint32_t> corners) {
        for (int k = 0; k < 3; ++k)
            corners[k] = triangles[f][level_set ? 2 - k : k];
    });
    mesh.add_quads(uint32_t(quads.size()), [&](uint32_t f, std::span<uint32_t> corners) {
        for (int k = 0; k < 4; ++k)
            corners[k] = quads[f][level_set ? 3 - k : k];
    });
    if (!options.normal_attribute_name.empty())
        sample_vertex_normal(mesh, grid, {.output_attribute_name = options.normal_attribute_name});
    return mesh;
}

template <typename GridType>
void sample_vertex_normal(SurfaceMesh<float, uint32_t>& mesh, const GridType& grid,
                          const NormalsFromVolumeOptions& options) {
    openvdb::initialize();
    // An existing attribute is not reset first, because the loop below overwrites the three
    // components of every vertex.
    const AttributeId id =
        internal::find_or_create_attribute<float>(mesh, options.output_attribute_name, AttributeElement::Vertex,
                                                  AttributeUsage::Normal, 3, internal::ResetToDefault::No);
    const auto normals = mesh.ref_attribute<float>(id).ref_all();
    const auto gradient = openvdb::tools::gradient(grid, true);
    using Vec = typename decltype(gradient)::element_type::ValueType;
    using Real = typename Vec::ValueType;
    const auto positions = mesh.get_vertex_to_position().get_all();
    // An accessor caches tree nodes: each worker has its own, made for this call's gradient grid.
    // Unregistered: the gradient grid is read-only while the accessors live.
    using Tree = typename decltype(gradient)::element_type::TreeType;
    using Accessor = openvdb::tree::ValueAccessor<const Tree, false>;
    /// Trilinear box sampling of the gradient grid through this worker's accessor.
    struct LocalData {
        Vec sample(const openvdb::Vec3d& world) const {
            // World to index in double precision, then the eight voxels around it; inactive ones read as the zero
            // background.
            return openvdb::tools::BoxSampler::sample(accessor, transform->worldToIndex(world));
        }

        Accessor accessor;
        const openvdb::math::Transform* transform;
    };
    // Built lazily on a worker's first `local()` call. The entries point into `gradient`, which is
    // declared earlier and so outlives them.
    tbb::enumerable_thread_specific<LocalData> local_data(
        [&] { return LocalData{Accessor(gradient->tree()), &gradient->transform()}; });
    parallel_for(mesh.get_num_vertices(), [&](size_t i) {
        const LocalData& local = local_data.local();
        Vec g = local.sample(openvdb::Vec3d(positions[3 * i], positions[3 * i + 1], positions[3 * i + 2]));
        // A gradient no longer than about 1e-7 is left as it is, so flat regions give a near-zero
        // vector and not a division by zero.
        g.normalize(Real(1e-7));
        for (int k = 0; k < 3; ++k)
            normals[3 * i + k] = float(g[k]);
    });
}

// The template bodies live in this source file, so another grid type needs its own instantiation
// here to link.
template SurfaceMesh<float, uint32_t> grid_to_mesh(const openvdb::FloatGrid&, const GridToMeshOptions&);
template SurfaceMesh<float, uint32_t> grid_to_mesh(const openvdb::DoubleGrid&, const GridToMeshOptions&);
template void sample_vertex_normal(SurfaceMesh<float, uint32_t>&, const openvdb::FloatGrid&,
                                   const NormalsFromVolumeOptions&);
template void sample_vertex_normal(SurfaceMesh<float, uint32_t>&, const openvdb::DoubleGrid&,
                                   const NormalsFromVolumeOptions&);

} // namespace veltrix::volume
