#pragma once

#include <openvdb/openvdb.h>

#include "libs/veltrix/contouring/ScalarField.h"

namespace veltrix::contouring::detail {

/// Evaluates a point or batched function field at every voxel centre over its box and keeps the narrow band of
/// `half_width` voxels as a flood-filled level set named "distance".
openvdb::FloatGrid::Ptr sample_field(const ScalarField& field, const BoundingBox& box, float voxel_size,
                                     float half_width);

/// The box of a point or batched function field, or null for a field of another kind.
const BoundingBox* function_field_box(const ScalarField& field);

/// Refuses a box that is empty on some axis, testing x first.
void check_contour_box(const BoundingBox& bbox);

/// Samples a function field for contouring: its box must not be empty and `edge_length`, the voxel size, must be
/// positive.
openvdb::FloatGrid::Ptr sample_function_field(const ScalarField& field, const BoundingBox& bbox, float edge_length);

} // namespace veltrix::contouring::detail
