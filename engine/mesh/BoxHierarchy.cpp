#include "engine/mesh/BoxHierarchy.h"

#include <embree3/rtcore.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "engine/core/Assert.h"
#include "engine/mesh/EmbreeDevice.h"

namespace morvane {
namespace {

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

/// Nodes of a level that one task of the layout places.
constexpr size_t kLayoutGrain = 1024;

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

/// Nodes in the order of a walk by levels, so that siblings stand side by side: the children of a level's inner nodes
/// follow in the order of their parents, and the leaves' boxes in the order of the leaves. Each level is placed from
/// the counts before each of its nodes, on Embree's threads. `nodes` holds the root, whose bounds are set.
void layOutByLevels(const BuildNode* root, std::vector<BoxHierarchyNode>& nodes, std::vector<BoxHierarchyLeaf>& leaves,
                    uint32_t& depth) {
    std::vector<const BuildNode*> level{root}, below;
    std::vector<uint32_t> indices{0}, belowIndices;
    // For each node of a level, the inner nodes and the leaves' boxes before it in the level.
    std::vector<uint32_t> innerBefore, boxesBefore;
    while (!level.empty()) {
        ++depth;
        innerBefore.assign(level.size() + 1, 0);
        boxesBefore.assign(level.size() + 1, 0);
        for (size_t i = 0; i < level.size(); ++i) {
            innerBefore[i + 1] = innerBefore[i] + (level[i]->leaf ? 0 : 1);
            boxesBefore[i + 1] = boxesBefore[i] + (level[i]->leaf ? level[i]->count : 0);
        }
        const auto firstChild = static_cast<uint32_t>(nodes.size());
        const auto firstBox = static_cast<uint32_t>(leaves.size());
        nodes.resize(firstChild + 2 * size_t(innerBefore.back()));
        leaves.resize(firstBox + size_t(boxesBefore.back()));
        below.resize(2 * size_t(innerBefore.back()));
        belowIndices.resize(below.size());
        tbb::parallel_for(tbb::blocked_range<size_t>(0, level.size(), kLayoutGrain),
                          [&](const tbb::blocked_range<size_t>& range) {
                              for (size_t i = range.begin(); i != range.end(); ++i) {
                                  auto* node = const_cast<BuildNode*>(level[i]);
                                  BoxHierarchyNode& placed = nodes[indices[i]];
                                  if (node->leaf) {
                                      placed.first = firstBox + boxesBefore[i];
                                      placed.count = node->count;
                                      std::copy_n(node->boxes(), node->count, leaves.begin() + placed.first);
                                      continue;
                                  }
                                  placed.first = firstChild + 2 * innerBefore[i];
                                  placed.count = 0;
                                  for (uint32_t child = 0; child < 2; ++child) {
                                      setBounds(nodes[placed.first + child], node->bounds[child]);
                                      below[2 * innerBefore[i] + child] = node->children[child];
                                      belowIndices[2 * innerBefore[i] + child] = placed.first + child;
                                  }
                              }
                          });
        level.swap(below);
        indices.swap(belowIndices);
    }
}

} // namespace

BoxHierarchy BoxHierarchy::build(std::span<const Aabb3f> boxes, const Limits& limits) {
    // A walk pushes both children of every node on its path and pops one, so its stack holds the deepest path and one
    // more; Embree counts the root's children as its first level.
    MORVANE_ASSERT(limits.maxDepth >= 2 && limits.maxDepth < kMaxDepth && limits.maxLeafBoxes >= 1);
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
    arguments.maxDepth = limits.maxDepth - 1;
    arguments.minLeafSize = 1;
    arguments.maxLeafSize = limits.maxLeafBoxes;
    arguments.bvh = bvh;
    arguments.primitives = primitives.data();
    arguments.primitiveCount = primitives.size();
    arguments.primitiveArrayCapacity = primitives.size();
    arguments.createNode = createNode;
    arguments.setNodeChildren = setNodeChildren;
    arguments.setNodeBounds = setNodeBounds;
    arguments.createLeaf = createLeaf;
    auto* root = static_cast<BuildNode*>(rtcBuildBVH(&arguments));

    hierarchy.m_nodes.resize(1);
    Aabb3f all = Aabb3f::empty();
    for (const RTCBuildPrimitive& primitive : primitives)
        all.extend(Aabb3f{Vec3(primitive.lower_x, primitive.lower_y, primitive.lower_z),
                          Vec3(primitive.upper_x, primitive.upper_y, primitive.upper_z)});
    setBounds(hierarchy.m_nodes[0], {all.min.x, all.min.y, all.min.z, 0, all.max.x, all.max.y, all.max.z, 0});
    layOutByLevels(root, hierarchy.m_nodes, hierarchy.m_leaves, hierarchy.m_depth);
    rtcReleaseBVH(bvh);
    MORVANE_ASSERT(hierarchy.m_depth <= limits.maxDepth);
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
