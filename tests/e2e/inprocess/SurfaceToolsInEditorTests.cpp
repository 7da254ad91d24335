#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>

#include "editor/document/forms/FormBigData.h"
#include "editor/host/Core.h"
#include "editor/host/FormwellSystem.h"
#include "editor/input/InteractionArbiter.h"
#include "editor/input/ShortcutManager.h"
#include "editor/panels/GuiCore.h"
#include "editor/tools/Coordinator.h"
#include "editor/tools/brush/BrushState.h"
#include "editor/tools/surface/SurfaceTool.h"
#include "engine/app/App.h"
#include "engine/entity/transaction/TransactionStack.h"
#include "engine/gpu/RenderTarget.h"
#include "engine/window/input/InputQueue.h"
#include "engine/window/testing/ScriptedDialogs.h"
#include "sculpt/mesher/testing/MeshedLayers.h"
#include "sculpt/volume/SculptState.h"
#include "sculpt/volume/runtime/SculptLayer.h"
#include "sculpt/volume/runtime/SculptLayerManager.h"
#include "sculpt/volume/runtime/SculptSystem.h"
#include "sculpt/volume/testing/AnalyticLayers.h"
#include "tests/app/BusyStroke.h"
#include "tests/app/DeveloperWindowsTest.h"
#include "tests/app/DrawnWidgets.h"
#include "tests/app/EditorHarness.h"

namespace morvane::test {
namespace {

using namespace zq;

/// The ball that Space stamps with the shared brush's sphere.
constexpr float kBall = 0.0625f;

/// A ball in the shipping editor, near enough to the camera that the surface tools' strokes show.
struct SurfaceToolsInEditor : testing::Test {
    /// The desktop's smallest window, in which the ball's front lies clear of the tool panel.
    EditorHarness editor{{1680, 1000}};

    /// Nine notches bring the ball near enough that a stroke across its front is many pixels long.
    explicit SurfaceToolsInEditor(int zoomNotches = 9) {
        coordinator().toolShared().sharedBrushState.selectPrimitive(kSharedSphere);
        editor.user().tap({KeyCode::Space});
        run();
        editor.user().moveTo(pixelAt({}));
        for (int notch = 0; notch < zoomNotches; ++notch)
            editor.user().scroll(1);
        run();
    }

    /// The sphere's place in the shared brush's palette, after the swept sphere.
    static constexpr int32_t kSharedSphere = 1;
    /// The circle's place in the surface tools' palette, after the square.
    static constexpr int32_t kSurfaceCircle = 1;

