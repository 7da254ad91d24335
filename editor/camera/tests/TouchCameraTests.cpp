#include <gtest/gtest.h>

#include "editor/camera/OrbitCamera.h"
#include "editor/input/InputBinder.h"
#include "editor/input/InteractionArbiter.h"
#include "engine/core/Clock.h"
#include "engine/math/testing/MathAssertions.h"
#include "engine/window/PlatformWindowManager.h"

namespace zq {
namespace {

constexpr float kTolerance = 1e-4f;
constexpr Vec2i kWindow{1600, 1000};

/// The desktop camera driven by fingers on a touch screen, as the editor drives it: the Camera interaction runs while
/// any finger is down.
class TouchCamera : public testing::Test {
protected:
    TouchCamera() {
        windows.createHeadlessWindow(kWindow);
        frame();
    }

    void frame() {
        clock.advance(1.0 / 60);
        windows.pumpMessages();
        binder.update();
        g_signals.publish();
        arbiter.beginFrame();
        arbiter.setAwake(Interaction::Camera);
        if (binder.isDown(NamedInput::CameraModifier) && !arbiter.isRunning(Interaction::Camera))
            arbiter.activate(Interaction::Camera, {Interaction::Scoping});
        if (!binder.isDown(NamedInput::CameraModifier)) arbiter.end(Interaction::Camera);
        camera.update(binder, arbiter, {.aspect = float(kWindow.x) / kWindow.y});
    }

    /// Fingers that move together from where they are put down to where they are lifted, in `steps` frames.
    void touch(std::vector<Vec2> from, std::vector<Vec2> to, int steps = 4) {
        for (int step = 0; step <= steps; ++step) {
            TabletState state;
            for (size_t i = 0; i < from.size(); ++i) {
                const Vec2 at = lerp(from[i], to[i], float(step) / steps);
                state.fingers.push_back({uint32_t(i), at.x, at.y});
            }
            windows.tablet().inject(state);
            frame();
        }
        windows.tablet().inject({});
        // The camera eases into where it was sent.
        for (int settling = 0; settling < 2; ++settling)
            frame();
    }

    Vec2 pointerAt(Vec3 point) const {
        const Vec4 clip = camera.viewCamera().viewProjection * Vec4(point, 1);
        return {clip.x / clip.w * float(kWindow.x) / kWindow.y, -clip.y / clip.w};
    }
    static Vec2 pointerOf(Vec2 pixel) {
        return Vec2{2 * pixel.x - kWindow.x, kWindow.y - 2 * pixel.y} / float(kWindow.y);
    }

    ManualClock clock;
    PlatformWindowManager windows;
    InputBinder binder;
    InteractionArbiter arbiter;
    OrbitCamera camera;
};

TEST_F(TouchCamera, TwoFingersPanWithTheSceneUnderThem) {
    const Vec2 from{700, 600}, to{1100, 300}, apart{60, 0};
    const Ray ray = camera.pointerRay(pointerOf(from));
    const float depth = dot(camera.pivot() - ray.origin, camera.getPose().rotation.yAxis());
    const Vec3 grabbed = ray.at(depth / dot(ray.direction, camera.getPose().rotation.yAxis()));

    touch({from - apart, from + apart}, {to - apart, to + apart});
    EXPECT_TRUE(isNear(pointerAt(grabbed), pointerOf(to), kTolerance));
    EXPECT_NEAR(camera.distance(), 2, kTolerance);
}

// Each frame's change of the spread zooms as the keypad would, so spreading and pinching back are undone exactly.
TEST_F(TouchCamera, SpreadingTwoFingersZoomsInAndPinchingZoomsOut) {
    const Vec2 centre{800, 500}, near{40, 0}, far{200, 0};
    touch({centre - near, centre + near}, {centre - far, centre + far});
    const float zoomed = camera.distance();
    EXPECT_LT(zoomed, 1.8f);
    touch({centre - far, centre + far}, {centre - near, centre + near});
    EXPECT_NEAR(camera.distance(), 2, kTolerance);
    EXPECT_TRUE(isNear(camera.pivot(), Vec3{}, kTolerance));
}

// A finger moves the pointer by its mapped positions, two units over the window's height, and the orbit turns four
// radians for each: a tenth of the height turns the camera 0.8 radians about world up.
TEST_F(TouchCamera, OneFingerOrbitsByItsMappedPositions) {
    const Vec3 before = camera.getPose().rotation.yAxis();
    const float distance = camera.distance();
    touch({{800, 500}}, {{900, 500}});
    const Vec3 after = camera.getPose().rotation.yAxis();
    const float turned = std::atan2(before.x * after.y - before.y * after.x, before.x * after.x + before.y * after.y);
    EXPECT_NEAR(turned, -0.8f, kTolerance);
    EXPECT_NEAR(after.z, before.z, kTolerance);
    EXPECT_NEAR(camera.distance(), distance, kTolerance);
}

} // namespace
} // namespace zq
