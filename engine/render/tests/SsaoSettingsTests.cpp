/*
 * One table of cameras is run through the function that builds the ambient occlusion settings, and
 * each resulting block is compared with values worked out from the radius, the near plane and the
 * projection. The view must have its camera before the block is built, since projection, viewport
 * and number of eyes come from there. The tuning is shared by the whole process, so the fixture
 * resets it afterwards.
 */
#include "engine/render/ssao/Ssao.h"
#include "engine/render/testing/SceneTest.h"

namespace morvane::test {
namespace {

class SsaoSettings : public SceneTest {
protected:
    SsaoSettings() {
        // Scale 2 times radius 0.45 gives the 0.9 that the expected values use, while the block's
        // radius in meters stays 0.45.
        frame.documentScale = 2;
        frame.ambientOcclusionRadius = 0.45f;
    }
    // Without the reset, a view space choice made here would carry over into later tests.
    ~SsaoSettings() override { Ssao::tuning() = {}; }

    /// In the world, as the shaders take it.
    static constexpr float kRadius = 0.9f;
};

TEST_F(SsaoSettings, TheBlockFollowsTheFirstEyesProjectionAndTheNumberOfEyes) {
    ViewCamera orthographic = frame.camera;
    orthographic.orthographic = true;
    const float nearPlane = frame.camera.nearPlane;
    // At a near plane of 1 the perspective and view space factors would be equal, and the table
    // could not tell them apart.
    ASSERT_NE(nearPlane, 1);
    const struct {
        const char* name;
        const ViewCamera& camera;
        bool twoEyes;
        bool viewSpaceTuned;
        int32_t viewSpace;
        float negInvR2;
    } cases[] = {
        {"perspective", frame.camera, false, false, 0, -1 / (kRadius * kRadius * nearPlane * nearPlane)},
        {"perspective in view space", frame.camera, false, true, 1, -1 / (kRadius * kRadius)},
        {"orthographic", orthographic, false, false, 1, -1 / (kRadius * kRadius)},
        {"two perspective eyes", frame.camera, true, false, 0, -1 / (kRadius * kRadius * nearPlane * nearPlane)},
    };
    // A view whose sides are no multiple of four rounds the quarter-size slices up.
    constexpr uint32_t kEye = 66;
    const std::unique_ptr<SsaoBuffers> oneEye = createSsaoBuffers(*gRenderDevice, kEye, kEye);
    const std::unique_ptr<SsaoBuffers> twoEyes = createSsaoBuffers(*gRenderDevice, 2 * kEye, kEye);
    for (const auto& [name, camera, stereo, viewSpaceTuned, viewSpace, negInvR2] : cases) {
        // Set on every round, so that false also undoes the true of the round before.
        Ssao::tuning().viewSpace = viewSpaceTuned;
        HeadsetImage headset = makeHeadsetImage(kEye, camera);
        if (stereo) {
            // The second eye sees through another lens, which the block must not take.
            ViewCamera other = camera;
            other.projection[0][0] *= 2;
            other.projection[1][1] *= 2;
            other.nearPlane *= 3;
            headset.eyes[1].camera = other;
            view->setCameras(&headset.target, {headset.eyes.begin(), headset.eyes.end()}, camera, headset.eyes[0]);
        } else {
            // A single eye renders into the first half of the image, so the block must report 66
            // pixels across and not the image's 132.
            view->setCamera(&headset.target, camera, camera, headset.eyes[0].viewport, camera);
        }
        const SsaoSettingsUniforms block = makeSsaoSettings(frame, *view, stereo ? *twoEyes : *oneEye);
        EXPECT_EQ(block.viewSpace, viewSpace) << name;
        EXPECT_FLOAT_EQ(block.negInvR2, negInvR2) << name;
        EXPECT_EQ(block.eyeUvScale, stereo ? 0.5f : 1) << name;
        // Each of two eyes covers half the width, so the second starts at 0.5; a single eye needs
        // neither scaling nor shift.
        EXPECT_EQ(block.eyeUvOffset, stereo ? 0.5f : 0) << name;
        EXPECT_EQ(block.radiusInMeters, 0.45f) << name;
        // The height of one eye counts, so two eyes do not change it: 0.9 * 0.5 * 66 = 29.7 times
        // the projection's vertical scale.
        EXPECT_FLOAT_EQ(block.radiusToScreen, kRadius * 0.5f * std::abs(camera.projection[1][1]) * kEye) << name;
        EXPECT_EQ(block.renderSize, Vec2i(int32_t((stereo ? 2 : 1) * kEye), int32_t(kEye))) << name;
        // A side of 66 gives 16.5, rounded up to 17; two eyes across are 132, which divides evenly
        // into 33.
        EXPECT_EQ(block.quarterSize, Vec2i(stereo ? 33 : 17, 17)) << name;
    }
}

} // namespace
} // namespace morvane::test