    Coordinator& coordinator() { return *editor.core().coordinator(); }
    NodeRef activeLayer() { return editor.core().editor().getActiveLayer(); }
    const SculptState& state() { return *editor.core().graph().getForm(activeLayer())->layer->publishedState(); }
    uint64_t blocks() { return fingerprint(state().blocks); }
    Vec2i pixelAt(Vec3 point) { return editor.pixelNear(point); }
    void run() {
        editor.settle();
        editor.settleSculpting();
    }
    void choose(KeyCode hotkey, ToolName tool) {
        editor.user().tap({hotkey});
        run();
        ASSERT_EQ(coordinator().currentToolName(), tool);
        coordinator().pressureMin.setForTool(tool, 1.0f);
    }
    /// Across the front of the ball, which faces the camera, in the scene's x.
    void stroke(float z, int steps = 12) {
        ScriptedUser& user = editor.user();
        const Vec3 front{0, -kBall, z};
        user.moveTo(pixelAt(front + Vec3(-0.035f, 0, 0)));
        run();
        user.press(MouseButton::Left);
        editor.settle();
        for (int step = 1; step <= steps; ++step) {
            user.moveTo(pixelAt(front + Vec3(-0.035f + 0.07f * float(step) / float(steps), 0, 0)));
            editor.settle();
            editor.settleSculpting();
        }
        user.release(MouseButton::Left);
        run();
    }
    /// One stroke is one undo step, which Ctrl+Z takes back whole.
    void expectOneUndoStep(size_t stepsBefore, uint64_t before) {
        EXPECT_EQ(editor.core().editor().undoStack().top(), stepsBefore + 1);
        editor.user().tap({KeyCode::LeftCtrl, KeyCode::Z});
        run();
        EXPECT_EQ(blocks(), before);
    }
};

TEST_F(SurfaceToolsInEditor, CreaseRaisesARidgeAndCutsAGrooveAcrossTheBall) {
    ASSERT_NEAR(state().bounds.max.x / state().resolution, kBall, 2.0f / 512);
    choose(KeyCode::Digit9, ToolName::Crease);
    // Five times its default, for a ridge that a picture shows.
    coordinator().strength.setForTool(ToolName::Crease, 0.5f);
    const uint64_t ball = blocks();
    const size_t steps = editor.core().editor().undoStack().top();
    stroke(0.02f);
    EXPECT_NE(blocks(), ball);
    // The ridge stands out of the ball's front.
    EXPECT_LT(state().bounds.min.y / state().resolution, -kBall - 1.0f / 512);
    savePng(*editor.app().offscreenWindow()->colorTexture(), "editor-crease-ridge");
    expectOneUndoStep(steps, ball);

    editor.user().tap({KeyCode::X});
    run();
    ASSERT_EQ(coordinator().currentToolName(), ToolName::Crease);
    ASSERT_EQ(static_cast<SurfaceTool&>(coordinator().currentTool()).polarityInverted, 1);
    stroke(-0.02f);
    EXPECT_NE(blocks(), ball);
    EXPECT_NEAR(state().bounds.min.y / state().resolution, -kBall, 1.0f / 512) << "a groove stays inside";
    savePng(*editor.app().offscreenWindow()->colorTexture(), "editor-crease-groove");
}

TEST_F(SurfaceToolsInEditor, FlattenCutsTheFrontOfTheBallFlat) {
    choose(KeyCode::Digit0, ToolName::Flatten);
    const uint64_t ball = blocks();
    const size_t steps = editor.core().editor().undoStack().top();
    for (const float z : {0.0f})
        stroke(z);
    EXPECT_NE(blocks(), ball);
    EXPECT_GT(state().bounds.min.y / state().resolution, -kBall + 0.5f / 512);
    savePng(*editor.app().offscreenWindow()->colorTexture(), "editor-flatten");
    expectOneUndoStep(steps, ball);
}

TEST_F(SurfaceToolsInEditor, RaiseAtFullStrengthWithTheCircleLiftsTheFrontByItsDabsAloneAndLeavesOneClosedBall) {
    choose(KeyCode::Digit6, ToolName::Raise);
    // The round brush, which moves only the front: the square's box reaches the ball's sides and pushes them out.
    coordinator().toolShared().brushState->selectPrimitive(kSurfaceCircle);
    coordinator().strength.setForTool(ToolName::Raise, 1.0f);
    stroke(0);
    const Aabb3f bounds{state().bounds.min / state().resolution, state().bounds.max / state().resolution};
    // A dab lifts by 0.32 of half the radius, and the stroke's 0.07 holds at most one dab for each spacing of a
    // twentieth of the diameter. A brush that rode the surface its dabs had lifted would dab again under a still
    // pointer and pull the front out far beyond that, and sideways.
    constexpr float kRadius = kBall;
    const float mostLift = (0.07f / (2 * kRadius * 0.05f) + 1) * 0.32f * kRadius / 2;
    EXPECT_LT(bounds.min.y, -kBall - 0.02f);
    EXPECT_GT(bounds.min.y, -kBall - mostLift);
    EXPECT_LT(bounds.max.x, kBall + 2.0f / 512);
    EXPECT_LT(bounds.max.z, kBall + 2.0f / 512);
    const MeshTopology topology = meshTopology(state());
    EXPECT_TRUE(topology.isClosed());
    EXPECT_EQ(topology.eulerCharacteristic, 2) << "a hole lowers it by two, a loose fragment raises it by two";
    savePng(*editor.app().offscreenWindow()->colorTexture(), "editor-raise-full-strength");
}

TEST_F(SurfaceToolsInEditor, AStrokeLetGoOverTheMenuBarWhileTheSculptThreadIsBusyEndsAsOneStepOnceTheThreadIsFree) {
    ScriptedUser& user = editor.user();
    const std::optional<Rect2f> bar = findDrawnText("Menu.File.Title");
    ASSERT_TRUE(bar);
    const Vec3 front{0, -kBall, 0};
    // Paint shows only in a colour that the ball has not.
    coordinator().toolShared().setColorRgb({0.9f, 0.1f, 0.1f});
    const struct {
        ToolName tool;
        /// The paint tool keeps no press or strength of its own.
        bool tuned = true;
    } cases[] = {{ToolName::Buildup}, {ToolName::Raise},   {ToolName::Inflate}, {ToolName::Paint, false},
                 {ToolName::Crease},  {ToolName::Flatten}, {ToolName::Smooth}};
    for (const auto& [tool, tuned] : cases) {
        SCOPED_TRACE(enumName(tool));
        coordinator().setTool(tool);
        run();
        ASSERT_EQ(coordinator().currentToolName(), tool);
        if (tuned) {
            coordinator().pressureMin.setForTool(tool, 1.0f);
            coordinator().strength.setForTool(tool, 1.0f);
        }
        const uint64_t before = blocks();
        const size_t steps = editor.core().editor().undoStack().top();

        // The thread is kept busy from before the press until well after the button has been let go over the bar, so
        // that the whole stroke waits for it.
        BusySculptThread busy;
        user.moveTo(pixelAt(front + Vec3(-0.03f, 0, 0)));
        editor.settle();
        user.press(MouseButton::Left);
        editor.settle();
        for (int step = 1; step <= 6; ++step) {
            user.moveTo(pixelAt(front + Vec3(-0.03f + 0.06f * float(step) / 6, 0, 0)));
            editor.settle();
        }
        user.moveTo(pixelOf(bar->center()));
        editor.settle();
        user.release(MouseButton::Left);
        editor.settle();
        for (int frame = 0; frame < 3; ++frame)
            editor.frame();
        EXPECT_EQ(blocks(), before) << "nothing reaches the layer while the thread is busy";
        busy.free();
        run();

        // Where the pointer rests on the bar, the stroke has reached the layer and is one step.
        expectStrokeEndedAsOneStep(editor, [&] { return blocks(); }, before, steps, pixelAt(front));
        // The next tool strokes the ball as it was.
        if (editor.core().editor().undoStack().top() > steps) {
            user.tap({KeyCode::LeftCtrl, KeyCode::Z});
            run();
        }
    }
}

TEST_F(SurfaceToolsInEditor, RaiseWithABrushAlphaPrintsItOnTheBall) {
    choose(KeyCode::Digit6, ToolName::Raise);
    auto& raise = static_cast<SurfaceTool&>(coordinator().currentTool());
    raise.settings.useAlpha = true;
    AlphaTexturesManager& alphas = coordinator().toolShared().alphaTextures;
    for (size_t i = 0; i < alphas.count(); ++i)
        if (alphas.path(i).filename() == "cracks.png") alphas.select(i);
    ASSERT_EQ(alphas.selectedPath()->filename(), "cracks.png");
    editor.frameUntil([&] { return alphas.selectedTexture() != nullptr; }, "the alpha to load");
    ASSERT_TRUE(alphas.selectedTexture()->projector);
    const uint64_t ball = blocks();
    stroke(0, 4);
    EXPECT_NE(blocks(), ball);
    savePng(*editor.app().offscreenWindow()->colorTexture(), "editor-raise-cracks");
}

TEST_F(SurfaceToolsInEditor, APlacementChosenDuringAStrokeWaitsForItsEnd) {
    // Each stroke is applied by the input of the placement that it began in: the left button on the surface, Space
    // at the gizmo. The placement key pressed in the middle of it must not leave the stroke waiting for the other.
    struct Case {
        KeyCode tool;
        ToolName name;
        PlacementMode from;
        KeyCode placementKey;
        PlacementMode to;
    };
    for (const Case& c :
         {Case{KeyCode::Digit6, ToolName::Raise, PlacementMode::Surface, KeyCode::G, PlacementMode::Gizmo},
          Case{KeyCode::Digit1, ToolName::Morvane, PlacementMode::Gizmo, KeyCode::B, PlacementMode::Surface}}) {
        SCOPED_TRACE(int(c.name));
        choose(c.tool, c.name);
        BrushState& brush = *coordinator().toolShared().brushState;
        brush.setPlacement(false, c.from);
        ScriptedUser& user = editor.user();
        const Vec3 front{0, -kBall, 0};
        user.moveTo(pixelAt(front + Vec3(-0.03f, 0, 0)));
        run();
        const auto applyInput = [&](bool down) {
            if (c.from == PlacementMode::Gizmo)
                down ? user.press(KeyCode::Space) : user.release(KeyCode::Space);
            else
                down ? user.press(MouseButton::Left) : user.release(MouseButton::Left);
        };
        applyInput(true);
        editor.settle();
        user.moveTo(pixelAt(front + Vec3(-0.01f, 0, 0)));
        editor.settle();
        ASSERT_TRUE(g_arbiter->isRunning(Interaction::Tool));
        user.tap({c.placementKey});
        editor.settle();
        EXPECT_EQ(brush.placementMode(false), c.from) << "the stroke keeps the placement it began in";
        user.moveTo(pixelAt(front + Vec3(0.01f, 0, 0)));
        editor.settle();
        applyInput(false);
        run();
        EXPECT_FALSE(g_arbiter->isRunning(Interaction::Tool));
        EXPECT_FALSE(editor.core().editor().undoStack().isGroupOpen());
        EXPECT_EQ(brush.placementMode(false), c.to) << "the placement chosen comes once the stroke has ended";
    }
}

TEST_F(SurfaceToolsInEditor, AToolChosenDuringAStrokeLeavesTheStrokeToEndWithItsRelease) {
    choose(KeyCode::Digit6, ToolName::Raise);
    ScriptedUser& user = editor.user();
    const Vec3 front{0, -kBall, 0};
    user.moveTo(pixelAt(front + Vec3(-0.03f, 0, 0)));
    run();
    user.press(MouseButton::Left);
    editor.settle();
    user.moveTo(pixelAt(front + Vec3(-0.01f, 0, 0)));
    editor.settle();
    ASSERT_TRUE(g_arbiter->isRunning(Interaction::Tool));
    // The add-material tool stamps at the gizmo, which Space applies.
    user.tap({KeyCode::Digit1});
    editor.settle();
    EXPECT_EQ(coordinator().currentToolName(), ToolName::Raise) << "the stroke keeps the tool it began with";
    user.moveTo(pixelAt(front + Vec3(0.01f, 0, 0)));
    editor.settle();
    user.release(MouseButton::Left);
    run();
    EXPECT_FALSE(g_arbiter->isRunning(Interaction::Tool));
    EXPECT_FALSE(editor.core().editor().undoStack().isGroupOpen());
    EXPECT_EQ(coordinator().currentToolName(), ToolName::Morvane) << "the tool chosen comes once the stroke has ended";
    const size_t steps = editor.core().editor().undoStack().top();
    user.tap({KeyCode::Space});
    run();
    EXPECT_FALSE(g_arbiter->isRunning(Interaction::Tool));
    EXPECT_FALSE(editor.core().editor().undoStack().isGroupOpen());
    EXPECT_EQ(editor.core().editor().undoStack().top(), steps + 1) << "Space stamps";
}

} // namespace
} // namespace morvane::test

