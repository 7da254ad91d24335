/*
 * Drives a whole editor inside the test process: a test gives EditorHarness scripted mouse and
 * keyboard input or raises a signal, runs frames, and then reads what the arbiter, the settings,
 * the document or the overlay lists hold. Input and signals take effect as frames run, so a
 * frame() or settle() stands between a cause and its check, and settleSculpting() is added where
 * clay has to be finished. Settings and the systems reached through instance() are shared and not
 * held by the test, which is why several tests put back what they changed or start again what they
 * stopped.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iterator>

#include "editor/editing/Editor.h"
#include "editor/editing/undo/EditorXaGroup.h"
#include "editor/feedback/GizmoRenderer.h"
#include "editor/feedback/GridRenderer.h"
#include "editor/feedback/GuiRenderingSystem.h"
#include "editor/feedback/OutlineRenderer.h"
#include "editor/feedback/SkyRenderer.h"
#include "editor/feedback/ToolVisual.h"
#include "editor/host/Core.h"
#include "editor/host/FormwellSystem.h"
#include "editor/input/InteractionArbiter.h"
#include "editor/panels/GuiCore.h"
#include "editor/settings/EnvironmentSettings.h"
#include "editor/settings/InterfaceSettings.h"
#include "editor/settings/ViewSettings.h"
#include "editor/tools/Coordinator.h"
#include "editor/tools/brush/BrushState.h"
#include "engine/draw/PrimitiveDraw.h"
#include "engine/draw/PrimitiveDrawSystem.h"
#include "engine/draw/UiClippingSystem.h"
#include "engine/entity/transaction/TransactionStack.h"
#include "engine/gpu/Texture.h"
#include "engine/math/testing/MathAssertions.h"
#include "engine/render/SceneGraph.h"
#include "engine/render/lights/EnvironmentMaps.h"
#include "engine/window/PlatformWindowManager.h"
#include "tests/app/DrawnWidgets.h"
#include "tests/app/EditorHarness.h"
#include "tests/support/LogCapture.h"
#include "ui/render/ColorPickerView.h"
#include "ui/render/MaterialSphereRenderer.h"
#include "ui/render/PatchRenderer.h"
#include "ui/render/Portals.h"
#include "ui/render/StampRenderer.h"

namespace morvane::test {
namespace {

// Allows for rounding in camera positions, axes and distances, which come out of trigonometry in
// single precision.
constexpr float kTolerance = 1e-4f;

// Presses at the same menu pixel under two brush placements and then once over the view. The
// arbiter is asked while the button is still down, because a press that belongs to the interface
// is over as soon as the button comes up.
TEST(EditorFrame, APressOnTheMenuBarIsTheInterfacesAndNotTheTools) {
    EditorHarness editor{{640, 400}};
    ScriptedUser& user = editor.user();
    zq::Coordinator& coordinator = *editor.core().coordinator();
    using zq::Interaction;
    // What the arbiter answers while the button is held, except for interfaceEnded, which is read
    // two frames after the release.
    struct Held {
        bool interface = false, toolPossible = false, toolRunning = false, interfaceEnded = false;
    };
    const auto pressAt = [&](Vec2i pixel) {
        user.moveTo(pixel);
        editor.settle();
        user.press(MouseButton::Left);
        // The press is read in the frame after the one that takes it from the window.
        editor.frame();
        editor.frame();
        // The arbiter takes the tool as a plain int, and it is read anew at each press so that the
        // question is about the tool in hand at that moment.
        const int tool = int(coordinator.currentToolName());
        Held held{.interface = zq::g_arbiter->isRunning(Interaction::Interface),
                  .toolPossible = zq::g_arbiter->isAwakeFor(Interaction::Tool, tool),
                  .toolRunning = zq::g_arbiter->isRunning(Interaction::Tool)};
        user.release(MouseButton::Left);
        editor.frame();
        editor.frame();
        held.interfaceEnded = !zq::g_arbiter->isRunning(Interaction::Interface);
        // The three presses share one editor, so Escape and a settle stand between them to keep
        // one press from reaching into the next.
        user.tap({KeyCode::Escape});
        editor.settle();
        return held;
    };
    // The File menu stands at the top left.
    const Vec2i view{600, 200}, menu{12, 6};

    // A brush on the surface is applied with the press itself, which over the interface is the interface's alone.
    zq::BrushState& brush = *coordinator.toolShared().brushState;
    brush.setPlacement(false, zq::PlacementMode::Surface);
    const Held onMenu = pressAt(menu);
    EXPECT_TRUE(onMenu.interface) << "the interface holds the press";
    EXPECT_TRUE(onMenu.interfaceEnded) << "and lets it go with the button";
    EXPECT_FALSE(onMenu.toolPossible);
    EXPECT_FALSE(onMenu.toolRunning);

    // A brush on the gizmo is applied with its own key, which reaches it wherever the pointer rests; the press on the
    // menu is still the interface's.
    brush.setPlacement(false, zq::PlacementMode::Gizmo);
    // Awake and running are separate answers: with this placement the tool is awake over the menu
    // because its key could apply it, yet the press there must not set it running.
    const Held onMenuWithGizmo = pressAt(menu);
    EXPECT_TRUE(onMenuWithGizmo.interface);
    EXPECT_TRUE(onMenuWithGizmo.interfaceEnded);
    EXPECT_TRUE(onMenuWithGizmo.toolPossible);
    EXPECT_FALSE(onMenuWithGizmo.toolRunning);
    // Over the view the press is the tool's.
    const Held inView = pressAt(view);
    // The brush is still placed on the gizmo, so toolPossible would be true over the menu as well;
    // what tells the view from the menu here is that the interface does not hold the press.
    EXPECT_TRUE(inView.toolPossible);
    EXPECT_FALSE(inView.interface);
}

// Makes a left drag without Alt and one with it, and compares both with the pose at the start. The
// turn is read from the y axis: a turn about z by an angle a keeps the product of the z parts and
// multiplies that of the xy parts by cos(a), here with a = 1.
TEST(EditorFrame, TheAltKeyLendsTheMouseToTheCamera) {
    EditorHarness editor;
    zq::OrbitCamera& camera = editor.core().camera();
    // Held by value, so it keeps the pose from before all input while the camera moves on.
    const Pose start = camera.getPose();

    // Without Alt a left drag is not the camera's.
    ScriptedUser& user = editor.user();
    user.moveTo({100, 100});
    user.press(MouseButton::Left);
    user.moveTo({140, 100});
    user.release(MouseButton::Left);
    editor.settle();
    EXPECT_TRUE(isNear(camera.getPose().position, start.position, kTolerance));

    // Alt goes down before the button and comes up after it, so the whole drag falls within the
    // time that Alt is held.
    user.press(KeyCode::LeftAlt);
    user.press(MouseButton::Left);
    // The first drag left the pointer at x = 140, so this one covers 190 - 140 = 50 pixels, the
    // distance that the expected angle is worked out from.
    user.moveTo({190, 100});
    editor.settle();
    EXPECT_TRUE(zq::g_arbiter->isRunning(zq::Interaction::Camera));
    // A dot marks the pivot while the camera moves.
    EXPECT_TRUE(editor.core().guides().markerFade(markerKey("CameraPivotPos")));
    user.release(MouseButton::Left);
    user.release(KeyCode::LeftAlt);
    editor.settle();
    EXPECT_FALSE(zq::g_arbiter->isRunning(zq::Interaction::Camera));
    // The pivot's marker may fade for some frames after the camera has stopped, so it is expected
    // to be gone only after ten more.
    for (int frame = 0; frame < 10; ++frame)
        editor.frame();
    EXPECT_FALSE(editor.core().guides().markerFade(markerKey("CameraPivotPos")));
    // 50 pixels of a window 200 high turn it a radian.
    EXPECT_NEAR(dot(camera.getPose().rotation.yAxis(), start.rotation.yAxis()),
                std::cos(1.f) * dot(start.rotation.yAxis().xy(), start.rotation.yAxis().xy()) +
                    start.rotation.yAxis().z * start.rotation.yAxis().z,
                kTolerance);

    // The wheel zooms without Alt.
    user.scroll(3);
    editor.settle();
    EXPECT_NEAR(camera.distance(), 1, kTolerance);
}

TEST(EditorFrame, ShortcutsReachTheEditor) {
    EditorHarness editor;
    ScriptedUser& user = editor.user();
    // Gives the cycle a known start. One tap leads from None to OriginOnly and two more lead back
    // to None, so the key goes round in three steps.
    settings::gridDisplayType.set(zq::GridDisplay::None);
    user.tap({KeyCode::Apostrophe});
    editor.settle();
    EXPECT_EQ(settings::gridDisplayType.get(), zq::GridDisplay::OriginOnly);
    EXPECT_TRUE(editor.core().overlay().gridShown);
    user.tap({KeyCode::Apostrophe});
    user.tap({KeyCode::Apostrophe});
    editor.settle();
    EXPECT_EQ(settings::gridDisplayType.get(), zq::GridDisplay::None);
    EXPECT_FALSE(editor.core().overlay().gridShown);

    zq::Editor& document = editor.core().editor();
    // The added layer serves only to make the document unsaved. The group is a temporary of this
    // statement, so its step is closed before the next line asks about changes.
    document.addLayer(zq::EditorXaGroup::open(document, "Add Layer"), {});
    ASSERT_TRUE(document.hasUnsavedChanges());
    user.tap({KeyCode::LeftCtrl, KeyCode::N});
    editor.settle();
    // Unsaved work is not thrown away unasked.
    EXPECT_TRUE(document.hasUnsavedChanges());
    // The question stands from the frame after the one that asked it.
    editor.frame();
    editor.frame();
    ASSERT_TRUE(findDrawnText("Label.StartNewProject"));
    clickAt(editor, findDrawnText("Dialog.Cancel"));
    EXPECT_FALSE(findDrawnText("Label.StartNewProject"));
    EXPECT_TRUE(document.hasUnsavedChanges());
    // With its one step undone the document has nothing unsaved, so the second Ctrl+N needs no
    // question and goes through at once.
    ASSERT_TRUE(document.undo());
    user.tap({KeyCode::LeftCtrl, KeyCode::N});
    editor.settle();
    EXPECT_FALSE(document.hasUnsavedChanges());
    // The size of the stack, and not the unsaved flag alone, shows that a new document was begun:
    // the old one would have kept its history.
    EXPECT_EQ(document.undoStack().size(), 0u);
}

// Follows one original through making a link, deleting that link and undoing the deletion. The
// rule is that an original lives outside the visible tree exactly as long as something links to
// it.
TEST(EditorFrame, ALinkedCopysHiddenOriginalLeavesTheDocumentWithItsLastLink) {
    EditorHarness editor;
    zq::Editor& document = editor.core().editor();
    zq::NodeGraph& graph = editor.core().graph();
    editor.user().tap({KeyCode::Space});
    editor.settleSculpting();
    // Originals are kept beside the root, as children of graph.wuji(), so whatever is left there
    // without the root is one. The list is built anew at each call because every step below
    // changes it.
    const auto hiddenOriginals = [&] {
        std::vector<zq::NodeRef> originals = graph.children(graph.wuji()).toVector();
        std::erase(originals, graph.root());
        return originals;
    };
    zgui::raise(zgui::Signal::MakeLink);
    editor.settle();
    // Asserted and not merely expected, since front() on an empty vector in the next line would be
    // undefined.
    ASSERT_EQ(hiddenOriginals().size(), 1u);
    // Kept beyond the deletion on purpose, to ask the graph afterwards whether it still contains
    // this node.
    const zq::NodeRef original = hiddenOriginals().front();
    ASSERT_EQ(graph.linkCount(original), 1);

    zgui::raise(zgui::Signal::Delete);
    editor.settle();
    EXPECT_TRUE(graph.children(graph.root()).empty());
    EXPECT_TRUE(hiddenOriginals().empty());
    EXPECT_FALSE(graph.contains(original));

    // Undoing the deletion brings back the copy and what it shows.
    ASSERT_TRUE(document.undo());
    editor.settle();
    ASSERT_EQ(graph.children(graph.root()).toVector().size(), 1u);
    ASSERT_EQ(hiddenOriginals().size(), 1u);
    // Both sides are looked up again after the undo. The check is that the restored copy points at
    // the restored original, and not that the old reference has become valid again.
    EXPECT_EQ(graph.linkTarget(graph.getLastChild(graph.root())), hiddenOriginals().front());
}

// Each key makes a step of its own, so two undos take them back in reverse order, radial first and
// mirror second. The document counts as unchanged only after the second.
TEST(EditorFrame, TheSymmetryKeysAreStepsThatUndoTakesBack) {
    EditorHarness editor;
    zq::Editor& document = editor.core().editor();
    const zq::NodeRef layer = document.getActiveLayer();
    ASSERT_TRUE(layer);
    ASSERT_FALSE(document.hasUnsavedChanges());

    editor.user().tap({KeyCode::M});
    editor.settle();
    EXPECT_TRUE(editor.core().graph().getSymmetries(layer).mirrorEnable);
    EXPECT_TRUE(document.hasUnsavedChanges());
    editor.user().tap({KeyCode::LeftShift, KeyCode::M});
    editor.settle();
    EXPECT_TRUE(editor.core().graph().getSymmetries(layer).radialEnable);

    ASSERT_TRUE(document.undo());
    EXPECT_FALSE(editor.core().graph().getSymmetries(layer).radialEnable);
    ASSERT_TRUE(document.undo());
    EXPECT_FALSE(editor.core().graph().getSymmetries(layer).mirrorEnable);
    EXPECT_FALSE(document.hasUnsavedChanges());
}

TEST(EditorFrame, TheInterfaceScaleTakesPercentsWithinBounds) {
    EditorHarness editor;
    // The cases run in this order on one editor and build on each other: 150 gives 1.5, then 0 and
    // -100 are refused and leave that 1.5 standing, and 100 brings the scale to 1.
    const struct {
        int32_t percent;
        float scale;
    } cases[] = {{150, 1.5f}, {0, 1.5f}, {-100, 1.5f}, {100, 1}};
    for (const auto& [percent, scale] : cases) {
        zgui::raise(zq::Signal::SetUiScale2d, percent);
        editor.frame();
        editor.frame();
        // Exact comparison is fine here because 1.5 and 1 have exact binary forms. The percentage
        // is printed to tell the cases apart when one fails.
        EXPECT_EQ(settings::uiScale2d.get(), scale) << percent;
    }
}

TEST(EditorFrame, TheBrushShapesFadeBehindSurfacesAsTheThemeSays) {
    EditorHarness editor;
    const ToolVisualUniforms& uniforms = GuiRenderingSystem::instance()->toolVisual->uniforms;
    // As data/vireo/sizes.yaml gives them, in degrees and percent.
    EXPECT_EQ(uniforms.xRayExponent, 2);
    EXPECT_FLOAT_EQ(uniforms.xRayBaseOpacity, 0.2f);
    EXPECT_FLOAT_EQ(uniforms.occludedXRayBaseOpacity, 0.06f);
    // The angles arrive as cosines, and a cosine falls as its angle grows from 0 to 180 degrees,
    // so the low angle has to have the larger value.
    EXPECT_GT(uniforms.xRayLowAngleCosine, uniforms.xRayHighAngleCosine);
}

TEST(EditorFrame, TheStudioLightsTurnWithAShiftRightDrag) {
    EditorHarness editor;
    // Without maps of the user's the shipped studio lights the scene, and the setting says so from then on.
    EXPECT_EQ(settings::studioLighting.get().irradianceCubemap, defaultIrradianceMap());
    EXPECT_EQ(settings::studioLighting.get().specularCubemap, defaultSpecularMap());
    // A reference and not a copy, so the last check of the test reads what the scene graph holds
    // after the drag.
    const RenderFrameInfo& frame = SceneGraph::instance()->renderSettings();
    EXPECT_EQ(frame.studioLighting.irradianceCubemap, defaultIrradianceMap());

    StudioLightingSettings lighting = settings::studioLighting.get();
    // The two start values differ in whether 15 degrees carry them past 180: the spin goes from
    // 170 to 185, which wraps to -175, while the key light goes from -175 to -160 without
    // wrapping.
    lighting.iblSpinDeg = 170;
    lighting.keyLightAzimElevDeg.x = -175;
    settings::studioLighting.set(lighting);
    ScriptedUser& user = editor.user();
    // The view stands in the middle of the window, between the panels, at any interface scale.
    const Vec2i middle = editor.size() / 2;
    user.moveTo(middle);
    user.press(KeyCode::LeftShift);
    user.press(MouseButton::Right);
    // 10 pixels of a window 200 high turn the lights by 15 degrees.
    user.moveTo(middle + Vec2i{10, 0});
    // The button comes up before Shift does, so the drag is a Shift drag right to its end.
    user.release(MouseButton::Right);
    user.release(KeyCode::LeftShift);
    editor.settle();
    EXPECT_NEAR(settings::studioLighting.get().iblSpinDeg, -175, 1e-3);
    EXPECT_NEAR(settings::studioLighting.get().keyLightAzimElevDeg.x, -160, 1e-3);
    // The changed setting has to reach the frame that is drawn as well, not only the stored value.
    EXPECT_NEAR(frame.studioLighting.iblSpinDeg, -175, 1e-3);
}

TEST(EditorFrame, TheBackgroundsGradientStrengthDarkensItsEdgesAndWithoutItTheBackgroundIsOneColour) {
    EditorHarness editor;
    // Works as a guard: a shared_ptr runs its deleter even for a null pointer, which a unique_ptr
    // would not, so the setting returns to its default however the test is left.
    const std::shared_ptr<void> restore(nullptr,
                                        [](void*) { settings::envGradient.set(settings::envGradient.defaultValue()); });
    // Below the side panels and above the bottom bar, at one height: the two edges and the middle.
    const Vec2i size = editor.size();
    const int low = size.y * 3 / 4;
    // Both points lie two pixels in from their border, since columns run from 0 to the width less
    // one: in a window 320 wide they are columns 2 and 317.
    const Vec2i edges[] = {{2, low}, {size.x - 3, low}};
    const Vec2i middle{size.x / 2, low};
    // The sum of the three colour channels, each from 0 to 1, so it runs from 0 to 3.
    const auto brightness = [](const PixelImage& image, Vec2i at) {
        const PixelImage::Pixel& pixel = image.at(uint32_t(at.x), uint32_t(at.y));
        return pixel[0] + pixel[1] + pixel[2];
    };
    // The new strength needs settle() before it shows in the picture. The saved PNG is there for
    // looking at; the checks read the returned image.
    const auto backgroundWith = [&](float gradient, const char* name) {
        settings::envGradient.set(gradient);
        editor.settle();
        savePng(*editor.app().offscreenWindow()->colorTexture(), name);
        return editor.screen();
    };

    const PixelImage flat = backgroundWith(0, "background-without-gradient");
    // The limit applies to the sum of three channels, so together they may differ by one and a
    // half steps of an 8-bit channel.
    for (const Vec2i edge : edges)
        EXPECT_NEAR(brightness(flat, edge), brightness(flat, middle), 1.5f / 255) << edge.x;

    const PixelImage graded = backgroundWith(1, "background-full-gradient");
    // The edges have to be at least a fifth darker than the middle, far more than rounding could
    // account for.
    for (const Vec2i edge : edges)
        EXPECT_LT(brightness(graded, edge), 0.8f * brightness(graded, middle)) << edge.x;
}

// Counts undo steps to see who made what: a layer made too early would show up as a step beyond
// the merge's own.
TEST(EditorFrame, TheAddMaterialToolWaitsForAMergeToFinishBeforeItMakesALayer) {
    EditorHarness editor;
    ScriptedUser& user = editor.user();
    user.tap({KeyCode::Space});
    editor.settle();
    editor.settleSculpting();
    // Counted after the first stamp has finished, so the steps that it took do not matter to the
    // comparisons below.
    const size_t steps = editor.core().editor().undoStack().size();
    // The merge takes the selected layer away while its step is open: the tool is left without a layer to add to.
    user.press(KeyCode::LeftCtrl);
    user.tap({KeyCode::E});
    user.release(KeyCode::LeftCtrl);
    editor.settle();
    editor.settleSculpting();
    // Frames after the sculpt work is done give the tool its chance to make a layer unasked, which
    // the count that follows would reveal.
    editor.settle();
    // The merge alone: the tool makes its layer once it is asked to add.
    EXPECT_EQ(editor.core().editor().undoStack().size(), steps + 1);
    user.tap({KeyCode::Space});
    editor.settle();
    editor.settleSculpting();
    EXPECT_TRUE(editor.core().editor().getActiveLayer());
    // Being asked to add costs one step more than the merge did: steps + 1 has become steps + 2.
    EXPECT_EQ(editor.core().editor().undoStack().size(), steps + 2);
}

// Gives the tool in hand and the support tool different placements, so that the tool changes
// between one way of being applied and another around a single stroke. The release still has to
// end the stroke and close its undo step.
TEST(EditorFrame, AStrokeOfTheSupportToolEndsWithItsRelease) {
    EditorHarness editor;
    zq::Core& core = editor.core();
    zq::Coordinator& coordinator = *core.coordinator();
    ScriptedUser& user = editor.user();
    // The stamped clay gives the surface placement something to rest on in the middle of the
    // window.
    user.tap({KeyCode::Space});
    editor.settle();
    editor.settleSculpting();
    // The tool in hand follows the surface, and its support tool stamps at the gizmo, which Space applies.
    coordinator.setTool(zq::ToolName::Raise);
    editor.settle();
    (*coordinator.tool(zq::ToolName::Raise)->brushState())->setPlacement(false, zq::PlacementMode::Surface);
    (*coordinator.tool(zq::ToolName::Smooth)->brushState())->setPlacement(false, zq::PlacementMode::Gizmo);
    const Vec2i middle = editor.size() / 2;
    user.moveTo(middle);
    editor.settle();
    // Shift brings the support tool in as the pointer moves, and the press comes in the next frame.
    user.press(KeyCode::LeftShift);
    user.moveTo(middle + Vec2i{4, 0});
    // The rest of the gesture is handed over without a frame run here in between, and the settle()
    // after it plays it out.
    user.press(MouseButton::Left);
    user.moveTo(middle + Vec2i{24, 0});
    user.release(MouseButton::Left);
    user.release(KeyCode::LeftShift);
    editor.settle();
    editor.settleSculpting();
    EXPECT_FALSE(zq::g_arbiter->isRunning(zq::Interaction::Tool));
    // A group still open here would mean that the stroke's step was never closed, and later
    // changes would run into it.
    EXPECT_FALSE(core.editor().undoStack().isGroupOpen());
    // Shift only lends the support tool: once it is up, the tool chosen before is back in hand.
    EXPECT_EQ(coordinator.currentToolName(), zq::ToolName::Raise);
}

/// How many material swatches the scene's views were last given to draw on the window.
class DrawnSwatches : public ISceneGraphPlugin {
public:
    // Registered for exactly as long as it lives. The scene graph keeps plug-ins by pointer, so
    // the destructor has to take this one out again.
    DrawnSwatches() { SceneGraph::instance()->addPlugin(*this); }
    ~DrawnSwatches() override { SceneGraph::instance()->removePlugin(*this); }

    // Adds nothing to draw. The call serves as a hook that runs when the scene is collected, and
    // it notes how long the swatch list is at that moment.
    void collectRenderables(const RenderFrameInfo&, std::vector<Renderable*>&) override {
        drawn.push_back(GuiRenderingSystem::instance()->materialSphereRenderer->spheresLogical.size());
    }

    // One entry for each time the scene was collected, in order. The test clears it to start
    // counting from a chosen moment.
    std::vector<size_t> drawn;
};

// Takes the number of swatches in an ordinary frame as the measure, then compares it with the
// redraws behind a dialog and with the first frame after it.
TEST(EditorFrame, BehindADialogTheMaterialSwatchesOfTheLastFrameAreDrawnAgain) {
    EditorHarness editor;
    zq::FormwellSystem::instance()->gui()->setSupportMenu(zq::AppMode::Model, zq::SupportMenu::Material);
    editor.settle();
    // Declared after the editor and therefore destroyed before it, so it leaves the scene graph
    // while the editor still stands.
    DrawnSwatches swatches;
    editor.frame();
    ASSERT_FALSE(swatches.drawn.empty());
    const size_t shown = swatches.drawn.back();
    ASSERT_GT(shown, 0u) << "the material panel shows its swatches";

    // Started only now, so that messages from setting up the editor and its panel do not count.
    const LogCapture log;
    swatches.drawn.clear();
    // Open until the window has been drawn again twice, or far longer than that takes on a loaded machine.
    const auto givingUp = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    editor.app().windows().waitForDialog(
        [&] { return swatches.drawn.size() >= 2 || std::chrono::steady_clock::now() >= givingUp; });
    // The deadline also ends the wait, so a window that is never redrawn fails here instead of
    // hanging the test.
    ASSERT_EQ(swatches.drawn.size(), 2u) << "the window was drawn again behind the dialog";
    // Each redraw has to find the full list: neither an emptied one nor one to which the same
    // swatches were added a second time.
    EXPECT_EQ(swatches.drawn, (std::vector<size_t>{shown, shown}));
    EXPECT_FALSE(log.contains("never registered"));

    // The next frame builds its interface and draws its own swatches.
    swatches.drawn.clear();
    editor.frame();
    EXPECT_EQ(swatches.drawn, std::vector<size_t>{shown});
    EXPECT_FALSE(log.contains("never registered"));
}

TEST(EditorFrame, TheFramesClockIsTheTimeSinceTheStartEvenAfterALongFrame) {
    EditorHarness editor;
    // A stall: the frame's own time is cut short, but the clock that animations read keeps to the wall.
    editor.frame(3);
    RenderFrameInfo frame;
    editor.app().fillRenderFrameInfo(frame, 0.25);
    // Compared exactly, so the harness's clock has to stand still between filling the frame and
    // asking for the time again.
    EXPECT_EQ(frame.time, editor.app().now());
    // Of a stall of 3 seconds more than 2 have to be absent from totalTime(), which shows that the
    // frame's own time was cut while the clock was not.
    EXPECT_GT(frame.time, editor.app().totalTime() + 2);
    EXPECT_EQ(frame.frameTime, 0.25);
}

TEST(EditorFrame, AMinimisedWindowsFramesLeaveTheDocumentAndTheInterfaceAlone) {
    EditorHarness editor;
    zq::Editor& document = editor.core().editor();
    // The step that this leaves is the test's marker: as long as it can be undone, the old
    // document is still there.
    addBall(document, zq::EditorXaGroup::open(document, "Ball"), document.getActiveLayer());
    editor.settle();
    ASSERT_TRUE(document.undoStack().canUndo());
    const zgui::DrawList& shown = zq::FormwellSystem::instance()->gui()->lastFrame();
    // Copied as a number, because the list behind the reference may be filled anew by the frames
    // that follow.
    const size_t itemsShown = shown.items.size();
    ASSERT_GT(itemsShown, 0u);

    Window& window = editor.app().windows().window();
    window.setSize({0, 0});
    // Asked for while the window has no size, so the request has to outlast the five frames below
    // and be carried out once the size is back.
    editor.core().requestNewDocument();
    for (int frame = 0; frame < 5; ++frame)
        editor.frame();
    EXPECT_TRUE(document.undoStack().canUndo()) << "a minimised window's frame starts no new document";
    // What the window showed last is still there to be drawn again: no interface frame was ended that never began.
    EXPECT_EQ(zq::FormwellSystem::instance()->gui()->lastFrame().items.size(), itemsShown);

    window.setSize(editor.size());
    editor.settle();
    EXPECT_FALSE(document.undoStack().canUndo()) << "the request waits for the window to be shown again";
}

// Compares the scene graph's plug-in list with the overlays in their fixed order, then stops the
// overlay system and checks that exactly these entries have gone.
TEST(EditorFrame, TheOverlaysFollowOneAnotherAmongTheSceneGraphsPlugInsAndLeaveItWhenTheirSystemStops) {
    EditorHarness editor;
    editor.settle();
    GuiRenderingSystem& overlays = *GuiRenderingSystem::instance();
    // Their hooks run in this order every frame.
    const std::vector<const ISceneGraphPlugin*> expected{
        overlays.portals.get(),         overlays.toolVisual.get(),
        overlays.gizmoRenderer.get(),   overlays.colorPickerView.get(),
        overlays.outlineRenderer.get(), overlays.stampRenderer.get(),
        overlays.skyRenderer.get(),     overlays.gridRenderer.get(),
        overlays.patchRenderer.get(),   overlays.materialSphereRenderer.get(),
        overlays.primitivePreview.get()};
    const SceneGraph& graph = *SceneGraph::instance();
    // A copy, since stopping the system below changes the graph's own list while this one is still
    // needed.
    const std::vector<const ISceneGraphPlugin*> plugins(graph.plugins().begin(), graph.plugins().end());
    const auto first = std::ranges::find(plugins, expected.front());
    // The overlays need only stand next to each other, not at the front. If the first is missing,
    // find() gives end() and the distance is 0, so this stops the test before the range below
    // would run past the end.
    ASSERT_GE(plugins.end() - first, ptrdiff_t(expected.size()));
    EXPECT_EQ(std::vector(first, first + ptrdiff_t(expected.size())), expected);

    // Every other plug-in stays, in its place.
    std::vector<const ISceneGraphPlugin*> others;
    std::ranges::copy_if(plugins, std::back_inserter(others),
                         [&](const ISceneGraphPlugin* plugin) { return std::ranges::count(expected, plugin) == 0; });
    overlays._onRemovedFromScene();
    EXPECT_EQ(std::vector<const ISceneGraphPlugin*>(graph.plugins().begin(), graph.plugins().end()), others);

    // Started again so that the frames that follow, and the end of the editor, find a running
    // system.
    ASSERT_TRUE(overlays._onAddedToScene());
    editor.settle();
}

TEST(EditorFrame, TheOverlaysListsLastOneFrameAndTheirModesColoursAndAtlasStay) {
    EditorHarness editor;
    editor.settle();
    GuiRenderingSystem& overlays = *GuiRenderingSystem::instance();
    UiClippingSystem& clipping = *UiClippingSystem::instance();
    // Settling may have left something in the lists, so they are emptied before the test fills
    // them.
    overlays.clearFrame();

    // One frame's worth of everything that the overlays draw, and what outlasts it.
    overlays.portals->portals3d.emplace_back();
    overlays.portals->portalsLogical.emplace_back();
    ToolVisual& visual = *overlays.toolVisual;
    visual.mode = ToolVisualMode::Remove;
    visual.uniforms.removeColor = {0, 1, 0, 0.25f};
    visual.shapes.emplace_back();
    visual.voxelGrids.emplace_back();
    overlays.gizmoRenderer->gizmos.emplace_back();
    ColorPickerView& picker = *overlays.colorPickerView;
    const hsvcolor kept{0.25f, 0.5f, 0.75f};
    picker.palette[3] = kept;
    // The flag chooses between the list for the screen and the one for the scene, so each gets one
    // bar to be cleared.
    for (const bool onScreen : {true, false}) {
        picker.onLogicalScreen = onScreen;
        picker.addHueBar(Mat4::identity(), {1, 1}, 0, 0);
    }
    StampRenderer& stamps = *overlays.stampRenderer;
    // The atlas is made from an empty set of thumbnails, as its content does not matter here: the
    // test asks only whether the same texture is still in place afterwards.
    stamps.atlas = StampRenderer::uploadThumbnailAtlas(stamps.device(), StampThumbnailAtlas());
    const Texture* atlas = stamps.atlas.get();
    stamps.thumbnails3d.emplace_back();
    stamps.thumbnailsLogical.emplace_back();
    // Three passes with two portals each make six instances. Both portals are needed because the
    // overlay pass has two lists, one for inside a portal and one for outside.
    for (const RenderPass pass : {RenderPass::Portal, RenderPass::Logical, RenderPass::Overlay})
        for (const uint32_t portal : {0u, 1u})
            overlays.patchRenderer->addInstance(pass, 0, portal, {0, 0, 1}, {}, 0, 0, Mat4::identity(), false, 0xFFFF);
    MaterialSphereRenderer& spheres = *overlays.materialSphereRenderer;
    // The spheres added next refer to material 7, so it is entered under that number first.
    spheres.materials[7] = {};
    for (const bool onScreen : {true, false})
        spheres.addSphere({}, onScreen, {Vec3(-1), Vec3(1)}, 7, 0, 0xFFFF);
    overlays.primitivePreview->vertices.resize(2);
    clipping.clipSpaces.emplace_back();

    overlays.clearFrame();
    EXPECT_TRUE(overlays.portals->portals3d.empty() && overlays.portals->portalsLogical.empty());
    EXPECT_TRUE(visual.shapes.empty() && visual.voxelGrids.empty());
    EXPECT_TRUE(overlays.gizmoRenderer->gizmos.empty());
    EXPECT_TRUE(picker.onScreen.empty() && picker.inScene.empty());
    // The lists keep their room for the next frame's quads.
    EXPECT_GE(picker.onScreen.vertices.capacity(), 4u);
    // A quad takes 4 vertices and 6 indices. Emptying a vector keeps its capacity, whereas putting
    // a new one in its place would have to allocate again in each frame.
    EXPECT_GE(picker.inScene.indices.capacity(), 6u);
    EXPECT_TRUE(stamps.thumbnails3d.empty() && stamps.thumbnailsLogical.empty());
    for (const auto list : {PatchRenderer::List::Portal, PatchRenderer::List::Logical,
                            PatchRenderer::List::OverlayInPortal, PatchRenderer::List::Overlay})
        EXPECT_TRUE(overlays.patchRenderer->instances(list).empty()) << int(list);
    EXPECT_TRUE(spheres.spheres3d.empty() && spheres.spheresLogical.empty());
    EXPECT_TRUE(spheres.materials.empty()) << "a material is registered anew by each frame that shows it";
    EXPECT_TRUE(overlays.primitivePreview->vertices.empty());
    EXPECT_TRUE(clipping.clipSpaces.empty());

    EXPECT_EQ(visual.mode, ToolVisualMode::Remove);
    EXPECT_EQ(visual.uniforms.removeColor, color4(0, 1, 0, 0.25f));
    EXPECT_EQ(picker.palette[3], kept);
    // The same address means that the texture was neither dropped nor uploaded again.
    EXPECT_EQ(stamps.atlas.get(), atlas);

    // The made-up atlas and the mode are taken back before real frames are drawn with these
    // renderers.
    stamps.atlas.reset();
    visual.mode = ToolVisualMode::None;
    editor.settle();
}

TEST(EditorFrame, AMinimisedWindowsFramesStillEmptyTheFramesDrawingLists) {
    EditorHarness editor;
    editor.settle();
    PrimitiveDraw& draw = *PrimitiveDrawSystem::instance()->primitiveDraw();
    GuiRenderingSystem& overlays = *GuiRenderingSystem::instance();
    // Adds up all layers, so the check does not depend on which of them the line went to.
    const auto vertexCount = [&] {
        size_t count = 0;
        for (const PrimitiveList& layer : draw.lists().layers)
            count += layer.vertices.size();
        return count;
    };

    editor.app().windows().window().setSize({0, 0});
    for (int frame = 0; frame < 3; ++frame) {
        // What a system gives the frame during its update, while nothing shows it.
        draw.addLine({0, 0, 0}, {1, 0, 0}, Mat4::identity(), {1, 1, 1, 1}, {1, 1, 1, 1});
        overlays.gizmoRenderer->gizmos.push_back({});
        editor.frame();
        // Checked after every frame: lists that were emptied only when drawn would grow for as
        // long as the window stays minimised.
        EXPECT_EQ(vertexCount(), 0u) << "frame " << frame;
        EXPECT_TRUE(overlays.gizmoRenderer->gizmos.empty()) << "frame " << frame;
    }
    editor.app().windows().window().setSize(editor.size());
    editor.settle();
}

TEST(EditorFrame, WithoutADesktopWindowNothingIsDrawnOverTheWindowsPicture) {
    // The editor of these tests draws into a picture of its own, and has no desktop window to draw over.
    EditorHarness editor;
    ASSERT_FALSE(editor.app().windows().hasDesktopWindow());
    // The flag has to agree with the window manager's answer, which the assertion above sets down
    // as the premise.
    const PrimitiveDraw& draw = *PrimitiveDrawSystem::instance()->primitiveDraw();
    EXPECT_FALSE(draw.desktopWindowExists);
}

TEST(EditorFrame, ClosingTheWindowQuitsWhenNothingIsUnsaved) {
    EditorHarness editor;
    editor.app().windows().requestClose();
    int frames = 0;
    // frame() returns false once the application quits. The limit of 100 turns a close that never
    // happens into a failed check instead of an endless loop.
    while (editor.frame() && ++frames < 100) {
    }
    EXPECT_LT(frames, 100);
    EXPECT_EQ(editor.app().exitCode(), 0);
}

} // namespace
} // namespace morvane::test
