#pragma once

#include "engine/core/Assert.h"
#include "engine/core/Namespaces.h"

#include <cstdint>

namespace zq {

inline constexpr uint32_t kNoIdx = 0xFFFFFFFF;
/// The slot of the pseudo-root, whose children are the root and the platonic nodes.
inline constexpr uint32_t kWujiIdx = 0;
inline constexpr uint32_t kRootIdx = 1;

/// Names a node of a `NodeGraph`. No two nodes of the process ever get the same slot and generation.
struct NodeRef {
    uint32_t index = kNoIdx;
    uint32_t generation = kNoIdx;

    constexpr bool isNull() const { return index == kNoIdx; }
    constexpr explicit operator bool() const { return !isNull(); }

    /// The comparison for a reference that was kept, and may have gone stale since.
    constexpr bool isSameHandle(NodeRef other) const {
        return index == other.index && (isNull() || generation == other.generation);
    }

    /// For live and null references. It is fatal to compare a stale one with the node that has taken over its slot.
    bool operator==(NodeRef other) const {
        if (index == other.index && !isSameHandle(other)) failBadNodeRef();
        return index == other.index;
    }
};

} // namespace zq