#include "editor/tools/gizmo/GizmoParams.h"
#include "editor/tools/gizmo/TransformGizmo.h"

namespace morvane::test {
namespace {

using namespace zq;

TEST_F(SurfaceToolsInEditor, TheColourPickersSampleButtonTakesTheColourOfTheBallThatIsClickedNext) {
    ToolShared& shared = coordinator().toolShared();
    const color3 ball = shared.brushColorRgb();
    shared.setColorRgb({0, 0, 1});
    FormwellSystem::instance()->gui()->setSupportMenu(AppMode::Model, SupportMenu::ColorPicker);
    run();
    clickAt(editor, findDrawnIcon(SvgIcon::Sample));
    EXPECT_TRUE(g_arbiter->isRunning(Interaction::ColorSample));
    clickAt(editor, pixelAt({0, -kBall, 0}));
    EXPECT_FALSE(g_arbiter->isRunning(Interaction::ColorSample));
    const color3 sampled = shared.brushColorRgb();
    EXPECT_NEAR(sampled.r, ball.r, 0.02f);
    EXPECT_NEAR(sampled.g, ball.g, 0.02f);
    EXPECT_NEAR(sampled.b, ball.b, 0.02f);
}

TEST(GizmoInEditor, TurningARingShowsItsSweepTheAngleAndTheCircleAcrossItsAxis) {
    // Large enough that the gizmo lies clear of the tool panel.
    EditorHarness editor{{1280, 800}};
    Coordinator& coordinator = *editor.core().coordinator();
    ToolShared& shared = coordinator.toolShared();
    for (int frame = 0; frame < 60; ++frame)
        editor.frame();
    const Pose gizmo = shared.sceneFromGizmo;
    const Aabb3f box = Aabb3f::fromCenter(Vec3(0), shared.brushState->shapeParams()->halfExtent);
    const auto pixel = [&](Vec3 point) {
        const Vec2 at = editor.pixelAt(point);
        return Vec2i(int(std::lround(at.x)), int(std::lround(at.y)));
    };
    // The first ring that the pointer can take at its rim.
    for (int index = 0; index < 6; ++index) {
        const Pose ring = axisRotateHandlePose(gizmo, box, shared.gizmoHandles, index);
        const float radius = gizmoParams().kAxisRotateRadius;
        editor.user().moveTo(pixel(ring.transformPoint({radius, 0, 0})));
        editor.settle();
        if (shared.gizmoHandles.hovered != axisRotateHandleId(index)) continue;
        editor.user().press(MouseButton::Left);
        editor.settle();
        for (int step = 1; step <= 4; ++step) {
            const float angle = 0.2f * float(step);
            editor.user().moveTo(pixel(ring.transformPoint(Vec3(std::cos(angle), std::sin(angle), 0) * radius)));
            editor.settle();
        }
        savePng(*editor.app().offscreenWindow()->colorTexture(), "editor-gizmo-ring-turn");
        EXPECT_NE(shared.sceneFromGizmo.rotation, gizmo.rotation);
        editor.user().release(MouseButton::Left);
        editor.settle();
        return;
    }
    ADD_FAILURE() << "no ring could be taken";
}

/// Moves the gizmo from the middle a step at a time and rests the pointer on each of its arrows, until one that the
/// gizmo finds under the pointer lies where `covered` holds. Gives that arrow's pixel; none when no step brought one.
std::optional<Vec2i> restOnACoveredArrow(EditorHarness& editor, Vec3 step, const std::function<bool()>& covered) {
    ToolShared& shared = editor.core().coordinator()->toolShared();
    const Aabb3f box = Aabb3f::fromCenter(Vec3(0), shared.brushState->shapeParams()->halfExtent);
    for (int count = 1; count <= 24; ++count) {
        shared.sceneFromGizmo = Pose::fromPosition(step * float(count));
        for (int frame = 0; frame < 3; ++frame)
            editor.frame();
        for (int index = 0; index < 6; ++index) {
            const Vec2i arrow = editor.pixelNear(
                axisTranslateHandlePose(shared.sceneFromGizmo, box, shared.gizmoHandles, index).position);
            editor.user().moveTo(arrow);
            editor.settle();
            editor.frame();
            if (shared.gizmoHandles.hovered != 0 && covered()) return arrow;
        }
    }
    return std::nullopt;
}

TEST(GizmoInEditor, APressOnAPanelOverAHandleIsThePanelsAndTheGizmoStays) {
    EditorHarness editor{{640, 400}};
    ToolShared& shared = editor.core().coordinator()->toolShared();
    const GuiCore& gui = *FormwellSystem::instance()->gui();
    for (int frame = 0; frame < 60; ++frame)
        editor.frame();
    // The gizmo goes towards the tool panel on the left, until one of its arrows lies under the panel.
    const std::optional<Vec2i> arrow = restOnACoveredArrow(editor, {-0.05f, 0, 0}, [&] { return !gui.isOutOfReach(); });
    ASSERT_TRUE(arrow) << "no arrow came under a panel";
    const Pose gizmo = shared.sceneFromGizmo;
    // The press and its drag are the panel's.
    editor.user().press(MouseButton::Left);
    editor.settle();
    EXPECT_TRUE(g_arbiter->isRunning(Interaction::Interface));
    EXPECT_FALSE(g_arbiter->isRunning(Interaction::Handles));
    editor.user().moveTo(*arrow + Vec2i{40, 30});
    editor.settle();
    editor.user().release(MouseButton::Left);
    editor.settle();
    EXPECT_FALSE(g_arbiter->isRunning(Interaction::Interface));
    EXPECT_EQ(shared.sceneFromGizmo, gizmo) << "the gizmo stays where it stood";
}

/// The editor with the developer configuration, whose developer windows' menu bar stands along the top.
struct GizmoUnderTheDeveloperMenuBar : DeveloperWindowsTest {
    GizmoUnderTheDeveloperMenuBar() : DeveloperWindowsTest({.window = {640, 400}}) {}
};

TEST_F(GizmoUnderTheDeveloperMenuBar, APressOnTheMenuBarOverAHandleIsTheMenuBarsAndTheGizmoStays) {
    ToolShared& shared = editor->core().coordinator()->toolShared();
    frames(60);
    // The gizmo goes up until one of its arrows lies under the menu bar.
    const std::optional<Vec2i> arrow =
        restOnACoveredArrow(*editor, {0, 0, 0.05f}, [] { return App::instance()->guiWantsInput(); });
    ASSERT_TRUE(arrow) << "no arrow came under the menu bar";
    const Pose gizmo = shared.sceneFromGizmo;
    editor->user().press(MouseButton::Left);
    editor->settle();
    EXPECT_FALSE(g_arbiter->isRunning(Interaction::Handles)) << "the handle under the menu bar takes no press";
    EXPECT_FALSE(g_arbiter->isRunning(Interaction::Gizmo));
    editor->user().moveTo(*arrow + Vec2i{40, 30});
    editor->settle();
    editor->user().release(MouseButton::Left);
    editor->settle();
    EXPECT_EQ(shared.sceneFromGizmo, gizmo) << "the gizmo stays where it stood";
}

} // namespace
} // namespace morvane::test

