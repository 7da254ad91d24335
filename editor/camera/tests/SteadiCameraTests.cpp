#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "editor/camera/SteadiCamera.h"
#include "engine/math/Scalar.h"
#include "engine/render/testing/SceneTest.h"

namespace zq {
namespace {

constexpr float kFrame = 1.f / 60;
constexpr float kIpd = 0.064f;

/// On a device, where the camera's view can be made.
class SteadiCameraTest : public morvane::test::SceneTest {
protected:
    ~SteadiCameraTest() override { steadiCameraDebugValues() = {}; }

    /// The head at `head`, its eyes apart along its x axis.
    void step(const Pose& head, int frames = 1) {
        const std::array<SteadiEye, 2> eyes{SteadiEye{.pose = head * Pose::fromPosition({-kIpd / 2, 0, 0})},
                                            SteadiEye{.pose = head * Pose::fromPosition({kIpd / 2, 0, 0})}};
        for (int i = 0; i < frames; ++i)
            camera.update(kFrame, target, eyes);
    }

    RenderTarget target{device, 160, 90, PixelFormat::SRGB8A8};
    SteadiCamera camera;
    Pose head = Pose::fromPosition({0, 0, 1.6f});
};

TEST_F(SteadiCameraTest, SmallHeadMovesLeaveItStillAndAStepIsFollowedAtTheEasingRate) {
    step(head);
    const Pose start = camera.current();
    EXPECT_NEAR(length(start.position - head.position), 0, 1e-6);
    Pose drifted = head;
    drifted.position.x += 0.1f;
    drifted.rotation = quatFromAxisAngle(Vec3::unitZ(), 20 * kPi / 180);
    step(drifted, 60);
    EXPECT_EQ(camera.current(), start);

    Pose stepped = head;
    stepped.position.x += 0.2f;
    step(stepped, 60);
    // After a second at the default speed, 1 - 2^-0.5 of the way.
    EXPECT_NEAR(camera.current().position.x, 0.2f * (1 - std::exp2(-0.5f)), 1e-4);
}

TEST_F(SteadiCameraTest, ItLooksDownByItsPitchAndFreezingHoldsTheShownPose) {
    step(head);
    // Pitched down by 15 degrees: the camera's forward axis points below the horizon.
    EXPECT_NEAR(camera.current().yAxis().z, std::sin(-15 * kPi / 180), 1e-5);

    steadiCameraDebugValues().freeze = true;
    const Pose frozen = camera.current();
    Pose away = head;
    away.position.y += 1;
    step(away, 30);
    EXPECT_EQ(camera.current(), frozen);
    EXPECT_NEAR(camera.anchor().position.y, 1, 1e-5);
    steadiCameraDebugValues().freeze = false;
    step(away);
    EXPECT_GT(camera.current().position.y, frozen.position.y);
}

TEST_F(SteadiCameraTest, AHeadTurnedByAQuaternionOfTheOtherSignCountsAsStill) {
    step(head);
    const Pose start = camera.current();
    // The same rotation, written with the opposite sign, is no turn at all, and the drift is below the threshold.
    Pose same = head;
    same.rotation = Quat(-1, 0, 0, 0);
    same.position.x += 0.05f;
    step(same, 30);
    EXPECT_NEAR(length(camera.current().position - start.position), 0, 1e-6);
    EXPECT_NEAR(length(camera.anchor().position - start.position), 0, 1e-6);
}

TEST_F(SteadiCameraTest, TheVerticalAngleIsTheHorizontalOneOverTheAspect) {
    step(head);
    // At 16:9 and 110 degrees, 61.875 degrees.
    const float vertical = 61.875f * kPi / 180;
    EXPECT_NEAR(std::abs(camera.viewCamera().projection[1][1]), 1 / std::tan(vertical / 2), 1e-4);
    EXPECT_NEAR(camera.viewCamera().projection[0][0], 1 / std::tan(vertical / 2) / (16.f / 9), 1e-4);
}

TEST_F(SteadiCameraTest, ItsSceneViewRendersItIntoTheTargetWhileItIsEnabled) {
    steadiCameraDebugValues().enabled = true;
    EXPECT_EQ(camera.sceneView(), nullptr) << "before the first update";
    step(head);
    const std::shared_ptr<SceneView> view = camera.sceneView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->outputTarget(), &target);
    ASSERT_EQ(view->eyeCount(), 1u);
    EXPECT_EQ(view->eyes().front().camera.eyePose, camera.current());
    EXPECT_EQ(view->eyes().front().camera.projection, camera.viewCamera().projection);

    steadiCameraDebugValues().enabled = false;
    EXPECT_EQ(camera.sceneView(), nullptr);
}

} // namespace
} // namespace zq
