/*
 * Plays a user's first minutes with the sculpting tools in a whole editor: stamping, dragging,
 * erasing, undoing, saving and switching between Model and Capture. Most tests begin with Space,
 * which applies the default cube to the layer, and then aim the pointer at points on that cube.
 * What the input did to the layer is judged by blocks(), a fingerprint that is compared before and
 * after. Settings are shared beyond a single test, so a test that changes one puts it back at its
 * end.
 */
#include <gtest/gtest.h>

#include "editor/editing/Editor.h"
#include "editor/feedback/GridRenderer.h"
#include "editor/feedback/GuiRenderingSystem.h"
#include "editor/host/Core.h"
#include "editor/settings/ViewSettings.h"
#include "editor/tools/Coordinator.h"
#include "engine/core/Translations.h"
#include "engine/core/async/ProcessExecutors.h"
#include "engine/draw/PrimitiveDraw.h"
#include "engine/draw/PrimitiveDrawSystem.h"
#include "engine/entity/transaction/TransactionStack.h"
#include "engine/gpu/RenderTarget.h"
#include "engine/window/testing/ScriptedDialogs.h"
#include "sculpt/volume/SculptState.h"
#include "sculpt/volume/runtime/SculptLayerManager.h"
#include "sculpt/volume/runtime/SculptSystem.h"
#include "sculpt/volume/testing/AnalyticLayers.h"
#include "tests/app/BusyStroke.h"
#include "tests/app/InEditorTest.h"
#include "ui/widgets/testing/GuiDriver.h"

namespace morvane::test {
namespace {

using namespace zq;

/// The default brush is a cube of this half extent, at the origin.
constexpr float kHalfExtent = 0.0625f;

struct FirstStrokeInEditor : InEditorTest {
    /// The desktop's smallest window, in which the cube's near face lies clear of the tool panel.
    FirstStrokeInEditor() : InEditorTest({1680, 1000}) {}

