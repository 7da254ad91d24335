/*
 * Checks the box hierarchy in three ways: against Embree on random boxes and rays, on a few boxes
 * worked out by hand, and by walking its node and leaf arrays. The Embree side runs the same ray
 * and box test as its intersection callback, so a difference points to the traversal or the build
 * and not to the box arithmetic.
 */
#include <embree3/rtcore.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

#include "engine/mesh/BoxHierarchy.h"

namespace morvane {
namespace {

/// Embree's own traversal over the same boxes, as a user geometry whose hit is the entry into a box.
class EmbreeBoxes {
public:
    // Embree keeps `this` and calls back through it during the commit and each query, so the
    // object must stay where it is. The boxes are only viewed and have to outlive it.
    explicit EmbreeBoxes(std::span<const Aabb3f> boxes) : m_boxes(boxes) {
        m_scene = rtcNewScene(m_device);
        RTCGeometry geometry = rtcNewGeometry(m_device, RTC_GEOMETRY_TYPE_USER);
        rtcSetGeometryUserPrimitiveCount(geometry, static_cast<unsigned>(boxes.size()));
        rtcSetGeometryUserData(geometry, this);
        rtcSetGeometryBoundsFunction(geometry, &EmbreeBoxes::bounds, this);
        rtcSetGeometryIntersectFunction(geometry, &EmbreeBoxes::intersect);
        rtcCommitGeometry(geometry);
        rtcAttachGeometry(m_scene, geometry);
        // The scene holds its own reference once the geometry is attached, so the local one can
        // go.
        rtcReleaseGeometry(geometry);
        // Builds Embree's tree, which calls `bounds` for the boxes; queries are valid only after
        // this.
        rtcCommitScene(m_scene);
    }
    ~EmbreeBoxes() {
        rtcReleaseScene(m_scene);
        rtcReleaseDevice(m_device);
    }

    std::optional<BoxHit> nearest(const Ray& ray) const {
        RTCIntersectContext context;
        rtcInitIntersectContext(&context);
        RTCRayHit query{};
        query.ray = {
            ray.origin.x,    ray.origin.y, ray.origin.z, 0, ray.direction.x, ray.direction.y, ray.direction.z, 0,
            ray.maxDistance, ~0u,          ~0u,          0};
        // The callback sets this on a hit, so finding it unchanged afterwards means a miss.
        query.hit.geomID = RTC_INVALID_GEOMETRY_ID;
        rtcIntersect1(m_scene, &context, &query);
        if (query.hit.geomID == RTC_INVALID_GEOMETRY_ID) return std::nullopt;
        return BoxHit{query.hit.primID, query.ray.tfar};
    }

private:
    static void bounds(const RTCBoundsFunctionArguments* arguments) {
        // The zeros fill the alignment members of RTCBounds.
        const Aabb3f& box = static_cast<const EmbreeBoxes*>(arguments->geometryUserPtr)->m_boxes[arguments->primID];
        *arguments->bounds_o = {box.min.x, box.min.y, box.min.z, 0, box.max.x, box.max.y, box.max.z, 0};
    }
    static void intersect(const RTCIntersectFunctionNArguments* arguments) {
        const auto* self = static_cast<const EmbreeBoxes*>(arguments->geometryUserPtr);
        RTCRayHit* query = reinterpret_cast<RTCRayHit*>(arguments->rayhit);
        const Ray ray{{query->ray.org_x, query->ray.org_y, query->ray.org_z},
                      {query->ray.dir_x, query->ray.dir_y, query->ray.dir_z},
                      query->ray.tfar};
        const auto interval = rayIntersectsAabb(ray, self->m_boxes[arguments->primID]);
        // Only a strictly nearer entry counts. Of two boxes entered at one distance the first one
        // tested stays, which is why the comparison with Embree allows different primitives.
        if (!interval || interval->entry >= query->ray.tfar) return;
        // Shortening the ray lets Embree skip whatever lies beyond this entry.
        query->ray.tfar = interval->entry;
        query->hit.primID = arguments->primID;
        query->hit.geomID = arguments->geomID;
    }