namespace morvane::test {
namespace {

using namespace zq;

/// Each kind of stroke with a command given in the middle of it. A stroke is applied by the left button on the
/// surface, by Space at the gizmo, or is a drag of one of the gizmo's handles. A command given during it either waits
/// for the stroke or is refused: the stroke always ends with its release, as one undo step, and the next one works.
///
/// The ball lies farther off than for the strokes of the surface tools: the brush's preview is ray cast in every pixel
/// of its box, and kept to a small part of the window it leaves each frame a fraction of the cost.
struct CommandsDuringAStroke : SurfaceToolsInEditor {
    CommandsDuringAStroke() : SurfaceToolsInEditor(kZoomNotches) {}

    static constexpr int kZoomNotches = 4;

    enum class Kind { Surface, Gizmo, Handle };
    struct Stroke {
        Kind kind;
        const char* name;
    };
    static constexpr Stroke kStrokes[] = {{Kind::Gizmo, "stamp at the gizmo"},
                                          {Kind::Handle, "drag of a gizmo arrow"},
                                          {Kind::Surface, "raise on the surface"}};
    struct Command {
        const char* name;
        std::function<void()> give;
        /// The window system lets go of what is held when the window loses focus, and the release comes with that.
        bool losesFocus = false;
        /// A click cannot come while the left button is held.
        bool clicks = false;
        /// What else holds once the stroke has ended.
        std::function<void()> check = [] {};
    };

