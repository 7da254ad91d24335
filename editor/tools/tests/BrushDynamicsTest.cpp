#include <gtest/gtest.h>

#include "editor/tools/shared/BrushDynamics.h"
#include "editor/tools/shared/ToolShared.h"

namespace zq {
namespace {

Pose at(float x) {
    return Pose::fromPosition({x, 0, 0});
}

TEST(BrushDynamics, TheLazyBrushWaitsInsideItsRadiusAndThenTrailsAtIt) {
    LazyFollower lazy;
    const LazyFollower::Parameters on{.enabled = true, .radius = 0.1f};
    EXPECT_EQ(lazy.apply(on, at(0)), at(0));
    EXPECT_EQ(lazy.apply(on, at(0.08f)).position, Vec3());
    EXPECT_NEAR(lazy.apply(on, at(0.5f)).position.x, 0.4f, 1e-6f);
    EXPECT_NEAR(lazy.apply(on, at(0.45f)).position.x, 0.4f, 1e-6f);
    // Switched off for a call, it starts again from the input.
    EXPECT_EQ(lazy.apply({}, at(2)), at(2));
    EXPECT_EQ(lazy.apply(on, at(3)), at(3));
}

TEST(BrushDynamics, TheSteadyBrushLagsByItsAmountAndTime) {
    SteadyFollower steady;
    const SteadyFollower::Parameters on{.enabled = true, .amount = 1, .viewScale = 1, .dt = 0.5f};
    EXPECT_EQ(steady.apply(on, at(0)), at(0));
    // Retaining 0.004 of the gap per second.
    EXPECT_NEAR(steady.apply(on, at(1)).position.x, 1 - std::sqrt(0.004f), 1e-5f);
    SteadyFollower::Parameters still = on;
    still.dt = 0;
    EXPECT_NEAR(steady.apply(still, at(5)).position.x, 1 - std::sqrt(0.004f), 1e-5f);
}

TEST(BrushDynamics, TheStrokeSmootherHoldsTheBrushByThePress) {
    StrokeSmoother held;
    held.apply(at(0), at(0), 0, 1, 0);
    // A full press keeps the brush where it was while the pointer moves; none lets it go with the input.
    EXPECT_EQ(held.apply(at(0.3f), at(0.3f), 1, 1, 0).position.x, 0);
    EXPECT_EQ(held.apply(at(0.6f), at(0.6f), 0, 1, 0), at(0.6f));

    StrokeSmoother eased;
    eased.apply(at(0), at(0), 0, 2, 0);
    EXPECT_NEAR(eased.apply(at(1), at(1), 1, 2, 0.1f).position.x, 1, 1e-6f);
    EXPECT_EQ(eased.apply(at(2), at(2), 0, 2, 0).position.x, 1);
}

TEST(PlacementGuide, AStrokeOnTheLineGuideTakesTheMousesNearestPointOrTheControllersTip) {
    // The line runs up the z axis from where the stroke began.
    ToolShared shared;
    shared.placementGuide = {
        .enabled = true, .kind = PlacementGuide::Kind::Line, .anchor = Vec3(), .normal = {0, 0, 1}};
    const struct {
        const char* what;
        bool spatial;
        Vec3 pointer, towards, expected;
    } cases[] = {
        {"a mouse whose ray crosses the line", false, {1, -1, 0.5f}, {0, 0, 0.3f}, {0, 0, 0.3f}},
        // Nearly along the line the nearest point runs off halfway to the viewer; the stroke keeps where it began.
        {"a mouse looking down the line", false, {0.004f, 0, 5}, {0, 0.004f, 0}, {0, 0, 0}},
        {"a controller's tip beside the line", true, {0.3f, 0, 0.2f}, {0, 1, 1}, {0, 0, 0.2f}},
    };
    for (const auto& [what, spatial, pointer, towards, expected] : cases) {
        shared.setSpatialInput(spatial);
        shared.pointerScenePose = Pose::fromPosition(pointer);
        GuideHit hit;
        const std::optional<Pose> onLine = shared.projectFromPointer(Pose::fromPosition(towards), &hit);
        ASSERT_TRUE(onLine) << what;
        EXPECT_TRUE(hit.hit) << what;
        EXPECT_NEAR(distance(onLine->position, expected), 0, 1e-5f) << what << ": z " << onLine->position.z;
    }
}

TEST(BrushColor, HueSaturationAndValueFollowTheLargestChannel) {
    const struct {
        color3 rgb;
        hsvcolor hsv;
    } cases[] = {
        {{0.5f, 0.5f, 0.5f}, {0, 0, 0.5f}},
        {{0, 0, 0}, {0, 0, 0}},
        {{0, 0, 1}, {2.f / 3, 1, 1}},
        {{1, 0, 0.5f}, {1 - 0.5f / 6, 1, 1}},
    };
    for (const auto& [rgb, hsv] : cases) {
        const hsvcolor got = hsvFromRgb(rgb);
        EXPECT_NEAR(got.hue, hsv.hue, 1e-6f) << rgb.r << " " << rgb.g << " " << rgb.b;
        EXPECT_EQ(got.saturation, hsv.saturation);
        EXPECT_EQ(got.value, hsv.value);
    }
    EXPECT_EQ(packBrushColor(color3::fromBytes(128, 89, 70)), 0xFF465980u);
}

} // namespace
} // namespace zq
