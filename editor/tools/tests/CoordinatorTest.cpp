/*
 * Exercises the tool coordinator a frame at a time: a test raises a signal, simulates keys and
 * pointer, or sets which interactions run, then advances the fixture and reads the result from the
 * current tool, the layers' volumes or the undo stack. Signals wait in the global g_signals until
 * input is next run, so what is raised before one run belongs to the same frame. The clock moves
 * only where a test of holding a key advances it itself. Block fingerprints tell whether a layer
 * changed at all, and volumes tell by how much.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "editor/document/forms/FormBigData.h"
#include "editor/document/stores/ModelBigData.h"
#include "editor/feedback/GuiRenderingSystem.h"
#include "editor/settings/EditingSettings.h"
#include "editor/tools/tests/BoxMesh.h"
#include "editor/tools/tests/ToolsFixture.h"
#include "engine/analytics/testing/RecordingAnalytics.h"
#include "engine/audio/SoundEvent.h"
#include "engine/core/Hash.h"
#include "engine/core/Timers.h"
#include "engine/entity/transaction/TransactionStack.h"
#include "engine/gpu/testing/GpuTest.h"
#include "sculpt/volume/SculptState.h"
#include "sculpt/volume/testing/AnalyticLayers.h"
#include "tests/support/ExpectAssertion.h"
#include "tests/support/LogCapture.h"
#include "ui/render/ColorPickerView.h"

namespace morvane::test {
namespace {

using namespace zq;

// A cuboid with half extents of 0.0625 has edges of 0.125, so one dab of the default brush fills
// 0.125 cubed, about 0.00195.
constexpr double kCubeVolume = 8 * 0.0625 * 0.0625 * 0.0625;

/// Each scope of the frame that just ran, by name, with the name of the scope around it ("" for none).
std::map<std::string, std::string> scopesOfFrame() {
    // The records come parent first, each with its depth, so a stack of open names is enough to
    // find the parent. With A at depth 0, then B and C at depth 1, the stack is cut back to A
    // before C is entered, and C gets A as its parent rather than B. A name that occurs twice
    // keeps the parent of its last record.
    std::map<std::string, std::string> parents;
    std::vector<const char*> open;
    for (const TimerRecord& node : Timers::foldFrame()) {
        open.resize(node.depth);
        parents[node.name] = open.empty() ? "" : open.back();
        open.push_back(node.name);
    }
    return parents;
}

struct Tools : testing::Test, ToolsFixture {
    // Raises before running, so the signal is handled in this very frame, after any signals that
    // were raised earlier and have not been run yet.
    void raiseAndRun(SignalPayload signal) {
        g_signals.raise(signal);
        runInput();
    }
};

TEST_F(Tools, AToolHotkeyHeldLongerThanFourTenthsOfASecondReturnsToTheFormerTool) {
    // The frames between the press and the release, and their length: one slow frame that brings the release of a
    // tap is no hold, however long it took.
    const struct {
        int framesHeld;
        double frameSeconds;
        // Held for 5 × 0.11 = 0.55 s, the key is past 0.4 s and its release goes back. After 3 ×
        // 0.1 = 0.3 s it is not, and Erase stays.
        ToolName after;
    } cases[] = {{5, 0.11, ToolName::Morvane}, {3, 0.1, ToolName::Erase}, {1, 1.5, ToolName::Erase}};
    for (const auto& [framesHeld, frameSeconds, after] : cases) {
        raiseAndRun({Signal::ChangeToolViaHotkey, ToolName::Erase});
        ASSERT_EQ(toolName(), ToolName::Erase);
        // Starts at 1 because the frame of the release, below, is the last of framesHeld: for 5
        // there are four frames here and a fifth with the release.
        for (int frame = 1; frame < framesHeld; ++frame) {
            clock->advance(frameSeconds);
            runInput();
        }
        clock->advance(frameSeconds);
        raiseAndRun(Signal::ChangeToolBack);
        EXPECT_EQ(toolName(), after) << framesHeld << " frames of " << frameSeconds << " s";
        // Puts the add tool back, so that the next case has the same former tool to return to.
        raiseAndRun({Signal::ChangeTool, ToolName::Morvane});
    }
}

TEST_F(Tools, NoHotkeyChangesTheToolWhileTheGizmoIsDragged) {
    // Asks isRunning before activating, so the drag starts once and merely stays awake if this is
    // called again in later frames.
    interactions = [&] {
        arbiter.setAwake(Interaction::Gizmo);
        if (!arbiter.isRunning(Interaction::Gizmo)) arbiter.activate(Interaction::Gizmo, InteractionSet::all());
    };
    raiseAndRun({Signal::ChangeToolViaHotkey, ToolName::Erase});
    EXPECT_EQ(toolName(), ToolName::Morvane);
    // The drag ends in the same frame that brings the second hotkey, and that hotkey is already
    // accepted.
    interactions = [&] { arbiter.end(Interaction::Gizmo); };
    raiseAndRun({Signal::ChangeToolViaHotkey, ToolName::Erase});
    EXPECT_EQ(toolName(), ToolName::Erase);
}

TEST_F(Tools, AHotkeyTappedWithinOneFrameLeavesNoHoldForALaterRelease) {
    // The press and the release of a tap come in the same frame.
    g_signals.raise({Signal::ChangeToolViaHotkey, ToolName::Erase});
    // Both signals are handled by this one run. No time lies between them, so the release leaves
    // Erase in place.
    raiseAndRun(Signal::ChangeToolBack);
    ASSERT_EQ(toolName(), ToolName::Erase);

    // Another hotkey pressed while the gizmo is dragged is refused; its release, a second later, returns nowhere.
    interactions = [&] {
        arbiter.setAwake(Interaction::Gizmo);
        if (!arbiter.isRunning(Interaction::Gizmo)) arbiter.activate(Interaction::Gizmo, InteractionSet::all());
    };
    raiseAndRun({Signal::ChangeToolViaHotkey, ToolName::Crop});
    // Ten frames of 0.1 s exceed both limits of a hold, the time and the single frame. If the
    // refused press or the earlier tap had left a hold behind, the release below would change the
    // tool.
    for (int frame = 0; frame < 10; ++frame) {
        clock->advance(0.1);
        runInput();
    }
    raiseAndRun(Signal::ChangeToolBack);
    EXPECT_EQ(toolName(), ToolName::Erase);
}

TEST_F(Tools, TheCurrentToolFadesInAndTheOthersOutOverTenFrames) {
    frames(10);
    EXPECT_FLOAT_EQ(coordinator->tool(ToolName::Morvane)->presence, 1);
    raiseAndRun(Signal::SwitchToolPolarity);
    frames(10);
    EXPECT_FLOAT_EQ(coordinator->tool(ToolName::Erase)->presence, 1);
    // Near zero a comparison in units of the last place, as EXPECT_FLOAT_EQ makes, would reject
    // even a tiny remainder, hence the absolute tolerance.
    EXPECT_NEAR(coordinator->tool(ToolName::Morvane)->presence, 0, 1e-6f);
}

TEST_F(Tools, TheInAppTimersShowTheCoordinatorWithTheHandlesTheSharedStateAndTheToolsInIt) {
    Timers::newFrame();
    runInput();
    const std::map<std::string, std::string> scopes = scopesOfFrame();
    // Stops the test here if the scope is missing, since at() throws for an unknown name.
    ASSERT_TRUE(scopes.contains("Coordinator"));
    EXPECT_EQ(scopes.at("Coordinator"), "");
    for (const char* inner : {"Handle Manager", "Tool Shared", "Tools"}) {
        ASSERT_TRUE(scopes.contains(inner)) << inner;
        EXPECT_EQ(scopes.at(inner), "Coordinator") << inner;
    }
}

TEST_F(Tools, ARequestForNoToolChangesNothing) {
    coordinator->switchTool(editor, kNoTool);
    runInput();
    EXPECT_EQ(toolName(), ToolName::Morvane);
    // The two ways of asking for no tool differ: switchTool above takes it quietly, while setTool
    // raises an assertion. The guard has to exist before that call.
    ExpectAssertion nullTool("null tool");
    coordinator->setTool(kNoTool);
    EXPECT_EQ(coordinator->requestedTool(), kNoTool);
}

TEST_F(Tools, PolaritySwitchesBetweenAddingAndErasing) {
    raiseAndRun(Signal::SwitchToolPolarity);
    EXPECT_EQ(toolName(), ToolName::Erase);
    // The former tool is recorded by the switch itself, which is what a later return relies on.
    EXPECT_EQ(coordinator->previousToolName(), ToolName::Morvane);
    raiseAndRun(Signal::SwitchToolPolarity);
    EXPECT_EQ(toolName(), ToolName::Morvane);
    // Each palette group remembers the tool of it that was used last.
    EXPECT_EQ(coordinator->toolGroups()[2].shownTool(), ToolName::Erase);
}

// Global because the observer that fills it is a lambda without captures, which can reach only
// variables of static storage. It is cleared before each part of the test that counts sounds.
std::vector<SoundEvent> g_heardByTheTools;

TEST_F(Tools, AnUndoThatTakesAwayTheAddToolsLayerLeavesTheMoveToolAndOneWithNothingToUndoIsHeardAsBlocked) {
    const AudioSession session{AudioDevice::Output::Loopback};
    // A shared_ptr made with a deleter calls it even for a null pointer, so the observer is
    // removed however the test ends, also when an ASSERT returns early.
    const std::shared_ptr<void> restore(nullptr, [](void*) { setSoundEventObserver(nullptr); });
    // Deselecting is a step of its own. Undoing the next step alone then goes back to an empty
    // selection, not to the layer that the fixture had selected.
    if (auto deselect = step("Deselect")) editor.clearSelection(*deselect);
    NodeRef layer;
    if (auto add = step("Layer")) {
        layer = editor.addLayer(*add, Pose{}, Editor::kDefaultResolution, false);
        editor.selectNode(*add, {layer});
    }
    runInput();
    ASSERT_TRUE(activeLayer().isSameHandle(layer));
    ASSERT_EQ(toolName(), ToolName::Morvane);

    g_heardByTheTools.clear();
    setSoundEventObserver([](SoundEvent event) { g_heardByTheTools.push_back(event); });
    // The step goes, and with it the only layer that was selected: the add tool has nothing left to add to.
    g_signals.raise(Signal::Undo);
    // Gives the undo up to three frames but stops in the one that removes the layer, so the check
    // of the tool below sees the end of exactly that frame.
    for (int frames = 0; frames < 3 && graph.contains(layer); ++frames)
        frame();
    ASSERT_FALSE(graph.contains(layer));
    EXPECT_EQ(toolName(), ToolName::Move) << "the switch comes at the end of the frame of the undo";
    EXPECT_THAT(g_heardByTheTools, testing::ElementsAre(SoundEvent::MISC_UNDO));

    // Empties the stack through the editor directly, then forgets any sounds this made, so that
    // only the blocked undo is heard below.
    while (editor.undoStack().canUndo())
        ASSERT_TRUE(editor.undo());
    const size_t top = editor.undoStack().top();
    g_heardByTheTools.clear();
    g_signals.raise(Signal::Undo);
    runInput();
    EXPECT_EQ(editor.undoStack().top(), top);
    EXPECT_THAT(g_heardByTheTools, testing::ElementsAre(SoundEvent::MISC_BLOCKED));
}

TEST_F(Tools, WithoutAnActiveLayerAmongSeveralSelectedTheAddMaterialToolGivesWay) {
    const NodeRef second = addSphere(Pose::fromPosition({0.5f, 0, 0}));
    // Two layers are selected here, so neither is the active one, and the add tool has no single
    // layer to work on.
    select({children(editor.scopeNode()).front(), second});
    runInput();
    EXPECT_FALSE(coordinator->toolAvailable(ToolName::Morvane));
    // The first tool that is available takes over.
    EXPECT_EQ(toolName(), ToolName::Move);
}

TEST_F(Tools, WithOnlyAModelSelectedOrInsideACsgTreeOnlyTheMoveToolIsAvailableAndTakesOverOnce) {
    // Collects the available tools in the order of their enum values, so the result can be
    // compared with a whole list and an unexpected extra tool shows up too.
    const auto available = [&] {
        std::vector<ToolName> tools;
        for (size_t index = 0; index < kToolNameCount; ++index)
            if (coordinator->toolAvailable(ToolName(index))) tools.push_back(ToolName(index));
        return tools;
    };
    NodeRef model;
    {
        auto undoStep = step("Model");
        undoStep->checkpoint();
        model = graph.createNode(NodeType::Model, editor.scopeNode());
        graph.setModel(model, ModelBigData::instance().create(boxMesh({0.2f, 0.1f, 0.05f})));
    }
    // Capturing starts before the selection changes, so the switch that follows from it is in the
    // log.
    LogCapture log;
    // A model alone leaves nothing to sculpt: only the move tool is left.
    select({model});
    runInput();
    EXPECT_EQ(available(), std::vector{ToolName::Move});
    EXPECT_EQ(toolName(), ToolName::Move);
    // The message gives tools as numbers: here it goes from the add tool, 1, to the move tool, 0.
    EXPECT_EQ(log.count("Tool unavailable: switching 1 -> 0"), 1);

    // A CSG tree takes primitives, which only the move tool places; it stays current there.
    const NodeRef tree = editor.addCsgTree(step("Tree"), editor.scopeNode(), {}, Editor::kDefaultResolution);
    ASSERT_TRUE(editor.scopeIn(step("Into the tree"), {tree}));
    runInput();
    EXPECT_EQ(available(), std::vector{ToolName::Move});
    EXPECT_EQ(toolName(), ToolName::Move);
    // Counts the shorter text, which matches a switch between any two tools, over both the model
    // and the CSG tree.
    EXPECT_EQ(log.count("Tool unavailable"), 1) << "the switch is made, and logged, once";
}

TEST_F(Tools, SwitchingToolsTakesTheEmptyLayerThatWaitsForItsFirstStroke) {
    {
        auto group = step("New layer");
        editor.clearSelection(group);
        editor.selectNode(group, {editor.addLayer(group, {}, Editor::kDefaultResolution, true)});
    }
    runInput();
    ASSERT_EQ(children(editor.scopeNode()).size(), 2u);

    {
        // No group may open beside an exclusive one, so nothing goes.
        auto exclusive = step("Export", TransactionFlag::Exclusive);
        // While the exclusive step is open the switch still runs but leaves both layers. Once it
        // has closed, the same request below takes the empty one away.
        coordinator->switchTool(editor, ToolName::Erase);
        EXPECT_EQ(children(editor.scopeNode()).size(), 2u);
    }
    // Recording begins only now, so the switch made under the exclusive step is not among the
    // events.
    analytics::test::RecordingAnalytics analytics;
    coordinator->switchTool(editor, ToolName::Erase);
    // The layer is gone as soon as switchTool returns, with no frame run in between.
    EXPECT_EQ(children(editor.scopeNode()).size(), 1u);
    ASSERT_EQ(analytics.types(), std::vector<std::string>{"select/tool"});
    EXPECT_EQ(*analytics.events[0].find("tool_name", analytics::kDimensionsScope), "tool-erase");
    coordinator->switchTool(editor, kNoTool);
    EXPECT_EQ(analytics.events.size(), 1u) << "no tool is chosen, so none is reported";
}

TEST_F(Tools, AStrokeThatCannotOpenItsUndoGroupIsCancelledAndChangesNothing) {
    user.tap({KeyCode::Space});
    runInput();
    const uint64_t before = fingerprint(stateOf(activeLayer()).blocks);
    const size_t steps = editor.undoStack().top();
    // Moves the brush off the first cube. A second dab in the same place would add nothing, and
    // the unchanged fingerprint would then prove nothing.
    toolShared().sceneFromGizmo = Pose::fromPosition({0.1f, 0, 0});
    {
        auto exclusive = step("Export", TransactionFlag::Exclusive);
        user.tap({KeyCode::Space});
        runInput();
        // Checked while the exclusive step is still open: the stroke has been cancelled already
        // and does not wait for the step to close.
        EXPECT_FALSE(arbiter.isRunning(Interaction::Tool));
    }
    EXPECT_EQ(fingerprint(stateOf(activeLayer()).blocks), before);
    EXPECT_EQ(editor.undoStack().top(), steps);
}

TEST_F(Tools, AMirroredAndRadialLayerGetsACopyOfEachDabPerSymmetry) {
    // Clear of the radial axis and of the mirror's plane, the eight copies stand apart.
    toolShared().sceneFromGizmo = Pose::fromPosition({0.3f, 0.1f, 0});
    user.tap({KeyCode::Space});
    runInput();
    const double single = activeVolume();
    EXPECT_NEAR(single, kCubeVolume, 0.03 * kCubeVolume);
    // Undoes the single dab, so that the volume measured next comes from the symmetric dab alone.
    user.tap({KeyCode::LeftCtrl, KeyCode::Z});
    runInput();

    graph.setSymmetries(activeLayer(), {.mirrorEnable = true, .radialEnable = true, .radialCount = 4});
    user.tap({KeyCode::Space});
    runInput();
    // The mirror doubles the four radial copies, giving 2 × 4 = 8. Comparing with the measured dab
    // instead of the ideal cube leaves out the error of the voxels, so 1% is enough here where 3%
    // was needed above.
    EXPECT_NEAR(activeVolume(), 8 * single, 0.01 * 8 * single);
}

TEST_F(Tools, SamplingAColourFromTheSurfaceMakesItTheBrushColour) {
    const color3 blue{0, 0, 1}, red{1, 0, 0};
    toolShared().setColorRgb(blue);
    user.tap({KeyCode::Space});
    // This point is the middle of the cube's face at y = -0.0625, so the pointer rests on the blue
    // that was just laid down.
    user.moveTo(pixelAt({0, -0.0625f, 0}));
    runInput();
    // The brush now differs from the surface, so a blue brush at the end can only have come from
    // sampling.
    toolShared().setColorRgb(red);

    interactions = [&] {
        arbiter.setAwake(Interaction::ColorSample);
        if (!arbiter.isRunning(Interaction::ColorSample)) arbiter.activate(Interaction::ColorSample, {});
    };
    frames(2);
    ASSERT_TRUE(toolShared().sampledColor);
    EXPECT_NEAR(toolShared().sampledColor->b, 1, 0.01f);
    // While sampling runs, the colour found is only held in sampledColor; the brush takes it when
    // the interaction ends.
    EXPECT_EQ(toolShared().brushColorRgb(), red);

    interactions = [&] { arbiter.end(Interaction::ColorSample); };
    frames(1);
    EXPECT_NEAR(toolShared().brushColorRgb().b, 1, 0.01f);
    EXPECT_NEAR(toolShared().brushColorRgb().r, 0, 0.01f);
}

/// The tools with the overlays' colour picker in place, as the application has it.
struct ToolsWithPicker : GpuTest, ToolsFixture {
    // Registers gui as the instance before any frame runs, with its picker already made.
    ToolsWithPicker() {
        gui.colorPickerView = std::make_shared<ColorPickerView>(device);
        gui._setInstance(&gui);
    }
    // Runs before the member gui is destroyed, so the instance pointer never outlasts the object
    // it points to.
    ~ToolsWithPicker() override { gui._setInstance(nullptr); }

    GuiRenderingSystem gui;
};

TEST_F(ToolsWithPicker, EachFrameGivesThePickerTheBrushColourAndItsRingSizes) {
    ColorPickerView& picker = *gui.colorPickerView;
    const ColorPickerSettings initial;
    // Nothing has touched the picker before the first frame, so the sizes below must have come
    // from that frame.
    EXPECT_EQ(picker.settings.handleRadius, initial.handleRadius);

    toolShared().setColorRgb({0, 0, 1});
    frames(1);
    EXPECT_EQ(picker.settings.handleRadius, 3.0f);
    EXPECT_EQ(picker.settings.handleWidth, 2.0f);
    EXPECT_EQ(picker.settings.cornerRadius, 3.0f);
    EXPECT_EQ(picker.palette[0], toolShared().colorHsv);
    // Blue has a value above zero, which rules out that the two colours matched merely because
    // both were left black.
    EXPECT_GT(picker.palette[0].value, 0);
}

TEST_F(Tools, StrokeFeedbackGrowsWithTheBrushsSizeInTheRoom) {
    frames(1);
    // The default brush is 2^-4 in size, four of the nine octaves from 2^-8 up.
    EXPECT_NEAR(coordinator->_feedbackSizeFactor(1), 4.f / 9, 1e-6f);
    // A factor of 16 adds four octaves: 2^-4 × 16 = 2^0, which is eight of the nine octaves above
    // 2^-8.
    EXPECT_NEAR(coordinator->_feedbackSizeFactor(16), 8.f / 9, 1e-6f);
}

TEST_F(Tools, AnOpenedDocumentKeepsItsLayersAndHistory) {
    user.tap({KeyCode::Space});
    runInput();
    coordinator.reset();
    // Passing true builds the coordinator for an opened document, which must keep the one layer
    // and the step that were there.
    coordinator.emplace(editor, true);
    runInput();
    EXPECT_EQ(children(editor.scopeNode()).size(), 1u);
    EXPECT_TRUE(editor.undoStack().canUndo());
    EXPECT_TRUE(coordinator->toolAvailable(toolName()));
}

TEST_F(Tools, ANewOrAnOpenedDocumentStartsWithEverySnapAndLockOff) {
    for (const bool opened : {false, true}) {
        // Sets values other than the defaults, so that anything carried over to the next
        // coordinator would show, such as 12 steps in place of 8.
        coordinator->snapOptions() = {
            .gridSnapOn = true, .rotationSnapOn = true, .rotationSnapSteps = 12, .lineLockOn = true};
        coordinator.reset();
        coordinator.emplace(editor, opened);
        // Taken only after emplace, because a reference to the former coordinator's options would
        // dangle.
        const Coordinator::SnapOptions& options = coordinator->snapOptions();
        EXPECT_FALSE(options.gridSnapOn || options.rotationSnapOn || options.lineLockOn || options.planeLockOn)
            << "opened " << opened;
        EXPECT_EQ(options.rotationSnapSteps, 8) << "opened " << opened;
    }
}

TEST_F(Tools, TheLiveErasePreviewPutsBackALayerThatTheEraserHasLeft) {
    user.tap({KeyCode::Space});
    runInput();
    const uint64_t cube = fingerprint(stateOf(activeLayer()).blocks);
    const NodeRef cubeLayer = activeLayer();
    const NodeRef ball = addSphere(Pose::fromPosition({0.4f, 0, 0}), 0.1f);
    const double ballVolume = volumeOf(ball);
    // With nothing selected, the one stroke below can reach both the cube and the ball.
    select({});
    settings::experimentalLiveErasePreview.set(true);
    raiseAndRun(Signal::SwitchToolPolarity);
    raiseAndRun({Signal::SetPlacementMode, PlacementMode::Surface});

    user.moveTo(pixelAt({0, -0.0625f, 0}));
    frames(1);
    user.press(MouseButton::Left);
    frames(2);
    // In the middle of the stroke the cube's own blocks are changed, so the preview works on the
    // layer itself and has to restore it.
    EXPECT_NE(fingerprint(stateOf(cubeLayer).blocks), cube);
    user.moveTo(pixelAt({0.4f, -0.1f, 0}));
    frames(2);
    user.release(MouseButton::Left);
    runInput();
    // The match is exact: leaving the cube brings its blocks back as they were, and the release
    // keeps only the erasure in the ball, where the stroke ended.
    EXPECT_EQ(fingerprint(stateOf(cubeLayer).blocks), cube);
    EXPECT_LT(volumeOf(ball), 0.9 * ballVolume);
}

TEST_F(Tools, UnderTheLiveErasePreviewEachStrokeErasesFromWhatTheStrokesBeforeItLeft) {
    const NodeRef ball = addSphere({}, 0.2f);
    const double whole = volumeOf(ball);
    select({});
    settings::experimentalLiveErasePreview.set(true);
    raiseAndRun(Signal::SwitchToolPolarity);
    ASSERT_EQ(toolName(), ToolName::Erase);
    raiseAndRun({Signal::SetPlacementMode, PlacementMode::Surface});
    // One whole stroke: the pointer settles for a frame before the press, and a frame after the
    // release completes the erasure before volumes are read.
    const auto stroke = [&](float x) {
        user.moveTo(pixelAt({x, -0.2f, 0}));
        frames(1);
        user.press(MouseButton::Left);
        frames(2);
        user.release(MouseButton::Left);
        runInput();
    };

    // Two strokes far enough apart that their dabs do not meet, on either side of the ball.
    stroke(-0.1f);
    const double firstHollow = whole - volumeOf(ball);
    // Without a real first hollow, the comparison below would hold for a ball that no stroke had
    // touched.
    ASSERT_GT(firstHollow, 0.01 * whole);
    stroke(0.1f);
    // Had the second stroke started from the untouched ball, about one hollow would be missing
    // instead of two, far outside the tolerance of a fifth of a hollow.
    EXPECT_NEAR(whole - volumeOf(ball), 2 * firstHollow, 0.2 * firstHollow);
}

TEST_F(Tools, CamerasAreAddedWhereTheViewIsWhereverTheBrushStands) {
    // The brush stands away from the camera, so a camera placed at the brush would fail the
    // comparison of positions.
    toolShared().sceneFromGizmo = Pose::fromPosition({0.1f, 0.2f, 0.3f});
    camera.pose.rotation = quatFromAxisAngle({0, 0, 1}, 0.5f);
    raiseAndRun(Signal::AddCameraNode);
    raiseAndRun(Signal::CopyActiveCamera);
    const std::vector<NodeRef> cameras = editor.getCameraNodes();
    ASSERT_EQ(cameras.size(), 2u);
    for (const NodeRef added : cameras) {
        EXPECT_EQ(graph.getLocalPose(added).position, camera.pose.position);
        EXPECT_EQ(graph.getLocalPose(added).rotation, camera.pose.rotation);
    }
    // Each camera is an undo step of its own.
    EXPECT_EQ(editor.undoStack().top(), 2u);
}

TEST_F(Tools, WhereTheHeadsetShowsTheSceneACopiedCameraIsTheDesktopsAndANewOneIsWhereTheHeadIs) {
    camera.pose = Pose::fromPosition({0.4f, -0.5f, 0.3f});
    // With a desktop camera set apart from the view, the two signals part ways: a new camera takes
    // camera.pose and a copied one takes this pose.
    desktopCamera = Pose::fromPosition({0, -2, 0.5f});
    raiseAndRun(Signal::AddCameraNode);
    raiseAndRun(Signal::CopyActiveCamera);
    const std::vector<NodeRef> cameras = editor.getCameraNodes();
    ASSERT_EQ(cameras.size(), 2u);
    std::vector<Vec3> positions;
    for (const NodeRef added : cameras)
        positions.push_back(graph.getLocalPose(added).position);
    EXPECT_THAT(positions, ::testing::UnorderedElementsAre(camera.pose.position, desktopCamera->position));
}

TEST_F(Tools, AnOrthographicViewCastsParallelRaysFromUnderThePointer) {
    user.tap({KeyCode::Space});
    runInput();
    camera.orthographic = true;
    camera.orthographicSize = 0.5f;
    raiseAndRun({Signal::SetPlacementMode, PlacementMode::Surface});
    // The ray through this pixel runs parallel to the view, and meets the face at x = 0.04.
    const Vec2 size(kWindowSize);
    // Half the window's height spans orthographicSize, so 0.04 / 0.5 = 0.08 of that half is the
    // offset in pixels: 40 in a window 1000 high. The width serves only to find the centre.
    user.moveTo({int(std::lround(size.x / 2 + 0.04f / camera.orthographicSize * size.y / 2)), kWindowSize.y / 2});
    frames(2);
    EXPECT_NEAR(toolShared().sceneFromCursor.position.x, 0.04f, 2e-3f);
    EXPECT_NEAR(toolShared().sceneFromCursor.position.y, -0.0625f, 2e-3f);
}

TEST_F(Tools, ASingleDabToolAppliesOnlyAsItsStrokeStarts) {
    // The number of cubes expected from one held stroke over three places: one at each when the
    // tool repeats, only the first when it is single.
    const struct {
        bool single;
        int cubes;
    } cases[] = {{false, 3}, {true, 1}};
    for (const auto& [single, cubes] : cases) {
        *coordinator->single.entry(ToolName::Morvane, InputType::Mouse) = single;
        // The key stays down while the brush moves, making one stroke. The places are 0.2 apart
        // and a cube is 0.125 wide, so the cubes never overlap and their volumes add up.
        user.press(KeyCode::Space);
        for (const float x : {-0.2f, 0.f, 0.2f}) {
            toolShared().sceneFromGizmo = Pose::fromPosition({x, 0, 0});
            frames(2);
        }
        user.release(KeyCode::Space);
        runInput();
        EXPECT_NEAR(activeVolume(), cubes * kCubeVolume, 0.03 * cubes * kCubeVolume) << single;
        // A single undo removes the whole stroke, leaving the layer empty for the next case.
        user.tap({KeyCode::LeftCtrl, KeyCode::Z});
        runInput();
    }
}

TEST_F(Tools, TheSettingsZoneJoinsThePanelsPathAndTheToolsIdentity) {
    // The id is two 32-bit halves: the shift leaves the upper one, and the cast below keeps the
    // lower one, the hash of the tool's identity.
    EXPECT_EQ(coordinator->settingsZoneId() >> 32, 0x902B955Du);
    EXPECT_EQ(uint32_t(coordinator->settingsZoneId()), hashId("ToolForm"));
}

TEST_F(Tools, TheCursorShowsTheBrushAtTheGizmoInTheLayersMaterialOrInRedWhenErasing) {
    frames(1);
    // Held by reference, so the checks after the polarity switch read the updated visuals without
    // fetching them again.
    const VisualManager& visuals = coordinator->visuals();
    EXPECT_EQ(visuals.mode, ToolVisualMode::Form);
    ASSERT_EQ(visuals.shapes.size(), 1u);
    EXPECT_EQ(visuals.shapes.front().kind, int32_t(SdFunction::makeCuboid(Vec3(0.0625f)).func));
    EXPECT_EQ(visuals.shapes.front().pose, Pose{});
    EXPECT_EQ(visuals.shapes.front().boundMax, Vec3(0.0625f));
    // The default material is white, with the painted colours showing through.
    EXPECT_EQ(visuals.material.diffuse, Vec3(1));
    EXPECT_EQ(visuals.gridFromWorld, Pose::fromScale(Editor::kDefaultResolution).toMatrix());

    raiseAndRun(Signal::SwitchToolPolarity);
    EXPECT_EQ(visuals.mode, ToolVisualMode::Remove);
    // The red is written in sRGB, while the visuals hold linear colour.
    EXPECT_EQ(visuals.removeColor, srgbToLinear(color4(0.8f, 0.2f, 0.2f, 0.25f)));
    EXPECT_EQ(visuals.shapes.size(), 1u);
}

} // namespace
} // namespace morvane::test