    NodeGraph& graph() { return editor.core().graph(); }
    TransactionStack& history() { return editor.core().editor().undoStack(); }
    Interaction interactionOf(Kind kind) { return kind == Kind::Handle ? Interaction::Gizmo : Interaction::Tool; }

    /// Clicks the middle of the box with the left button, which the stroke leaves free. Unlike `clickAt` it does not
    /// wait for the sculpt thread, to which the stroke that goes on keeps giving work.
    void clickOnce(const std::optional<Rect2f>& box) {
        ASSERT_TRUE(box);
        ScriptedUser& user = editor.user();
        user.moveTo(floorToInt(box->center()));
        editor.settle();
        user.press(MouseButton::Left);
        editor.settle();
        user.release(MouseButton::Left);
        editor.settle();
    }

    /// Chooses the stroke's tool and placement, and rests the pointer where the stroke begins.
    void prepare(Kind kind) {
        ScriptedUser& user = editor.user();
        // As an escape before may have left it.
        graph().setSelected(ball, true);
        if (kind == Kind::Handle) {
            user.tap({KeyCode::V});
            run();
            ASSERT_EQ(coordinator().currentToolName(), ToolName::Move);
            graph().setSelected(ball, true);
            // The handles wait a moment after they appear before the mouse may take them.
            editor.frame(std::chrono::duration<double>(kDoubleClickTime).count());
            run();
            ToolShared& shared = coordinator().toolShared();
            const Aabb3f box = shared.gizmoBox.value_or(Aabb3f{});
            grip = axisTranslateHandlePose(shared.sceneFromGizmo, box, shared.gizmoHandles, 0).position;
            user.moveTo(pixelAt(grip));
            run();
            ASSERT_EQ(shared.gizmoHandles.hovered, axisTranslateHandleId(0));
            return;
        }
        const bool gizmo = kind == Kind::Gizmo;
        choose(gizmo ? KeyCode::Digit1 : KeyCode::Digit6, gizmo ? ToolName::Morvane : ToolName::Raise);
        coordinator().toolShared().brushState->setPlacement(false,
                                                            gizmo ? PlacementMode::Gizmo : PlacementMode::Surface);
        user.moveTo(pixelAt(front + Vec3(-0.03f, 0, 0)));
        run();
    }
    void applyInput(Kind kind, bool down) {
        ScriptedUser& user = editor.user();
        if (kind == Kind::Gizmo)
            down ? user.press(KeyCode::Space) : user.release(KeyCode::Space);
        else
            down ? user.press(MouseButton::Left) : user.release(MouseButton::Left);
    }
    /// Along the scene's x: the handle's drag from its grip, the others across the ball's front.
    void moveAlong(Kind kind, float x) {
        editor.user().moveTo(pixelAt(kind == Kind::Handle ? grip + Vec3(x + 0.03f, 0, 0) : front + Vec3(x, 0, 0)));
        editor.settle();
    }
    /// Presses the stroke's input and moves a little, so that the stroke runs.
    void beginStroke(Kind kind) {
        applyInput(kind, true);
        editor.settle();
        moveAlong(kind, -0.01f);
        ASSERT_TRUE(g_arbiter->isRunning(interactionOf(kind)));
    }
    /// Moves on and lets go. A command's click has moved the pointer away from the stroke.
    void endStroke(Kind kind) {
        if (kind == Kind::Gizmo) editor.user().moveTo(pixelAt(front + Vec3(-0.03f, 0, 0)));
        moveAlong(kind, 0.01f);
        applyInput(kind, false);
    }
    void expectStrokeEnded(Kind kind) {
        EXPECT_FALSE(g_arbiter->isRunning(interactionOf(kind))) << "the stroke has ended";
        EXPECT_FALSE(history().isGroupOpen()) << "its step is closed";
    }

