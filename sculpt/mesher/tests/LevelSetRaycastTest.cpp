/*
 * Checks raycastLevelSet() against a sphere of radius 100 about the origin, whose hits, normals
 * and colours can be worked out by hand. The tests share one state, which is meshed on the first
 * call of sphere() and only read afterwards. They go from random oblique rays through rays along
 * the voxel lattice to a table of limits and malformed rays.
 */
#include "sculpt/mesher/LevelSetRaycast.h"

#include <gtest/gtest.h>

#include <random>

#include "sculpt/mesher/testing/MeshedLayers.h"

namespace morvane::test {
namespace {

constexpr float kRadius = 100;

const SculptState& sphere() {
    static const SculptStateRef state = [] {
        AnalyticShape shape = analyticSphere(kRadius);
        shape.color = [](const Vec3& point) { return point.x > 0 ? 0xff0000ffu : 0xffff0000u; };
        return makeMeshedLevelSet(shape)->state();
    }();
    return *state;
}

TEST(LevelSetRaycast, RaysMeetASphereAtItsAnalyticPoints) {
    std::mt19937 random(5);
    std::normal_distribution<float> normal;
    const auto direction = [&] { return normalize(Vec3{normal(random), normal(random), normal(random)}); };
    for (int trial = 0; trial < 2000; ++trial) {
        const Vec3 outwards = direction();
        // The added vector is 0.7 long, too short to cancel outwards, so towards always enters the
        // sphere and the chosen point is the first one met.
        const Vec3 towards = -normalize(outwards + direction() * 0.7f);
        const float range = trial % 2 == 0 ? 3 : 5000;
        const float speed = trial % 3 == 0 ? 0.001f : 40;
        // Hit distances count in lengths of the direction, which is no unit vector here: range
        // 5000 at speed 0.001 gives a distance of 5,000,000.
        const auto hit = raycastLevelSet(sphere(), {outwards * kRadius - towards * range, towards * speed}, false);
        ASSERT_TRUE(hit) << trial;
        EXPECT_NEAR(hit->distance * speed, range, 0.05);
        EXPECT_GT(dot(hit->normal, outwards), 0.99);
        if (std::abs(outwards.x) > 0.05f) EXPECT_NEAR(outwards.x > 0 ? hit->color.r : hit->color.b, 1, 1e-3);
    }
}

TEST(LevelSetRaycast, RaysAlongTheLatticeSlipThroughNoEdgeOrVertex) {
    for (int axis = 0; axis < 3; ++axis) {
        for (int u = -64; u <= 64; u += 4) {
            for (int v = -64; v <= 64; v += 4) {
                Ray ray{{}, {}};
                // u and v reach 64, and 64 * sqrt(2) is about 90.5, so each ray meets the sphere.
                // The side alternates: u = 0, v = 4 starts at -200 and looks along the positive
                // axis.
                const float side = (u + v) % 8 == 0 ? 1 : -1;
                ray.origin[axis] = 200 * side;
                ray.origin[(axis + 1) % 3] = static_cast<float>(u);
                ray.origin[(axis + 2) % 3] = static_cast<float>(v);
                ray.direction[axis] = -side;
                const auto hit = raycastLevelSet(sphere(), ray, false);
                ASSERT_TRUE(hit) << axis << ' ' << u << ' ' << v;
                EXPECT_NEAR(length(ray.at(hit->distance)), kRadius, 0.05);
            }
        }
    }
}

TEST(LevelSetRaycast, SidesLimitsAndBadRays) {
    const Vec3 x = Vec3::unitX();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* name;
        Ray ray;
        bool twoSided;
        // Empty where a miss is expected. The corner ray, for one, passes the axis at 95 *
        // sqrt(2), about 134, and so misses the sphere.
        std::optional<float> distance;
    } cases[] = {{"back face, one-sided", {{}, x}, false, {}},
                 {"back face, two-sided", {{}, x}, true, kRadius},
                 {"ends within the material, two-sided", {{}, x, 50}, true, 0},
                 {"ends within the material, one-sided", {{}, x, 50}, false, {}},
                 {"ends before the surface", {x * -200, x, 99}, true, {}},
                 {"points away", {x * 200, x}, true, {}},
                 {"starts on the surface", {x * -kRadius, x}, true, 2 * kRadius},
                 {"crosses a corner of the box", {{-200, 95, 95}, x}, true, {}},
                 {"no direction", {{}, {}}, false, {}},
                 {"not a number", {Vec3(nan), x}, true, {}},
                 {"absurdly far", {x * -1e30f, x}, true, {}}};
    for (const auto& [name, ray, twoSided, distance] : cases) {
        const auto hit = raycastLevelSet(sphere(), ray, twoSided);
        ASSERT_EQ(hit.has_value(), distance.has_value()) << name;
        if (hit) EXPECT_NEAR(hit->distance, *distance, 0.01) << name;
    }
    EXPECT_FALSE(raycastLevelSet(*makeMeshedLevelSet().state(), {{}, x}, true));
}

} // namespace
} // namespace morvane::test
