#pragma once

#include <cstdint>

#include "libs/veltrix/core/AttributeTypes.h"
#include "libs/veltrix/core/BitField.h"
#include "libs/veltrix/core/SurfaceMesh.h"
#include "libs/veltrix/core/transforms/AffineTransform.h"

namespace veltrix {

struct TransformOptions {
    bool normalize_normals = true;
    bool normalize_tangents_bitangents = true;
    /// Under a mirroring transform, turn normals, tangents and bitangents around and reverse every facet.
    bool reorient = false;
};

/// Applies the transform in place to the first three channels of every float or double attribute of the selected
/// position, normal, tangent and bitangent usages, each as its usage needs: normals by the cofactor matrix, so that
/// they stay normal to a non-uniformly scaled surface. Positions are the reserved position attribute.
void transform_mesh_internal(SurfaceMesh<float, uint32_t>& mesh, const AffineTransform& transform,
                             const TransformOptions& options, BitField<AttributeUsage> usages);

} // namespace veltrix