    /// The stroke with `command` given in its middle, checked, and then taken back by undo.
    void strokeWith(const Stroke& stroke, const Command& command) {
        SCOPED_TRACE(std::string(command.name) + " during a " + stroke.name);
        prepare(stroke.kind);
        if (HasFatalFailure()) return;
        const uint64_t before = ballBlocks();
        const Pose pose = graph().getLocalPose(ball);
        const size_t steps = history().top();
        beginStroke(stroke.kind);
        if (HasFatalFailure()) return;
        command.give();
        editor.settle();
        endStroke(stroke.kind);
        if (command.losesFocus) {
            editor.user().release(KeyCode::Tab);
            editor.user().release(KeyCode::LeftAlt);
        }
        run();
        command.check();
        expectStrokeEnded(stroke.kind);
        EXPECT_EQ(history().top(), steps + 1) << "the stroke is one step";
        // The stamp at the gizmo lands in a layer of its own.
        if (stroke.kind == Kind::Handle)
            EXPECT_NE(graph().getLocalPose(ball).position, pose.position);
        else if (stroke.kind == Kind::Surface)
            EXPECT_NE(ballBlocks(), before);
        // A question that the command asked is answered no, and a menu that it opened is closed.
        for (int frame = 0; frame < 3; ++frame)
            editor.frame();
        if (findDrawnText("Dialog.Cancel")) clickAt(editor, findDrawnText("Dialog.Cancel"));
        if (findDrawnText("Menu.File.NewScene")) {
            editor.user().tap({KeyCode::Escape});
            run();
        }
        editor.user().tap({KeyCode::LeftCtrl, KeyCode::Z});
        run();
        EXPECT_EQ(ballBlocks(), before) << "undo takes the whole stroke back";
        EXPECT_EQ(graph().getLocalPose(ball).position, pose.position);
        EXPECT_EQ(history().top(), steps);
    }
    void strokesWith(const std::vector<Command>& commands) {
        for (const Stroke& stroke : kStrokes)
            for (const Command& command : commands)
                if (!command.clicks || stroke.kind == Kind::Gizmo) strokeWith(stroke, command);
    }

