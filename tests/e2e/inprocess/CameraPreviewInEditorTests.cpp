#include <gtest/gtest.h>

#include "editor/camera/CameraHoverPreview.h"
#include "editor/host/Core.h"
#include "editor/tools/Coordinator.h"
#include "editor/tools/gizmo/TransformGizmo.h"
#include "engine/core/Translations.h"
#include "engine/gpu/RenderTarget.h"
#include "engine/gpu/testing/GpuTest.h"
#include "tests/app/InEditorTest.h"
#include "ui/widgets/testing/GuiDriver.h"

namespace morvane::test {
namespace {

using namespace zq;

/// The editor with the ball of the first stamp at the origin, and two cameras side by side in front of it: one that
/// looks at it, one that looks away. Neither sees the other's body.
struct CameraPreviewInEditor : InEditorTest {
    NodeRef facing, away;

    CameraPreviewInEditor() : InEditorTest({1280, 800}) {
        editor.core().coordinator()->toolShared().sharedBrushState.selectPrimitive(kSpherePaletteEntry);
        editor.user().tap({KeyCode::Space});
        run();
        // A camera looks along its +y axis.
        facing = addCamera("Facing", Pose::fromPosition({0, -0.5f, 0}), 1.5f);
        away = addCamera("Away", Pose{quatFromAxisAngle({0, 0, 1}, kPi), kAwayPosition, 1}, 1.333f);
        run();
    }

    static constexpr int32_t kSpherePaletteEntry = 1;
    static constexpr Vec3 kAwayPosition{0.5f, -0.5f, 0};

    CameraHoverPreview& preview() { return editor.core().cameraPreview(); }

