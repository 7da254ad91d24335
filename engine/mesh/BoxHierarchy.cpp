#include "engine/mesh/BoxHierarchy.h"

#include <embree3/rtcore.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "engine/core/Assert.h"
#include "engine/mesh/EmbreeDevice.h"

namespace morvane {
namespace {

/// Boxes that one leaf holds at most: the GPU tests them one after another.
constexpr unsigned kMaxLeafBoxes = 4;
/// Below `BoxHierarchy::kMaxDepth`, which the walk's stack holds: a walk pushes both children of every node on its
/// path, and pops one.
constexpr unsigned kBuildDepth = BoxHierarchy::kMaxDepth / 2 + 8;
static_assert(kBuildDepth + 1 < BoxHierarchy::kMaxDepth);

/// What Embree's builder makes, in memory that it owns until the BVH object goes.
struct BuildNode {
    bool leaf = false;
    unsigned count = 0;
    std::array<RTCBounds, 2> bounds{};
    std::array<BuildNode*, 2> children{};
    /// A leaf's boxes follow it, as the layout writes them: it reads no box of the caller's list again.
    BoxHierarchyLeaf* boxes() { return reinterpret_cast<BoxHierarchyLeaf*>(this + 1); }
};
static_assert(sizeof(BuildNode) % alignof(BoxHierarchyLeaf) == 0);

/// The layout reads the nodes in the order of its queue, from wherever the builder's threads put them: those this many
/// places ahead are fetched while it works on the present one.
constexpr size_t kLayoutPrefetch = 16;

void* createNode(RTCThreadLocalAllocator allocator, unsigned int childCount, void*) {
    MORVANE_ASSERT(childCount == 2);
    return new (rtcThreadLocalAlloc(allocator, sizeof(BuildNode), alignof(BuildNode))) BuildNode{};
}

void setNodeChildren(void* node, void** children, unsigned int childCount, void*) {
    for (unsigned int i = 0; i < childCount; ++i)
        static_cast<BuildNode*>(node)->children[i] = static_cast<BuildNode*>(children[i]);
}

void setNodeBounds(void* node, const RTCBounds** bounds, unsigned int childCount, void*) {
    for (unsigned int i = 0; i < childCount; ++i)
        static_cast<BuildNode*>(node)->bounds[i] = *bounds[i];
}

void* createLeaf(RTCThreadLocalAllocator allocator, const RTCBuildPrimitive* primitives, size_t count, void*) {
    void* memory =
        rtcThreadLocalAlloc(allocator, sizeof(BuildNode) + count * sizeof(BoxHierarchyLeaf), alignof(BuildNode));
    auto* leaf = new (memory) BuildNode{.leaf = true, .count = static_cast<unsigned>(count)};
    // The primitives carry the boxes' own corners.
    for (size_t i = 0; i < count; ++i) {
        const RTCBuildPrimitive& box = primitives[i];
        leaf->boxes()[i] = {
            {box.lower_x, box.lower_y, box.lower_z}, box.primID, {box.upper_x, box.upper_y, box.upper_z}, 0};
    }
    return leaf;
}

bool usable(const Aabb3f& box) {
    for (int axis = 0; axis < 3; ++axis) {
        if (!std::isfinite(box.min[axis]) || !std::isfinite(box.max[axis]) || box.min[axis] > box.max[axis])
            return false;
    }
    return true;
}

void setBounds(BoxHierarchyNode& node, const RTCBounds& bounds) {
    node.min[0] = bounds.lower_x;
    node.min[1] = bounds.lower_y;
    node.min[2] = bounds.lower_z;
    node.max[0] = bounds.upper_x;
    node.max[1] = bounds.upper_y;
    node.max[2] = bounds.upper_z;
}

Aabb3f boxOf(const float min[3], const float max[3]) {
    return {Vec3(min[0], min[1], min[2]), Vec3(max[0], max[1], max[2])};
}

} // namespace

BoxHierarchy BoxHierarchy::build(std::span<const Aabb3f> boxes) {
    std::vector<RTCBuildPrimitive> primitives;
    primitives.reserve(boxes.size());
    for (size_t i = 0; i < boxes.size(); ++i) {
        const Aabb3f& box = boxes[i];
        if (!usable(box)) continue;
        primitives.push_back(
            {box.min.x, box.min.y, box.min.z, 0, box.max.x, box.max.y, box.max.z, static_cast<unsigned>(i)});
    }
    BoxHierarchy hierarchy;
    if (primitives.empty()) return hierarchy;

    RTCBVH bvh = rtcNewBVH(embreeDevice());
    RTCBuildArguments arguments = rtcDefaultBuildArguments();
    arguments.buildQuality = RTC_BUILD_QUALITY_MEDIUM;
    arguments.maxBranchingFactor = 2;
    arguments.maxDepth = kBuildDepth;
    arguments.minLeafSize = 1;
    arguments.maxLeafSize = kMaxLeafBoxes;
    arguments.bvh = bvh;
    arguments.primitives = primitives.data();
    arguments.primitiveCount = primitives.size();
    arguments.primitiveArrayCapacity = primitives.size();
    arguments.createNode = createNode;
    arguments.setNodeChildren = setNodeChildren;
    arguments.setNodeBounds = setNodeBounds;
    arguments.createLeaf = createLeaf;
    auto* root = static_cast<BuildNode*>(rtcBuildBVH(&arguments));

    // Nodes in the order of a walk by levels, so that siblings stand side by side.
    struct Pending {
        const BuildNode* node;
        uint32_t index;
        uint32_t depth;
    };
    hierarchy.m_nodes.resize(1);
    Aabb3f all = Aabb3f::empty();
    for (const RTCBuildPrimitive& primitive : primitives)
        all.extend(Aabb3f{Vec3(primitive.lower_x, primitive.lower_y, primitive.lower_z),
                          Vec3(primitive.upper_x, primitive.upper_y, primitive.upper_z)});
    setBounds(hierarchy.m_nodes[0], {all.min.x, all.min.y, all.min.z, 0, all.max.x, all.max.y, all.max.z, 0});
    // A binary tree over n boxes has at most 2n - 1 nodes, and the queue holds each once.
    hierarchy.m_nodes.reserve(2 * primitives.size());
    hierarchy.m_leaves.reserve(primitives.size());
    std::vector<Pending> queue;
    queue.reserve(2 * primitives.size());
    queue.push_back({root, 0, 1});
    for (size_t next = 0; next < queue.size(); ++next) {
        if (next + kLayoutPrefetch < queue.size()) __builtin_prefetch(queue[next + kLayoutPrefetch].node);
        const auto [node, index, depth] = queue[next];
        hierarchy.m_depth = std::max(hierarchy.m_depth, depth);
        if (node->leaf) {
            hierarchy.m_nodes[index].first = static_cast<uint32_t>(hierarchy.m_leaves.size());
            hierarchy.m_nodes[index].count = node->count;
            const BoxHierarchyLeaf* leaves = const_cast<BuildNode*>(node)->boxes();
            hierarchy.m_leaves.insert(hierarchy.m_leaves.end(), leaves, leaves + node->count);
            continue;
        }
        const auto firstChild = static_cast<uint32_t>(hierarchy.m_nodes.size());
        hierarchy.m_nodes[index].first = firstChild;
        hierarchy.m_nodes[index].count = 0;
        hierarchy.m_nodes.resize(firstChild + 2);
        for (uint32_t child = 0; child < 2; ++child) {
            setBounds(hierarchy.m_nodes[firstChild + child], node->bounds[child]);
            queue.push_back({node->children[child], firstChild + child, depth + 1});
        }
    }
    rtcReleaseBVH(bvh);
    MORVANE_ASSERT(hierarchy.m_depth < kMaxDepth);
    return hierarchy;
}

Aabb3f BoxHierarchy::bounds() const {
    return m_nodes.empty() ? Aabb3f::empty() : boxOf(m_nodes[0].min, m_nodes[0].max);
}

std::optional<BoxHit> BoxHierarchy::nearest(const Ray& ray) const {
    if (empty()) return std::nullopt;
    std::optional<BoxHit> best;
    Ray clipped = ray;
    std::array<uint32_t, kMaxDepth> stack{};
    uint32_t size = 0;
    stack[size++] = 0;
    while (size > 0) {
        const BoxHierarchyNode& node = m_nodes[stack[--size]];
        const auto interval = rayIntersectsAabb(clipped, boxOf(node.min, node.max));
        if (!interval || (best && interval->entry >= best->distance)) continue;
        if (node.count == 0) {
            stack[size++] = node.first + 1;
            stack[size++] = node.first;
            continue;
        }
        for (uint32_t i = node.first; i < node.first + node.count; ++i) {
            const BoxHierarchyLeaf& leaf = m_leaves[i];
            const auto hit = rayIntersectsAabb(clipped, boxOf(leaf.min, leaf.max));
            if (!hit || (best && hit->entry >= best->distance)) continue;
            best = BoxHit{leaf.primitive, hit->entry};
            clipped.maxDistance = hit->entry;
        }
    }
    return best;
}

} // namespace morvane
