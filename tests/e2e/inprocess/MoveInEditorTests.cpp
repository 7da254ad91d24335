#include <gtest/gtest.h>

#include "editor/editing/undo/EditorXaGroup.h"
#include "editor/host/Core.h"
#include "editor/tools/Coordinator.h"
#include "editor/tools/gizmo/TransformGizmo.h"
#include "editor/tools/warp/WarpTool.h"
#include "engine/audio/testing/StartedSoundEvents.h"
#include "engine/entity/transaction/TransactionStack.h"
#include "engine/gpu/RenderTarget.h"
#include "engine/gpu/testing/GpuTest.h"
#include "sculpt/volume/SculptState.h"
#include "sculpt/volume/testing/AnalyticLayers.h"
#include "tests/app/InEditorTest.h"

namespace morvane::test {
namespace {

using namespace zq;

/// The radius of the ball that the first stamp leaves: the default brush size, as a sphere.
constexpr float kBall = 0.0625f;

/// The editor with a ball from the first stamp, seen from close by.
struct MoveInEditor : InEditorTest {
    /// Large enough that the ball lies clear of the tool panel and the docked panel.
    MoveInEditor() : InEditorTest({1280, 800}) {
        shared().sharedBrushState.selectPrimitive(kSpherePaletteEntry);
        editor.user().tap({KeyCode::Space});
        run();
        zoomAt({}, 6);
    }

    /// The shared brush's palette begins with the swept sphere, then the classes in order.
    static constexpr int32_t kSpherePaletteEntry = 1;