    // Answers the save dialog, for which a test names the path beforehand.
    ScriptedDialogs dialogs;
};

TEST_F(FirstStrokeInEditor, StampDragEraseUndoRedoSaveAndReopen) {
    ScriptedUser& user = editor.user();
    ASSERT_TRUE(activeLayer());

    user.tap({KeyCode::Space});
    run();
    // The fingerprints cube, added and erased mark the three states in turn; undo and redo below
    // must come back to exactly these values.
    const uint64_t cube = blocks();
    // The tolerance is 2/512, about 0.004, against a half extent of 0.0625.
    EXPECT_NEAR(surfaceBounds().max.z, kHalfExtent, 2.0 / 512);

    // Near enough that a pixel is smaller than a voxel's worth of the brush.
    zoomAt({}, 9);
    ASSERT_LT(editor.core().camera().distance(), 0.3f);

    user.tap({KeyCode::B});
    run();
    // The camera looks along its own y axis, so the negated axis points back at the viewer. A
    // negative y there means that the -y face is turned to the camera and can be hit by the
    // pointer.
    const Vec3 towardsCamera = -editor.core().camera().getPose().rotation.yAxis();
    const Vec3 faceCentre{0, -kHalfExtent, 0};
    ASSERT_LT(towardsCamera.y, 0) << "the camera sees the cube's -y face";
    drag(faceCentre + Vec3{-0.03f, 0, 0}, faceCentre + Vec3{0.03f, 0, 0}, 8);
    const uint64_t added = blocks();
    savePng(*editor.app().offscreenWindow()->colorTexture(), "editor-surface-stroke");
    EXPECT_NE(added, cube);
    // The bare face lies at y = -0.0625 and the limit is -0.09375, so the stroke must stand out
    // from the face by more than half the cube's half extent.
    EXPECT_LT(surfaceBounds().min.y, -1.5f * kHalfExtent);

    // The erasing drag below runs at y = -0.125, one half extent in front of the bare face, where
    // the clay just added stands.
    user.tap({KeyCode::X});
    run();
    ASSERT_EQ(coordinator().currentToolName(), ToolName::Erase);
    // Across the face's right half: the left one lies under the tool panel, seen from this near.
    drag(faceCentre + Vec3{0, -kHalfExtent, 0}, faceCentre + Vec3{0.06f, -kHalfExtent, 0}, 8);
    const uint64_t erased = blocks();
    EXPECT_NE(erased, added);

    // Orbit, pan and zoom leave the document alone. The erasing drag ended below the window: the turn starts back on
    // the view.
    user.moveTo({420, 240});
    run();
    // Alt is held across both drags, so that the left and the middle button move the camera and do
    // not sculpt.
    user.press(KeyCode::LeftAlt);
    user.press(MouseButton::Left);
    user.moveTo({400, 220});
    user.release(MouseButton::Left);
    user.press(MouseButton::Middle);
    user.moveTo({380, 200});
    user.release(MouseButton::Middle);
    user.release(KeyCode::LeftAlt);
    user.scroll(-1);
    run();
    EXPECT_EQ(blocks(), erased);

    // Each shortcut is followed by run(), so the fingerprint is read only after the step has
    // reached the layer.
    const auto tapAndExpect = [&](std::initializer_list<KeyCode> keys, uint64_t expected) {
        user.tap(keys);
        run();
        EXPECT_EQ(blocks(), expected);
    };
    // Two steps back and two forward end at the erased state, which is the one saved below.
    tapAndExpect({KeyCode::LeftCtrl, KeyCode::Z}, added);
    tapAndExpect({KeyCode::LeftCtrl, KeyCode::Z}, cube);
    tapAndExpect({KeyCode::LeftCtrl, KeyCode::LeftShift, KeyCode::Z}, added);
    tapAndExpect({KeyCode::LeftCtrl, KeyCode::LeftShift, KeyCode::Z}, erased);
    ASSERT_TRUE(document().hasUnsavedChanges());

    const Path file = Path::external(std::string(std::getenv("TMPDIR")) + "/First stroke.zelt");
    // Queued before Ctrl+S, since the new document has no file yet and the shortcut asks for one.
    dialogs.willChoose({file.toString()});
    tapAndExpect({KeyCode::LeftCtrl, KeyCode::S}, erased);
    ASSERT_TRUE(file.exists());
    // Taken while the layer is still open; the new scene below replaces the document.
    const BlockMap savedBlocks = stateOf(activeLayer()).blocks;
    EXPECT_FALSE(document().hasUnsavedChanges());
    EXPECT_EQ(document().documentId().type, EditorDocumentId::Type::Titled);

    user.tap({KeyCode::LeftCtrl, KeyCode::N});
    run();
    // Shows that the old surface is really gone, so that the comparison after the reopen cannot
    // pass on leftovers.
    EXPECT_NE(blocks(), erased);
    editor.core().openScene(file);
    run();
    const std::vector<NodeRef> layers = sceneChildren();
    // The count is asserted first because front() on an empty vector is undefined.
    ASSERT_EQ(layers.size(), 1u);
    // The layer is compared by content, since the reopened scene has nodes of its own.
    EXPECT_EQ(keptFingerprint(stateOf(layers.front()).blocks), keptFingerprint(savedBlocks));
    EXPECT_FALSE(document().hasUnsavedChanges());
}

TEST_F(FirstStrokeInEditor, AStrokeLetGoOverTheMenuBarWhileTheSculptThreadIsBusyEndsAsOneStepOnceTheThreadIsFree) {
    ScriptedUser& user = editor.user();
    user.tap({KeyCode::Space});
    run();
    zoomAt({}, 9);
    const Vec3 faceCentre{0, -kHalfExtent, 0};
    // Found once for both cases: the menu title serves as a spot outside the view where the button
    // can be let go.
    const std::optional<Rect2f> bar = findText("Menu.File.Title");
    ASSERT_TRUE(bar);
    // The cases build on each other: the erasing stroke works on the clay that the adding stroke
    // left. That is why the fingerprint and the step count are read anew in each turn.
    const struct {
        KeyCode key;
        ToolName tool;
    } cases[] = {{KeyCode::B, ToolName::Morvane}, {KeyCode::X, ToolName::Erase}};
    for (const auto& [key, tool] : cases) {
        SCOPED_TRACE(enumName(tool));
        user.tap({key});
        run();
        ASSERT_EQ(coordinator().currentToolName(), tool);
        const uint64_t before = blocks();
        const size_t steps = undoSteps();

        // The thread is kept busy from the press until well after the button has been let go over the bar.
        BusySculptThread busy;
        user.moveTo(pixelAt(faceCentre + Vec3{-0.03f, 0, 0}));
        editor.settle();
        user.press(MouseButton::Left);
        editor.settle();
        // Four moves go from the left of the face centre to the right, at x = 0.0075, 0.015,
        // 0.0225 and 0.03.
        for (int step = 1; step <= 4; ++step) {
            user.moveTo(pixelAt(faceCentre + Vec3{0.03f * float(step) / 4, 0, 0}));
            editor.settle();
        }
        user.moveTo(pixelOf(bar->center()));
        editor.settle();
        user.release(MouseButton::Left);
        editor.settle();
        // A few more frames after the release give a stroke that slips through time to show. Until
        // the thread is freed the test uses only settle() and frame(); run() comes after that.
        for (int frame = 0; frame < 3; ++frame)
            editor.frame();
        EXPECT_EQ(blocks(), before) << "nothing reaches the layer while the thread is busy";
        // Only now can the queued work run, and the following run() lets it reach the layer before
        // the end of the stroke is checked.
        busy.free();
        run();

        // Where the pointer rests on the bar, the stroke has reached the layer and is one step.
        expectStrokeEndedAsOneStep(editor, [&] { return blocks(); }, before, steps, pixelAt(faceCentre));
    }
}

TEST_F(FirstStrokeInEditor, InCaptureADragInTheViewAddsNoClayAndBackInModelItDoes) {
    // The still at the window's size, drawn as the model is, so that the view lies where it lies in Model.
    ASSERT_FALSE(settings::useCustomRenderResolution.get());
    // The traced picture is turned off for the whole test and on again in its last line.
    settings::enableRaytrace.set(false);
    ScriptedUser& user = editor.user();
    user.tap({KeyCode::Space});
    run();
    zoomAt({}, 9);
    user.tap({KeyCode::B});
    run();
    const uint64_t cube = blocks();
    const Vec3 faceCentre{0, -kHalfExtent, 0};
    // One lambda serves both modes, so the mode is the only difference between the stroke that
    // must do nothing and the one that must add clay.
    const auto stroke = [&] { drag(faceCentre + Vec3{-0.03f, 0, 0}, faceCentre + Vec3{0.03f, 0, 0}, 8); };

    zgui::raise(Signal::ChangeMode, AppMode::Capture);
    run();
    // Without this check a mode change that failed would be taken for a tool that wrongly sculpts
    // in Capture.
    ASSERT_EQ(editor.core().appMode(), AppMode::Capture);
    stroke();
    EXPECT_EQ(blocks(), cube) << "Capture frames the still, and the tools wait";

    zgui::raise(Signal::ChangeMode, AppMode::Model);
    run();
    stroke();
    EXPECT_NE(blocks(), cube);
    settings::enableRaytrace.set(true);
}

TEST_F(FirstStrokeInEditor, CaptureShowsNeitherTheApplyNorTheResetButtonAndModelShowsBoth) {
    // Translates the id and searches the list drawn last, so a frame must have been drawn since
    // the change that is being checked.
    const auto shown = [](std::string_view id) {
        return zgui::test::findText(zgui::gui().lastDrawList(), wqt::lookup(id)) != nullptr;
    };
    // A new scene waits with the tool's shape under the gizmo, and the shape's layer is selected.
    run();
    // Both buttons must be there at first; otherwise their absence in Capture would say nothing.
    ASSERT_TRUE(shown("ActionsMenu.Booleans.BooleanApply"));
    ASSERT_TRUE(shown("Dialog.Reset"));

    zgui::raise(Signal::ChangeMode, AppMode::Capture);
    run();
    ASSERT_EQ(editor.core().appMode(), AppMode::Capture);
    EXPECT_FALSE(shown("ActionsMenu.Booleans.BooleanApply"));
    EXPECT_FALSE(shown("Dialog.Reset"));

    zgui::raise(Signal::ChangeMode, AppMode::Model);
    run();
    EXPECT_TRUE(shown("ActionsMenu.Booleans.BooleanApply"));
    EXPECT_TRUE(shown("Dialog.Reset"));
}

TEST_F(FirstStrokeInEditor, SpaceAppliesTheToolInModelAndNotInCaptureWhichFramesTheStill) {
    settings::enableRaytrace.set(false);
    // The pointer rests over the cube in the view, where the key reaches the tool.
    editor.user().moveTo(pixelAt({}));
    run();
    // Both the surface and the top of the undo stack are kept, since a key press could also leave
    // a step that changes no clay.
    const uint64_t empty = blocks();
    const size_t steps = document().undoStack().top();
    zgui::raise(Signal::ChangeMode, AppMode::Capture);
    run();
    ASSERT_EQ(editor.core().appMode(), AppMode::Capture);
    editor.user().tap({KeyCode::Space});
    run();
    EXPECT_EQ(blocks(), empty) << "Capture frames the still, and the tool waits";
    EXPECT_EQ(document().undoStack().top(), steps);

    zgui::raise(Signal::ChangeMode, AppMode::Model);
    run();
    editor.user().tap({KeyCode::Space});
    run();
    EXPECT_NE(blocks(), empty) << "the same key applies the tool in Model";
    settings::enableRaytrace.set(true);
}

TEST_F(FirstStrokeInEditor, AStrokeBegunWithZHeldShowsTheLineOutOfTheSurfaceThatItKeepsTo) {
    ScriptedUser& user = editor.user();
    user.tap({KeyCode::Space});
    run();
    // Placement starts on the surface, so a guide of the line kind further down comes from the Z
    // key and not from the mode.
    g_signals.raise({Signal::SetPlacementMode, PlacementMode::Surface});
    run();
    const ToolShared& shared = coordinator().toolShared();
    ASSERT_EQ(shared.placementMode(), PlacementMode::Surface);

    user.moveTo(pixelAt({}));
    run();
    // Z goes down before the button, because the guide is chosen as the stroke begins.
    user.press(KeyCode::Z);
    user.press(MouseButton::Left);
    editor.settle();
    std::vector<PrimitiveVertex> drawn;
    std::vector<uint32_t> lines;
    // The lists are copied in a task on the main thread's executor, which runs during the settle()
    // below. The task writes to locals by reference, so it has to run before the test returns.
    mainThreadExecutor().add([&] {
        const PrimitiveList& list =
            PrimitiveDrawSystem::instance()->primitiveDraw()->lists().layer(DebugDrawPass::Alpha);
        drawn = list.vertices;
        lines = list.lineIndices;
    });
    editor.settle();
    savePng(*editor.app().offscreenWindow()->colorTexture(), "editor-line-guide");
    // A copy made while the button is still down, since the checks come after the release has
    // ended the stroke.
    const PlacementGuide guide = shared.placementGuide;
    user.release(MouseButton::Left);
    user.release(KeyCode::Z);
    run();

    ASSERT_EQ(guide.kind, PlacementGuide::Kind::Line) << "the stroke keeps to the line along the normal";
    // With a normal of length 1, the factor 0.1 below is also the length of the drawn line.
    EXPECT_NEAR(length(guide.normal), 1, 1e-5f);
    bool shown = false;
    for (size_t index = 0; index + 1 < lines.size(); index += 2) {
        const Vec3 from = drawn[lines[index]].position, to = drawn[lines[index + 1]].position;
        // One matching segment among all the lines is enough. It must start at the anchor and end
        // 0.1 along the normal, each within 0.00001.
        shown |= distance(from, guide.anchor) < 1e-5f && distance(to, guide.anchor + 0.1f * guide.normal) < 1e-5f;
    }
    EXPECT_TRUE(shown) << "a tenth of a unit of the line, out of the surface from where the stroke began";
}

TEST_F(FirstStrokeInEditor, TheInfiniteGridReachesPastTheSceneInHalfDecades) {
    settings::gridDisplayType.set(GridDisplay::InfiniteGrid);
    editor.user().tap({KeyCode::Space});
    run();
    const std::vector<NodeRef> layers = sceneChildren();
    ASSERT_EQ(layers.size(), 1u);
    const GridRenderer& grid = *GuiRenderingSystem::instance()->gridRenderer;
    // The cube's corners reach 0.088 from the origin in the ground plane, and a metre further once it stands at x = 1:
    // half a decade at or above one and a half times that.
    const struct {
        float x;
        // Half decades are 0.1, 0.316, 1, 3.16 and so on. At x = 0, 1.5 times 0.088 is about 0.13,
        // and the next one up is 0.316. At x = 1, 1.5 times 1.088 is about 1.63, and the next one
        // up is 3.16.
        float extent;
    } cases[] = {{0, 0.31623f}, {1, 3.16228f}};
    for (const auto& [x, extent] : cases) {
        // Moving the layer's pose shifts the scene's bounds without touching the clay.
        graph().setLocalPose(layers.front(), Pose::fromPosition({x, 0, 0}));
        run();
        savePng(*editor.app().offscreenWindow()->colorTexture(), fmt::format("editor-grid-around-cube-at-{}", x));
        EXPECT_NEAR(grid.uniforms.extent.z, extent, 1e-4f) << "at x = " << x;
        // The w component lies a fifth further out: about 0.379 and 3.795 for the two cases.
        EXPECT_NEAR(grid.uniforms.extent.w, 1.2f * extent, 1e-4f) << "at x = " << x;
    }
    settings::gridDisplayType.set(settings::gridDisplayType.defaultValue());
}

} // namespace
} // namespace morvane::test
