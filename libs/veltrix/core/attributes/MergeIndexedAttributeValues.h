#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "libs/veltrix/core/SurfaceMesh.h"

namespace veltrix {

struct MergeIndexedAttributeValuesOptions {
    /// Per channel, scaled by the compared channel's magnitude; by default 1e-12, or about 1e-5 for float values.
    std::optional<double> relative_tolerance;
    /// Per channel, added to the scaled tolerance; by default 2^-52, or 2^-23 for float values.
    std::optional<double> absolute_tolerance;
    /// Radians; rows further apart as vectors never merge.
    std::optional<double> max_angle;
    /// Corners that shared a row before share one after, wherever their vertices are.
    bool keep_value_sharing = false;
    /// Vertices whose corners are not merged.
    std::span<const uint64_t> skipped_vertices;
};

/// Lets the corners around each vertex whose values of the indexed attribute are equal or similar share one value
/// row, the mean of the rows it replaces; corners with different values, as across a seam, keep theirs. Rows that no
/// corner uses any more go. The attribute keeps its id. A plain attribute is left as it is.
void merge_indexed_attribute_values(SurfaceMesh<float, uint32_t>& mesh, AttributeId attribute_id,
                                    const MergeIndexedAttributeValuesOptions& options = {});

} // namespace veltrix
