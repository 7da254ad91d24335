#pragma once

#include <cstdint>
#include <span>

#include "libs/veltrix/core/SurfaceMesh.h"

namespace veltrix {

/// How the rows of several old elements that map to one new element are combined.
enum class CollisionPolicy : uint32_t {
    /// The mean of the rows; refused for index usages.
    Average = 0,
    /// The row of the source with the lowest old index.
    First = 1,
    /// Only one source is allowed.
    Reject = 2,
};

struct RemapVerticesOptions {
    /// For `float` and `double` attributes.
    CollisionPolicy float_collision_policy = CollisionPolicy::Average;
    /// For the integer attributes.
    CollisionPolicy integer_collision_policy = CollisionPolicy::First;
};

/// Renumbers the vertices by `old_to_new`, which must cover 0 to n - 1 for some n, merging the vertices that share a
/// new index. Corners and vertex-index values follow the map; edges, when present, are rebuilt and their attributes
/// merged by the same policies.
void remap_vertices(SurfaceMesh<float, uint32_t>& mesh, std::span<const uint32_t> old_to_new,
                    RemapVerticesOptions options = {});

} // namespace veltrix
