#pragma once

#include <openvdb/openvdb.h>

#include "libs/veltrix/contouring/ScalarField.h"

namespace veltrix::contouring::detail {

/// Evaluates a point or batched function field at every voxel centre over its box and keeps the narrow band of
/// `half_width` voxels as a flood-filled level set named "distance".
openvdb::FloatGrid::Ptr sample_field(const ScalarField& field, const BoundingBox& box, float voxel_size,
                                     float half_width);

} // namespace veltrix::contouring::detail
