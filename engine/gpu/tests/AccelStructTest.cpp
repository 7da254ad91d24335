#include <gtest/gtest.h>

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
    uint32_t customIndex = 0;
    uint32_t primitive = 0;
    float distance = 0;
    uint32_t hit = 0;
};

struct QueryRay {
    Vec3 origin;
    float maxDistance = 0;
    Vec3 direction;
    uint32_t unused = 0;
};

class AccelStructTest : public GpuTest {
protected:
    AccelStructTest() {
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
        context->bindAccelerationStructure(device.storageBufferSlot("TestTopLevel"), topLevel);
        struct {
            uint32_t count;
            uint32_t flags;
        } constants{static_cast<uint32_t>(rays.size()), flags};
        context->setPushConstants(constants);
        context->dispatch(static_cast<uint32_t>((rays.size() + 63) / 64));
        device.submit(std::move(context))->wait();
        return readBack<NearestBox>(hits);
    }
};

TEST_F(AccelStructTest, TheGpuWalkFindsTheNearestBoxOfTwoInstancesAsTheHierarchyDoes) {
    std::mt19937 random(5);
    std::uniform_real_distribution<float> place(-50, 50);
    std::uniform_real_distribution<float> side(0.5f, 6);
    std::vector<Aabb3f> boxes;
    for (int i = 0; i < 3000; ++i) {
        const Vec3 corner(place(random), place(random), place(random));
        boxes.push_back({corner, corner + Vec3(side(random), side(random), side(random))});
    }
    const BoxHierarchy hierarchy = BoxHierarchy::build(boxes);
    // The same boxes twice: as they are, and turned, halved and moved aside.
    const std::array<Mat4, 2> placements = {Mat4::identity(),
                                            Pose{quatFromEuler(0.7f, 0.2f, -0.4f), Vec3(120, 0, 10), 0.5f}.toMatrix()};
    const std::array<uint32_t, 2> customIndices = {7, 0xABCDEF};

    auto context = device.beginComputeContext("build");
    const auto bottom = buildBottomLevel(*context, boxes);
    ASSERT_TRUE(bottom);
    const std::array<std::shared_ptr<const AccelStruct>, 2> bottoms = {bottom, bottom};
    const auto top = buildTopLevel(*context, bottoms, placements, customIndices);
    ASSERT_TRUE(top);
    device.submit(std::move(context))->wait();
    EXPECT_EQ(bottom->kind(), BufferKind::BLAS);
    EXPECT_EQ(top->kind(), BufferKind::TLAS);
    EXPECT_EQ(top->primitiveCount(), 2u);

    std::normal_distribution<float> gauss;
    std::vector<QueryRay> rays;
    for (int i = 0; i < 4096; ++i) {
        const Vec3 start = normalize(Vec3(gauss(random), gauss(random), gauss(random))) * 300 + Vec3(60, 0, 0);
        const Vec3 target = Vec3(gauss(random) * 80 + 60, gauss(random) * 40, gauss(random) * 40);
        rays.push_back({start, i % 3 == 0 ? 250.0f : 1e30f, normalize(target - start)});
    }
    const std::vector<NearestBox> found = walk(top, rays, 0);

    int misses = 0;
    std::array<int, 2> hitsOfInstance{};
    for (size_t i = 0; i < rays.size(); ++i) {
        std::optional<BoxHit> nearest;
        int nearestInstance = -1;
        for (int instance = 0; instance < 2; ++instance) {
            const Mat4 objectFromWorld = inverse(placements[instance]);
            const Ray objectRay{transformPoint(objectFromWorld, rays[i].origin),
                                transformVector(objectFromWorld, rays[i].direction), rays[i].maxDistance};
            const auto hit = hierarchy.nearest(objectRay);
            if (hit && (!nearest || hit->distance < nearest->distance)) {
                nearest = hit;
                nearestInstance = instance;
            }
        }
        ASSERT_EQ(found[i].hit != 0, nearest.has_value()) << "ray " << i;
        if (!nearest) {
            ++misses;
            continue;
        }
        ++hitsOfInstance[nearestInstance];
        EXPECT_NEAR(found[i].distance, nearest->distance, 1e-4f * nearest->distance + 1e-4f) << "ray " << i;
        if (found[i].primitive == nearest->primitive) EXPECT_EQ(found[i].customIndex, customIndices[nearestInstance]);
    }
    EXPECT_GT(hitsOfInstance[0], 500);
    EXPECT_GT(hitsOfInstance[1], 200);
    EXPECT_GT(misses, 100);

    // A query that ends at its first hit still reports a box that the ray enters.
    const std::vector<NearestBox> first = walk(top, rays, 1);
    for (size_t i = 0; i < rays.size(); ++i)
        EXPECT_EQ(first[i].hit, found[i].hit) << "ray " << i;
}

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
