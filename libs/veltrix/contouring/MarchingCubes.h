#pragma once

#include <string_view>

#include "libs/veltrix/contouring/ScalarField.h"
#include "libs/veltrix/core/SurfaceMesh.h"

namespace veltrix::contouring {

struct MarchingCubeOptions {
    /// Cube edge, world units: the voxel size that function fields are sampled at, and that a grid is resampled to
    /// when positive.
    float edge_length = -1;
    /// 0 for uniform cubes up to 1.
    float adaptivity = 0;
    /// The vertex attribute that receives normals; empty for none.
    std::string_view normal_attribute_name;
};

/// The surface of a field as triangles and quads. Grid fields are meshed on their own grid, or resampled first; other
/// fields are sampled into a narrow band over their box. A field of a kind that cannot be meshed gives an empty mesh.
SurfaceMesh<float, uint32_t> field_to_mesh_marching_cube(const ScalarField& field, const MarchingCubeOptions& options);

} // namespace veltrix::contouring
