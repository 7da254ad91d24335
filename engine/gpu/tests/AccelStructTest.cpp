/*
 * Checks the GPU's walk through acceleration structures against a box hierarchy on the CPU. A
 * small compute program casts rays from a storage buffer and writes one result for each, and the
 * tests compare these with the hierarchy's nearest hits over the same boxes. One test covers two
 * instances of one bottom level, another a bottom level made of parts that are reused after an
 * edit, and the last the inputs that give no structure. Boxes and rays come from fixed seeds, and
 * minimum counts of hits keep the comparisons from passing on nothing.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "engine/gpu/AccelStruct.h"
#include "engine/gpu/ComputeCommandContext.h"
#include "engine/gpu/Fence.h"
#include "engine/gpu/program/ProgramRegistry.h"
#include "engine/gpu/testing/GpuTest.h"
#include "engine/math/Pose.h"
#include "engine/mesh/BoxHierarchy.h"

namespace morvane::test {
namespace {

/// What the walk reports for one ray.
struct NearestBox {
    // The members mirror the shader's struct of the same name in order and size, four of 4 bytes
    // each, because the buffer is read back straight into this type.
    uint32_t customIndex = 0;
    uint32_t primitive = 0;
    float distance = 0;
    // Must be checked first: the shader stores the other members after a miss too, where they mean
    // nothing.
    uint32_t hit = 0;
};

// Uploaded byte for byte, so the layout must equal the shader's scalar one: `origin` at 0,
// `maxDistance` at 12, `direction` at 16 and `unused` at 28, 32 bytes in all.
struct QueryRay {
    Vec3 origin;
    float maxDistance = 0;
    Vec3 direction;
    uint32_t unused = 0;
};

// Loads the walking program and runs it over any top level and set of rays.
class AccelStructTest : public GpuTest {
protected:
    AccelStructTest() {
        // Runs for each test, but the text is loaded only once for its name. The shader commits
        // every candidate at the distance where the ray enters the box, so the query narrows down
        // to the nearest entry. A workgroup handles 64 rays, and invocations past the count return
        // without writing.
        loadTechniqueText("BoxQueryTests", R"(
            #include "render/BoxQuery.inl"

            struct QueryRay { vec3 origin; float maxDistance; vec3 direction; uint unused; };
            struct NearestBox { uint customIndex; uint primitive; float distance; uint hit; };
            %buffer rays("TestQueryRays", scalar, readonly) { QueryRay at[]; }
            %buffer hits("TestNearestBoxes", scalar) { NearestBox at[]; }
            %acceleration_struct topLevel("TestTopLevel") { }
            %uniform walk("TestBoxWalk", push_constant) { uint count; uint flags; }
            %workgroup_size(64)

            void nearestBoxes() {
                uint index = gl_GlobalInvocationID.x;
                if (index >= walk.count) return;
                QueryRay ray = rays.at[index];
                BoxQuery query;
                boxQueryStart(query, topLevel, walk.flags, ray.origin, ray.direction, 0.0, ray.maxDistance);
                while (boxQueryProceed(query)) boxQueryCommit(query, query.candidateEntry);
                hits.at[index] = NearestBox(boxQueryCommittedCustomIndex(query), boxQueryCommittedPrimitive(query),
                                            boxQueryCommittedT(query), boxQueryCommitted(query) ? 1u : 0u);
            }
            %compute_program TestNearestBoxes { cs = nearestBoxes(); }
        )");
    }

    /// Runs the walk on the GPU for each ray.
    std::vector<NearestBox> walk(const std::shared_ptr<const AccelStruct>& topLevel, const std::vector<QueryRay>& rays,
                                 uint32_t flags) {
        const Buffer rayBuffer(device, {.size = rays.size() * sizeof(QueryRay)}, rays.data());
        const Buffer hits(device, {.size = rays.size() * sizeof(NearestBox)});
        auto context = device.beginComputeContext("box walk");
        context->setProgram(device.programRegistry().getComputeProgram("TestNearestBoxes"));
        context->bindBuffer(device.storageBufferSlot("TestQueryRays"), &rayBuffer);
        context->bindBuffer(device.storageBufferSlot("TestNearestBoxes"), &hits);
        context->bindAccelerationStructure(device.accelStructSlot("TestTopLevel"), topLevel);
        // Same order and types as the shader's push constant block.
        struct {
            uint32_t count;
            uint32_t flags;
        } constants{static_cast<uint32_t>(rays.size()), flags};
        context->setPushConstants(constants);
        // Rounds up to whole groups of 64: 4096 rays take 64 groups, and 65 rays would take 2,
        // with 63 invocations left idle.
        context->dispatch(static_cast<uint32_t>((rays.size() + 63) / 64));
        // Waiting also ends the GPU's use of `rayBuffer`, which goes out of scope on return.
        device.submit(std::move(context))->wait();
        return readBack<NearestBox>(hits);
    }
};

// Both instances share one bottom level, so a primitive number alone doesn't tell them apart. The
// custom index has to do that.
TEST_F(AccelStructTest, TheGpuWalkFindsTheNearestBoxOfTwoInstancesAsTheHierarchyDoes) {
    std::mt19937 random(5);
    std::uniform_real_distribution<float> place(-50, 50);
    std::uniform_real_distribution<float> side(0.5f, 6);
    std::vector<Aabb3f> boxes;
    for (int i = 0; i < 3000; ++i) {
        // C++ leaves the order of evaluating these arguments open, so compilers may give different
        // boxes for the same seed. The counts expected below are therefore loose bounds.
        const Vec3 corner(place(random), place(random), place(random));
        boxes.push_back({corner, corner + Vec3(side(random), side(random), side(random))});
    }
    const BoxHierarchy hierarchy = BoxHierarchy::build(boxes);
    // The same boxes twice: as they are, and turned, halved and moved aside.
    const std::array<Mat4, 2> placements = {Mat4::identity(),
                                            Pose{quatFromEuler(0.7f, 0.2f, -0.4f), Vec3(120, 0, 10), 0.5f}.toMatrix()};
    // Vulkan keeps 24 bits of an instance's custom index. The second value has bits set in all
    // three bytes, so a truncated index would show.
    const std::array<uint32_t, 2> customIndices = {7, 0xABCDEF};

    // Both levels are recorded in one context, the bottom first because the top refers to it.
    auto context = device.beginComputeContext("build");
    const auto bottom = buildBottomLevel(*context, boxes);
    ASSERT_TRUE(bottom);
    const std::array<std::shared_ptr<const AccelStruct>, 2> bottoms = {bottom, bottom};
    const auto top = buildTopLevel(*context, bottoms, placements, customIndices);
    ASSERT_TRUE(top);
    device.submit(std::move(context))->wait();
    EXPECT_EQ(bottom->kind(), BufferKind::BLAS);
    EXPECT_EQ(top->kind(), BufferKind::TLAS);
    // A top level counts its instances, not the 3000 boxes beneath them.
    EXPECT_EQ(top->primitiveCount(), 2u);

    std::normal_distribution<float> gauss;
    std::vector<QueryRay> rays;
    for (int i = 0; i < 4096; ++i) {
        // Rays start on a sphere of radius 300 around a point midway between the instances, which
        // is outside every box, and aim at points scattered around the middle.
        const Vec3 start = normalize(Vec3(gauss(random), gauss(random), gauss(random))) * 300 + Vec3(60, 0, 0);
        const Vec3 target = Vec3(gauss(random) * 80 + 60, gauss(random) * 40, gauss(random) * 40);
        // Every third ray ends after 250 units, short of the sphere's centre, so the limit on
        // distance is tested too. The others are in effect endless.
        rays.push_back({start, i % 3 == 0 ? 250.0f : 1e30f, normalize(target - start)});
    }
    const std::vector<NearestBox> found = walk(top, rays, 0);

    int misses = 0;
    std::array<int, 2> hitsOfInstance{};
    for (size_t i = 0; i < rays.size(); ++i) {
        std::optional<BoxHit> nearest;
        int nearestInstance = -1;
        for (int instance = 0; instance < 2; ++instance) {
            // The direction isn't normalised again, so distances mean the same in both spaces. For
            // the halved instance it has length 2: a hit 20 units away in object space still has
            // distance 10, as in the world. Hits of both instances can thus be compared, and
            // `maxDistance` needs no change.
            const Mat4 objectFromWorld = inverse(placements[instance]);
            const Ray objectRay{transformPoint(objectFromWorld, rays[i].origin),
                                transformVector(objectFromWorld, rays[i].direction), rays[i].maxDistance};
            const auto hit = hierarchy.nearest(objectRay);
            if (hit && (!nearest || hit->distance < nearest->distance)) {
                nearest = hit;
                nearestInstance = instance;
            }
        }
        // Whether there is a hit must agree before a distance can be compared, so a mismatch ends
        // the test.
        ASSERT_EQ(found[i].hit != 0, nearest.has_value()) << "ray " << i;
        if (!nearest) {
            ++misses;
            continue;
        }
        ++hitsOfInstance[nearestInstance];
        // The tolerance grows with the distance, as rounding does: at 300 it is 0.0301.
        EXPECT_NEAR(found[i].distance, nearest->distance, 1e-4f * nearest->distance + 1e-4f) << "ray " << i;
        // Where boxes are entered at nearly the same distance, rounding may pick another one on
        // the GPU, perhaps in the other instance. The instance is therefore compared only when the
        // primitive agrees.
        if (found[i].primitive == nearest->primitive) EXPECT_EQ(found[i].customIndex, customIndices[nearestInstance]);
    }
    // Without these counts, scenes in which all rays miss would pass the loop above.
    EXPECT_GT(hitsOfInstance[0], 500);
    EXPECT_GT(hitsOfInstance[1], 200);
    EXPECT_GT(misses, 100);

    // A query that ends at its first hit still reports a box that the ray enters.
    const std::vector<NearestBox> first = walk(top, rays, 1);
    // Only the hit flag is compared, since the first box that the walk meets needn't be the
    // nearest.
    for (size_t i = 0; i < rays.size(); ++i)
        EXPECT_EQ(first[i].hit, found[i].hit) << "ray " << i;
}

/// Boxes in a cluster of their own, one cluster for each part.
std::vector<Aabb3f> clusterBoxes(std::mt19937& random, const Vec3& centre, int count) {
    // A cluster reaches from 12 below its centre to at most 16 above it on each axis. Centres 40
    // apart therefore leave a gap between clusters.
    std::uniform_real_distribution<float> place(-12, 12);
    std::uniform_real_distribution<float> side(0.5f, 4);
    std::vector<Aabb3f> boxes;
    for (int i = 0; i < count; ++i) {
        const Vec3 corner = centre + Vec3(place(random), place(random), place(random));
        boxes.push_back({corner, corner + Vec3(side(random), side(random), side(random))});
    }
    return boxes;
}

// Edits some clusters of a level made from parts, keeps the parts of the rest, and compares the
// result with a level built from new parts only and with the CPU hierarchy.
TEST_F(AccelStructTest, ALevelByPartsKeepsThePartsThatStayAndWalksAsOneBuiltAnewWhileTheOldOneStillWalks) {
    std::mt19937 random(11);
    std::vector<std::vector<Aabb3f>> clusters;
    // A grid of four columns and three rows, with more boxes in each further cluster: number 6
    // stands at (80, 40, 0) and has 180.
    for (int i = 0; i < 12; ++i)
        clusters.push_back(clusterBoxes(random, Vec3(40.0f * (i % 4), 40.0f * (i / 4 % 3), 0), 30 + 25 * i));
    const auto partsOf = [](const std::vector<std::vector<Aabb3f>>& boxes) {
        std::vector<std::shared_ptr<const BoxPart>> parts;
        for (const std::vector<Aabb3f>& cluster : boxes)
            parts.push_back(BoxPart::build(cluster));
        return parts;
    };
    const auto levelOf = [&](const std::shared_ptr<BoxPartStore>& store,
                             std::span<const std::shared_ptr<const BoxPart>> parts) {
        auto context = device.beginComputeContext("build");
        auto bottom = buildBottomLevel(*context, store, parts);
        const std::array bottoms = {bottom};
        const std::array placements = {Mat4::identity()};
        const std::array<uint32_t, 1> indices = {3};
        // A store without room gives no bottom level, and then the result is null. The context is
        // submitted either way.
        auto top = bottom ? buildTopLevel(*context, bottoms, placements, indices) : nullptr;
        device.submit(std::move(context))->wait();
        return top;
    };
    std::normal_distribution<float> gauss;
    std::vector<QueryRay> rays;
    for (int i = 0; i < 4096; ++i) {
        const Vec3 start = normalize(Vec3(gauss(random), gauss(random), gauss(random))) * 300 + Vec3(60, 40, 0);
        // Targets scatter around the middle of the grid, and less in depth because the grid is
        // flat.
        const Vec3 target = Vec3(gauss(random) * 70 + 60, gauss(random) * 50 + 40, gauss(random) * 15);
        rays.push_back({start, 1e30f, normalize(target - start)});
    }
    // What a walk found, by cluster and box, with the distance as it came.
    const auto walked = [&](const std::shared_ptr<const AccelStruct>& top,
                            std::span<const std::shared_ptr<const BoxPart>> parts) {
        // Primitive numbers depend on where a store placed each part, so they are turned into part
        // and box within it: with a part of 50 primitives that starts at 100, primitive 120 is box
        // 20. Results from different stores can then be compared. `parts` must be those that the
        // level was built from.
        std::vector<std::array<float, 3>> hits;
        for (const NearestBox& hit : walk(top, rays, 0)) {
            // A miss stays at -1 throughout. A hit outside all the parts would keep -1 for part
            // and box but show its distance.
            std::array<float, 3> seen = {-1, -1, hit.hit ? hit.distance : -1};
            for (size_t part = 0; part < parts.size(); ++part)
                if (hit.hit && hit.primitive >= parts[part]->firstPrimitive() &&
                    hit.primitive < parts[part]->firstPrimitive() + parts[part]->primitiveCount())
                    seen = {float(part), float(hit.primitive - parts[part]->firstPrimitive()), hit.distance};
            hits.push_back(seen);
        }
        return hits;
    };

    const std::shared_ptr<BoxPartStore> store = BoxPartStore::create(device, 20000, 6000);
    const std::vector<std::shared_ptr<const BoxPart>> first = partsOf(clusters);
    const auto firstLevel = levelOf(store, first);
    ASSERT_TRUE(firstLevel);
    const auto firstHits = walked(firstLevel, first);

    // Two clusters change, one goes and one comes; the others keep their parts.
    std::vector<std::vector<Aabb3f>> edited = clusters;
    edited[2] = clusterBoxes(random, Vec3(80, 0, 0), 90);
    edited[5] = clusterBoxes(random, Vec3(40, 40, 6), 20);
    // Moves the later clusters down by one, so the old number 8 is now 7 and the added cluster
    // becomes number 11.
    edited.erase(edited.begin() + 7);
    edited.push_back(clusterBoxes(random, Vec3(160, 80, 0), 60));
    // Builds a part for each cluster, then puts the earlier parts back where the cluster is
    // unchanged. Only 2, 5 and 11 stay new.
    std::vector<std::shared_ptr<const BoxPart>> kept = partsOf(edited);
    for (const size_t same : {0, 1, 3, 4, 6})
        kept[same] = first[same];
    // Follows the shift from the erased cluster: 7 to 10 take the old parts 8 to 11.
    for (size_t same = 7; same < 11; ++same)
        kept[same] = first[same + 1];
    // Read while the first level is still held, so the difference below shows what the edit alone
    // added.
    const uint64_t usedBefore = store->usedSlots();
    const auto keptLevel = levelOf(store, kept);
    ASSERT_TRUE(keptLevel);
    // Only the new parts and the tree over them took room.
    uint64_t newSlots = 0;
    for (const size_t changed : {2, 5, 11})
        newSlots += kept[changed]->slotCount();
    // With 12 parts this leaves less than 24 slots beyond those of the three new parts.
    EXPECT_LT(store->usedSlots() - usedBefore, newSlots + 2 * kept.size());

    // The same clusters in parts built anew, in a store of their own.
    const std::vector<std::shared_ptr<const BoxPart>> fresh = partsOf(edited);
    const auto freshLevel = levelOf(BoxPartStore::create(device, 20000, 6000), fresh);
    ASSERT_TRUE(freshLevel);
    const auto keptHits = walked(keptLevel, kept);
    // Compared exactly, distances included: reusing parts must not change a result even by
    // rounding.
    EXPECT_EQ(keptHits, walked(freshLevel, fresh));
    // The edit shows: the clusters that changed are hit now.
    std::vector<Aabb3f> all;
    for (const std::vector<Aabb3f>& cluster : edited)
        all.insert(all.end(), cluster.begin(), cluster.end());
    // One hierarchy over all boxes serves as the reference. The level was placed with the
    // identity, so the rays need no transform.
    const BoxHierarchy whole = BoxHierarchy::build(all);
    int hits = 0, changedHits = 0;
    for (size_t i = 0; i < rays.size(); ++i) {
        const auto nearest = whole.nearest({rays[i].origin, rays[i].direction, rays[i].maxDistance});
        // The third value is the distance, which is negative only for a miss.
        ASSERT_EQ(keptHits[i][2] >= 0, nearest.has_value()) << "ray " << i;
        if (!nearest) continue;
        ++hits;
        // The numbers are those of the edited list: two replaced clusters and the one added at the
        // end.
        changedHits += keptHits[i][0] == 2 || keptHits[i][0] == 5 || keptHits[i][0] == 11;
        EXPECT_NEAR(keptHits[i][2], nearest->distance, 1e-4f * nearest->distance + 1e-4f) << "ray " << i;
    }
    EXPECT_GT(hits, 1000);
    EXPECT_GT(changedHits, 100);
    // The structure that the edit replaced walks as before while something holds it.
    EXPECT_EQ(walked(firstLevel, first), firstHits);

    // A store without room for the new parts takes none of them, and they go into another one.
    const std::shared_ptr<BoxPartStore> small = BoxPartStore::create(device, 64, 6000);
    // Needs parts that no store holds yet, because the check below asks that none of them is
    // placed.
    const std::vector<std::shared_ptr<const BoxPart>> tooMany = partsOf(edited);
    // The refusal must be all or nothing. A part left placed by the failed attempt would make the
    // retry in another store wrong.
    EXPECT_FALSE(levelOf(small, tooMany));
    EXPECT_EQ(small->usedSlots(), 0u);
    EXPECT_TRUE(std::ranges::none_of(tooMany, [](const auto& part) { return part->placed(); }));
    const auto moved = levelOf(BoxPartStore::create(device, 20000, 6000), tooMany);
    ASSERT_TRUE(moved);
    // The clusters are those of the edit, so the walk must give the same hits as before, wherever
    // the parts now lie.
    EXPECT_EQ(walked(moved, tooMany), keptHits);
}

// Three cases give null: no boxes, no instances, and a list whose only instance has no bottom
// level. Callers can thus pass on the null of an empty bottom level without checking it first.
TEST_F(AccelStructTest, NothingToHitGivesNoStructure) {
    auto context = device.beginComputeContext("empty");
    EXPECT_FALSE(buildBottomLevel(*context, {}));
    EXPECT_FALSE(buildTopLevel(*context, {}, {}, {}));
    const std::array<std::shared_ptr<const AccelStruct>, 1> none = {nullptr};
    const std::array<Mat4, 1> placement = {Mat4::identity()};
    const std::array<uint32_t, 1> index = {0};
    EXPECT_FALSE(buildTopLevel(*context, none, placement, index));
    device.submit(std::move(context))->wait();
}

} // namespace
} // namespace morvane::test