    ToolShared& shared() { return coordinator().toolShared(); }
    NodeRef ball() { return sceneChildren().front(); }
    void click(Vec3 at) {
        const Vec2i pixel = pixelAt(at);
        // A click is the user's only inside the window.
        ASSERT_TRUE(pixel.x >= 0 && pixel.y >= 0 && pixel.x < editor.size().x && pixel.y < editor.size().y)
            << pixel.x << ", " << pixel.y;
        editor.user().moveTo(pixel);
        run();
        editor.user().press(MouseButton::Left);
        editor.settle();
        editor.user().release(MouseButton::Left);
        run();
    }
    /// Where a ray from behind the ball, along -y, at `x` meets it.
    std::optional<float> depthAt(float x) {
        Ray ray{.origin = {x, 1, 0}, .direction = {0, -1, 0}};
        const std::optional<SurfaceHit> hit = document().raycastSurface(ray, false);
        return hit ? std::optional(hit->position.y) : std::nullopt;
    }
    /// What the camera sees in the direction of `point`, or the camera's own place when it sees nothing.
    Vec3 surfaceSeenAt(Vec3 point) {
        const Vec3 eye = editor.core().camera().getPose().position;
        Ray ray{.origin = eye, .direction = normalize(point - eye)};
        const std::optional<SurfaceHit> hit = document().raycastSurface(ray, false);
        return hit ? hit->position : eye;
    }
    void picture(const std::string& name) { savePng(*editor.app().offscreenWindow()->colorTexture(), name); }
};

TEST_F(MoveInEditor, ClicksSelectAndAnArrowMovesTheBallAsOneUndoStep) {
    editor.user().tap({KeyCode::V});
    run();
    ASSERT_EQ(coordinator().currentToolName(), ToolName::Move);
    NodeGraph& graph = editor.core().graph();
    // Below the ball, on the empty view.
    click({0, 0, -0.1f});
    EXPECT_FALSE(graph.isSelected(ball()));
    click({0, 0, 0});
    ASSERT_TRUE(graph.isSelected(ball()));

    // The handles wait a moment after they appear before the mouse may take them.
    for (int frame = 0; frame < 40; ++frame)
        editor.settle();
    const Aabb3f box = shared().gizmoBox.value_or(Aabb3f{});
    const Vec3 tip = axisTranslateHandlePose(shared().sceneFromGizmo, box, shared().gizmoHandles, 0).position;
    ScriptedUser& user = editor.user();
    user.moveTo(pixelAt(tip));
    run();
    ASSERT_EQ(shared().gizmoHandles.hovered, axisTranslateHandleId(0));
    user.press(MouseButton::Left);
    editor.settle();
    constexpr float kShift = 0.1f;
    for (int step = 1; step <= 6; ++step) {
        user.moveTo(pixelAt(tip + Vec3(kShift * step / 6, 0, 0)));
        editor.settle();
    }
    user.release(MouseButton::Left);
    run();

    const Vec3 moved = graph.getLocalPose(ball()).position;
    EXPECT_NEAR(moved.x, kShift, 4e-3f);
    EXPECT_NEAR(moved.y, 0, 1e-5f);
    EXPECT_NEAR(moved.z, 0, 1e-5f);
    picture("editor-move-ball");
    user.tap({KeyCode::LeftCtrl, KeyCode::Z});
    run();
    EXPECT_EQ(graph.getLocalPose(ball()).position, Vec3(0));
}

TEST_F(MoveInEditor, AfterAChangeThatKeptTheHoverStillTheFirstFrameHoversWhatThePointerIsOver) {
    ScriptedUser& user = editor.user();
    const Vec3 beside{0.5f, 0, 0.3f};
    user.moveTo(pixelAt(beside));
    run();
    ASSERT_EQ(document().hoverState().inScopeHit.node, NodeRef());

    // While an exclusive change runs, as an export does, what lies under the pointer is not looked for.
    std::optional<EditorXaGroup> change = EditorXaGroup::open(document(), "Exclusive", TransactionFlag::Exclusive);
    ASSERT_TRUE(change);
    for (int frame = 0; frame < 3; ++frame)
        editor.frame();
    change.reset();

    user.moveTo(pixelAt({}));
    editor.frame();
    EXPECT_EQ(document().hoverState().inScopeHit.node, ball()) << "the pointer's ray of this frame picks";
}

TEST_F(MoveInEditor, ACtrlHeldDragTweaksTheBallAsOneUndoStep) {
    editor.user().tap({KeyCode::V});
    run();
    ASSERT_EQ(coordinator().currentToolName(), ToolName::Move);
    NodeGraph& graph = editor.core().graph();
    const Pose before = graph.getLocalPose(ball());
    const size_t steps = document().undoStack().top();
    ScriptedUser& user = editor.user();
    // The quick tweak scales what it grabs as the pointer goes up or down.
    user.press(KeyCode::LeftCtrl);
    user.moveTo(pixelAt({}));
    run();
    user.press(MouseButton::Left);
    editor.settle();
    for (int step = 1; step <= 4; ++step) {
        user.moveTo(pixelAt({0, 0, kBall * step / 4}));
        editor.settle();
    }
    user.release(MouseButton::Left);
    editor.settle();
    user.release(KeyCode::LeftCtrl);
    run();

    EXPECT_NE(graph.getLocalPose(ball()), before);
    EXPECT_FALSE(document().undoStack().isGroupOpen());
    EXPECT_EQ(document().undoStack().top(), steps + 1) << "the grab is one step, from its start to its end";
    user.tap({KeyCode::LeftCtrl, KeyCode::Z});
    run();
    EXPECT_EQ(graph.getLocalPose(ball()), before);
    EXPECT_EQ(document().undoStack().top(), steps);
}

TEST_F(MoveInEditor, TheRigidWarpDragsTheBallAndUndoesInOneStep) {
    editor.user().tap({KeyCode::Digit3});
    run();
    ASSERT_EQ(coordinator().currentToolName(), ToolName::InelasticWarp);
    const NodeRef layer = ball();
    const float voxel = 1 / stateOf(layer).resolution;
    const uint64_t before = fingerprint(stateOf(layer).blocks);
    const Vec3 towardsCamera = -editor.core().camera().getPose().rotation.yAxis();
    ASSERT_LT(towardsCamera.y, 0) << "the camera sees the ball's -y side";

    // From the front of the ball, sideways in the view's plane.
    const Vec3 grab{0, -kBall, 0};
    constexpr float kDrag = 0.05f;
    ScriptedUser& user = editor.user();
    user.moveTo(pixelAt(grab));
    run();
    // The warp applies once, at the end of the drag, and is heard as one: its sound starts with the drag, goes on
    // through it and ends with it.
    ASSERT_TRUE(coordinator().currentTool().single());
    const StartedSoundEvents started;
    const NoiseMaker& noise = editor.core().noiseMaker();
    user.press(MouseButton::Left);
    editor.settle();
    for (int step = 1; step <= 6; ++step) {
        user.moveTo(pixelAt(grab + Vec3(kDrag * step / 6, 0, 0)));
        editor.settle();
        EXPECT_TRUE(noise.toolSoundSlot().exists()) << step;
    }
    user.release(MouseButton::Left);
    user.moveTo({4, 4});
    run();
    EXPECT_EQ(started.count(SoundEvent::TOOL_WARP), 1);
    EXPECT_FALSE(noise.toolSoundSlot().exists());
    picture("editor-rigid-warp-ball");

    // What lay under the middle of the brush went the whole way, in the view's plane; the back of the ball stayed.
    const std::vector<Pose>& poses = dynamic_cast<const WarpTool&>(coordinator().currentTool()).strokePoses();
    ASSERT_GE(poses.size(), 2u);
    const Vec3 start = poses.front().position, end = poses.back().position;
    EXPECT_GT(length(end - start), 0.8f * kDrag);
    EXPECT_NEAR(length(start), kBall, voxel);
    EXPECT_LT(length(surfaceSeenAt(end) - end), 3 * voxel);
    EXPECT_NEAR(depthAt(0).value_or(0), kBall, voxel);
    user.tap({KeyCode::LeftCtrl, KeyCode::Z});
    run();
    EXPECT_EQ(fingerprint(stateOf(layer).blocks), before);
}

} // namespace
} // namespace morvane::test