    std::span<const Aabb3f> m_boxes;
    RTCDevice m_device = rtcNewDevice(nullptr);
    RTCScene m_scene = nullptr;
};

std::vector<Aabb3f> randomBoxes(std::mt19937& random, size_t count) {
    std::uniform_real_distribution<float> place(-100, 100);
    // No side is shorter than 0.5, so no box is empty and the hierarchy keeps them all.
    std::uniform_real_distribution<float> side(0.5f, 8);
    std::vector<Aabb3f> boxes;
    for (size_t i = 0; i < count; ++i) {
        const Vec3 corner(place(random), place(random), place(random));
        boxes.push_back({corner, corner + Vec3(side(random), side(random), side(random))});
    }
    return boxes;
}

TEST(BoxHierarchy, FindsTheNearestBoxAndItsDistanceAsEmbreeDoes) {
    std::mt19937 random(17);
    const std::vector<Aabb3f> boxes = randomBoxes(random, 20'000);
    const BoxHierarchy hierarchy = BoxHierarchy::build(boxes);
    const EmbreeBoxes peer(boxes);
    EXPECT_LT(hierarchy.depth(), BoxHierarchy::kMaxDepth);

    std::normal_distribution<float> gauss;
    std::uniform_real_distribution<float> length(20, 400);
    int hits = 0, misses = 0;
    for (int i = 0; i < 10'000; ++i) {
        // From outside the cloud of boxes, towards a point inside or near it.
        const Vec3 start = normalize(Vec3(gauss(random), gauss(random), gauss(random))) * 250;
        const Vec3 target = Vec3(gauss(random), gauss(random), gauss(random)) * 60;
        // Every fourth ray has a limited length. One of 20 ends before it reaches the boxes, which
        // tests the distance limit as well.
        const Ray ray{start, normalize(target - start), i % 4 == 0 ? length(random) : kInfinity};
        const auto ours = hierarchy.nearest(ray);
        const auto theirs = peer.nearest(ray);
        ASSERT_EQ(ours.has_value(), theirs.has_value()) << "ray " << i;
        if (!ours) {
            ++misses;
            continue;
        }
        ++hits;
        // The tolerance grows with the distance: 0.002 at a distance of 200.
        EXPECT_NEAR(ours->distance, theirs->distance, 1e-5f * theirs->distance) << "ray " << i;
        // Two boxes may be entered at one distance; then either is nearest.
        if (ours->primitive != theirs->primitive)
            EXPECT_EQ(rayIntersectsAabb(ray, boxes[ours->primitive])->entry, theirs->distance) << "ray " << i;
    }
    // Without these floors the comparison could pass on rays that nearly all hit or nearly all
    // miss.
    EXPECT_GT(hits, 5000);
    EXPECT_GT(misses, 100);
}

TEST(BoxHierarchy, LeavesOutBoxesThatCannotBeHitAndKeepsTheCallersPositions) {
    const float nan = std::nanf("");
    const std::vector<Aabb3f> boxes = {Aabb3f::empty(),
                                       {Vec3(0, 0, 0), Vec3(1, 1, 1)},
                                       {Vec3(nan, 0, 0), Vec3(1, 1, 1)},
                                       {Vec3(0, 0, 5), Vec3(1, 1, 6)}};
    const BoxHierarchy hierarchy = BoxHierarchy::build(boxes);
    // The empty box and the one with a NaN corner get no leaf.
    ASSERT_EQ(hierarchy.leaves().size(), 2u);
    const auto hit = hierarchy.nearest({Vec3(0.5f, 0.5f, 10), Vec3(0, 0, -1)});
    ASSERT_TRUE(hit);
    // The ray falls from z = 10 onto the top of the last box at z = 6, a distance of 4. The answer
    // is 3, its position in the input, although only two boxes were kept.
    EXPECT_EQ(hit->primitive, 3u);
    EXPECT_FLOAT_EQ(hit->distance, 4);
    // A length of 3.5 ends at z = 6.5, just above that box.
    EXPECT_FALSE(hierarchy.nearest({Vec3(0.5f, 0.5f, 10), Vec3(0, 0, -1), 3.5f}));
    EXPECT_TRUE(BoxHierarchy::build({}).empty());
    EXPECT_FALSE(BoxHierarchy::build({}).nearest({Vec3(0), Vec3(1, 0, 0)}));
}

TEST(BoxHierarchy, LaysOutTheNodesByLevelsWithEachLeafHoldingTheCallersBoxes) {
    std::mt19937 random(7);
    std::vector<Aabb3f> boxes = randomBoxes(random, 20000);
    // One box that gets no leaf, so positions in the input and in the leaves differ from here on.
    boxes[2] = Aabb3f::empty();
    const BoxHierarchy hierarchy = BoxHierarchy::build(boxes);
    const std::span<const BoxHierarchyNode> nodes = hierarchy.nodes();
    const std::span<const BoxHierarchyLeaf> leaves = hierarchy.leaves();
    ASSERT_EQ(leaves.size(), boxes.size() - 1);
    // Children follow their parents in the order of the parents, and leaves' boxes in the order of the leaves.
    uint32_t nextChild = 1, nextBox = 0;
    for (const BoxHierarchyNode& node : nodes) {
        // A count of zero marks an inner node, whose two children lie side by side from `first`.
        // The root's are nodes 1 and 2, so the next inner node has to name 3.
        if (node.count == 0) {
            ASSERT_EQ(node.first, nextChild);
            nextChild += 2;
            continue;
        }
        ASSERT_EQ(node.first, nextBox);
        nextBox += node.count;
    }
    // Every node but the root has been claimed as a child exactly once.
    EXPECT_EQ(nextChild, nodes.size());
    EXPECT_EQ(nextBox, leaves.size());
    std::vector<int> seen(boxes.size(), 0);
    for (const BoxHierarchyLeaf& leaf : leaves) {
        ASSERT_LT(leaf.primitive, boxes.size());
        ++seen[leaf.primitive];
        const Aabb3f& box = boxes[leaf.primitive];
        // Compared byte for byte: a leaf holds the caller's box unrounded.
        EXPECT_EQ(std::memcmp(leaf.min, &box.min, sizeof(leaf.min)), 0);
        EXPECT_EQ(std::memcmp(leaf.max, &box.max, sizeof(leaf.max)), 0);
    }
    // With 20,000 boxes, 19,999 are seen once; a box stored twice would lower this count.
    EXPECT_EQ(std::ranges::count(seen, 1), ptrdiff_t(boxes.size() - 1));
    EXPECT_EQ(seen[2], 0);
}

} // namespace
} // namespace morvane
