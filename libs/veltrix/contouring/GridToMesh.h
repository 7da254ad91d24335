#pragma once

#include <cstdint>
#include <string_view>

#include "libs/veltrix/contouring/ScalarField.h"
#include "libs/veltrix/core/SurfaceMesh.h"

namespace openvdb {
OPENVDB_USE_VERSION_NAMESPACE
namespace OPENVDB_VERSION_NAME {
template <typename TreeType>
class Grid;
} // namespace OPENVDB_VERSION_NAME
} // namespace openvdb

namespace veltrix::volume {

struct GridToMeshOptions {
    double isovalue = 0;
    /// 0 for a uniform mesh up to 1; other values are clamped with a warning.
    double adaptivity = 0;
    bool relax_disoriented_triangles = true;
    /// The vertex attribute that receives normals sampled from the grid; empty for none.
    std::string_view normal_attribute_name;
};

struct NormalsFromVolumeOptions {
    std::string_view output_attribute_name = "@normal";
};

/// The isosurface of a float or double grid as triangles and quads, facing out of a level set. `GridType` is an
/// OpenVDB float or double grid.
template <typename GridType>
SurfaceMesh<float, uint32_t> grid_to_mesh(const GridType& grid, const GridToMeshOptions& options = {});

/// Writes into a vertex attribute the unit gradient of the grid at each vertex, trilinearly interpolated.
template <typename GridType>
void sample_vertex_normal(SurfaceMesh<float, uint32_t>& mesh, const GridType& grid,
                          const NormalsFromVolumeOptions& options);

} // namespace veltrix::volume