    NodeRef addCamera(const char* name, const Pose& pose, float aspect, CameraType type = CameraType::Perspective) {
        auto group = EditorXaGroup::open(document(), "Add camera");
        CameraConfig config{.camType = type};
        config.aspect = aspect;
        const NodeRef camera = document().addCamera(*group, pose, config);
        graph().setName(camera, LocId::literal(name));
        return camera;
    }
    static const zgui::DrawList& drawn() { return zgui::gui().lastDrawList(); }
    void click(const zgui::DrawItem* item) {
        ASSERT_TRUE(item) << "not shown";
        editor.user().click(pixelOf(*item));
        run();
        editor.frame();
    }
    /// Rests the pointer on the item for long enough for its tooltip to show, and then for some frames more. Gives
    /// in how many of those the preview was shown.
    int rest(const zgui::DrawItem* item) {
        constexpr int kDwellFrames = 40, kWatchedFrames = 10;
        if (!item) {
            ADD_FAILURE() << "not shown";
            return 0;
        }
        editor.user().moveTo(pixelOf(*item));
        editor.settle();
        for (int frame = 0; frame < kDwellFrames; ++frame)
            editor.frame();
        int shown = 0;
        for (int frame = 0; frame < kWatchedFrames; ++frame) {
            editor.frame();
            shown += shownPreview() != nullptr;
        }
        return shown;
    }
    /// The image of the preview that the interface shows, or null.
    const zgui::DrawItem* shownPreview() {
        const std::shared_ptr<RenderTarget>& target = preview().target();
        if (!target) return nullptr;
        for (const zgui::DrawItem& item : drawn().items)
            if (item.look.picture.texture == target->colorTexture()) return &item;
        return nullptr;
    }
    /// Whether the preview, on its middle row, shows something else than at its left edge, where only the background
    /// shows. `across` runs from -1 at the left edge to 1 at the right one.
    bool previewShowsSomethingAt(float across = 0) {
        const PixelImage picture = readPixels(*preview().target()->colorTexture());
        const uint32_t row = picture.height / 2;
        const auto column = uint32_t((across + 1) / 2 * float(picture.width - 1));
        return !pixelNear(picture.at(column, row), picture.at(2, row), 0.02f);
    }
    void openCameraList() {
        // The outliner's camera rows carry the same icon as the panel's button in the header, which is the highest.
        const zgui::DrawItem* button = nullptr;
        for (const zgui::DrawItem& item : drawn().items)
            if (item.look.icon == SvgIcon::CameraMovie && (!button || item.borderBox.max.y > button->borderBox.max.y))
                button = &item;
        click(button);
        click(zgui::test::findText(drawn(), wqt::lookup("Setting.Camera.SetCameraTo")));
    }
};

TEST_F(CameraPreviewInEditor, RestingOnACameraInTheListShowsWhatItSees) {
    openCameraList();
    ASSERT_TRUE(zgui::test::findText(drawn(), "Facing"));
    EXPECT_FALSE(shownPreview()) << "nothing before the pointer rests on a camera";

    // Steadily: the picture lets the pointer through to the entry under it.
    EXPECT_EQ(rest(zgui::test::findText(drawn(), "Facing")), 10);
    ASSERT_TRUE(preview().target());
    EXPECT_EQ(preview().target()->width(), 1080u);
    EXPECT_EQ(preview().target()->height(), 720u);
    const zgui::DrawItem* image = shownPreview();
    ASSERT_TRUE(image) << "the tooltip shows the picture";
    EXPECT_NEAR(image->borderBox.max.y - image->borderBox.min.y, CameraHoverPreview::kImageHeight, 2.f);
    EXPECT_TRUE(previewShowsSomethingAt()) << "the ball lies in the middle of what the camera sees";
    savePng(*preview().target()->colorTexture(), "editor-camera-preview-facing");

    // Another aspect makes another picture; the camera that looks away sees no ball.
    EXPECT_EQ(rest(zgui::test::findText(drawn(), "Away")), 10);
    EXPECT_EQ(preview().target()->width(), 959u);
    ASSERT_TRUE(shownPreview());
    EXPECT_FALSE(previewShowsSomethingAt());

    // Picking the camera looks through it, and the list closes with its tooltip.
    click(zgui::test::findText(drawn(), "Facing"));
    for (int frame = 0; frame < 3; ++frame)
        editor.frame();
    EXPECT_FALSE(shownPreview());
    EXPECT_NEAR(editor.core().camera().getPose().position.y, -0.5f, 1e-4f);
}

TEST_F(CameraPreviewInEditor, ACamerasPictureLeavesOutItsOwnBodyAndShowsTheOtherCameras) {
    // An orthographic camera's sight begins behind it, where its own body lies; this one looks out of the scene.
    addCamera("Flat", Pose{quatFromAxisAngle({0, 0, 1}, kHalfPi), {-2, 0, 0}, 1}, 1.5f, CameraType::Orthographic);
    // In the sight of the camera that looks away, which sees nothing else.
    addCamera("Behind", Pose::fromPosition(kAwayPosition - Vec3(0, 0.5f, 0)), 1.5f);
    run();
    openCameraList();
    EXPECT_EQ(rest(zgui::test::findText(drawn(), "Flat")), 10);
    ASSERT_TRUE(shownPreview());
    EXPECT_FALSE(previewShowsSomethingAt()) << "the camera sees its own body";
    savePng(*preview().target()->colorTexture(), "editor-camera-preview-own-body");

    EXPECT_EQ(rest(zgui::test::findText(drawn(), "Away")), 10);
    ASSERT_TRUE(shownPreview());
    EXPECT_TRUE(previewShowsSomethingAt()) << "the camera behind stands in the middle of what it sees";
    savePng(*preview().target()->colorTexture(), "editor-camera-preview-other-camera");
}

TEST_F(CameraPreviewInEditor, ACameraAddedFromTheBottomBarSeesTheSceneAsTheViewDoes) {
    // The shape tool is out, with its shape standing in the ball: the bottom bar's camera button is the lowest of those
    // that carry the camera icon.
    const zgui::DrawItem* button = nullptr;
    for (const zgui::DrawItem& item : drawn().items)
        if (item.look.icon == SvgIcon::CameraMovie && (!button || item.borderBox.max.y < button->borderBox.max.y))
            button = &item;
    click(button);
    run();
    const NodeRef added = document().lastAddedCamera;
    ASSERT_TRUE(graph().contains(added));
    const Pose view = editor.core().camera().getPose();
    EXPECT_LT(distance(graph().getLocalPose(added).position, view.position), 1e-5f);
    EXPECT_GT(std::abs(dot(graph().getLocalPose(added).rotation, view.rotation)), 1 - 1e-6f);

    openCameraList();
    EXPECT_EQ(rest(zgui::test::findText(drawn(), graph().getDisplayName(added).text())), 10);
    ASSERT_TRUE(shownPreview());
    // The view looks at the ball, which lies in the middle of the picture, with the background around it rather than
    // the black inside of a shape.
    EXPECT_TRUE(previewShowsSomethingAt());
    const PixelImage picture = readPixels(*preview().target()->colorTexture());
    constexpr float kDarkestBackground = 1e-3f;
    EXPECT_GT(picture.at(2, picture.height / 2)[0], kDarkestBackground);
    savePng(*preview().target()->colorTexture(), "editor-camera-preview-added");
}

TEST_F(CameraPreviewInEditor, MovingACameraShowsWhatItWillSeeWhileTheDragLasts) {
    {
        // The camera alone: the first stroke left its layer selected.
        auto group = EditorXaGroup::open(document(), "Select");
        document().clearSelection(*group);
        document().selectNode(*group, {facing});
    }
    editor.user().tap({KeyCode::V});
    run();
    ASSERT_EQ(coordinator().currentToolName(), ToolName::Move);
    // The handles wait a moment after they appear before the mouse may take them.
    for (int frame = 0; frame < 40; ++frame)
        editor.settle();
    ToolShared& shared = coordinator().toolShared();
    const Aabb3f box = shared.gizmoBox.value_or(Aabb3f{});
    const Vec3 tip = axisTranslateHandlePose(shared.sceneFromGizmo, box, shared.gizmoHandles, 0).position;
    ScriptedUser& user = editor.user();
    user.moveTo(editor.pixelNear(tip));
    run();
    ASSERT_EQ(shared.gizmoHandles.hovered, axisTranslateHandleId(0));
    EXPECT_FALSE(shownPreview());

    user.press(MouseButton::Left);
    editor.settle();
    constexpr float kShift = 0.1f;
    for (int step = 1; step <= 6; ++step) {
        user.moveTo(editor.pixelNear(tip + Vec3(kShift * float(step) / 6, 0, 0)));
        editor.settle();
    }
    editor.frame();
    // The camera itself stays until the drag ends; the preview sees from where the drag has taken it.
    EXPECT_EQ(graph().getLocalPose(facing).position.x, 0);
    EXPECT_TRUE(preview().active);
    EXPECT_NEAR(preview().camera().eyePose.position.x, kShift, 4e-3f);
    EXPECT_NEAR(preview().camera().eyePose.position.y, -0.5f, 1e-4f);
    ASSERT_TRUE(shownPreview()) << "the view shows the moved camera's picture";
    // Seen from 0.1 to the right, the ball's centre lies left of the middle by 0.1 over the half width that the
    // camera sees at its distance.
    const float halfWidth = 0.5f * std::tan(toRadians(45.f) / 2) * 1.5f;
    EXPECT_FALSE(previewShowsSomethingAt());
    EXPECT_TRUE(previewShowsSomethingAt(-kShift / halfWidth));
    savePng(*editor.app().offscreenWindow()->colorTexture(), "editor-camera-preview-move");

    user.release(MouseButton::Left);
    run();
    editor.frame();
    EXPECT_NEAR(graph().getLocalPose(facing).position.x, kShift, 4e-3f);
    EXPECT_FALSE(preview().active);
    EXPECT_FALSE(shownPreview());
}

} // namespace
} // namespace morvane::test
