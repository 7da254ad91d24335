/*
 * Drives an OrbitRig through orbits, swipes, view changes, focus moves and zoom, and compares the
 * pose it reports with worked-out positions and axes. Orbiting shows in the pose at once, while
 * swipes, views and focus moves are checked after advance has run some time. The pose looks along
 * its y axis, with the pivot two units ahead unless a focus says otherwise.
 */
#include <gtest/gtest.h>

#include "editor/camera/OrbitRig.h"
#include "engine/math/testing/MathAssertions.h"
#include "tests/support/LogCapture.h"

namespace zq {
namespace {

constexpr float kTolerance = 1e-4f;

TEST(OrbitRig, OrbitingKeepsThePivotAheadAndNeverTurnsUpsideDown) {
    OrbitRig rig;
    EXPECT_TRUE(isNear(rig.pose().position, Vec3{0.9063f, -1.5698f, 0.8452f}, kTolerance));
    // The same pitch twenty times over runs into the pole: the view ends straight down for -0.3
    // and straight up for 0.3, never beyond.
    for (const float pitch : {-0.3f, 0.3f}) {
        for (int step = 0; step < 20; ++step) {
            rig.orbit({0.1f, pitch});
            const Pose pose = rig.pose();
            EXPECT_GE(pose.rotation.zAxis().z, -kTolerance);
            EXPECT_TRUE(isNear(pose.transformPoint({0, 2, 0}), Vec3{}, kTolerance));
        }
        EXPECT_TRUE(isNear(rig.pose().rotation.yAxis(), Vec3{0, 0, pitch > 0 ? 1.f : -1.f}, kTolerance));
    }
}

TEST(OrbitRig, SwipesStepThroughTheQuarterTurnViews) {
    // One rig takes these in order, so each row starts from the view the last one left. The 0.001
    // swipe and the second downward one change nothing.
    const struct {
        Vec2 swipe;
        Vec3 forward, right;
    } steps[] = {{{1, 0}, {-1, 0, 0}, {0, 1, 0}},  {{0.001f, 0}, {-1, 0, 0}, {0, 1, 0}},
                 {{0, -1}, {0, 0, -1}, {0, 1, 0}}, {{0, -1}, {0, 0, -1}, {0, 1, 0}},
                 {{1, 0}, {0, 0, -1}, {-1, 0, 0}}, {{0, 1}, {0, -1, 0}, {-1, 0, 0}},
                 {{0, 1}, {0, 0, 1}, {-1, 0, 0}},  {{1, 0}, {0, 0, 1}, {0, 1, 0}}};
    OrbitRig rig;
    for (const auto& [swipe, forward, right] : steps) {
        rig.snapOrbit(swipe);
        rig.advance(0.25f);
        EXPECT_TRUE(isNear(rig.pose().rotation.xAxis(), right, kTolerance));
        EXPECT_TRUE(isNear(rig.pose().position, forward * -2.f, kTolerance));
    }
}

TEST(OrbitRig, TransitionsAreHalfwayAfterAQuarterOfTheirTime) {
    OrbitRig rig;
    rig.turnTo(CameraView::Front);
    rig.advance(1);

    rig.turnTo(CameraView::Left);
    // A quarter of 0.25. Halfway lies on the arc of radius 2, at (1.414, -1.414, 0); a straight
    // line would pass through (1, -1, 0).
    rig.advance(0.0625f);
    EXPECT_TRUE(isNear(rig.pose().position, Vec3{std::sqrt(2.f), -std::sqrt(2.f), 0}, kTolerance));
    rig.advance(1);

    morvane::test::LogCapture log(LogLevel::Debug);
    rig.focusOn({0, 0, 4}, 2);
    rig.advance(0.0625f);
    // The pivot is halfway from z 0 to 4, and the camera keeps its two units along x from it.
    EXPECT_TRUE(isNear(rig.pose().position, Vec3{2, 0, 2}, kTolerance));
    // A move asked for while one runs is dropped, and says nothing.
    rig.focusOn({1, 0, 0}, 2);
    EXPECT_EQ(log.count("_startPosTransition"), 1);
    EXPECT_TRUE(log.contains("_startPosTransition 0 0 4"));
}

TEST(OrbitRig, ZoomStillWorksAfterFocusingOnAPoint) {
    OrbitRig rig;
    rig.focusOn({}, 0);
    rig.advance(1);
    rig.zoom(1000);
    EXPECT_GT(length(rig.pose().position), 1e-3f);
}

} // namespace
} // namespace zq
