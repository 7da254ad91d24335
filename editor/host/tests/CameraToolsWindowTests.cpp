/*
 * Checks the camera tools window without drawing it: the text of a pose, what picking a camera
 * does to the view, and when captures have to wait. The last two run against a whole editor
 * fixture, since the window reads cameras and sculpt layers from the editor passed to each call.
 */
#include <gmock/gmock.h>

#include <numbers>

#include "editor/camera/OrbitCamera.h"
#include "editor/document/graph/NodeGraph.h"
#include "editor/editing/testing/EditorFixture.h"
#include "editor/host/CameraToolsWindow.h"
#include "sculpt/volume/runtime/SculptLayerManager.h"
#include "sculpt/volume/runtime/SculptUpdateQueue.h"

namespace morvane::test {
namespace {

using namespace zq;

TEST(CameraTools, ThePoseReadsAsPositionAngleAxisAndScale) {
    // No rotation leaves the axis undefined; the text then shows z with an angle of 0.
    EXPECT_EQ(describeCameraPose(Pose{Quat(), {1, 2, 3}, 2}),
              "pos   1.0000   2.0000   3.0000 rot  0.0 [ 0.000 0.000 1.000 ] scale 2.000000");
    // The angle is in radians with one decimal: a quarter turn is 1.5708 and reads 1.6.
    const Pose turned{quatFromAxisAngle({1, 0, 0}, std::numbers::pi_v<float> / 2), {0, 0, 0}, 1};
    EXPECT_EQ(describeCameraPose(turned),
              "pos   0.0000   0.0000   0.0000 rot  1.6 [ 1.000 0.000 0.000 ] scale 1.000000");
}

TEST(CameraTools, PickingACameraMovesTheViewOnlyWhileTheViewportMatches) {
    EditorFixture fixture;
    const Pose there = Pose::fromPosition({0, -3, 0.5f});
    const NodeRef camera =
        fixture.editor.addCamera(fixture.step("Camera"), there, {.camType = CameraType::Perspective, .fov = 30});
    OrbitCamera view;
    CameraToolsWindow window;

    window.setMatchViewport(false);
    window.pick(fixture.editor, view, camera);
    EXPECT_EQ(window.selected(), camera);
    EXPECT_NE(view.getCameraConfig().fov, 30);

    // The same camera is picked again while it is already selected, so a pick has to move the view
    // even when the selection doesn't change.
    window.setMatchViewport(true);
    window.pick(fixture.editor, view, camera);
    EXPECT_EQ(view.getCameraConfig().fov, 30);
}

TEST(CameraTools, CapturesWaitUntilTheSculptThreadsResultsAreDelivered) {
    struct Delivery final : SculptUpdateQueue::Command {
        bool& delivered;
        explicit Delivery(bool& flag) : delivered(flag) {}
        void execute(SculptLayerManager&) override { delivered = true; }
    };
    EditorFixture fixture;
    CameraToolsWindow window;
    SculptLayerManager& layers = fixture.editor.sculptLayers();
    // Work left over from building the fixture would make captures wait as well, so it has to
    // finish first.
    layers.waitUntilIdle();
    EXPECT_FALSE(window.capturesWait(fixture.editor));

    bool delivered = false;
    // The pushed command stays in the queue until processUpdateQueue() runs it, which holds the
    // waiting state still long enough to be checked.
    layers.updateQueue().push(std::make_unique<Delivery>(delivered));
    EXPECT_TRUE(window.capturesWait(fixture.editor));
    layers.processUpdateQueue();
    ASSERT_TRUE(delivered);
    EXPECT_FALSE(window.capturesWait(fixture.editor));
}

} // namespace
} // namespace morvane::test