    uint64_t ballBlocks() { return fingerprint(graph().getForm(ball)->layer->publishedState()->blocks); }

    const NodeRef ball = activeLayer();
    const Vec3 front{0, -kBall, 0};
    Vec3 grip;
};

TEST_F(CommandsDuringAStroke, UndoAndRedoAreRefused) {
    ScriptedUser& user = editor.user();
    strokesWith({{"undo", [&] { user.tap({KeyCode::LeftCtrl, KeyCode::Z}); }},
                 {"redo", [&] { user.tap({KeyCode::LeftCtrl, KeyCode::LeftShift, KeyCode::Z}); }}});
}

TEST_F(CommandsDuringAStroke, ASaveIsRefusedBeforeItAsksForAFileAndANewSceneAsksFirst) {
    ScriptedUser& user = editor.user();
    ScriptedDialogs dialogs;
    const Path saved = Path::external(testing::TempDir() + "stroke.zelt");
    const auto save = [&] {
        dialogs.willChoose({saved.toString()});
        user.tap({KeyCode::LeftCtrl, KeyCode::S});
    };
    const auto noFileAsked = [&] {
        EXPECT_TRUE(dialogs.requests.empty()) << "a save that would be refused asks for no file";
        EXPECT_FALSE(saved.exists());
        dialogs.forgetChoices();
    };
    strokesWith(
        {{"save", save, false, false, noFileAsked}, {"new", [&] { user.tap({KeyCode::LeftCtrl, KeyCode::N}); }}});
}

TEST_F(CommandsDuringAStroke, EscapeAndTheWindowLosingFocusLeaveTheStrokeToItsRelease) {
    ScriptedUser& user = editor.user();
    strokesWith({{"escape", [&] { user.tap({KeyCode::Escape}); }},
                 {"focus lost",
                  [&] {
                      user.press(KeyCode::LeftAlt);
                      user.press(KeyCode::Tab);
                  },
                  true}});
}

TEST_F(CommandsDuringAStroke, AClickOnTheToolStripOrTheMenuBarWaitsForTheStampsRelease) {
    strokesWith(
        {{"tool strip", [&] { clickOnce(findDrawnIcon(SvgIcon(coordinator().tool(ToolName::Smooth)->iconId()))); },
          false, true},
         {"menu", [&] { clickOnce(findDrawnText("Menu.File.Title")); }, false, true}});
}

TEST_F(CommandsDuringAStroke, ShowingTheGizmoTwiceOrChoosingAPlacementAndAToolComesOnceTheStrokeHasEnded) {
    ScriptedUser& user = editor.user();
    // The command has no key of its own until the user gives it one.
    const Shortcut toggle{KeyCode::F7};
    ASSERT_FALSE(ShortcutManager::instance().pairOf(toggle));
    ShortcutManager::instance().setShortcut({Signal::GizmoToggle}, toggle);
    std::optional<PlacementMode> placement;
    const auto brush = [&]() -> BrushState& { return *coordinator().toolShared().brushState; };
    const auto toggleTwice = [&] {
        placement = brush().placementMode(false);
        user.tap({toggle.key});
        editor.settle();
        user.tap({toggle.key});
    };
    const auto placementAsBefore = [&] {
        EXPECT_EQ(brush().placementMode(false), placement) << "shown and hidden, or hidden and shown again";
    };
    // A placement other than the new tool's own, which it takes once the stroke has ended: the smoothing tool and the
    // move tool have brushes of their own, on the surface and at the gizmo.
    std::optional<ToolName> tool;
    const auto placementAndTool = [&] {
        const bool onSurface = brush().placementMode(false) == PlacementMode::Surface;
        placement = onSurface ? PlacementMode::Gizmo : PlacementMode::Surface;
        tool = onSurface ? ToolName::Smooth : ToolName::Move;
        user.tap({onSurface ? KeyCode::G : KeyCode::B});
        editor.settle();
        user.tap({onSurface ? KeyCode::Digit5 : KeyCode::V});
    };
    const auto newToolPlaced = [&] {
        EXPECT_EQ(coordinator().currentToolName(), tool);
        EXPECT_EQ(brush().placementMode(false), placement) << "the placement goes to the tool chosen with it";
    };
    // The move tool takes the toggle for its own while the pointer drags a handle.
    for (const Stroke& stroke : {kStrokes[0], kStrokes[2]}) {
        strokeWith(stroke, {"gizmo shown or hidden twice", toggleTwice, false, false, placementAsBefore});
        strokeWith(stroke, {"placement and tool", placementAndTool, false, false, newToolPlaced});
    }
}

TEST_F(CommandsDuringAStroke, DiscardingTheSceneDuringAStampStartsTheNewOneOnceTheStampIsLetGo) {
    constexpr int kFramesToOpen = 10;
    ScriptedUser& user = editor.user();
    prepare(Kind::Gizmo);
    beginStroke(Kind::Gizmo);
    ASSERT_FALSE(HasFatalFailure());
    user.tap({KeyCode::LeftCtrl, KeyCode::N});
    editor.settle();
    // The question opens over a few frames; the left button is free while Space holds the stamp.
    for (int frame = 0; frame < kFramesToOpen && !findDrawnText("Dialog.Discard"); ++frame)
        editor.frame();
    clickOnce(findDrawnText("Dialog.Discard"));
    // The stamp so far is in the layer before the next frame could start the new scene.
    run();
    EXPECT_TRUE(g_arbiter->isRunning(Interaction::Tool)) << "the stamp goes on until it is let go";
    EXPECT_TRUE(graph().contains(ball)) << "the scene is still the one with the ball";
    endStroke(Kind::Gizmo);
    run();
    expectStrokeEnded(Kind::Gizmo);
    EXPECT_EQ(history().size(), 0u) << "a new scene";
    EXPECT_FALSE(editor.core().editor().hasUnsavedChanges());
    EXPECT_FALSE(graph().contains(ball));
    user.tap({KeyCode::Space});
    run();
    expectStrokeEnded(Kind::Gizmo);
    EXPECT_EQ(history().top(), 1u) << "the next stamp is a step of the new scene";
}

} // namespace
} // namespace morvane::test
