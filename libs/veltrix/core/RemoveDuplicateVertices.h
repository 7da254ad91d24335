#pragma once

#include <vector>

#include "libs/veltrix/core/SurfaceMesh.h"

namespace veltrix {

struct RemoveDuplicateVerticesOptions {
    /// Float vertex attributes whose values must also be equal for two vertices to merge, compared in this order.
    std::vector<AttributeId> compared_attributes;
    /// Merges only vertices that lie on a boundary edge.
    bool boundary_vertices_only = false;
};

/// Merges the vertices whose positions, and listed attributes, are exactly equal (-0 equals +0). A merged vertex
/// takes the lowest index of its group and the mean of its float values; facets stay, with repeated vertices where
/// their corners merged. Vertices with a NaN in a compared value never merge.
void remove_duplicate_vertices(SurfaceMesh<float, uint32_t>& mesh, const RemoveDuplicateVerticesOptions& options = {});

} // namespace veltrix
