#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "editor/camera/GrabCamera.h"
#include "editor/settings/VrSettings.h"
#include "tests/support/ExpectAssertion.h"

namespace zq {
namespace {

constexpr float kFrame = 1.f / 90;

class GrabCameraTest : public testing::Test {
protected:
    ~GrabCameraTest() override { morvane::settings::spatialKeepSceneUpright.set(false); }

    /// Holds the grabs for `frames` frames with the hands where they are.
    void hold(int frames) {
        for (int i = 0; i < frames; ++i)
            camera.step({.primaryHeld = primaryHeld,
                         .supportHeld = supportHeld,
                         .primary = primary,
                         .support = support,
                         .seconds = kFrame});
    }

    GrabCamera camera;
    bool primaryHeld = false, supportHeld = false;
    Pose primary = Pose::fromPosition({0.2f, 0.3f, 1.0f});
    Pose support = Pose::fromPosition({-0.2f, 0.3f, 1.0f});
};

TEST_F(GrabCameraTest, OneHandCarriesTheSceneRigidlyOnceTheFilterSettles) {
    primaryHeld = true;
    hold(2);
    primary.position.x += 0.3f;
    primary.rotation = quatFromAxisAngle(Vec3::unitZ(), 0.5f);
    hold(300);
    // A point of the scene under the hand stays under it.
    const Vec3 underHand = camera.scenePose().transformPoint(Pose::fromPosition({0.2f, 0.3f, 1.0f}).position);
    EXPECT_NEAR(length(underHand - primary.position), 0, 1e-3);
    EXPECT_NEAR(rotationAngle(camera.scenePose().rotation), 0.5f, 1e-4);
    EXPECT_FLOAT_EQ(camera.scenePose().scale, 1);
}

TEST_F(GrabCameraTest, AHeavierGrabFollowsTheHandMoreSlowly) {
    // The hand is smoothed by a low-pass of 10 Hz for the lightest grab, 5.5 Hz by default and 1 Hz for the heaviest.
    const struct {
        float weight, hertz;
    } weights[] = {{0, 10}, {0.5f, 5.5f}, {1, 1}, {-1, 10}, {2, 1}};
    for (const auto& [weight, hertz] : weights) {
        morvane::settings::grabWeight.set(weight);
        camera = {};
        primary = Pose::fromPosition({0.2f, 0.3f, 1.0f});
        primaryHeld = true;
        // The grab records the hand, and the filter's first sample is the hand itself.
        hold(2);
        primary.position.x += 0.1f;
        hold(1);
        const float share = 1 / (1 + 1 / (2 * kPi * hertz * kFrame));
        EXPECT_NEAR(camera.scenePose().position.x, 0.1f * share, 1e-5f) << weight;
    }
    morvane::settings::grabWeight.set(0.5f);
}

TEST_F(GrabCameraTest, HandsDrawnApartScaleTheSceneAboutThemAndPinchingStopsAtATinyScale) {
    primaryHeld = supportHeld = true;
    hold(2);
    primary.position.x = 0.4f;
    support.position.x = -0.4f;
    hold(300);
    EXPECT_NEAR(camera.scenePose().scale, 2, 1e-3);
    // The hands' midpoint is the pivot: it stays where it was.
    EXPECT_NEAR(length(camera.scenePose().transformPoint({0, 0.3f, 1}) - Vec3(0, 0.3f, 1)), 0, 1e-3);

    for (int pinch = 0; pinch < 40; ++pinch) {
        primaryHeld = supportHeld = false;
        hold(1);
        // Each pinch halves the distance of the hands; the first step of a new grab only records them.
        primary.position.x = 0.4f;
        support.position.x = -0.4f;
        primaryHeld = supportHeld = true;
        hold(1);
        primary.position.x = 0.2f;
        support.position.x = -0.2f;
        hold(200);
    }
    EXPECT_NEAR(camera.scenePose().scale, 0.001f, 1e-6);
    EXPECT_TRUE(camera.scenePose().isFinite());
}

TEST_F(GrabCameraTest, HandsTurnedAboutASlantedAxisTwistTheSceneByTheShareOfTheirTurnAlongTheLineBetweenThem) {
    primaryHeld = supportHeld = true;
    hold(2);
    // Each hand turns a quarter about an axis at 45 degrees to the line between the hands, which stays where it is.
    const Quat turn = quatFromAxisAngle(normalize(Vec3(1, 0, 1)), kPi / 2);
    primary.rotation = support.rotation = turn;
    hold(300);
    // The scene turns about that line by the turn's projection on it: a quarter turn over the square root of two.
    const Quat rotation = camera.scenePose().rotation;
    EXPECT_NEAR(rotationAngle(rotation), kPi / 2 / std::sqrt(2.f), 2e-4);
    EXPECT_NEAR(length(normalize(rotation.xyz()) - Vec3::unitX()), 0, 1e-4);
    EXPECT_NEAR(length(camera.scenePose().transformPoint({0, 0.3f, 1}) - Vec3(0, 0.3f, 1)), 0, 1e-4);
    EXPECT_NEAR(camera.scenePose().scale, 1, 1e-5);
}

TEST_F(GrabCameraTest, KeptUprightNoGrabTiltsTheScene) {
    morvane::settings::spatialKeepSceneUpright.set(true);
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(-1, 1);
    const auto randomPose = [&] {
        return Pose{normalize(Quat(unit(random), unit(random), unit(random), unit(random))),
                    Vec3(unit(random), unit(random), unit(random) + 1), 1};
    };
    for (int grab = 0; grab < 1000; ++grab) {
        primaryHeld = grab % 3 != 1;
        supportHeld = grab % 3 != 0;
        primary = randomPose();
        support = randomPose();
        hold(1);
        primary = randomPose();
        support = randomPose();
        hold(2);
        const Vec3 up = quatUpAxis(camera.scenePose().rotation);
        ASSERT_NEAR(up.x, 0, 1e-6) << grab;
        ASSERT_NEAR(up.y, 0, 1e-6) << grab;
        ASSERT_NEAR(up.z, 1, 1e-6) << grab;
    }
}

TEST_F(GrabCameraTest, TurningKeepUprightOnLevelsTheSceneAboutItsOwnPosition) {
    camera.setScenePose({quatFromAxisAngle(normalize(Vec3(1, 1, 0)), 0.7f), Vec3(1, 2, 3), 1.5f});
    morvane::settings::spatialKeepSceneUpright.set(true);
    hold(1);
    EXPECT_NEAR(length(quatUpAxis(camera.scenePose().rotation) - Vec3::unitZ()), 0, 1e-6);
    EXPECT_NEAR(length(camera.scenePose().position - Vec3(1, 2, 3)), 0, 1e-5);
    EXPECT_FLOAT_EQ(camera.scenePose().scale, 1.5f);
}

TEST_F(GrabCameraTest, AFlingCoastsWithATimeConstantOfAHundredAndFiftyMillisecondsAndStops) {
    primaryHeld = true;
    hold(2);
    for (int i = 0; i < 60; ++i) {
        primary.position.y += 0.02f;
        hold(1);
    }
    primaryHeld = false;
    hold(1);
    ASSERT_EQ(camera.state(), GrabState::Coasting);
    const float start = length(camera.coastVelocity().translation);
    ASSERT_GT(start, 0.01f);
    hold(27);
    // 27 frames at 90 Hz are 0.3 s: two time constants.
    EXPECT_NEAR(length(camera.coastVelocity().translation) / start, std::exp(-2.f), 1e-4);
    const Vec3 before = camera.scenePose().position;
    hold(2000);
    EXPECT_EQ(camera.state(), GrabState::Idle);
    EXPECT_GT(camera.scenePose().position.y, before.y);
    EXPECT_EQ(camera.coastVelocity().translation, Vec3());
}

TEST_F(GrabCameraTest, TheHandLeftOfATwoHandGrabWaitsBeforeItCarriesTheScene) {
    primaryHeld = supportHeld = true;
    hold(3);
    supportHeld = false;
    hold(1);
    EXPECT_EQ(camera.state(), GrabState::Primary);
    // Within the cooldown the scene coasts and does not follow the hand.
    const Pose before = camera.scenePose();
    primary.position.x += 0.1f;
    hold(1);
    EXPECT_NE(camera.state(), GrabState::Primary);
    EXPECT_EQ(camera.scenePose(), before);
    hold(2);
    EXPECT_EQ(camera.state(), GrabState::Primary);
}

TEST_F(GrabCameraTest, CoincidentHandsKeepTheScaleAndTheMirrorLooksFromTheHead) {
    primaryHeld = supportHeld = true;
    support = primary;
    hold(2);
    primary.position.z += 0.1f;
    support.position.z += 0.1f;
    hold(100);
    EXPECT_FLOAT_EQ(camera.scenePose().scale, 1);
    EXPECT_TRUE(camera.scenePose().isFinite());

    const Pose head{quatFromAxisAngle(Vec3::unitZ(), 0.3f), Vec3(0, -1, 1.6f), 1};
    camera.step({.headset = head, .seconds = kFrame, .aspect = 2});
    EXPECT_EQ(camera.mirrorCamera().eyePose, head);
    // A 45-degree field of view: the vertical focal length is 1 / tan(22.5 degrees), the horizontal half that.
    EXPECT_NEAR(std::abs(camera.mirrorCamera().projection[1][1]), 1 / std::tan(0.39269908f), 1e-5);
    EXPECT_NEAR(camera.mirrorCamera().projection[0][0], 0.5f / std::tan(0.39269908f), 1e-5);
}

TEST(GrabHelpers, ScaleFactorsKeepTheSceneBetweenATinyScaleAndTheLargestFloat) {
    EXPECT_FLOAT_EQ(clampScaleFactor(0.5f, 0.0015f), 0.001f / 0.0015f);
    EXPECT_FLOAT_EQ(clampScaleFactor(0.5f, 0.0005f), 1);
    EXPECT_FLOAT_EQ(clampScaleFactor(2, 1), 2);
    EXPECT_FLOAT_EQ(clampScaleFactor(1e38f, 1e10f), std::numeric_limits<float>::max() / 1e10f);
    EXPECT_EQ(quatUpAxis(Quat()), Vec3::unitZ());
}

TEST(GrabHelpers, ATiltedPoseIsLevelledAboutThePivotAndOnlyItsFirstWarnedCorrectionIsReported) {
    const Pose tilted{quatFromAxisAngle({1, 0, 0}, 0.3f) * quatFromAxisAngle({0, 0, 1}, 0.5f), {1, 2, 3}, 2};
    const Vec3 pivot{0.5f, -1, 2};
    // The point of the pose's own space that stands at the pivot stays there.
    const Vec3 atPivot = tilted.inverse().transformPoint(pivot);
    const morvane::test::ExpectAssertion reported("Unexpected: Up constraint was violated", 1);
    for (const bool warn : {false, true, true, true}) {
        const Pose levelled = constrainUpright(tilted, pivot, warn);
        EXPECT_EQ(levelled.rotation.x, 0) << warn;
        EXPECT_EQ(levelled.rotation.y, 0) << warn;
        EXPECT_NEAR(length(levelled.transformPoint(atPivot) - pivot), 0, 1e-5f) << warn;
        EXPECT_FLOAT_EQ(levelled.scale, 2) << warn;
    }
    // An upright pose is left as it is, and reports nothing.
    const Pose upright{quatFromAxisAngle({0, 0, 1}, 0.5f), {1, 2, 3}, 2};
    EXPECT_EQ(constrainUpright(upright, pivot, true), upright);
}

} // namespace
} // namespace zq
