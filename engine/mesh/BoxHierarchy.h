#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "engine/math/Aabb.h"
#include "engine/math/Ray.h"

namespace morvane {

/// One node as the GPU walks it: 32 bytes. An inner node's children stand side by side at `first` and `first + 1`; a
/// leaf holds `count` boxes from `first` in the hierarchy's box list. Twin of `BoxNode` in
/// data/shaders/render/BoxQuery.inl.
struct BoxHierarchyNode {
    float min[3];
    uint32_t first;
    float max[3];
    /// 0 for an inner node.
    uint32_t count;
};
static_assert(sizeof(BoxHierarchyNode) == 32);

/// One box of a leaf, with the position that the caller gave it: 32 bytes. Twin of `BoxLeaf` in BoxQuery.inl.
struct BoxHierarchyLeaf {
    float min[3];
    uint32_t primitive;
    float max[3];
    uint32_t unused;
};
static_assert(sizeof(BoxHierarchyLeaf) == 32);

/// The nearest box along a ray and the distance at which the ray enters it (its start, when it starts inside).
struct BoxHit {
    uint32_t primitive = 0;
    float distance = 0;
};

/// A bounding-volume hierarchy over axis-aligned boxes, built by Embree's builder into the node layout that the GPU
/// programs walk. The root is node 0. Any thread; a built hierarchy does not change.
class BoxHierarchy {
public:
    /// How far the builder may go: a hierarchy that is walked as part of another one keeps within its share of the
    /// walk's stack.
    struct Limits {
        uint32_t maxLeafBoxes = 4;
        /// In nodes from the root; at most `kMaxDepth - 1`.
        uint32_t maxDepth = kMaxDepth / 2 + 9;
    };

    /// Boxes that are empty or not finite are left out. Parallel on Embree's threads.
    static BoxHierarchy build(std::span<const Aabb3f> boxes) { return build(boxes, Limits{}); }
    static BoxHierarchy build(std::span<const Aabb3f> boxes, const Limits& limits);

    std::span<const BoxHierarchyNode> nodes() const { return m_nodes; }
    std::span<const BoxHierarchyLeaf> leaves() const { return m_leaves; }
    bool empty() const { return m_leaves.empty(); }
    Aabb3f bounds() const;
    /// What the GPU copy takes.
    uint64_t bytes() const {
        return m_nodes.size() * sizeof(BoxHierarchyNode) + m_leaves.size() * sizeof(BoxHierarchyLeaf);
    }

    /// The box that the ray enters first between its origin and `maxDistance`, as the GPU walk finds it.
    std::optional<BoxHit> nearest(const Ray& ray) const;

    /// The deepest path from the root, in nodes: the GPU's stack must hold this many.
    uint32_t depth() const { return m_depth; }

    /// The stack of the GPU walk holds this many nodes; the builder keeps every hierarchy within it.
    static constexpr uint32_t kMaxDepth = 48;

private:
    std::vector<BoxHierarchyNode> m_nodes;
    std::vector<BoxHierarchyLeaf> m_leaves;
    uint32_t m_depth = 0;
};

} // namespace morvane
