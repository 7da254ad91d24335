/*
 * Runs the whole desktop interface without a visible window, over a real editor, coordinator and
 * sculpt thread, and checks what its commands leave in the document, the undo history, the
 * settings, the toasts, the analytics and the files written. One fixture owns the frame loop: a
 * test sets the input, a frame draws the interface and then updates the tools, and the draw list
 * of that frame says where the next click goes. Long work is waited for by running more frames
 * until its progress entry is gone. Dialogs, toasts, export defaults and settings belong to the
 * process, not to a test, so fixtures and tests reset them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <functional>
#include <future>
#include <numbers>
#include <ranges>
#include <regex>
#include <set>
#include <thread>

#include <fmt/ranges.h>
#include <openvdb/openvdb.h>
#include <nlohmann/json.hpp>

#include "editor/document/checkpoint/NodeGraphCheckpoint.h"
#include "editor/document/records/AssetRecord.h"
#include "editor/document/records/PrimitiveDisplay.h"
#include "editor/document/records/Repetition.h"
#include "editor/document/stores/ModelBigData.h"
#include "editor/document/stores/ModelImport.h"
#include "editor/editing/nodes/Assets.h"
#include "editor/editing/testing/EditorFixture.h"
#include "editor/export/ExportEstimates.h"
#include "editor/input/InputBinder.h"
#include "editor/input/InteractionArbiter.h"
#include "editor/panels/GuiCore.h"
#include "editor/panels/GuiSharedPopovers.h"
#include "editor/panels/GuiWelcome.h"
#include "editor/panels/ImportMeshDialog.h"
#include "editor/panels/assets/GuiAssetLibrary.h"
#include "editor/panels/export/AssetExportPaths.h"
#include "editor/panels/export/ExportEstimateRows.h"
#include "editor/panels/export/ExportQueue.h"
#include "editor/panels/export/ExportSceneDialog.h"
#include "editor/panels/export/ExportSettingsView.h"
#include "editor/settings/EditingSettings.h"
#include "editor/settings/ExchangeSettings.h"
#include "editor/settings/ExportDefaults.h"
#include "editor/shapesearch/AssetCache.h"
#include "editor/shapesearch/AssetEncoding.h"
#include "editor/tools/Coordinator.h"
#include "editor/tools/alphas/AlphaTexturesManager.h"
#include "engine/analytics/testing/RecordingAnalytics.h"
#include "engine/core/Clock.h"
#include "engine/core/File.h"
#include "engine/core/PendingFile.h"
#include "engine/core/Translations.h"
#include "engine/core/async/ProcessExecutors.h"
#include "engine/core/progress/StagedProgressTracker.h"
#include "engine/entity/transaction/TransactionStack.h"
#include "engine/image/ImageFile.h"
#include "engine/mesh/Mesh.h"
#include "engine/reflect/FeatureFlags.h"
#include "engine/resource/ResMan.h"
#include "engine/window/PlatformWindowManager.h"
#include "engine/window/testing/ScriptedDialogs.h"
#include "engine/window/testing/ScriptedUser.h"
#include "exchange/formats/MeshFileReaders.h"
#include "exchange/formats/MeshWriters.h"
#include "exchange/meshio/UsdImport.h"
#include "exchange/volumes/VdbExport.h"
#include "libs/usd/FileFormat.h"
#include "sculpt/convert/solid/ModelToLayerProgress.h"
#include "sculpt/volume/SculptState.h"
#include "sculpt/volume/testing/SculptRuntime.h"
#include "tests/support/ExpectAssertion.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ReaderPrograms.h"
#include "ui/widgets/basic/Text.h"
#include "ui/widgets/notices/GuiToaster.h"
#include "ui/widgets/testing/GuiDriver.h"

namespace zq {
namespace {

using namespace zgui;

/// The whole desktop interface over a real coordinator, at the smallest window of the desktop. The mouse drives the
/// interface, a scripted keyboard the tools, and each frame runs as the editor's frame runs them.
struct DesktopCommands : ::testing::Test, morvane::test::EditorFixture {
    // The same size is given twice, in floats for the interface's layout and in whole pixels for
    // the headless window, so the two must change together.
    static constexpr Vec2 kWindow{1680, 1000};
    static constexpr Vec2i kWindowPixels{1680, 1000};

    /// The export defaults outlive a test; each test leaves them as it found them, with every choice made.
    const meshio::ExportOptions exportDefaultsBefore = meshio::exportDefaults();

    DesktopCommands() {
        // The import dialog keeps its file and choices for the run, and a toast waits for its turn: each test starts
        // as a run starts, with neither.
        restartImportDialog();
        GuiToaster::instance().clear();
        // The window and the coordinator are made in the constructor's body, after the dialog and
        // the toaster are reset, so that nothing of an earlier test can be drawn in the first
        // frames.
        windows.createHeadlessWindow(kWindowPixels);
        coordinator.emplace(editor, false, sessionState());
        frames(2);
        // A start ends on the welcome dialog, which holds the pointer until it is closed.
        for (int start = 0; start < 10 && !WelcomeDialog::instance().isOpen(); ++start)
            frame();
        // Raising a signal does not act by itself: the frames that follow publish it and let the
        // interface obey. This is why nearly each raise in these tests has a few frames after it.
        raise(Signal::WelcomeMenu, DialogAction::Close);
        frames(2);
    }
    ~DesktopCommands() override { meshio::exportDefaults() = exportDefaultsBefore; }

    // The counter gives each fixture a session file of its own, "desktop-session-1.json", then
    // "desktop-session-2.json", so that a coordinator does not start from what an earlier one
    // saved.
    static Path sessionState() {
        static int count = 0;
        return Path(PathRoot::TempDirectory, fmt::format("desktop-session-{}.json", ++count));
    }

    // One turn of the loop. The interface is updated and drawn before the coordinator is, so a
    // change that the coordinator makes here is seen in `list` after one more frame. Signals,
    // main-thread work and window messages are taken in first, so the interface draws with their
    // results.
    void frame() {
        // As the application follows the mode tabs and the File menu.
        if (const auto chosen = g_signals.payload<AppMode>(Signal::ChangeMode)) mode = *chosen;
        // No application loop runs behind the fixture: what background work hands to the main
        // thread is run here, and waiting without frames would leave it undone.
        mainThreadExecutor().drain();
        windows.pumpMessages();
        binder.update();
        // Time for the interface moves by a sixtieth of a second a frame and not with the wall
        // clock. A test that has to outlast a toast advances the clock itself.
        clock.advance(1.0 / 60);
        gui.update({.input = input, .windowSize = kWindow},
                   {.feedback = &editor.feedback(), .editor = &editor, .coordinator = &*coordinator, .mode = mode});
        list = &gui.endFrame();
        // A press or a release lasts one frame, whichever button.
        input.primary = {.held = input.primary.held};
        input.secondary = {.held = input.secondary.held};

        arbiter.beginFrame();
        // The interaction belongs to the current tool, whose name serves as the owner's number.
        // After a switch of tools the number differs, so the new tool does not take over an
        // interaction that the old one had begun.
        const int owner = int(coordinator->currentToolName());
        arbiter.setAwake(Interaction::Tool, owner);
        arbiter.setAwake(Interaction::UndoRedo);
        // The tool is asked about its interaction only while the arbiter grants it one. Its start
        // and its release are then told to the arbiter before the coordinator's update below,
        // which acts on the arbiter's state.
        if (arbiter.isToolActiveFor(owner)) {
            const InteractionQuery query =
                coordinator->currentTool().queryInteraction(coordinator->toolShared(), binder);
            if (query.started) arbiter.activate(Interaction::Tool, query.allows);
            if (query.released) arbiter.end(Interaction::Tool);
        }
        // The base class is named because this struct's own frame() hides the inherited one;
        // without the qualifier the call would recurse for ever.
        EditorFixture::frame();
        coordinator->update(editor, {.input = binder, .arbiter = arbiter, .signals = g_signals, .camera = camera});
    }
    // Waits for the sculpt thread before each frame, so the frame sees finished work. For that
    // reason it must not be called while a test holds that thread on purpose; such a test calls
    // frame() directly.
    void frames(int count) {
        for (int i = 0; i < count; ++i) {
            runtime.manager().waitUntilIdle();
            frame();
        }
    }
    /// Frames, with a pause between two for the threads that do the work, until `done`; gives up after five minutes,
    /// which only a hung task takes, however busy the machine.
    bool framesUntil(const std::function<bool()>& done,
                     std::chrono::milliseconds pause = std::chrono::milliseconds(5)) {
        // The condition is asked before the deadline is looked at: one that already holds runs no
        // frame, and one met by the last frame counts even if that frame ended late. A timeout
        // returns false and does not fail by itself, so callers that ignore the result assert the
        // condition again afterwards.
        for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);;) {
            if (done()) return true;
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(pause);
            frames(1);
        }
    }
    /// Frames until the keys are used up and the sculpt thread has shown what it was given.
    void settle() {
        while (!windows.input().empty())
            frame();
        // The body runs at least once, because the frame that took the last key may just have
        // queued sculpt work. It repeats while the frame itself queues more.
        do {
            runtime.manager().waitUntilIdle();
            frame();
        } while (!runtime.manager().checkQueuesEmpty());
        // One more frame, to draw the interface over the state that the last pass left.
        frame();
    }

    // A click takes four frames: the pointer arrives, the button goes down, it comes up, and one
    // frame follows for what the release set off. An effect that travels by signal can need more,
    // which the callers add.
    void clickAt(Vec2 point) {
        input.pointer = point;
        frame();
        input.primary = {.pressed = true, .held = true};
        frame();
        input.primary = {.released = true};
        frame();
        frame();
    }
    /// The frontmost icon of that kind.
    Vec2 iconAt(SvgIcon icon) const {
        // Walked from the back because what is drawn later stands in front. The throw makes a bare
        // call of this function a check that the icon is shown, and some tests use it just so.
        for (auto item = list->items.rbegin(); item != list->items.rend(); ++item)
            if (item->look.kind == LookKind::Icon && item->look.icon == icon) return item->contentBox.center();
        throw std::runtime_error(std::string(enumName(icon)) + " is not shown");
    }
    void clickIcon(SvgIcon icon) { clickAt(iconAt(icon)); }
    /// A text id, or a text shown as it stands after an "@".
    const DrawItem& textItem(std::string_view id) const {
        // The whole text has to match, so "@Chair" does not find "Chair.glb". With the "@" the
        // rest is taken literally; without it the id is looked up in the current language.
        const std::string text = id.starts_with('@') ? std::string(id.substr(1)) : wqt::lookup(id);
        // The frontmost, as a dialog stands over the frame.
        const auto found = std::ranges::find_if(list->items | std::views::reverse,
                                                [&](const DrawItem& item) { return item.text.text.text() == text; });
        if (found == list->items.rend()) throw std::runtime_error(text + " is not shown");
        return *found;
    }
    Vec2 textAt(std::string_view id) const { return textItem(id).contentBox.center(); }
    void clickText(std::string_view id) { clickAt(textAt(id)); }
    /// Turns the wheel over that text by that many notches, so that the panel under it scrolls down; by default as far
    /// as it goes.
    void scrollDownAt(std::string_view id, float notches = 20) {
        // The wheel acts on the panel under the pointer, so the text named here must itself be
        // drawn and belong to the panel that is to scroll.
        input.pointer = textAt(id);
        input.wheel = -notches;
        frame();
        // frame() clears a press or a release after use but not the wheel; left as it was, it
        // would go on scrolling in each later frame.
        input.wheel = 0;
        frames(2);
    }
    // Minus twenty notches turn into plus twenty on the wheel, which scrolls the other way, as far
    // as the panel goes.
    void scrollUpAt(std::string_view id) { scrollDownAt(id, -20); }
    size_t steps() const { return editor.undoStack().size(); }
    NodeRef activeLayer() const { return editor.getActiveLayer(); }

    // The members below are built in this order, and later ones lean on earlier ones: the scripted
    // user writes into the window manager's input, and the interface measures its texts with the
    // measurer declared above it.
    ManualClock clock;
    PlatformWindowManager windows;
    morvane::test::ScriptedUser user{windows.input()};
    InputBinder binder;
    InteractionArbiter arbiter;
    // Empty until the constructor's body builds it; frame() and the tests dereference it without
    // asking, so no frame may run before that.
    std::optional<Coordinator> coordinator;
    // The tests do not set this directly. It follows the ChangeMode signal in frame(), so a test
    // that raises the signal has to run frames before the mode holds.
    AppMode mode = AppMode::Model;
    /// Looks along +Y at the origin from a unit away.
    ToolCamera camera{.pose = Pose::fromPosition({0, -1, 0})};
    zgui::test::MonospaceMeasurer measurer;
    GuiCore gui{measurer};
    // Kept from frame to frame: the pointer stays where the last click left it, which matters to
    // tests that look at tooltips or at what is under the pointer.
    ZoneInput input;
    // The list of the latest frame, null before the first. Positions are copied out of it as
    // points, because items found in it are not meant to be used after another frame has been
    // drawn.
    const DrawList* list = nullptr;
};

/// The default primitive: half extents of 1/16 on every axis.
constexpr double kHalf = 0.0625;

TEST_F(DesktopCommands, EachPrimitiveOfTheGridIsAddedAndTheSimpleOnesHaveTheirAnalyticVolumes) {
    // With half extents of 0.0625 the cuboid holds 0.125³ ≈ 0.001953 and the ball 4/3 · π ·
    // 0.0625³ ≈ 0.001023. Classes that are missing here are checked for their type, their group
    // and their undo step, but not for a volume.
    const struct {
        PrimClass primClass;
        double volume;
    } analytic[] = {
        {PrimClass::Ellipsoid, 4.0 / 3 * std::numbers::pi * kHalf * kHalf * kHalf},
        {PrimClass::Cuboid, 8 * kHalf * kHalf * kHalf},
    };
    for (const PrimClass primClass : kAddPrimClasses) {
        const size_t before = steps();
        clickIcon(SvgIcon::PrimitiveGroup);
        clickIcon(primClassIcon(primClass));
        settle();
        // The new primitive is the selection, alone in a new primitive group that is now the scope.
        const std::vector<NodeRef> selected = editor.childrenInScope(ChildFilter::Selected);
        ASSERT_EQ(selected.size(), 1u) << enumName(primClass);
        EXPECT_EQ(graph.getPrimitive(selected.front()).type, primClass);
        const NodeRef tree = editor.scopeNode();
        EXPECT_EQ(graph.type(tree), NodeType::DynamicCsgTree);
        EXPECT_EQ(children(tree).size(), 1u) << enumName(primClass);
        // One click makes the group, the primitive in it, the selection and the new scope, yet
        // undo must take all of that back at once.
        EXPECT_EQ(steps(), before + 1) << enumName(primClass);

        // The tolerance is one per cent of the exact volume, because the volume is measured on the
        // surface as it is sampled, not by the formula.
        for (const auto& [simple, volume] : analytic)
            if (simple == primClass) EXPECT_NEAR(volumeOf(tree), volume, 0.01 * volume) << enumName(primClass);
        // Back to the root by its breadcrumb, for the next one to have a group of its own.
        editor.scopeOutToDepth(1);
        settle();
    }
}

TEST_F(DesktopCommands, ASelectedPrimitivesLongPanelScrollsAndLeavesTheBarsWhereTheyWere) {
    // Taken before the selected primitive brings its long panel. If that panel grew instead of
    // scrolling it would push the bars, and these two icons would no longer stand at exactly the
    // same points.
    const Vec2 home = iconAt(SvgIcon::Home), add = iconAt(SvgIcon::PrimitiveGroup);
    clickIcon(SvgIcon::PrimitiveGroup);
    clickIcon(primClassIcon(PrimClass::Cuboid));
    settle();
    ASSERT_EQ(editor.childrenInScope(ChildFilter::Selected).size(), 1u);
    iconAt(SvgIcon::BooleanSubtract); // the panel shows how the primitive combines, or this throws
    EXPECT_EQ(iconAt(SvgIcon::Home), home);
    EXPECT_EQ(iconAt(SvgIcon::PrimitiveGroup), add);

    // So the bottom bar still adds the next primitive, into the same group.
    const NodeRef tree = editor.scopeNode();
    clickIcon(SvgIcon::PrimitiveGroup);
    clickIcon(primClassIcon(PrimClass::Ellipsoid));
    settle();
    // Two children in the same tree and not a second tree: the first primitive left its group as
    // the scope, and an addition inside such a scope joins it.
    EXPECT_EQ(children(tree).size(), 2u);
}

TEST_F(DesktopCommands, RadialSymmetryOfSixRepeatsADabSixTimesAndUndoesStepByStep) {
    const NodeRef layer = activeLayer();
    ASSERT_TRUE(layer);
    const size_t before = steps();
    // The symmetry button turns mirror symmetry on; its popover's radial button switches to radial.
    clickIcon(SvgIcon::SymmetryMirror);
    clickIcon(SvgIcon::SymmetryRadial);
    settle();
    const Repetition symmetry = graph.getSymmetries(layer);
    ASSERT_TRUE(symmetry.radialEnable);
    EXPECT_FALSE(symmetry.mirrorEnable);
    // A layer's own radial count, six, is what the summary offers.
    constexpr int32_t kCopies = 6;
    EXPECT_EQ(symmetry.radialCount, kCopies);
    // Axis 2 is z, so the copies lie around it in the xy plane. The rays further down rely on that
    // when they fall straight along -z.
    EXPECT_EQ(symmetry.radialAxis, 2);
    const size_t afterSetting = steps();
    // How many steps the two clicks on the symmetry take is left open; the exact count is asked of
    // the dab, which must be one.
    EXPECT_GT(afterSetting, before);

    // One dab off the axis, at the gizmo.
    constexpr float kOffAxis = 0.25f;
    coordinator->toolShared().sceneFromGizmo = Pose::fromPosition({kOffAxis, 0, 0});
    user.tap({morvane::KeyCode::Space});
    settle();
    EXPECT_EQ(steps(), afterSetting + 1);

    // Each copy stands 60 degrees on from the one before, and nothing lies halfway between.
    const auto surfaceAbove = [&](float angle) {
        // The ray starts one unit above a point of the circle on which the copies stand and falls
        // straight down, so it hits just when something was sculpted at that angle.
        Ray ray{.origin = {kOffAxis * std::cos(angle), kOffAxis * std::sin(angle), 1}, .direction = {0, 0, -1}};
        return editor.raycastSurface(ray, false).has_value();
    };
    // For copy 1 the two angles are 60 and 90 degrees. The point halfway lies 2 · 0.25 · sin 15° ≈
    // 0.13 from the centres on both sides, so the second ray misses as long as the dab's radius
    // stays below that.
    for (int32_t copy = 0; copy < kCopies; ++copy) {
        const float angle = 2 * std::numbers::pi_v<float> * copy / kCopies;
        EXPECT_TRUE(surfaceAbove(angle)) << copy;
        EXPECT_FALSE(surfaceAbove(angle + std::numbers::pi_v<float> / kCopies)) << copy;
    }

    // Undo takes the dab away first, then the setting.
    ASSERT_TRUE(editor.undo());
    settle();
    EXPECT_FALSE(surfaceAbove(0));
    EXPECT_TRUE(graph.getSymmetries(layer).radialEnable);
    ASSERT_TRUE(editor.undo());
    settle();
    EXPECT_FALSE(graph.getSymmetries(layer).radialEnable);
}

TEST_F(DesktopCommands, TheBottomBarsCommandsEachTakeEffectAsOneStep) {
    // A scene of two layers, both selected, with the move tool.
    const NodeRef first = activeLayer();
    user.tap({morvane::KeyCode::Space});
    settle();
    // Placed off the origin on purpose: the flip further down is recognised by its x of 0.3
    // turning into -0.3, which a layer at the origin could not show.
    const NodeRef second = addSphere(Pose::fromPosition({0.3f, 0, 0}), 0.05f);
    coordinator->switchTool(editor, ToolName::Move);
    select({first, second});
    settle();

    // Runs the action, lets the sculpt thread finish and returns how many undo steps were added.
    // The difference is unsigned, so an action that took a step away would give a huge number and
    // fail the comparison with one.
    const auto stepOf = [&](auto&& act) {
        const size_t before = steps();
        act();
        settle();
        return steps() - before;
    };
    // Group, then ungroup.
    EXPECT_EQ(stepOf([&] { clickIcon(SvgIcon::GroupAction); }), 1u);
    std::vector<NodeRef> top = children(editor.scopeNode());
    ASSERT_EQ(top.size(), 1u);
    EXPECT_EQ(graph.type(top.front()), NodeType::Group);
    EXPECT_EQ(stepOf([&] { clickIcon(SvgIcon::UngroupAction); }), 1u);
    EXPECT_EQ(children(editor.scopeNode()).size(), 2u);

    // Duplicate.
    select({second});
    settle();
    EXPECT_EQ(stepOf([&] { clickIcon(SvgIcon::Duplicate); }), 1u);
    EXPECT_EQ(children(editor.scopeNode()).size(), 3u);
    // Taken back so that the next command starts from the same two layers; the counts of three
    // children here and after the paste depend on it.
    editor.undo();
    settle();

    // Copy and paste through the clipboard's popover.
    select({second});
    settle();
    clickIcon(SvgIcon::ClipboardPaste);
    clickIcon(SvgIcon::ClipboardCopy);
    // Copying alone must fill the clipboard. It is asserted before the paste, which would
    // otherwise fail for a reason that is hard to see.
    ASSERT_TRUE(editor.clipboard());
    EXPECT_EQ(stepOf([&] { clickIcon(SvgIcon::ClipboardPaste); }), 1u);
    EXPECT_EQ(children(editor.scopeNode()).size(), 3u);
    editor.undo();
    settle();

    // Flip mirrors the selection across the scope's YZ plane.
    select({second});
    settle();
    EXPECT_EQ(stepOf([&] { clickIcon(SvgIcon::Flip); }), 1u);
    EXPECT_NEAR(graph.getLocalPose(second).position.x, -0.3f, 1e-5f);
    editor.undo();
    settle();

    // A new layer beside the one that was sculpted, and a camera.
    select({first});
    settle();
    const size_t count = children(editor.scopeNode()).size();
    EXPECT_EQ(stepOf([&] { clickIcon(SvgIcon::Morvane); }), 1u);
    EXPECT_EQ(children(editor.scopeNode()).size(), count + 1);
    EXPECT_EQ(stepOf([&] { clickIcon(SvgIcon::CameraMovie); }), 1u);
    EXPECT_FALSE(editor.getCameraNodes().empty());

    // Merge two layers into one.
    coordinator->switchTool(editor, ToolName::Move);
    select({first, second});
    settle();
    // Counted anew, because the layer and the camera added above may be children of the scope too.
    // Two layers becoming one must lower the count by exactly one, whatever else stands there.
    const size_t beforeMerge = children(editor.scopeNode()).size();
    EXPECT_EQ(stepOf([&] { clickIcon(SvgIcon::Merge); }), 1u);
    EXPECT_EQ(children(editor.scopeNode()).size(), beforeMerge - 1);
}

TEST_F(DesktopCommands, TheRepetitionPopoverRepeatsTheSelectionAroundAnAxis) {
    const NodeRef layer = activeLayer();
    coordinator->switchTool(editor, ToolName::Move);
    select({layer});
    settle();
    const size_t before = steps();
    // The first icon opens the popover and the second, inside it, makes the choice; the single
    // undo step asked for below covers both clicks.
    clickIcon(SvgIcon::CopyModeMirror);
    clickIcon(SvgIcon::CopyModeKaleidoscope);
    settle();
    const Repetition repetition = graph.getRepetitions(layer);
    // The kaleidoscope is both kinds at once, radial copies and their mirror images, so both
    // switches have to be on.
    EXPECT_TRUE(repetition.radialEnable && repetition.mirrorEnable);
    EXPECT_EQ(steps(), before + 1);
    // The instance cache holds one instance of the layer for each copy, the original included, so
    // a setting that was stored but not applied would show here.
    EXPECT_EQ(editor.instanceCache().instancesOf(layer).size(), size_t(repetition.copyCount()));
    editor.undo();
    settle();
    // Compared with a default-made record: undo has to clear each field of the repetition and not
    // just switch it off.
    EXPECT_EQ(graph.getRepetitions(layer), Repetition{});
}

TEST_F(DesktopCommands, TheExportDialogsApplyButtonStandsAsTallAsThePresetPickerBesideIt) {
    raise(Signal::ExportMenu, DialogAction::Open);
    frames(2);
    ASSERT_TRUE(ExportSceneDialog::instance().isOpen());
    // The drawn boxes on the row of the button's label: the button's own, and the picker's to its left.
    const Vec2 label = textAt("Export.Presets.Apply");
    std::optional<Rect2f> button, picker;
    // Both boxes are found by their place on the label's line. Items are visited in drawing order
    // and a later match replaces an earlier one, so the button ends as the frontmost box around
    // its label. The picker must end left of the label and be wider than 100, which leaves out
    // icons and other small boxes.
    for (const DrawItem& item : list->items) {
        if (item.look.kind == LookKind::Text || item.look.kind == LookKind::None || item.look.kind == LookKind::Panel ||
            item.borderBox.min.y > label.y || item.borderBox.max.y < label.y)
            continue;
        if (item.borderBox.contains(label))
            button = item.borderBox;
        else if (item.borderBox.max.x < label.x && item.borderBox.width() > 100)
            picker = item.borderBox;
    }
    ASSERT_TRUE(button && picker);
    EXPECT_NEAR(button->height(), picker->height(), 0.5f);
    raise(Signal::ExportMenu, DialogAction::Close);
    frames(2);
}

TEST_F(DesktopCommands, TheExportDialogClosesAtAPressBesideItButNotAtAChoiceInItsPickers) {
    meshio::exportDefaults() = {};
    raise(Signal::ExportMenu, DialogAction::Open);
    frames(2);
    ASSERT_TRUE(ExportSceneDialog::instance().isOpen());
    // A picker's choices stand in a popover that reaches past the dialog's panel.
    clickText("@USD");
    clickText("@OBJ");
    EXPECT_TRUE(ExportSceneDialog::instance().isOpen());
    // The pickers write straight into the process-wide defaults, so the choice can be read there
    // without confirming the dialog.
    EXPECT_EQ(meshio::exportDefaults().fileFormat, meshio::FileFormat::obj);

    const Vec2 corner{4, kWindow.y - 4};
    // Makes sure that the press really lands outside: were a panel drawn over that corner, the
    // dialog would rightly stay open and the check after the click would mean nothing.
    for (const DrawItem& item : list->items)
        ASSERT_FALSE(item.look.kind == LookKind::Panel && item.borderBox.contains(corner)) << "the dialog is beside it";
    clickAt(corner);
    EXPECT_FALSE(ExportSceneDialog::instance().isOpen());
    // The state can be asked of the dialog and of a free function that other panels use; the two
    // have to agree.
    EXPECT_FALSE(isExportSceneDialogOpen());
}

TEST_F(DesktopCommands, TheExportDialogsSectionTitlesAreAsLargeAsThePreferencesOnes) {
    // Reads the style with which the text was drawn in the latest frame, so the dialog that holds
    // the text must be open when this is called.
    const auto fontOf = [&](std::string_view id) { return textItem(id).text.style; };
    raise(Signal::PreferencesMenu, DialogAction::Open);
    frames(2);
    const ZoneExtra preferences = fontOf("Preferences.General");
    raise(Signal::PreferencesMenu, DialogAction::Close);
    frames(2);

    raise(Signal::ExportMenu, DialogAction::Open);
    frames(2);
    ASSERT_TRUE(ExportSceneDialog::instance().isOpen());
    // The size is compared before the whole style, so that a failure tells whether the titles
    // differ in size or in something else.
    for (const char* title : {"Export.Presets", "Export.Format.Header", "Export.Topology.Header",
                              "Export.UvMapping.Header", "Export.Options.Header"}) {
        const ZoneExtra shown = fontOf(title);
        EXPECT_EQ(shown.size, preferences.size) << title;
        EXPECT_EQ(shown, preferences) << title;
    }
    // The options under them are smaller.
    EXPECT_LT(fontOf("Export.Options.IncludeHidden").size, preferences.size);
    raise(Signal::ExportMenu, DialogAction::Close);
    frames(2);
}

TEST_F(DesktopCommands, FileExportLeadsThroughTheDialogToAWrittenFileWithOneProgressEntryAndOneToast) {
    // As the program does at start-up.
    static const bool writers = [] {
        // This is the initialiser of a function's static, so it runs once even when the test is
        // repeated in one process; the registry it fills is global.
        formats::registerMeshWriters(usd::formatRegistry());
        return true;
    }();
    ASSERT_TRUE(writers);
    addSphere({}, 0.25f);
    settle();
    meshio::exportDefaults() = {};
    // Remembered to prove at the end that choosing GLB in the dialog did not reach the stored
    // settings.
    const int storedFormat = morvane::settings::exportFormat.get();
    // If the settings already held GLB, that last comparison would pass without proving anything.
    ASSERT_NE(storedFormat, int(meshio::FileFormat::glb));
    clickText("Menu.File.Title");
    clickText("Menu.File.Export");
    frames(2);
    ASSERT_EQ(mode, AppMode::Export);

    // With nothing selected the whole scene goes.
    clickText("Export.ConfirmAll");
    frames(2);
    ASSERT_TRUE(ExportSceneDialog::instance().isOpen());
    clickText("@USD");
    clickText("@GLB");
    EXPECT_EQ(meshio::exportDefaults().fileFormat, meshio::FileFormat::glb);

    // GLB is always Y-up: the up axis shows it and cannot change it.
    clickText("Export.UpChoice1");
    EXPECT_THROW(clickText("Export.UpChoice2"), std::runtime_error);

    // From here on file dialogs are answered by the script: each request is recorded, and the
    // paths given to willChoose() are what the user is taken to have picked.
    morvane::test::ScriptedDialogs desktop;
    const Path folder(PathRoot::TempDirectory, "desktop-export");
    const Path chosen = (folder / "scene.glb").toRawExternal();
    desktop.willChoose({chosen.toString()});
    const size_t toasts = GuiToaster::instance().queue().size();
    // The press, and the frame whose release starts the export: its end is seen no earlier than the next frame.
    input.pointer = textAt("Setting.ExportMode");
    frame();
    // Pressed and released by hand, without the fourth frame that clickAt() adds. That frame could
    // already take in the end of the export, and the single progress entry expected below would be
    // gone.
    input.primary = {.pressed = true, .held = true};
    frame();
    input.primary = {.released = true};
    frame();
    ASSERT_EQ(desktop.requests.size(), 1u);
    EXPECT_EQ(coordinator->progressTasks().size(), 1u);
    frame();
    EXPECT_FALSE(ExportSceneDialog::instance().isOpen());
    framesUntil([&] { return coordinator->progressTasks().empty(); });
    // Asserted because the wait above returns false on a timeout without failing; the file must
    // not be read while it may still be written.
    ASSERT_TRUE(coordinator->progressTasks().empty());
    const auto& queue = GuiToaster::instance().queue();
    ASSERT_EQ(queue.size(), toasts + 1);
    EXPECT_TRUE(queue.back().text.is("File.ToastExportOk")) << queue.back().text.text();
    // Read back as raw bytes. A GLB file begins with the four letters "glTF", so the check catches
    // a file that only got the name of the format.
    const auto written = chosen.readAll();
    ASSERT_TRUE(written);
    EXPECT_EQ(written->substr(0, 4), "glTF");
    // The last argument turns exceptions off: output that is not JSON gives a value that is no
    // object, and the assertion below then explains that the validator did not run.
    const nlohmann::json report = nlohmann::json::parse(
        test::run("node '" + test::readers() + "/validate-gltf.mjs' '" + chosen.toString() + "'"), nullptr, false);
    ASSERT_TRUE(report.is_object()) << "the validator runs; scripts/test installs it";
    EXPECT_EQ(report["errors"], 0) << report.dump();
    EXPECT_GT(test::facesInBlender(chosen.toString()), 0);
    // The next save dialog starts in the same folder; the format chosen holds for this run only, and the stored
    // settings keep what they held.
    EXPECT_EQ(Path::external(morvane::settings::lastExportedDir.get()), chosen.parent());
    EXPECT_EQ(meshio::exportDefaults().fileFormat, meshio::FileFormat::glb);
    EXPECT_EQ(morvane::settings::exportFormat.get(), storedFormat);
    // The result is thrown away on purpose: a folder that cannot be removed is no failure of the
    // export.
    static_cast<void>(folder.deleteDirectory());
}

} // namespace
} // namespace zq

namespace zq {
namespace {

TEST_F(DesktopCommands, ImportingStampsOffersEveryImportableFormatVolumesAmongThem) {
    morvane::test::ScriptedDialogs desktop;
    clickText("Menu.File.Title");
    clickText("Menu.File.ImportStamps");
    frames(2);
    ASSERT_EQ(desktop.requests.size(), 1u);
    ASSERT_EQ(desktop.requests[0].filters.size(), 1u);
    // The label spells out the patterns in order, so a format that becomes importable, or one that
    // goes, changes this text.
    EXPECT_EQ(desktop.requests[0].filters[0].label,
              "Mesh (*.fbx, *.glb, *.gltf, *.obj, *.stl, *.usd, *.usda, *.usdz, *.usdc, *.vdb)");
    // Stamps are imported several at a time, unlike the mesh dialog, whose one file becomes one
    // model.
    EXPECT_EQ(desktop.requests[0].mode, FileDialogRequest::Mode::OpenMany);
}

TEST_F(DesktopCommands, TheBrushAlphasEntryPicksUpTheImagesPutIntoTheirFolderWithoutAsking) {
    morvane::test::ScriptedDialogs desktop;
    AlphaTexturesManager& alphas = coordinator->toolShared().alphaTextures;
    const size_t before = alphas.count();
    const Path folder = AlphaTexturesManager::defaultFolders().user;
    // The folder may be there from before, in which case creating it can report failure; what
    // counts is that it exists afterwards.
    ASSERT_TRUE(folder.createDirectory() || folder.isDirectory());
    const Path added = folder / "by-hand.png";
    ASSERT_TRUE(writePng(Image({.format = PixelFormat::R8, .width = 4, .height = 4}), added));
    clickText("Menu.File.Title");
    clickText("Menu.File.ImportBuildupTextures");
    frames(2);
    EXPECT_TRUE(desktop.requests.empty()) << "the folder is read again, and nobody is asked";
    ASSERT_EQ(alphas.count(), before + 1);
    // Counted by path as well as in total: the new image must be among the textures, and just
    // once, even though the folder was read before.
    EXPECT_EQ(std::ranges::count_if(std::views::iota(size_t{0}, alphas.count()),
                                    [&](size_t index) { return alphas.path(index) == added; }),
              1);
    // This is the folder that the program itself reads, not one made for the test, so the image is
    // deleted and the folder scanned again to leave the list as it was found.
    ASSERT_TRUE(added.deleteFile());
    alphas.scanFolder();
    EXPECT_EQ(alphas.count(), before);
}

TEST_F(DesktopCommands, AnImportedFileBecomesAModelNamedAfterItInOneUndoStep) {
    // Imported materials are resources, as in the application.
    ResMan resources;
    const Path file = Path(PathRoot::TempDirectory, "desktop-import/chair.usda").toRawExternal();
    ASSERT_TRUE(file.parent().createDirectory());
    {
        // The writer lives in a block of its own, so the file is closed before the import opens
        // it.
        const std::unique_ptr<File> out = file.open(OpenMode::Write);
        ASSERT_TRUE(out && out->writeAll(R"(#usda 1.0
(
    defaultPrim = "Chair"
    upAxis = "Z"
    metersPerUnit = 1
)
def Xform "Chair" {
    def Mesh "Seat" {
        int[] faceVertexCounts = [3]
        int[] faceVertexIndices = [0, 1, 2]
        point3f[] points = [(0, 0, 0), (0.5, 0, 0), (0, 0.5, 0)]
    }
}
)") && out->close());
    }
    const size_t before = steps();
    clickText("Menu.File.Title");
    clickText("Menu.File.ImportMesh");
    frames(2);
    ASSERT_NO_THROW(textAt("Import.Header"));

    // Without a file there is nothing to confirm.
    clickText("Import.Confirm");
    frames(2);
    EXPECT_NO_THROW(textAt("Import.Header"));

    morvane::test::ScriptedDialogs desktop;
    desktop.willChoose({file.toString()});
    clickText("Import.File.InUse.None");
    ASSERT_EQ(desktop.requests.size(), 1u);
    const auto& patterns = desktop.requests[0].filters.at(0).patterns;
    EXPECT_NE(std::ranges::find(patterns, "*.glb"), patterns.end());
    EXPECT_NE(std::ranges::find(patterns, "*.usdz"), patterns.end());
    // A volume becomes sculpt layers through its own import, not a model.
    EXPECT_EQ(std::ranges::find(patterns, "*.vdb"), patterns.end());
    // The file field draws the name with a blank before it, and texts are compared whole, so the
    // blank belongs to the text looked for.
    EXPECT_NO_THROW(textAt("@ chair.usda"));

    const size_t toasts = GuiToaster::instance().queue().size();
    // Created just before the confirming click, so the list of events holds this import's and
    // nothing of the clicks that led up to it.
    morvane::analytics::test::RecordingAnalytics analytics;
    clickText("Import.Confirm");
    framesUntil([&] { return coordinator->progressTasks().empty(); });
    frames(2);
    ASSERT_TRUE(coordinator->progressTasks().empty());
    EXPECT_THROW(textAt("Import.Header"), std::runtime_error);
    const auto& queue = GuiToaster::instance().queue();
    ASSERT_EQ(queue.size(), toasts + 1);
    EXPECT_TRUE(queue.back().text.is("File.ToastMeshLoadOk")) << queue.back().text.text();
    // The import's start and its outcome, under one context.
    EXPECT_EQ(analytics.types(), (std::vector<std::string>{"start/mesh-import", "success/mesh-import"}));
    // The expectation above does not stop the test when it fails, so the indexing below needs its
    // own guard.
    if (analytics.events.size() == 2) {
        EXPECT_EQ(*analytics.events[0].find("event.context_guid"), *analytics.events[1].find("event.context_guid"));
        EXPECT_EQ(*analytics.events[1].find("file_format", morvane::analytics::kDimensionsScope), ".usda");
    }

    // Hides the fixture's graph of the same name with a constant view; the model is expected as
    // the root's last child, because an import is appended.
    const NodeGraph& graph = editor.graph();
    const NodeRef model = graph.getLastChild(graph.root());
    ASSERT_EQ(graph.type(model), NodeType::Model);
    EXPECT_STREQ(graph.getName(model).text(), "chair");
    const ModelBigData::Entry* entry = graph.getModel(model).get();
    ASSERT_TRUE(entry && entry->mesh);
    EXPECT_EQ(entry->mesh->data().indices.size(), 3u);
    // The stage is in metres with z up, as the scene is, so the corners at 0.5 arrive unchanged. A
    // wrong scale or a turned axis would move one of the three values.
    EXPECT_EQ(entry->mesh->bounds().max, Vec3(0.5f, 0.5f, 0));
    EXPECT_TRUE(entry->usdzPath.isFile());
    EXPECT_TRUE(graph.isSelected(model));
    EXPECT_EQ(steps(), before + 1);
    // A single undo has to remove the model again, its mesh, its name and its selection included.
    EXPECT_TRUE(editor.undo());
    EXPECT_FALSE(graph.contains(model));
    static_cast<void>(file.parent().deleteDirectory());
}

} // namespace
} // namespace zq

namespace zq {
namespace {

/// Writes a stage of one triangle with legs of `leg` units into the temporary folder.
Path writeTriangleStage(const std::string& name, std::string_view layerMetadata, float leg) {
    const Path file = Path(PathRoot::TempDirectory, "desktop-import/" + name).toRawExternal();
    EXPECT_TRUE(file.parent().createDirectory());
    // The metadata goes in just before the closing bracket, so callers pass whole lines, each
    // ended by its own line break. The leg is used twice, along x and along y of the file.
    const std::string text = "#usda 1.0\n(\n    defaultPrim = \"Part\"\n" + std::string(layerMetadata) +
                             ")\ndef Xform \"Part\" {\n    def Mesh \"Leaf\" {\n"
                             "        int[] faceVertexCounts = [3]\n        int[] faceVertexIndices = [0, 1, 2]\n"
                             "        point3f[] points = [(0, 0, 0), (" +
                             std::to_string(leg) + ", 0, 0), (0, " + std::to_string(leg) + ", 0)]\n    }\n}\n";
    const std::unique_ptr<File> out = file.open(OpenMode::Write);
    // Opening, writing and closing are checked in one go, and the chain stops at the first that
    // fails. The path is returned in any case, so a failure also shows in the import that follows.
    EXPECT_TRUE(out && out->writeAll(text) && out->close());
    return file;
}

TEST_F(DesktopCommands, AFileThatStatesItsUnitComesInStoredAndDrawnAtItsOwnSize) {
    ResMan resources;
    // Y up in centimetres: the triangle's legs of 100 units are a metre, along x and, turned up, along z.
    const Path centimetres = writeTriangleStage("stated.usda", "    upAxis = \"Y\"\n    metersPerUnit = 0.01\n", 100);
    // No unit: the unit that the user chose, metres by default, says how long the legs of 2 units are.
    const Path unstated = writeTriangleStage("unstated.usda", "    upAxis = \"Z\"\n", 2);
    const int chosenUnit = settings::importUnit.get();
    ASSERT_EQ(meshio::Unit(chosenUnit), meshio::Unit::Meters);

    const struct {
        const Path& file;
        Vec3 extent;
    } cases[] = {{centimetres, {1, 0, 1}}, {unstated, {2, 2, 0}}};
    // The first file's 100 units at 0.01 metres make 1 metre. The second states no unit, so its 2
    // units are read in metres as chosen and stay 2. Without a file of each kind, a reader that
    // ignored the stated unit could pass.
    for (const auto& [file, extent] : cases) {
        clickText("Menu.File.Title");
        clickText("Menu.File.ImportMesh");
        frames(2);
        morvane::test::ScriptedDialogs desktop;
        desktop.willChoose({file.toString()});
        // The folder icon is clicked and not the text for an empty field: in the second round the
        // dialog still shows the first file, and that text is gone.
        clickIcon(SvgIcon::FolderOpen);
        frames(1);
        clickText("Import.Confirm");
        framesUntil([&] { return coordinator->progressTasks().empty(); });
        frames(2);

        const NodeGraph& graph = editor.graph();
        const NodeRef model = graph.getLastChild(graph.root());
        ASSERT_EQ(graph.type(model), NodeType::Model) << file.filename();
        const ModelBigData::Entry* entry = graph.getModel(model).get();
        ASSERT_TRUE(entry && entry->mesh);
        for (int axis = 0; axis < 3; ++axis)
            EXPECT_NEAR(entry->mesh->bounds().max[axis], extent[axis], 1e-5f) << file.filename() << " " << axis;
        // The stage that the model keeps, as a saved scene opens it again, holds the same size.
        meshio::ImportOptions reopen;
        reopen.path = entry->usdzPath;
        reopen.keepUsdSnapshot = false;
        // Reads the stored package afresh, without the mesh in memory. A size that was corrected
        // in only one of the two would pass the check above and fail here, or the other way round.
        auto stored = meshio::importMesh(reopen);
        ASSERT_TRUE(stored.ok()) << file.filename();
        for (int axis = 0; axis < 3; ++axis)
            EXPECT_NEAR(stored->mesh->bounds().max[axis], extent[axis], 1e-5f) << file.filename() << " " << axis;
        // The user's unit stays theirs.
        EXPECT_EQ(settings::importUnit.get(), chosenUnit);
    }
    static_cast<void>(centimetres.parent().deleteDirectory());
}

} // namespace
} // namespace zq

namespace zq {
namespace {

/// An analytics system whose end of a timed event throws, as a failing store would.
struct ThrowingAnalytics final : morvane::analytics::IAnalyticsSys {
    // Set just before the throw, so a test can wait until the end of the event was really reached
    // and not merely until the import has gone quiet.
    bool thrown = false;

    // Becomes the process's analytics system for as long as it lives; after it there is none. A
    // test therefore keeps it in the smallest block around the import.
    ThrowingAnalytics() { morvane::analytics::g_analyticsSystem = this; }
    ~ThrowingAnalytics() override { morvane::analytics::g_analyticsSystem = nullptr; }
    bool hasPendingEvents() const override { return false; }
    void submit(const morvane::analytics::Event&) override {}
    void submitCopy(const morvane::analytics::Event&) override {}
    void endTimedEvent(morvane::analytics::Event&, const char*) override {
        thrown = true;
        throw std::runtime_error("analytics store full");
    }
    // Starting an event works as usual, so the import begins and does its work, and the exception
    // comes at the very end, when its event is closed.
    std::shared_ptr<morvane::analytics::AggregateTimedEvent> beginTimedEvent(morvane::analytics::Event event) override {
        return std::make_shared<morvane::analytics::AggregateTimedEvent>(std::move(event));
    }
    void flushTimedEvents() override {}
    void stopSharing() override {}
    void initialize(bool, bool, bool, const std::string&, const std::string&) override {}
};

TEST_F(DesktopCommands, AnExceptionEscapingAnImportsEndIsReportedUnderTheImportsName) {
    ResMan resources;
    morvane::settings::importSubdivideDensity.set(32);
    morvane::settings::importAsMorvane.set(false);
    const Path file = writeTriangleStage("thrown.usda", "    upAxis = \"Z\"\n", 1);
    // The two ways of an import, to a model and to a sculpt layer, report under names of their
    // own, so both texts are spelled out in full.
    const struct {
        bool convert;
        const char* report;
    } cases[] = {{false, "Un-observed exception in future Import to model: analytics store full"},
                 {true, "Un-observed exception in future Import to morvane: analytics store full"}};
    for (const auto& [convert, report] : cases) {
        clickText("Menu.File.Title");
        clickText("Menu.File.ImportMesh");
        frames(2);
        // The click toggles the setting, so it has to start from off; the reset at the end of each
        // round sees to that.
        if (convert) {
            clickText("Setting.ConvertToMorvane");
            frames(2);
        }
        morvane::test::ScriptedDialogs desktop;
        desktop.willChoose({file.toString()});
        clickIcon(SvgIcon::FolderOpen);
        frames(1);
        {
            // Both expectations want their message exactly once. They are declared before the
            // analytics and so outlive it, which lets them count what is reported up to the end of
            // the block.
            const morvane::test::ExpectAssertion reported(report, 1);
            // The import's progress ends unfinished, and the coordinator says so too.
            const morvane::test::ExpectAssertion unfinished("Progress producer didn't call setValue()", 1);
            ThrowingAnalytics analytics;
            clickText("Import.Confirm");
            // Waiting for the throw first makes sure that the import got to its end. The second
            // wait is for the coordinator to drop the progress entry that was left unfinished.
            ASSERT_TRUE(framesUntil([&] { return analytics.thrown; })) << report;
            ASSERT_TRUE(framesUntil([&] { return coordinator->progressTasks().empty(); })) << report;
            frames(2);
        }
        morvane::settings::importAsMorvane.set(false);
    }
    static_cast<void>(file.parent().deleteDirectory());
}

TEST_F(DesktopCommands, AnImportedMeshWithAHoleBecomesAClosedSculptLayerInOneUndoStep) {
    ResMan resources;
    formats::registerMeshReaders(usd::formatRegistry());
    morvane::settings::importSubdivideDensity.set(32);
    morvane::settings::importAsMorvane.set(false);
    const size_t before = steps();
    clickText("Menu.File.Title");
    clickText("Menu.File.ImportMesh");
    frames(2);
    clickText("Setting.ConvertToMorvane");
    frames(2);
    // The field shows voxels across the model, twice the density.
    ASSERT_NO_THROW(textAt("ActionsMenu.ConvertToMorvaneResolution"));

    morvane::test::ScriptedDialogs desktop;
    desktop.willChoose({"/usr/share/assimp/models/STL/sphereWithHole.stl"});
    clickText("Import.File.InUse.None");
    morvane::test::LogCapture log;
    clickText("Import.Confirm");
    framesUntil([&] { return coordinator->progressTasks().empty(); });
    settle();
    ASSERT_TRUE(coordinator->progressTasks().empty());
    // The result alone does not tell which way the conversion went. These two log lines show that
    // the open mesh was recognised and then closed by the process for meshes that are not
    // manifold.
    EXPECT_TRUE(log.contains("Convert to morvane: Mesh is not manifold, switching to non-manifold process"));
    EXPECT_TRUE(log.contains("solidFromNonManifoldMesh"));

    const NodeGraph& graph = editor.graph();
    const NodeRef layer = graph.getLastChild(graph.root());
    ASSERT_EQ(graph.type(layer), NodeType::Layer);
    EXPECT_STREQ(graph.getName(layer).text(), "sphereWithHole");
    const morvane::test::MeshTopology topology = morvane::test::meshTopology(stateOf(layer));
    EXPECT_TRUE(topology.isClosed());
    // Vertices less edges plus faces give 2 for one closed surface without handles; a tunnel left
    // where the hole was would lower it to 0.
    EXPECT_EQ(topology.eulerCharacteristic, 2);
    // The import and the conversion after it are one step for the user, so one undo has to remove
    // the layer.
    EXPECT_EQ(steps(), before + 1);
    EXPECT_TRUE(editor.undo());
    EXPECT_FALSE(graph.contains(layer));
    // Both settings are global and outlive the test, so the next test would otherwise convert its
    // import too.
    morvane::settings::importAsMorvane.set(false);
    morvane::settings::importSubdivideDensity.set(morvane::settings::importSubdivideDensity.defaultValue());
}

} // namespace
} // namespace zq

namespace zq {
namespace {

TEST_F(DesktopCommands, AHostileFileEndsInOneToastThatNamesItAndLeavesTheDocumentAsItWas) {
    ResMan resources;
    formats::registerMeshReaders(usd::formatRegistry());
    const std::string models = "/usr/share/assimp/models/";
    const Path folder = Path(PathRoot::TempDirectory, "hostile-imports").toRawExternal();
    ASSERT_TRUE(folder.createDirectory());
    // Writes a file into the test's folder and returns its path as a string, so the files made
    // here can stand in the list beside the ones that are installed.
    const auto write = [&](const std::string& name, std::string_view text) {
        const Path file = folder / name;
        EXPECT_TRUE(replaceFile(file, text).ok());
        return file.toString();
    };
    // The first nine are installed samples and the last three are written here: two prims that
    // refer to each other, twenty thousand opening brackets, and a binary header followed by 40
    // bytes of 0xff. The header's length of 16 is given explicitly, since a plain C string would
    // end at its first zero byte.
    const std::vector<std::string> files = {
        models + "invalid/malformed.obj",
        models + "invalid/empty.obj",
        models + "glTF2/wrongTypes/badArray.gltf",
        models + "glTF2/wrongTypes/badNumber.gltf",
        models + "glTF2/SchemaFailures/sceneWrongType.gltf",
        models + "glTF2/MissingBin/BoxTextured.gltf",
        models + "glTF2/RecursiveNodes/RecursiveNodes.gltf",
        models + "glTF2/issue_3269/texcoord_crash.gltf",
        models + "OBJ/point_cloud.obj",
        write("cycle.usda",
              "#usda 1.0\n(\n    defaultPrim = \"A\"\n)\ndef Xform \"A\" (\n    references = </B>\n)\n"
              "{\n}\ndef Xform \"B\" (\n    references = </A>\n)\n{\n}\n"),
        write("deep.usda", "#usda 1.0\n" + std::string(20000, '(')),
        write("cut.usdc", std::string("PXR-USDC\x00\x08\x00\x00\x00\x00\x00\x00", 16) + std::string(40, '\xff')),
    };
    const NodeGraph& graph = editor.graph();
    // A function and not a number, because the children are counted again after each file and
    // compared with the count from the start.
    const auto childCount = [&] { return graph.children(graph.root()).toVector().size(); };
    const size_t nodes = childCount(), before = steps();
    // Remembered and not assumed: whatever the fixture left, a failed import may not change it in
    // either direction.
    const bool unsaved = editor.hasUnsavedChanges();
    morvane::test::ScriptedDialogs desktop;
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        clickText("Menu.File.Title");
        clickText("Menu.File.ImportMesh");
        desktop.willChoose({file});
        // Each file after the first finds the one before still in the dialog, so the file is
        // chosen by the folder icon, which is there in both cases.
        clickIcon(SvgIcon::FolderOpen);
        const size_t toasts = GuiToaster::instance().queue().size();
        morvane::analytics::test::RecordingAnalytics analytics;
        const auto started = std::chrono::steady_clock::now();
        clickText("Import.Confirm");
        framesUntil([&] { return coordinator->progressTasks().empty(); });
        frames(2);
        // Bounds the time for the files that could keep a reader busy without end, such as the
        // cycle of references and the nested brackets. It covers the frames around the import as
        // well.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
        ASSERT_TRUE(coordinator->progressTasks().empty());
        const auto& queue = GuiToaster::instance().queue();
        ASSERT_EQ(queue.size(), toasts + 1);
        EXPECT_EQ(queue.back().variant, ToastVariant::Negative);
        // Compared by the bare file name and searched within the text, since the toast wraps the
        // name in a sentence that depends on the error.
        EXPECT_NE(std::string_view(queue.back().text.text()).find(Path::external(file).filename()),
                  std::string_view::npos)
            << queue.back().text.text();
        // The import ends in error, and the error that the toast tells of reports itself too.
        EXPECT_EQ(analytics.types(),
                  (std::vector<std::string>{"start/mesh-import", "error/mesh-import", "error/internal-error"}));
        // Nothing of the file is left in the document, nor in its history, and it has nothing new to autosave.
        EXPECT_EQ(childCount(), nodes);
        EXPECT_EQ(steps(), before);
        EXPECT_EQ(editor.hasUnsavedChanges(), unsaved);
    }
    static_cast<void>(folder.deleteDirectory());
}

} // namespace
} // namespace zq

namespace zq {
namespace {

/// A volume file of one ball of the given radius in voxels, at 100 voxels a metre.
Path writeVolumeFile(const std::string& name, float radius) {
    const Path file = Path(PathRoot::TempDirectory, "desktop-volumes/" + name).toRawExternal();
    EXPECT_TRUE(file.parent().createDirectory());
    // The radius is in voxels: 12 of them at 100 voxels a metre make a ball of 0.12 metres.
    auto levelSet = morvane::test::makeShapeLevelSet(morvane::test::analyticSphere(radius));
    levelSet->setResolution(100);
    auto payload = std::make_unique<meshio::Payload>();
    auto& leaf = payload->addLeaf(std::make_unique<volumeio::LayerMorvanePayload>("Ball", meshio::LeafDetail()));
    leaf.state = levelSet->state();
    // The payload owns the leaf, and the entry in its root merely points to it. The pose puts the
    // ball half a unit along the file's z, which a test later finds turned into the scene's axes.
    payload->root().entries.push_back({.name = "Ball", .pose = Pose::fromPosition({0, 0, 0.5f}), .leaf = &leaf});
    meshio::ExportOptions options;
    options.path = file;
    options.fileFormat = meshio::FileFormat::vdb;
    options.colorFormat = meshio::ColorFormat::VertexOrMesh;
    // The payload is given away here, and `leaf` refers into it, so neither may be used after this
    // call.
    EXPECT_TRUE(volumeio::writeVdb(std::move(payload), options, nullptr));
    return file;
}

TEST_F(DesktopCommands, AnImportedVolumeBecomesASelectedGroupOfLayersInOneUndoStep) {
    const Path good = writeVolumeFile("ball.vdb", 12);
    const Path damaged = good.parent() / "damaged.vdb";
    // The first 700 bytes of the good file: enough to look like a volume at the start, too few to
    // hold the grid.
    ASSERT_TRUE(replaceFile(damaged, std::string_view(good.readAll()->substr(0, 700))));
    clickText("Menu.File.Title");
    clickText("Menu.File.ImportMorvane");
    frames(2);
    ASSERT_NO_THROW(textAt("ImportMorvane.Header"));
    EXPECT_NO_THROW(textAt("Export.Units.Meters.Default"));
    EXPECT_NO_THROW(textAt("Export.UpChoice1"));

    // Works for both imports of the test. The dialog keeps its file, so the field to click reads
    // as empty the first time and "ball.vdb" the second. It also asserts that the dialog closes,
    // which it does for the damaged file too.
    const auto importFile = [&](const Path& file) {
        morvane::test::ScriptedDialogs desktop;
        desktop.willChoose({file.toString()});
        clickText(file == good ? "Import.File.InUse.None" : "@ ball.vdb");
        frames(2);
        EXPECT_EQ(desktop.requests.size(), 1u);
        clickText("Import.Confirm");
        framesUntil([&] { return coordinator->progressTasks().empty(); });
        frames(2);
        EXPECT_THROW(textAt("ImportMorvane.Header"), std::runtime_error);
    };

    const NodeGraph& graph = editor.graph();
    const size_t before = steps();
    const size_t toasts = GuiToaster::instance().queue().size();
    morvane::analytics::test::RecordingAnalytics analytics;
    importFile(good);
    ASSERT_EQ(GuiToaster::instance().queue().size(), toasts + 1);
    EXPECT_TRUE(GuiToaster::instance().queue().back().text.is("File.ToastMorvaneLoadOk"));
    // The import's start and its outcome, under one context.
    ASSERT_EQ(analytics.types(), (std::vector<std::string>{"start/morvane-import", "success/morvane-import"}));
    // Both events exist, as the assertion on the types stopped the test otherwise. The shared id
    // is what ties an outcome to its start.
    EXPECT_EQ(*analytics.events[0].find("event.context_guid"), *analytics.events[1].find("event.context_guid"));
    EXPECT_EQ(*analytics.events[1].find("file_format", morvane::analytics::kDimensionsScope), ".vdb");
    const NodeRef group = graph.getLastChild(graph.root());
    ASSERT_EQ(graph.type(group), NodeType::Group);
    std::vector<NodeRef> layers;
    // The children are collected by iterating, so the count and the type of each can be checked
    // without knowing in advance how many there are.
    for (const NodeRef child : graph.children(group))
        layers.push_back(child);
    ASSERT_EQ(layers.size(), 1u);
    EXPECT_EQ(graph.type(layers[0]), NodeType::Layer);
    // The group is named after the file and the layer after its grid, as an imported mesh is.
    EXPECT_STREQ(graph.getName(group).text(), "ball");
    EXPECT_STREQ(graph.getName(layers[0]).text(), "Ball");
    // Metres, and the file's +Y up turned to the scene's +Z.
    const Pose pose = graph.getLocalPose(layers[0]);
    // One voxel is one hundredth of a metre, and the layer is sculpted in voxels, so its pose
    // carries the scale of 0.01.
    EXPECT_NEAR(pose.scale, 0.01f, 1e-6f);
    // With y up in the file, a point (x, y, z) comes in as (x, -z, y). The ball written at (0, 0,
    // 0.5) therefore lands at y = -0.5.
    EXPECT_NEAR(pose.position.y, -0.5f, 1e-5f);
    EXPECT_TRUE(graph.isSelected(group));
    EXPECT_EQ(steps(), before + 1);

    // A damaged file adds nothing, and says so.
    clickText("Menu.File.Title");
    clickText("Menu.File.ImportMorvane");
    frames(2);
    // The good import's group stays in the document meanwhile, so the checks that follow can tell
    // an addition of the damaged file from what was there.
    importFile(damaged);
    const auto& queue = GuiToaster::instance().queue();
    ASSERT_EQ(queue.size(), toasts + 2);
    EXPECT_TRUE(std::ranges::any_of(queue, [](const auto& toast) { return toast.text.is("Error.Import"); }));
    // The import ends in error, and the error toast that tells the user reports itself too.
    EXPECT_EQ(analytics.types(),
              (std::vector<std::string>{"start/morvane-import", "success/morvane-import", "start/morvane-import",
                                        "error/morvane-import", "error/internal-error"}));
    EXPECT_EQ(graph.getLastChild(graph.root()), group);
    EXPECT_EQ(steps(), before + 1);

    EXPECT_TRUE(editor.undo());
    EXPECT_FALSE(graph.contains(group));
    static_cast<void>(good.parent().deleteDirectory());
}

TEST_F(DesktopCommands, AnImportConfirmedWhileAnotherEditHoldsTheDocumentStartsNothingAndKeepsItsDialog) {
    ResMan resources;
    formats::registerMeshReaders(usd::formatRegistry());
    morvane::settings::importAsMorvane.set(false);
    const Path volume = writeVolumeFile("held.vdb", 12);
    // Two dialogs with the same rule but different menus, signals, headers, files and messages, so
    // the whole course is run once for each.
    const struct {
        const char* menu;
        Signal dialog;
        const char* header;
        std::string file;
        const char* assertion;
    } cases[] = {
        {"Menu.File.ImportMesh", Signal::ImportMenu, "Import.Header", "/usr/share/assimp/models/STL/sphereWithHole.stl",
         "How did this dialog get opened while there was other pending work?"},
        {"Menu.File.ImportMorvane", Signal::ImportMorvaneMenu, "ImportMorvane.Header", volume.toString(),
         "How did this operation start while there was other pending work?"},
    };
    const NodeGraph& graph = editor.graph();
    for (const auto& [menu, dialog, header, file, assertion] : cases) {
        SCOPED_TRACE(menu);
        clickText("Menu.File.Title");
        clickText(menu);
        frames(2);
        if (dialog == Signal::ImportMorvaneMenu) {
            // The volume dialog keeps the file of an earlier import; its Reset gives back the choices of a run's start.
            raise(dialog, DialogAction::Reset);
            frames(3);
        }
        morvane::test::ScriptedDialogs desktop;
        desktop.willChoose({file});
        clickText("Import.File.InUse.None");
        frames(2);
        const size_t before = steps();
        const NodeRef last = graph.getLastChild(graph.root());
        {
            // An exclusive step lets no other step open beside it. It stands for another piece of
            // work that is holding the document when the user confirms.
            std::optional<EditorXaGroup> other =
                EditorXaGroup::open(editor, "Someone else's edit", TransactionFlag::Exclusive);
            ASSERT_TRUE(other);
            // The refusal is reported twice, by the transaction stack and by the dialog, and each
            // message is expected exactly once.
            const morvane::test::ExpectAssertion refused("Existing excl: 1", 1);
            const morvane::test::ExpectAssertion reported(assertion, 1);
            clickText("Import.Confirm");
            frames(3);
            EXPECT_TRUE(coordinator->progressTasks().empty());
            EXPECT_NO_THROW(textAt(header)) << "the dialog stays, with its file, to be confirmed again";
        }
        EXPECT_EQ(graph.getLastChild(graph.root()), last);
        // While the other edit was open nothing of the import got in, and the empty exclusive step
        // itself left no trace in the history either.
        EXPECT_EQ(steps(), before);

        // Once the other edit is done, the same choice imports.
        clickText("Import.Confirm");
        // The list of progress entries is empty before the import begins as well as after it ends,
        // so the wait asks for the new undo step too.
        framesUntil([&] { return steps() == before + 1 && coordinator->progressTasks().empty(); });
        settle();
        frames(2);
        EXPECT_THROW(textAt(header), std::runtime_error);
        EXPECT_NE(graph.getLastChild(graph.root()), last);
        EXPECT_EQ(steps(), before + 1);
    }
    static_cast<void>(volume.parent().deleteDirectory());
}

/// Our ball with voxels twice as tall as wide, beside a fog volume: an import of it has two things to tell.
Path writeUnevenVolumeFile(const std::string& name) {
    const Path file = writeVolumeFile(name, 12);
    // Registers the library's grid types, without which a file's grids could not be read. It may
    // be called again without harm, as it is by the tests that build volumes of their own.
    openvdb::initialize();
    openvdb::GridPtrVec grids;
    {
        openvdb::io::File read(file.toString());
        // Passing false turns delayed loading off, so all voxels are in memory when the file is
        // closed. That matters because the same file is written over below.
        read.open(false);
        grids = *read.getGrids();
        read.close();
    }
    openvdb::math::Mat4d uneven = openvdb::math::Mat4d::identity();
    // The voxel becomes 0.01 by 0.02 by 0.01: a sculpt layer has one scale for all axes, so the
    // import has to change something and report it.
    uneven.setToScale(openvdb::Vec3d(0.01, 0.02, 0.01));
    grids.front()->setTransform(openvdb::math::Transform::createLinearTransform(uneven));
    auto fog = openvdb::FloatGrid::create();
    fog->setName("density");
    fog->setGridClass(openvdb::GRID_FOG_VOLUME);
    // One active voxel is enough: the grid is set aside for its class, a fog volume, and not for
    // what it holds.
    fog->tree().setValueOn(openvdb::Coord(0, 0, 0), 1.0f);
    grids.push_back(fog);
    {
        openvdb::io::File written(file.toString());
        written.write(grids);
        written.close();
    }
    return file;
}

// Leads a volume through its dialog whatever an earlier import left there, and returns when the
// work is over. It checks nothing itself, so that the same path serves imports that succeed, warn
// and fail.
struct VolumeImports : DesktopCommands {
    void importVolume(const Path& file) {
        clickText("Menu.File.Title");
        clickText("Menu.File.ImportMorvane");
        frames(2);
        // The dialog keeps the file of an earlier import: published, obeyed, then drawn.
        raise(Signal::ImportMorvaneMenu, DialogAction::Reset);
        frames(3);
        morvane::test::ScriptedDialogs desktop;
        desktop.willChoose({file.toString()});
        // After the reset the field shows the text for no file, so the same click works in each
        // call.
        clickText("Import.File.InUse.None");
        frames(2);
        clickText("Import.Confirm");
        framesUntil([&] { return coordinator->progressTasks().empty(); });
        frames(2);
    }
    /// Whether a drawn text names the file.
    bool shows(std::string_view name) const {
        // Looks for a part of a text, where textAt() wants the whole, because a toast puts the
        // file's name inside a sentence.
        return std::ranges::any_of(list->items, [&](const DrawItem& item) {
            return std::string_view(item.text.text.text()).find(name) != std::string_view::npos;
        });
    }
};

TEST_F(VolumeImports, AVolumeImportThatChangesOrLeavesOutSomethingSaysSoUntilClosed) {
    const Path file = writeUnevenVolumeFile("uneven.vdb");
    importVolume(file);
    const auto& toast = GuiToaster::instance().queue().back();
    EXPECT_EQ(toast.variant, ToastVariant::Warning);
    // A toast that merely reports success goes by itself; one that tells of a change waits until
    // the user closes it.
    EXPECT_EQ(toast.length, ToastLength::UntilDismissed);
    const std::string_view text = toast.text.text();
    // The warning is still a success: the usual text comes first, and the two things to tell, the
    // uneven voxels and the grid left out, follow it.
    EXPECT_TRUE(text.starts_with(LocId("File.ToastMorvaneLoadOk").text())) << text;
    EXPECT_NE(text.find("0.01 × 0.02 × 0.01 m"), std::string_view::npos) << text;
    EXPECT_NE(text.find("“density” is a fog volume"), std::string_view::npos) << text;
    static_cast<void>(file.parent().deleteDirectory());
}

TEST_F(VolumeImports, AVolumeIsNotImportedIntoACsgTreeAndSaysSo) {
    const Path file = writeVolumeFile("into-tree.vdb", 12);
    // The tree is made the scope, and an import goes into the scope; at the root the same file
    // would be taken in.
    const NodeRef tree = editor.addCsgTree(step(), graph.root(), {});
    const NodeRef cube = addPrimitive(tree, PrimClass::Cuboid, Vec3(0.25f));
    editor.scopeIn(step(), {tree});
    frames(2);
    const size_t before = steps();
    morvane::analytics::test::RecordingAnalytics analytics;
    // A tree holds only primitives: the volume's group of layers has no place in it.
    importVolume(file);
    std::vector<NodeRef> children;
    for (const NodeRef child : graph.children(tree))
        children.push_back(child);
    // Comparing the whole list also catches a cube that was replaced or a group added beside it,
    // which a count might miss.
    EXPECT_EQ(children, std::vector<NodeRef>{cube});
    EXPECT_EQ(steps(), before);
    const auto& queue = GuiToaster::instance().queue();
    EXPECT_TRUE(std::ranges::any_of(queue, [](const auto& toast) { return toast.variant == ToastVariant::Negative; }));
    // Failure alone is not enough: the success message must not appear beside it.
    EXPECT_FALSE(
        std::ranges::any_of(queue, [](const auto& toast) { return toast.text.is("File.ToastMorvaneLoadOk"); }));
    EXPECT_EQ(analytics.types(),
              (std::vector<std::string>{"start/morvane-import", "error/morvane-import", "error/internal-error"}));
    static_cast<void>(file.parent().deleteDirectory());
}

TEST_F(VolumeImports, AVolumeImportCancelledBeforeItsFirstGridAddsNothingAndSaysItWasCancelled) {
    const Path file = writeVolumeFile("cancelled.vdb", 12);
    const NodeRef last = graph.getLastChild(graph.root());
    const size_t before = steps();
    morvane::analytics::test::RecordingAnalytics analytics;
    clickText("Menu.File.Title");
    clickText("Menu.File.ImportMorvane");
    frames(2);
    raise(Signal::ImportMorvaneMenu, DialogAction::Reset);
    frames(3);
    morvane::test::ScriptedDialogs desktop;
    desktop.willChoose({file.toString()});
    clickText("Import.File.InUse.None");
    frames(2);
    // The sculpt thread is held until the import has been cancelled, so that the import meets the cancellation at its
    // first grid. Meanwhile the frames do not wait for it.
    std::promise<void> release;
    // The task keeps a shared future of its own, so it waits on the promise without holding a
    // reference to a local. Until the promise is fulfilled nothing queued behind it on that
    // executor runs.
    editor.sculptLayers().executor().add([held = release.get_future().share()] { held.wait(); });
    clickText("Import.Confirm");
    // Runs frame() and not frames(): the latter waits for the sculpt thread to be idle, which it
    // cannot be while it is held, and the test would hang. The call is written with `this` because
    // the loop's counter hides the method.
    for (int frame = 0; frame < 10 && coordinator->progressTasks().empty(); ++frame)
        this->frame();
    // Should this fail and leave the test early, the promise is destroyed unfulfilled, which also
    // ends the wait, so the sculpt thread does not stay blocked.
    ASSERT_FALSE(coordinator->progressTasks().empty()) << "Confirm starts the import";
    // Cancelled before the release: in the other order the import could get past its first grid
    // before it learns of the cancellation.
    coordinator->progressTasks().front().tracker->getCancellable().cancel();
    release.set_value();
    framesUntil([&] { return coordinator->progressTasks().empty(); });
    frames(2);

    EXPECT_EQ(graph.getLastChild(graph.root()), last) << "no group of layers was added";
    EXPECT_EQ(steps(), before);
    const auto& queue = GuiToaster::instance().queue();
    ASSERT_FALSE(queue.empty());
    EXPECT_TRUE(queue.back().text.is("File.ToastMorvaneLoadCanceled")) << queue.back().text.text();
    // Cancelling is the user's own wish, so the toast is neither a success nor an error, and the
    // analytics end in "cancel" with no error event after it.
    EXPECT_EQ(queue.back().variant, ToastVariant::Neutral);
    EXPECT_EQ(analytics.types(), (std::vector<std::string>{"start/morvane-import", "cancel/morvane-import"}));
    static_cast<void>(file.parent().deleteDirectory());
}

TEST_F(VolumeImports, AVolumeFileWithoutALevelSetAddsNothingAndSaysWhy) {
    const Path file = Path(PathRoot::TempDirectory, "desktop-volumes/fog-only.vdb").toRawExternal();
    ASSERT_TRUE(file.parent().createDirectory());
    openvdb::initialize();
    auto fog = openvdb::FloatGrid::create();
    fog->setName("density");
    fog->setGridClass(openvdb::GRID_FOG_VOLUME);
    fog->tree().setValueOn(openvdb::Coord(0, 0, 0), 1.0f);
    {
        // Written and closed in a block of its own, so the file is complete before the import
        // opens it.
        openvdb::io::File written(file.toString());
        written.write(openvdb::GridPtrVec{fog});
        written.close();
    }
    const NodeRef last = graph.getLastChild(graph.root());
    const size_t before = steps();
    morvane::analytics::test::RecordingAnalytics analytics;
    // Collects only from the severe level up, where the failure of the whole file is expected
    // exactly once.
    morvane::test::LogCapture log(morvane::LogLevel::Severe);
    importVolume(file);

    EXPECT_EQ(graph.getLastChild(graph.root()), last) << "no group of layers was added";
    EXPECT_EQ(steps(), before);
    EXPECT_EQ(log.count("[Import Morvane] Failed to load vdb: "), 1);
    const auto& queue = GuiToaster::instance().queue();
    ASSERT_FALSE(queue.empty());
    EXPECT_EQ(queue.back().variant, ToastVariant::Negative);
    const std::string_view told = queue.back().text.text();
    EXPECT_NE(told.find("fog-only.vdb"), std::string_view::npos) << told;
    EXPECT_NE(told.find("“density” is a fog volume"), std::string_view::npos) << told;
    // Guards the index below. Only the second event is compared, since more may follow when the
    // error toast reports itself.
    ASSERT_GE(analytics.types().size(), 2u);
    EXPECT_EQ(analytics.types()[1], "error/morvane-import");
    static_cast<void>(file.parent().deleteDirectory());
}

TEST_F(VolumeImports, EachImportShowsItsOwnWarningInPlaceOfTheOneBefore) {
    // The first two files each bring a warning that stays; the third has nothing to tell. The
    // order of the imports below depends on this.
    const Path first = writeUnevenVolumeFile("first.vdb"), second = writeUnevenVolumeFile("second.vdb");
    const Path clean = writeVolumeFile("clean.vdb", 12);
    // Checked before the second import, so that the absence of this name later means it was taken
    // away and not that it had never been drawn.
    importVolume(first);
    EXPECT_TRUE(shows("first.vdb"));
    // Long after, a warning that stays until closed must not stand in front of the next file's.
    clock.advance(40 * 60);
    frames(2);
    importVolume(second);
    EXPECT_TRUE(shows("second.vdb"));
    // Both texts are asked for: the new warning could be in front while the old one is still drawn
    // behind it.
    EXPECT_FALSE(shows("first.vdb"));
    // Nor may it come back in turn while the next file's stays.
    clock.advance(60);
    frames(2);
    EXPECT_TRUE(shows("second.vdb"));
    EXPECT_FALSE(shows("first.vdb"));
    // A file with nothing to tell takes the old warning back too: once its own has gone, neither returns.
    importVolume(clean);
    EXPECT_FALSE(shows("second.vdb"));
    // The clean file ends in the plain success toast, which goes after its time. The next check
    // waits past that time for anything that might have been hidden behind it.
    EXPECT_NO_THROW(textAt("File.ToastMorvaneLoadOk"));
    clock.advance(60);
    frames(2);
    EXPECT_FALSE(shows("first.vdb") || shows("second.vdb"));
    static_cast<void>(first.parent().deleteDirectory());
}

} // namespace
} // namespace zq

namespace zq {
namespace {

/// The facets of an ASCII STL file, three corners each.
std::vector<std::array<Vec3, 3>> readAsciiStl(const char* path) {
    std::vector<std::array<Vec3, 3>> facets;
    std::ifstream file(path);
    std::string word;
    std::array<Vec3, 3> corners;
    int corner = 0;
    // Reads word by word and acts only on "vertex", so normals, loops and names are passed over. A
    // file that cannot be opened gives no facets, which the caller notices by their number.
    while (file >> word) {
        if (word != "vertex") continue;
        file >> corners[corner].x >> corners[corner].y >> corners[corner].z;
        // The third corner completes a facet; starting again at 0 overwrites the same three places
        // for the next one.
        if (++corner == 3) facets.push_back(corners), corner = 0;
    }
    return facets;
}

/// The mesh with its holes closed by a cone from the middle of their rims to each rim edge, walked the other way
/// round, as an ASCII STL file.
Path writeClosedStl(const std::vector<std::array<Vec3, 3>>& facets, const std::string& name) {
    // An array has an order, which the set below needs. Corners count as the same only when their
    // floats are equal, so the mesh must spell a shared corner alike in each of its facets.
    const auto key = [](const Vec3& p) { return std::array<float, 3>{p.x, p.y, p.z}; };
    // Holds the edges with their direction. In a closed mesh whose facets all turn the same way,
    // each edge is walked once in each direction by its two facets.
    std::set<std::pair<std::array<float, 3>, std::array<float, 3>>> walked;
    for (const auto& facet : facets)
        for (int edge = 0; edge < 3; ++edge)
            walked.insert({key(facet[edge]), key(facet[(edge + 1) % 3])});
    std::vector<std::pair<Vec3, Vec3>> rim;
    // An edge whose opposite was not walked has a facet on one side only, so it lies on a rim. For
    // a single triangle a, b, c all three edges would be found.
    for (const auto& facet : facets)
        for (int edge = 0; edge < 3; ++edge)
            if (!walked.contains({key(facet[(edge + 1) % 3]), key(facet[edge])}))
                rim.emplace_back(facet[edge], facet[(edge + 1) % 3]);
    Vec3 middle;
    // The average of the rim's corners, since each corner of a simple loop begins one rim edge.
    // With no rim the loop does not run and nothing is divided by zero. Several holes would share
    // this one middle, so the cap is a sensible one for a mesh with a single hole.
    for (const auto& [from, to] : rim)
        middle = middle + from / float(rim.size());
    std::vector<std::array<Vec3, 3>> closed = facets;
    // Each new facet walks its rim edge from `to` back to `from`, the direction that was missing.
    // This is what closes the mesh and keeps the cap facing the same way as the rest.
    for (const auto& [from, to] : rim)
        closed.push_back({middle, to, from});

    const Path file = Path(PathRoot::TempDirectory, "desktop-meshes/" + name).toRawExternal();
    EXPECT_TRUE(file.parent().createDirectory());
    std::string text = "solid closed\n";
    for (const auto& facet : closed) {
        text += "facet normal 0 0 0\nouter loop\n";
        for (const Vec3& p : facet) {
            // Nine significant digits are enough to bring a float back exactly, so corners that
            // were equal stay equal after the file is read and the mesh stays closed.
            char line[96];
            std::snprintf(line, sizeof line, "vertex %.9g %.9g %.9g\n", p.x, p.y, p.z);
            text += line;
        }
        text += "endloop\nendfacet\n";
    }
    text += "endsolid closed\n";
    EXPECT_TRUE(replaceFile(file, std::string_view(text)));
    return file;
}

TEST_F(DesktopCommands, ConvertingAModelWithSubdivisionReadsItsPackageAgainAndRoundsItsFacetsOff) {
    ResMan resources;
    registerResourceTypes(resources);
    formats::registerMeshReaders(usd::formatRegistry());
    morvane::settings::importAsMorvane.set(false);
    morvane::settings::meshToMorvaneResolution.set(64);
    clickText("Menu.File.Title");
    clickText("Menu.File.ImportMesh");
    frames(2);
    morvane::test::ScriptedDialogs desktop;
    desktop.willChoose({"/usr/share/assimp/models/STL/sphereWithHole.stl"});
    clickText("Import.File.InUse.None");
    clickText("Import.Confirm");
    // Used after the import and after each conversion: first the progress entries must be gone,
    // then the sculpt thread must have shown its result.
    const auto finish = [&] {
        framesUntil([&] { return coordinator->progressTasks().empty(); });
        settle();
        frames(2);
    };
    finish();
    const NodeGraph& graph = editor.graph();
    const NodeRef node = graph.getLastChild(graph.root());
    ASSERT_EQ(graph.type(node), NodeType::Model);
    // The conversion with subdivision reads this package, so without the file the second round
    // could not show what it is meant to.
    ASSERT_TRUE(graph.getModel(node)->usdzPath.isFile());

    // Indexed by the boolean itself: 0 holds the plain conversion, 1 the subdivided one.
    double volumes[2] = {};
    Aabb3f boxes[2];
    for (const bool subdivide : {false, true}) {
        morvane::settings::meshToMorvaneSubdivide.set(subdivide);
        editor.selectNode({}, {node});
        raise(Signal::ConvertToMorvane);
        frames(2);
        finish();
        ASSERT_EQ(graph.type(node), NodeType::Layer) << subdivide;
        // Measured before the undo below takes the layer away; the copies of volume and box are
        // all that outlives the round.
        volumes[subdivide] = volumeOf(node);
        boxes[subdivide] = stateOf(node).bounds;
        // The same node becomes the model again, so both conversions start from the same mesh.
        EXPECT_TRUE(editor.undo());
        frames(2);
        ASSERT_EQ(graph.type(node), NodeType::Model);
    }
    // The subdivided surface lies on the limit of the facets, a little inside them, so the same sphere loses a few
    // per cent of its volume: the package was read again, not the model's own coarse mesh.
    EXPECT_LT(volumes[1], 0.99 * volumes[0]);
    // The bound from below catches a conversion that lost part of the sphere, which the check
    // above would take for rounding.
    EXPECT_GT(volumes[1], 0.9 * volumes[0]);
    // It keeps the model's box within a voxel, but on the side of the hole, round the bottom pole: there the open rim
    // of the smooth surface draws back from the pole by a few voxels.
    for (int axis = 0; axis < 3; ++axis) {
        // The boxes are in voxels, so a difference of 1 allows for one voxel on each side.
        EXPECT_NEAR(boxes[1].max[axis], boxes[0].max[axis], 1) << axis;
        if (axis < 2) EXPECT_NEAR(boxes[1].min[axis], boxes[0].min[axis], 1) << axis;
    }
    EXPECT_GT(boxes[1].min.z, boxes[0].min.z + 1);
    morvane::settings::meshToMorvaneSubdivide.set(false);
    morvane::settings::meshToMorvaneResolution.set(morvane::settings::meshToMorvaneResolution.defaultValue());
}

TEST_F(DesktopCommands, ASphereWithAHoleImportsAsAClosedLayerOfTheVolumeOfTheSameSphereClosedByHand) {
    ResMan resources;
    registerResourceTypes(resources);
    formats::registerMeshReaders(usd::formatRegistry());
    const char* const open = "/usr/share/assimp/models/STL/sphereWithHole.stl";
    const std::vector<std::array<Vec3, 3>> facets = readAsciiStl(open);
    // Guards against a sample that is missing or differs: the reader returns an empty list for a
    // file it cannot open, and closing nothing would make a mesh without facets.
    ASSERT_EQ(facets.size(), 285u);
    const Path closed = writeClosedStl(facets, "sphereClosedByHand.stl");
    morvane::settings::importSubdivideDensity.set(64);
    morvane::settings::importAsMorvane.set(true);
    const NodeGraph& graph = editor.graph();
    // Imports one file through the dialog and returns the new last child of the root. It uses the
    // folder icon because the second call finds the first file still chosen.
    const auto import = [&](const std::string& file) {
        clickText("Menu.File.Title");
        clickText("Menu.File.ImportMesh");
        frames(2);
        morvane::test::ScriptedDialogs desktop;
        desktop.willChoose({file});
        clickIcon(SvgIcon::FolderOpen);
        clickText("Import.Confirm");
        framesUntil([&] { return coordinator->progressTasks().empty(); });
        settle();
        frames(2);
        return graph.getLastChild(graph.root());
    };
    morvane::test::LogCapture log;
    const NodeRef fromOpen = import(open);
    EXPECT_TRUE(log.contains("Mesh is not manifold, switching to non-manifold process"));
    const NodeRef fromClosed = import(closed.toString());
    // The count stays at one from the first import, so the sphere closed by hand went the way of
    // manifold meshes. The comparison below is thus one between two different processes.
    EXPECT_EQ(log.count("switching to non-manifold process"), 1);
    ASSERT_EQ(graph.type(fromOpen), NodeType::Layer);
    ASSERT_EQ(graph.type(fromClosed), NodeType::Layer);
    // If the second import had added nothing, both names would mean the same layer and the volumes
    // would agree trivially.
    ASSERT_NE(fromOpen, fromClosed);
    EXPECT_TRUE(morvane::test::meshTopology(stateOf(fromOpen)).isClosed());
    const double grown = volumeOf(fromOpen), byHand = volumeOf(fromClosed);
    // Two per cent are allowed because the hole is closed in two different ways, by the growing
    // solid and by the flat cone.
    EXPECT_NEAR(grown, byHand, 0.02 * byHand);
    morvane::settings::importAsMorvane.set(false);
    morvane::settings::importSubdivideDensity.set(morvane::settings::importSubdivideDensity.defaultValue());
    static_cast<void>(closed.parent().deleteDirectory());
}

} // namespace
} // namespace zq

namespace zq {
namespace {

/// A sphere of a million triangles less a cap at its top, as a binary STL file.
Path writeOpenSphereStl(const std::string& name) {
    // The full sphere would have 512 · 1024 · 2 = 1,048,576 triangles; without the last 24 rings
    // there are 488 · 1024 · 2 = 999,424.
    constexpr int kRings = 512, kSegments = 1024;
    const auto point = [](int ring, int segment) {
        const float polar = std::numbers::pi_v<float> * float(ring) / kRings;
        const float azimuth = 2 * std::numbers::pi_v<float> * float(segment) / kSegments;
        // The minus sign puts ring 0 at the bottom, so the rings left out at the end of the loop
        // are the ones around the top pole.
        return Vec3(std::sin(polar) * std::cos(azimuth), std::sin(polar) * std::sin(azimuth), -std::cos(polar));
    };
    std::vector<std::array<Vec3, 3>> facets;
    for (int ring = 0; ring < kRings - 24; ++ring) {
        for (int segment = 0; segment < kSegments; ++segment) {
            // The four corners of one patch, split along a to c. On ring 0 the corners a and b
            // both lie in the pole, so the first triangle of each of those patches has no area.
            const Vec3 a = point(ring, segment), b = point(ring, segment + 1), c = point(ring + 1, segment + 1),
                       d = point(ring + 1, segment);
            facets.push_back({a, b, c});
            facets.push_back({a, c, d});
        }
    }
    // A binary STL starts with 80 bytes of free header and a 32-bit count. Each facet then takes
    // 50 bytes: 12 for the normal, 36 for the corners and 2 at the end, which makes about 50
    // megabytes here.
    std::string bytes(80, '\0');
    // Appends the value's bytes as they lie in memory, so the type given decides the width: a
    // plain int in place of the uint16_t below would shift each later facet.
    const auto append = [&](const auto& value) { bytes.append(reinterpret_cast<const char*>(&value), sizeof value); };
    append(uint32_t(facets.size()));
    for (const auto& facet : facets) {
        // The normal is left at zero; the corners and the order in which they are walked describe
        // the facet.
        append(std::array<float, 3>{});
        for (const Vec3& p : facet)
            append(std::array<float, 3>{p.x, p.y, p.z});
        append(uint16_t(0));
    }
    const Path file = Path(PathRoot::TempDirectory, "desktop-meshes/" + name).toRawExternal();
    EXPECT_TRUE(file.parent().createDirectory());
    EXPECT_TRUE(replaceFile(file, std::string_view(bytes)));
    return file;
}

/// The bar of a model's conversion somewhere below `tracker`, or null.
const morvane::ModelToLayerProgress* findConversionBar(const ProgressTracker* tracker) {
    if (!tracker) return nullptr;
    if (const auto* bar = dynamic_cast<const morvane::ModelToLayerProgress*>(tracker)) return bar;
    // A staged tracker is followed only into the stage that is running now, so the bar is found
    // while the conversion is under way and not before.
    if (const auto* staged = dynamic_cast<const StagedProgressTracker*>(tracker))
        return findConversionBar(staged->currentChild().get());
    // A composed tracker has its parts side by side, so they are searched in turn and the first
    // bar found is returned.
    if (const auto* composed = dynamic_cast<const ComposedProgressTracker*>(tracker))
        for (const auto& [child, weight] : composed->children())
            if (const auto* bar = findConversionBar(child.get())) return bar;
    return nullptr;
}

TEST_F(DesktopCommands, CancellingTheWavesOfAMillionTriangleConversionLeavesNothingBehind) {
    ResMan resources;
    formats::registerMeshReaders(usd::formatRegistry());
    const Path file = writeOpenSphereStl("openSphere.stl");
    morvane::settings::importSubdivideDensity.set(256);
    morvane::settings::importAsMorvane.set(true);
    const size_t before = steps();
    const size_t children = editor.graph().children(editor.graph().root()).toVector().size();
    clickText("Menu.File.Title");
    clickText("Menu.File.ImportMesh");
    frames(2);
    morvane::test::ScriptedDialogs desktop;
    desktop.willChoose({file.toString()});
    clickText("Import.File.InUse.None");
    morvane::test::LogCapture log;
    const size_t toasts = GuiToaster::instance().queue().size();
    clickText("Import.Confirm");
    ASSERT_FALSE(coordinator->progressTasks().empty());
    // The shared pointer keeps the tracker alive for the thread below, even if the coordinator has
    // dropped its entry by then.
    const std::shared_ptr<ProgressTracker> tracker = coordinator->progressTasks().front().tracker;
    const Cancellable cancel = tracker->getCancellable();
    // As the progress display's cancel does, once the band grows in waves.
    std::atomic<bool> reachedWaves = false;
    // The watching is done by a thread of its own, because the main thread has to go on running
    // frames for the import to advance.
    std::thread user([&] {
        for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
             std::chrono::steady_clock::now() < deadline;) {
            const morvane::ModelToLayerProgress* bar = findConversionBar(tracker.get());
            if (bar && bar->stage() == morvane::ModelToLayerProgress::Stage::Propagation) {
                reachedWaves = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Cancels after the deadline as well, so that the test comes to an end; the flag then
        // tells that the stage was not reached.
        cancel.cancel();
    });
    // Waits for a toast and not for the progress entries, and with a shorter pause, so the frames
    // keep up with the cancellation.
    framesUntil([&] { return GuiToaster::instance().queue().size() != toasts; }, std::chrono::milliseconds(2));
    // Joined before the test's locals go, since the thread refers to the flag, the tracker and the
    // cancellation handle.
    user.join();
    settle();
    frames(2);
    EXPECT_TRUE(reachedWaves);
    EXPECT_TRUE(log.contains("switching to non-manifold process"));
    // A conversion that runs to its end leaves this line in the log, as the import of the sphere
    // with a hole shows; its absence means that the work was really cut short.
    EXPECT_FALSE(log.contains("solidFromNonManifoldMesh"));
    EXPECT_EQ(editor.graph().children(editor.graph().root()).toVector().size(), children);
    // The import's step is left with nothing in it that shows.
    EXPECT_EQ(steps(), before + 1);
    const auto& queue = GuiToaster::instance().queue();
    ASSERT_GT(queue.size(), toasts);
    // The user is told that the import was cancelled, not that it failed.
    EXPECT_TRUE(queue.back().text.is("File.ToastMeshLoadCanceled")) << queue.back().text.text();
    morvane::settings::importAsMorvane.set(false);
    morvane::settings::importSubdivideDensity.set(morvane::settings::importSubdivideDensity.defaultValue());
    static_cast<void>(file.parent().deleteDirectory());
}

TEST_F(DesktopCommands, CancellingAnImportDuringItsConversionRemovesWhatItAddedAndKeepsWhatWasEditedMeanwhile) {
    ResMan resources;
    formats::registerMeshReaders(usd::formatRegistry());
    morvane::settings::importSubdivideDensity.set(256);
    morvane::settings::importAsMorvane.set(true);
    const size_t before = steps();
    NodeGraph& graph = editor.graph();
    const size_t children = graph.children(graph.root()).toVector().size();
    clickText("Menu.File.Title");
    clickText("Menu.File.ImportMesh");
    frames(2);
    morvane::test::ScriptedDialogs desktop;
    desktop.willChoose({"/usr/share/assimp/models/STL/sphereWithHole.stl"});
    clickText("Import.File.InUse.None");
    morvane::test::LogCapture log;
    const size_t toasts = GuiToaster::instance().queue().size();
    clickText("Import.Confirm");
    ASSERT_FALSE(coordinator->progressTasks().empty());
    // An edit that the import's open step lets through joins that step.
    NodeRef added;
    {
        // Opened without the exclusive flag while the import's own step is open. Nothing about it
        // is undone by the cancellation, which is what the test is after.
        std::optional<EditorXaGroup> edit = EditorXaGroup::open(editor, "Add group");
        ASSERT_TRUE(edit);
        edit->checkpoint();
        added = graph.createNode(NodeType::Group, graph.root());
    }
    // As the progress display's cancel does, once the solid is being grown; a frame may wait for the sculpt thread.
    const Cancellable cancel = coordinator->progressTasks().front().tracker->getCancellable();
    // Watches the log for the line that announces the growing of the solid, cancels at that
    // moment, and cancels too when the deadline has passed. The main thread meanwhile runs the
    // frames.
    std::thread user([&] {
        for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
             !log.contains("switching to non-manifold process") && std::chrono::steady_clock::now() < deadline;)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        cancel.cancel();
    });
    framesUntil([&] { return GuiToaster::instance().queue().size() != toasts; }, std::chrono::milliseconds(2));
    user.join();
    settle();
    frames(2);
    EXPECT_TRUE(log.contains("switching to non-manifold process"));
    EXPECT_FALSE(log.contains("solidFromNonManifoldMesh"));
    EXPECT_TRUE(graph.contains(added));
    // One child more than at the start, and it is the group: neither a model nor a half-made layer
    // stays behind.
    EXPECT_EQ(graph.children(graph.root()).toVector().size(), children + 1);
    // The import's step holds the group's addition and nothing of the import.
    EXPECT_EQ(steps(), before + 1);
    const auto& queue = GuiToaster::instance().queue();
    ASSERT_GT(queue.size(), toasts);
    EXPECT_TRUE(queue.back().text.is("File.ToastMeshLoadCanceled")) << queue.back().text.text();
    // The group joined the import's step, so this single undo takes it away too and the root is
    // back at its first count.
    ASSERT_TRUE(editor.undo());
    EXPECT_EQ(graph.children(graph.root()).toVector().size(), children);
    morvane::settings::importAsMorvane.set(false);
    morvane::settings::importSubdivideDensity.set(morvane::settings::importSubdivideDensity.defaultValue());
}

} // namespace
} // namespace zq

namespace zq {
namespace {

using test::readers;

/// Assets and their batch export, through the Export mode's asset panel.
struct AssetPanel : DesktopCommands {
    AssetPanel() {
        static const bool writers = [] {
            formats::registerMeshWriters(usd::formatRegistry());
            return true;
        }();
        EXPECT_TRUE(writers);
        // Files left by a run that was broken off would bring up the overwrite prompt, so the
        // folder is emptied before a test as well as after it.
        static_cast<void>(folder.deleteDirectory());
        // The asset's name is a folder here, and its file's template holds the name again, so the
        // asset "Chair" is written to "Chair/Chair.glb".
        morvane::settings::assetExportPath.set(folder.toRawExternal().toString() + "/$(ASSETNAME)");
        // These two are set for each test because the prompt's own buttons change them, and the
        // next test has to be asked again.
        morvane::settings::exportOverwriteAsk.set(true);
        morvane::settings::exportOverwriteMode.set(0);
    }
    ~AssetPanel() override {
        morvane::settings::assetExportPath.set({});
        static_cast<void>(folder.deleteDirectory());
    }

    /// Groups the layer into an asset of that name, as the panel's button does, and names it.
    NodeRef makeAsset(NodeRef layer, std::string_view name) {
        select({layer});
        settle();
        clickText("Action.AssetGroupAndCreate");
        // Making an asset puts a group around the layer, so the asset is the layer's new parent
        // and not the layer itself.
        const NodeRef asset = graph.parent(layer);
        EXPECT_TRUE(assets::isAsset(graph, asset));
        // Edits made directly on the graph keep one order here: open a step, take its checkpoint,
        // then change. The step closes when its variable goes out of scope, and while it is open
        // other work may be refused the document.
        auto rename = step("Rename");
        rename->checkpoint();
        graph.setName(asset, LocId::format("Zq.Name_s", name));
        return asset;
    }
    void setFormat(NodeRef asset, meshio::FileFormat format) {
        auto options = step("Format");
        options->checkpoint();
        // The record is taken out, changed through write() and put back; without the last call the
        // graph would not learn of the change.
        AssetRecordRef record = graph.getAssetRecord(asset);
        record.write().exportOptions.fileFormat = format;
        record.write().exportOptions.path =
            Path(PathRoot::RawExternal, "$(ASSETNAME)" + meshio::extensionForFormat(format));
        graph.setAssetRecord(asset, record);
    }
    /// In the Export mode, a sphere made into an asset of that name, written as GLB, and chosen as the menu chooses
    /// all.
    NodeRef chosenGlbAsset(std::string_view name) {
        const NodeRef layer = addSphere({}, 0.2f);
        settle();
        // Three frames: the signal is published, the mode follows, and the asset panel is drawn,
        // on which the next clicks rely.
        raise(Signal::ChangeMode, AppMode::Export);
        frames(3);
        const NodeRef asset = makeAsset(layer, name);
        setFormat(asset, meshio::FileFormat::glb);
        select({});
        settle();
        // The menu's command marks all assets as chosen for export, which is a flag in their
        // records and not the selection in the scene.
        clickIcon(SvgIcon::MoreHorizontal);
        clickText("Action.Edit.SelectAll");
        frames(2);
        return asset;
    }
    /// Presses the export button and lets the batch run to its end; the most progress entries seen at once.
    size_t exportChosen(std::string_view label) {
        clickText(label);
        return finishBatch();
    }
    size_t finishBatch() {
        size_t most = 0;
        int looked = 0;
        framesUntil(
            [&] {
                // The largest number is kept over all looks, so a batch that opened one progress
                // entry per asset would be caught even if they lasted briefly.
                most = std::max(most, coordinator->progressTasks().size());
                // A batch starts some frames after the press, and until then an idle queue looks
                // just like a finished one. The first five looks, with `looked` from 0 to 4,
                // therefore do not count as the end.
                return looked++ > 4 && !ExportQueue::instance().isBusy() && coordinator->progressTasks().empty();
            },
            std::chrono::milliseconds(2));
        EXPECT_FALSE(ExportQueue::instance().isBusy());
        return most;
    }
    // A file that is missing or cannot be read gives an empty string, so the comparison with the
    // expected beginning fails without an exception.
    std::string head(const std::string& relative, size_t bytes) const {
        return (folder / relative).readAll().value_or("").substr(0, bytes);
    }

    const Path folder{PathRoot::TempDirectory, "asset-panel-exports"};
};

// Turns the exception of textAt() into an answer. Scrolled-away texts are not found either, so a
// test scrolls first when the control stands further down.
bool shown(DesktopCommands& fixture, std::string_view id) {
    try {
        fixture.textAt(id);
        return true;
    } catch (const std::runtime_error&) {
        return false;
    }
}

TEST_F(AssetPanel, AVolumeReplacesTheTargetRowOnlyInTheChosenAssetsSettingsWhereTheNoticeIsExplainedByTheRowsCard) {
    addSphere({}, 0.25f);
    settle();
    meshio::exportDefaults() = {};
    raise(Signal::ChangeMode, AppMode::Export);
    frames(2);
    raise(Signal::ExportMenu, DialogAction::Open);
    frames(2);
    ASSERT_TRUE(ExportSceneDialog::instance().isOpen());
    // Set directly and not through the picker, so the dialog has to take up a format that changed
    // beneath it.
    meshio::exportDefaults().fileFormat = meshio::FileFormat::vdb;
    meshio::exportDefaults().useRatio = false;
    frames(2);
    // The scene's dialog keeps its target row, and its type can still be chosen.
    EXPECT_FALSE(shown(*this, "Export.Topology.TargetPolyCountNotExportingPolys"));
    EXPECT_TRUE(shown(*this, "Export.Topology.TargetPolyCount"));
    clickText("Export.Topology.UseAbsolute");
    clickText("Export.Topology.UsePercent");
    frames(1);
    // Compared with true and not merely tested, since the option may also be unset.
    EXPECT_EQ(meshio::exportDefaults().useRatio, true);
    raise(Signal::ExportMenu, DialogAction::Close);
    frames(2);
    meshio::exportDefaults() = {};

    const NodeRef chair = chosenGlbAsset("Chair");
    setFormat(chair, meshio::FileFormat::vdb);
    frames(2);
    const Vec2 at = textAt("Export.Topology.TargetPolyCountNotExportingPolys");
    // The mark is recognised by its place: its box spans the height of the notice's text and lies
    // to the right of it, as other rows have the same icon.
    const auto mark = std::ranges::find_if(list->items, [&](const DrawItem& item) {
        return item.look.kind == LookKind::Icon && item.look.icon == SvgIcon::MessageInfo &&
               item.contentBox.min.y <= at.y && item.contentBox.max.y >= at.y && item.contentBox.min.x > at.x;
    });
    ASSERT_NE(mark, list->items.end());
    EXPECT_FALSE(shown(*this, "Export.Topology.TargetPolyCount"));
    input.pointer = mark->contentBox.center();
    // A tooltip comes up only after the pointer has rested for a while, so frames are run until it
    // is there.
    ASSERT_TRUE(framesUntil([&] { return shown(*this, "Export.Topology.TargetPolyCount.Tooltip"); }));
    EXPECT_TRUE(shown(*this, "Export.Topology.TargetPolyCount")) << "the card is headed by the target row's label";
}

TEST_F(DesktopCommands, TheExportDialogShowsOnlyTheControlsThatTheFormatUses) {
    addSphere({}, 0.25f);
    settle();
    meshio::exportDefaults() = {};
    meshio::exportDefaults().unit.reset();
    raise(Signal::ChangeMode, AppMode::Export);
    frames(2);
    clickText("Export.ConfirmAll");
    frames(2);
    ASSERT_TRUE(ExportSceneDialog::instance().isOpen());
    // An unset unit shows metres, the default.
    EXPECT_TRUE(shown(*this, "Export.Units.Meters.Default"));
    EXPECT_TRUE(shown(*this, "Export.UvMapping.Header"));
    // The options stand below the fold of the settings, which scroll; the format above it.
    scrollDownAt("Export.Topology.Header");
    EXPECT_TRUE(shown(*this, "Export.Options.Instancing"));

    // For each format: whether it takes texture coordinates, whether it keeps instances, and the
    // up axis that it fixes. A null leaves the check of a fixed axis out.
    const struct {
        const char* format;
        bool uvs, instancing;
        const char* upAxis;
    } formats[] = {{"@STL", true, false, "Export.UpChoice2"},
                   {"@OBJ", true, false, "Export.UpChoice1"},
                   {"@USDZ", true, true, nullptr},
                   {"@VDB", false, false, nullptr}};
    const char* current = "@USD";
    for (const auto& [format, uvs, instancing, upAxis] : formats) {
        scrollUpAt("Export.Topology.Header");
        // The picker shows the format chosen last, so that text opens it; `current` follows along
        // from one round to the next.
        clickText(current);
        clickText(format);
        current = format;
        frames(1);
        if (upAxis) {
            // The format's own axis, which cannot be changed.
            const meshio::AxisConvention before = *meshio::exportDefaults().axisConvention;
            clickText(upAxis);
            EXPECT_EQ(meshio::exportDefaults().axisConvention, before) << format;
        }
        scrollDownAt("Export.Topology.Header");
        EXPECT_EQ(shown(*this, "Export.UvMapping.Header"), uvs) << format;
        EXPECT_EQ(shown(*this, "Export.Options.Instancing"), instancing) << format;
        // The scene's dialog keeps the target count and its kind for every format, a volume's too.
        EXPECT_FALSE(shown(*this, "Export.Topology.TargetPolyCountNotExportingPolys")) << format;
        EXPECT_TRUE(shown(*this, "Export.Topology.TargetPolyCount")) << format;
        clickText("Export.Topology.UseAbsolute");
        // The text of the other kind appears only when the picker is open. The second press on the
        // same text closes it again, or it would cover the rows of the next round.
        EXPECT_TRUE(shown(*this, "Export.Topology.UsePercent")) << format << ": the kind of count opens";
        clickText("Export.Topology.UseAbsolute");
    }
    scrollUpAt("Export.Topology.Header");
    clickText("@VDB");
    clickText("@GLB");
    frames(1);
    scrollDownAt("Export.Topology.Header");
    // Unchecking the painted colours writes None, not Auto.
    meshio::exportDefaults().colorFormat = meshio::ColorFormat::VertexOrMesh;
    frames(1);
    clickText("Export.Options.VertexColor");
    EXPECT_EQ(meshio::exportDefaults().colorFormat, meshio::ColorFormat::None);

    // The percentage starts where the absolute count stood.
    meshio::exportDefaults().targetTris = 25;
    frames(1);
    clickText("Export.Topology.UseAbsolute");
    clickText("Export.Topology.UsePercent");
    frames(1);
    ASSERT_EQ(meshio::exportDefaults().useRatio, true);
    const double triangles =
        double(exporter::countExportPolygons(editor.instanceCache(), meshio::exportDefaults()).triangles);
    // The share is the old count over what there is to export: 25 of 5,000 triangles would be
    // 0.005. Changing the kind of count must not change what is asked for.
    EXPECT_NEAR(*meshio::exportDefaults().targetRatio, 25 / triangles, 1e-6);
    clickText("Dialog.Cancel");
    frames(2);
    EXPECT_FALSE(ExportSceneDialog::instance().isOpen());
}

/// The local asset library, empty.
struct LocalAssetLibrary {
    // Emptied before the test and again after it, since the library is a folder that outlives the
    // process and old entries would take the names expected here.
    LocalAssetLibrary() { shape_search::assetLibraryRoot().deleteDirectory(); }
    ~LocalAssetLibrary() { shape_search::assetLibraryRoot().deleteDirectory(); }
};
// The library comes first among the bases, so it is emptied before the editor and its interface
// are built, and once more after they are gone.
struct AssetPanelAndLibrary : LocalAssetLibrary, AssetPanel {};

TEST_F(AssetPanelAndLibrary, AnAssetSentFromItsSwatchToTheLocalLibraryIsSavedUnderItsNameAndTheSelectionStays) {
    // Gives the save two background threads, so that it runs beside the frames as in the program
    // and its progress entry can be watched.
    const AsyncPoolScope background(2);
    // The window's renderer traces the still beside the volume; here a small picture stands in for it.
    const LocalAssetThumbnailMaker::Override smallPicture([](Editor&, const Cancellable&) {
        return [](const Path& png) {
            return makeFuture(writePng(Image({.format = PixelFormat::RGBA8, .width = 2, .height = 2}), png));
        };
    });
    const NodeRef vaseLayer = addSphere(Pose::fromPosition({-0.5f, 0, 0}), 0.2f);
    const NodeRef other = addSphere(Pose::fromPosition({0.5f, 0, 0}), 0.2f);
    settle();
    raise(Signal::ChangeMode, AppMode::Export);
    frames(3);
    const NodeRef vase = makeAsset(vaseLayer, "Vase");
    editor.scopeOutToDepth(1);
    select({other});
    settle();
    const size_t before = steps();

    // The swatch stands over its name: the placeholder or the thumbnail, whichever is shown.
    const Vec2 name = textAt("@Vase");
    const DrawItem* swatch = nullptr;
    // Swatches are told from other items by their size of 74 on both sides, and the one nearest to
    // the name belongs to it.
    for (const DrawItem& item : list->items) {
        const Vec2 size = item.borderBox.size();
        if (std::abs(std::abs(size.x) - 74) < 1 && std::abs(std::abs(size.y) - 74) < 1 &&
            (!swatch || distance(item.borderBox.center(), name) < distance(swatch->borderBox.center(), name)))
            swatch = &item;
    }
    ASSERT_NE(swatch, nullptr);
    // The popover opens on a secondary click.
    input.pointer = swatch->borderBox.center();
    frame();
    // clickAt() presses the primary button, so the secondary click is made by hand. As with the
    // other button, frame() clears the press after one frame.
    input.secondary = {.pressed = true, .held = true};
    frame();
    input.secondary = {.released = true};
    frames(2);
    ASSERT_NO_THROW(textAt("Action.CopySettings"));
    const size_t toasts = GuiToaster::instance().queue().size();
    clickText("Action.SendTo.AssetLibrary");
    // One click, one save, whose progress goes once it has ended.
    ASSERT_TRUE(framesUntil([&] { return coordinator->progressTasks().empty(); }));
    frames(3);
    EXPECT_TRUE(coordinator->progressTasks().empty());
    const auto& queue = GuiToaster::instance().queue();
    ASSERT_EQ(queue.size(), toasts + 1);
    EXPECT_TRUE(queue.back().text.is("ShapeSearch.LocalAssetExportSuccess")) << queue.back().text.text();
    const Path saved = shape_search::localAssetPath(shape_search::assetLibraryRoot(), "Vase", "");
    EXPECT_TRUE(saved.isFile());
    // The picture lies beside the volume under the same name, where the library looks for it.
    EXPECT_TRUE(saved.withExtension(".png").isFile());
    // A second save under the same name would have been numbered, so this file shows that one
    // click saved once.
    EXPECT_FALSE(shape_search::localAssetPath(shape_search::assetLibraryRoot(), "Vase 2", "").exists())
        << "saved again";
    EXPECT_EQ(steps(), before) << "sending leaves no undo step";
    // The asset is exported by itself while something else is selected, and that selection has to
    // stand as it was.
    EXPECT_TRUE(graph.isSelected(other));
    EXPECT_FALSE(graph.isSelected(vase));
}

TEST_F(AssetPanel, TwoChosenAssetsExportInOneBatchAndTheOverwritePromptVersionsUpOrReplaces) {
    const NodeRef chairLayer = addSphere(Pose::fromPosition({-0.5f, 0, 0}), 0.2f);
    const NodeRef tableLayer = addSphere(Pose::fromPosition({0.5f, 0, 0}), 0.2f);
    settle();
    raise(Signal::ChangeMode, AppMode::Export);
    frames(3);
    ASSERT_EQ(mode, AppMode::Export);
    // Without assets the panel explains how to make them.
    EXPECT_NO_THROW(textAt("Label.AssetWorkflowGuide"));

    const NodeRef chair = makeAsset(chairLayer, "Chair");
    editor.scopeOutToDepth(1);
    const NodeRef table = makeAsset(tableLayer, "Table");
    setFormat(chair, meshio::FileFormat::glb);
    setFormat(table, meshio::FileFormat::fbx);
    select({});
    settle();
    EXPECT_THROW(textAt("Label.AssetWorkflowGuide"), std::runtime_error);
    EXPECT_NO_THROW(textAt("Export.NoAssetsChosen"));

    // Both chosen from the options popover, as one undo step.
    const size_t before = steps();
    clickIcon(SvgIcon::MoreHorizontal);
    clickText("Action.Edit.SelectAll");
    frames(2);
    EXPECT_TRUE(graph.getAssetRecord(chair)->isChosen && graph.getAssetRecord(table)->isChosen);
    EXPECT_EQ(steps(), before + 1);

    const size_t toasts = GuiToaster::instance().queue().size();
    // The button's label holds the number of chosen assets, so it is made from the translation
    // with 2 put in and then looked for as a literal text.
    const std::string twoChosen = LocString::format("Export.MultipleAssetsChosen_i", 2).text();
    {
        // The chosen assets' settings stay on the screen while the batch holds the document.
        const morvane::test::LogCapture log;
        // At no time more than one progress entry, although two files are written: the batch
        // counts as one task.
        EXPECT_EQ(exportChosen("@" + twoChosen), 1u);
        EXPECT_EQ(log.count("[S]"), 0) << log.lines().front();
    }
    // The first bytes tell the formats apart: "glTF" opens a GLB file, and "Kaydara FBX Binary",
    // 18 characters, a binary FBX file.
    EXPECT_EQ(head("Chair/Chair.glb", 4), "glTF");
    EXPECT_EQ(head("Table/Table.fbx", 18), "Kaydara FBX Binary");
    // Others' readers take both.
    const nlohmann::json report =
        nlohmann::json::parse(test::run("node '" + readers() + "/validate-gltf.mjs' '" +
                                        (folder / "Chair/Chair.glb").toRawExternal().toString() + "'"),
                              nullptr, false);
    ASSERT_TRUE(report.is_object()) << "the validator runs; scripts/test installs it";
    EXPECT_EQ(report["errors"], 0) << report.dump();
    EXPECT_GT(test::facesInBlender((folder / "Chair/Chair.glb").toRawExternal().toString()), 0);
    EXPECT_GT(test::facesInBlender((folder / "Table/Table.fbx").toRawExternal().toString()), 0);
    const auto& queue = GuiToaster::instance().queue();
    ASSERT_EQ(queue.size(), toasts + 1);
    EXPECT_TRUE(queue.back().text.is("Export.AssetsWereExported")) << queue.back().text.text();

    // Both files are there now: the prompt counts them, and Version up writes beside them.
    clickText("@" + twoChosen);
    frames(2);
    EXPECT_NO_THROW(textAt("@" + std::string(LocString::format("ExportOverwrite.Body_i", 2).text())));
    clickText("ExportOverwrite.VersionUp");
    finishBatch();
    // The versions count from 0 and go between the name and the extension; the files without a
    // number stay as they were.
    EXPECT_EQ(head("Chair/Chair_0.glb", 4), "glTF");
    EXPECT_EQ(head("Table/Table_0.fbx", 18), "Kaydara FBX Binary");
    // The prompt remembers the answer, though it will still ask next time, since the box for not
    // asking was left unchecked.
    EXPECT_EQ(morvane::settings::exportOverwriteMode.get(), 1);

    // Don't ask, and replace: the next exports replace both without a question.
    const Path chairFile = folder / "Chair/Chair.glb";
    // Replaced by a file with the text "old", so that a proper beginning afterwards proves that it
    // was written over and not left alone.
    ASSERT_TRUE(chairFile.deleteFile());
    ASSERT_TRUE((folder / "Chair/Chair.glb").open(OpenMode::Write)->writeAll("old"));
    clickText("@" + twoChosen);
    frames(2);
    clickText("ExportOverwrite.DontAsk");
    clickText("ExportOverwrite.Overwrite");
    finishBatch();
    EXPECT_FALSE(morvane::settings::exportOverwriteAsk.get());
    EXPECT_EQ(head("Chair/Chair.glb", 4), "glTF");
    exportChosen("@" + twoChosen);
    EXPECT_THROW(textAt("ExportOverwrite.Header"), std::runtime_error);
    EXPECT_FALSE((folder / "Chair/Chair_1.glb").exists());
    EXPECT_FALSE((folder / "Table/Table_1.fbx").exists());
    // The first file and version 0: of the four exports the last two wrote over the first one's
    // file.
    EXPECT_EQ(folder.join("Chair").listFiles("*.glb").size(), 2u);
}

TEST_F(AssetPanel, AChosenAssetWithoutADestinationIsReportedForAsLongAsItLacksOneAndCannotBeExported) {
    raise(Signal::ChangeMode, AppMode::Export);
    frames(3);
    const NodeRef chair = makeAsset(addSphere({}, 0.2f), "Chair");
    setFormat(chair, meshio::FileFormat::glb);
    {
        // A name that would make a folder of its own gives no destination.
        auto choose = step("Choose");
        choose->checkpoint();
        graph.setName(chair, LocId::format("Zq.Name_s", "Chair/Seat"));
        AssetRecordRef record = graph.getAssetRecord(chair);
        record.write().isChosen = true;
        graph.setAssetRecord(chair, record);
    }
    select({});
    settle();
    // Counts the toasts with this text in the whole queue, so a report repeated in each frame
    // would show as more than one.
    const auto reported = [] {
        return std::ranges::count_if(GuiToaster::instance().queue(), [](const GuiToaster::Toast& toast) {
            return toast.text.is("Export.InvalidAssetPath");
        });
    };
    // Ten seconds are more than a passing toast lives. A report that is still there afterwards is
    // being kept up, and one that has gone was let go.
    const auto waitPastAToastsTime = [&] {
        clock.advance(10);
        frames(3);
    };
    ASSERT_EQ(reported(), 1);
    waitPastAToastsTime();
    EXPECT_EQ(reported(), 1) << "the toast stays while the asset has no destination";
    clickText("Export.OneAssetsChosen");
    frames(2);
    // The press on the export button must neither start the queue nor ask about overwriting, as
    // there is no path to write to.
    EXPECT_FALSE(ExportQueue::instance().isBusy());
    EXPECT_THROW(textAt("ExportOverwrite.Header"), std::runtime_error);

    {
        auto rename = step("Rename");
        rename->checkpoint();
        graph.setName(chair, LocId::format("Zq.Name_s", "Chair"));
    }
    frames(2);
    waitPastAToastsTime();
    EXPECT_EQ(reported(), 0) << "a destination ends the report";
}

TEST_F(AssetPanel, AnOpenedSceneListsItsOwnAssetsInPlaceOfTheLastScenes) {
    raise(Signal::ChangeMode, AppMode::Export);
    frames(3);
    const NodeRef chair = makeAsset(addSphere({}, 0.2f), "Chair");
    settle();
    EXPECT_NO_THROW(textAt("@Chair"));

    // Another scene comes in whole, as one read from a file does, before the next frame; its asset's node takes the
    // slot of the last scene's, with a generation of its own.
    editor.newDocument();
    addSphere(Pose::fromPosition({0.5f, 0, 0}), 0.2f);
    const NodeRef vase = group({addSphere({}, 0.2f)});
    // A node is named by its slot and its generation. The two assertions set the trap: a panel
    // that remembers the slot alone would take the new scene's asset for the old one and keep its
    // name.
    ASSERT_EQ(vase.index, chair.index);
    ASSERT_NE(vase.generation, chair.generation);
    {
        auto make = step("Asset");
        make->checkpoint();
        graph.setName(vase, LocId::format("Zq.Name_s", "Vase"));
        assets::makeAsset(graph, vase);
    }
    frames(2);
    EXPECT_NO_THROW(textAt("@Vase"));
    EXPECT_THROW(textAt("@Chair"), std::runtime_error);
}

/// Assets of those names, each a group around a small ball of its own, made in one step; in the order given.
std::vector<NodeRef> namedAssets(AssetPanel& fixture, std::initializer_list<std::string_view> names) {
    std::vector<NodeRef> made;
    float x = 0;
    for (const std::string_view name : names) {
        // The x is advanced inside the call, so the balls stand at 0.3, 0.6 and so on. With a
        // radius of 0.1 they do not touch.
        const NodeRef asset = fixture.group({fixture.addSphere(Pose::fromPosition({x += 0.3f, 0, 0}), 0.1f)});
        auto make = fixture.step("Asset");
        make->checkpoint();
        fixture.graph.setName(asset, LocId::format("Zq.Name_s", name));
        assets::makeAsset(fixture.graph, asset);
        // Kept in the order of the names given, so the tests can address an asset by its index.
        made.push_back(asset);
    }
    return made;
}

/// The swatches and the empty places of the page's grid, in the order drawn: all are squares of the swatch's size,
/// and the empty places are the ones rounded by 15.
struct SwatchGrid {
    std::vector<Vec2> swatches, empty;
};
SwatchGrid swatchGrid(const DrawList& list) {
    SwatchGrid grid;
    for (const DrawItem& item : list.items) {
        const Vec2 size = item.borderBox.max - item.borderBox.min;
        if (std::abs(size.x - 74) > 0.01f || std::abs(size.y - 74) > 0.01f) continue;
        (item.look.cornerRadius == 15 ? grid.empty : grid.swatches).push_back(item.borderBox.center());
    }
    return grid;
}

TEST_F(AssetPanel, TenAssetsFillTwoPagesWhoseArrowsStopAtTheEndsAndTheLastPageIsFilledWithEmptyPlaces) {
    raise(Signal::ChangeMode, AppMode::Export);
    frames(3);
    namedAssets(*this, {"A0", "A1", "A2", "A3", "A4", "A5", "A6", "A7", "A8", "A9"});
    select({});
    settle();
    SwatchGrid grid = swatchGrid(*list);
    EXPECT_EQ(grid.swatches.size(), 9u);
    EXPECT_TRUE(grid.empty.empty());
    // The left arrow does nothing on the first page, the right one turns it, and stops at the last.
    clickIcon(SvgIcon::ChevronLeft);
    EXPECT_EQ(swatchGrid(*list).swatches.size(), 9u);
    clickIcon(SvgIcon::ChevronRight);
    grid = swatchGrid(*list);
    // Ten assets at nine a page leave one for the second page, and 9 - 1 = 8 empty places keep the
    // grid at its size.
    EXPECT_EQ(grid.swatches.size(), 1u);
    EXPECT_EQ(grid.empty.size(), 8u);
    clickIcon(SvgIcon::ChevronRight);
    EXPECT_EQ(swatchGrid(*list).swatches.size(), 1u) << "there is no third page";
    clickIcon(SvgIcon::ChevronLeft);
    EXPECT_EQ(swatchGrid(*list).swatches.size(), 9u);
}

TEST_F(AssetPanel, APressedSwatchIsTheOnlyChosenAssetUnlessTheModifierIsHeldAndAPressAgainUnchoosesIt) {
    raise(Signal::ChangeMode, AppMode::Export);
    frames(3);
    const std::vector<NodeRef> made = namedAssets(*this, {"Bowl", "Cup", "Jug"});
    select({});
    settle();
    // Read from the records by name and not from the picture, in the order in which the assets are
    // listed.
    const auto chosen = [&] {
        std::vector<std::string> names;
        for (const assets::AssetEntry& entry : assets::listAssets(graph).entries)
            if (entry.record->isChosen) names.push_back(entry.name);
        return names;
    };
    // The grid shows the assets by name.
    const std::vector<Vec2> swatches = swatchGrid(*list).swatches;
    ASSERT_EQ(swatches.size(), 3u);
    EXPECT_NO_THROW(textAt("Export.NoAssetsChosen"));
    // The presses build on one another: each starts from the choice that the one before left, so
    // the rows cannot be reordered.
    const struct {
        const char* what;
        size_t swatch;
        bool modifier;
        std::vector<std::string> chosen;
    } presses[] = {
        {"the first alone", 0, false, {"Bowl"}},
        {"the third in its place", 2, false, {"Jug"}},
        {"the first beside it, with the modifier", 0, true, {"Bowl", "Jug"}},
        {"the first left out again, with the modifier", 0, true, {"Jug"}},
        {"the chosen one pressed again: none", 2, false, {}},
    };
    for (const auto& press : presses) {
        SCOPED_TRACE(press.what);
        const size_t before = steps();
        // The panel asks the application's binder, which the keyboard's Ctrl holds down.
        inputBinder().state(NamedInput::CommandModifier).down = press.modifier;
        clickAt(swatches[press.swatch]);
        // Let go by hand, since this state is set directly and would otherwise hold for the
        // presses that follow.
        inputBinder().state(NamedInput::CommandModifier).down = false;
        frames(2);
        EXPECT_EQ(chosen(), press.chosen);
        EXPECT_EQ(steps(), before + 1) << "each press is one step";
    }
    EXPECT_NO_THROW(textAt("Export.NoAssetsChosen"));
    // The second swatch was not pressed in any row, so its asset must not have been touched by the
    // choices around it.
    EXPECT_EQ(graph.getAssetRecord(made[1])->isChosen, false);
}

TEST_F(AssetPanel, WithOneAssetAtATimeASwatchSelectsItsAssetAndTheSceneButtonExportsAllOrTheSelection) {
    // The switch is global. Its old value is read by the member's initialiser, before the
    // constructor's body turns it off, and is put back when the test ends, also by a failed
    // assertion.
    struct OneAtATime {
        const bool multiple = feature::multiAssetChoice.get();
        OneAtATime() { feature::multiAssetChoice.set(false); }
        ~OneAtATime() { feature::multiAssetChoice.set(multiple); }
    } oneAtATime;
    raise(Signal::ChangeMode, AppMode::Export);
    frames(3);
    const NodeRef loose = addSphere(Pose::fromPosition({-0.5f, 0, 0}), 0.1f);
    const std::vector<NodeRef> made = namedAssets(*this, {"Bowl", "Cup"});
    select({});
    settle();
    EXPECT_TRUE(shown(*this, "Export.ConfirmAll")) << "nothing is selected";
    EXPECT_FALSE(shown(*this, "Export.ConfirmSelected"));
    EXPECT_FALSE(shown(*this, "Export.ConfirmChosenAsset"));
    EXPECT_THROW(textAt("Export.NoAssetsChosen"), std::runtime_error) << "nothing is chosen for a batch";

    // The Export mode's scene panel says "Export.ConfirmAll" too; only the asset panel says "Export.ConfirmSelected".
    select({loose});
    settle();
    EXPECT_TRUE(shown(*this, "Export.ConfirmSelected"));

    // A swatch selects its asset in the scope, as one step, and the asset can then be exported at once.
    const std::vector<Vec2> swatches = swatchGrid(*list).swatches;
    ASSERT_EQ(swatches.size(), 2u);
    const size_t before = steps();
    clickAt(swatches[1]);
    settle();
    // The whole selection is compared: the loose ball that was selected before has to make way for
    // the asset.
    EXPECT_EQ(editor.childrenInScope(ChildFilter::Selected), std::vector<NodeRef>{made[1]});
    EXPECT_EQ(steps(), before + 1);
    EXPECT_EQ(editor.undoStack().newestApplied()->name(), "Select or Frame");
    EXPECT_FALSE(graph.getAssetRecord(made[1])->isChosen) << "the asset is selected, not chosen";
    EXPECT_TRUE(shown(*this, "Export.ConfirmChosenAsset"));
    // The asset is now the selection as well, so the button for the selection stands beside the
    // one for the asset.
    EXPECT_TRUE(shown(*this, "Export.ConfirmSelected"));
}

TEST_F(AssetPanel, EachChangeOfTheChosenAssetsSettingsIsOneUndoStep) {
    const NodeRef chair = chosenGlbAsset("Chair");
    ASSERT_TRUE(graph.getAssetRecord(chair)->isChosen);
    // The chosen asset's own settings, under its name.
    EXPECT_TRUE(shown(*this, "@Chair"));

    const size_t before = steps();
    // The picker is opened by the text of the current format, and the second click chooses from
    // its list.
    clickText("@GLB");
    clickText("@FBX");
    frames(2);
    EXPECT_EQ(graph.getAssetRecord(chair)->exportOptions.fileFormat, meshio::FileFormat::fbx);
    // The stored name is a template, so the change of format swaps the extension and leaves the
    // placeholder for the asset's name in place.
    EXPECT_EQ(graph.getAssetRecord(chair)->exportOptions.path->relative(), "$(ASSETNAME).fbx");
    EXPECT_EQ(steps(), before + 1);
    EXPECT_EQ(editor.undoStack().newestApplied()->name(), "Assets export settings change");
    // No other step may be recorded inside it.
    EXPECT_TRUE(editor.undoStack().newestApplied()->flags().has(TransactionFlag::Exclusive));
    // A frame that changes nothing records nothing.
    frames(3);
    EXPECT_EQ(steps(), before + 1);
    editor.undo();
    frames(2);
    EXPECT_EQ(graph.getAssetRecord(chair)->exportOptions.fileFormat, meshio::FileFormat::glb);
}

TEST_F(AssetPanel, ATypedFileNameIsTakenWhenItsEditEndsAndItsRevertButtonBringsTheDefaultBack) {
    const NodeRef chair = chosenGlbAsset("Chair");
    const auto storedName = [&] { return graph.getAssetRecord(chair)->exportOptions.path->relative(); };
    // The settings stand on the left, the asset list on the right, whose export folder has a revert button of its own.
    const float settingsEnd = kWindow.x / 2;
    // Searched anew at each call and limited to the left half, as the pointer refers to the latest
    // frame's list. Null means that there is no such button.
    const auto nameRevert = [&]() -> const DrawItem* {
        const auto found = std::ranges::find_if(list->items, [&](const DrawItem& item) {
            return item.look.kind == LookKind::Icon && item.look.icon == SvgIcon::Revert &&
                   item.contentBox.max.x < settingsEnd;
        });
        return found == list->items.end() ? nullptr : &*found;
    };
    const auto revertShown = [&] { return nameRevert() != nullptr; };
    ASSERT_EQ(storedName(), "$(ASSETNAME).glb");
    EXPECT_FALSE(revertShown());

    // While the name is typed, the asset keeps its own and there is nothing to revert yet.
    const size_t before = steps();
    clickText("@Chair.glb");
    // Typed input arrives as characters, with editing keys coded among them: this selects all of
    // the field and then types over it.
    input.typed = std::u32string(1, char32_t(editCode(KeyCode::SelectAll))) + U"bench";
    frames(2);
    EXPECT_EQ(storedName(), "$(ASSETNAME).glb");
    EXPECT_FALSE(revertShown());
    // A step for each letter would fill the history, so nothing is recorded until the edit ends.
    EXPECT_EQ(steps(), before);

    // Enter ends the edit: the name takes the format's extension, in one step, and can be reverted.
    input.typed = std::u32string(1, char32_t(editCode(KeyCode::Enter)));
    frames(2);
    EXPECT_EQ(storedName(), "bench.glb");
    EXPECT_EQ(steps(), before + 1);
    ASSERT_TRUE(revertShown());
    clickAt(nameRevert()->contentBox.center());
    frames(2);
    EXPECT_EQ(storedName(), "$(ASSETNAME).glb");
    // Reverting is a change of its own and adds a second step, which the undo below takes back
    // alone.
    EXPECT_EQ(steps(), before + 2);
    EXPECT_FALSE(revertShown());

    // Undoing the revert brings the typed name back into the field, which shows what an export would write.
    editor.undo();
    frames(2);
    EXPECT_EQ(storedName(), "bench.glb");
    EXPECT_TRUE(shown(*this, "@bench.glb"));
    EXPECT_FALSE(shown(*this, "@Chair.glb"));
    EXPECT_TRUE(revertShown());
}

TEST_F(AssetPanel, TheFileNameThatOneAssetWasGivenStaysItsOwnWhenAnotherIsChosen) {
    const NodeRef chairLayer = addSphere(Pose::fromPosition({-0.5f, 0, 0}), 0.2f);
    const NodeRef tableLayer = addSphere(Pose::fromPosition({0.5f, 0, 0}), 0.2f);
    const NodeRef stoolLayer = addSphere(Pose::fromPosition({0, 0.5f, 0}), 0.2f);
    settle();
    raise(Signal::ChangeMode, AppMode::Export);
    frames(3);
    const NodeRef chair = makeAsset(chairLayer, "Chair");
    editor.scopeOutToDepth(1);
    const NodeRef table = makeAsset(tableLayer, "Table");
    editor.scopeOutToDepth(1);
    const NodeRef stool = makeAsset(stoolLayer, "Stool");
    setFormat(chair, meshio::FileFormat::glb);
    setFormat(table, meshio::FileFormat::glb);
    setFormat(stool, meshio::FileFormat::glb);
    // Sets the flag on all three assets in one step, so exactly one is chosen afterwards, whatever
    // was chosen before. The selection is cleared as well, so the panel goes by the chosen asset.
    const auto chooseAlone = [&](NodeRef chosen) {
        {
            auto choose = step("Choose");
            choose->checkpoint();
            for (const NodeRef asset : {chair, table, stool}) {
                AssetRecordRef record = graph.getAssetRecord(asset);
                record.write().isChosen = asset == chosen;
                graph.setAssetRecord(asset, record);
            }
        }
        select({});
        settle();
    };
    const auto storedName = [&](NodeRef asset) { return graph.getAssetRecord(asset)->exportOptions.path->relative(); };

    chooseAlone(chair);
    clickText("@Chair.glb");
    // The whole edit in one frame: select all, the new name, and Enter, which ends it.
    input.typed = std::u32string(1, char32_t(editCode(KeyCode::SelectAll))) + U"bench" +
                  std::u32string(1, char32_t(editCode(KeyCode::Enter)));
    frames(2);
    ASSERT_EQ(storedName(chair), "bench.glb");

    // The table shows and keeps its own name, also when a change of its format renames its file.
    chooseAlone(table);
    EXPECT_TRUE(shown(*this, "@Table.glb"));
    EXPECT_FALSE(shown(*this, "@bench.glb"));
    clickText("@GLB");
    clickText("@FBX");
    frames(2);
    EXPECT_EQ(graph.getAssetRecord(table)->exportOptions.fileFormat, meshio::FileFormat::fbx);
    EXPECT_EQ(storedName(table), "$(ASSETNAME).fbx");
    // The change of format concerned the table alone; the name typed for the chair must not be
    // rewritten with it.
    EXPECT_EQ(storedName(chair), "bench.glb");

    // An asset that stores no name yet, chosen after the one named "bench", takes the default name, not that one.
    chooseAlone(chair);
    ASSERT_TRUE(shown(*this, "@bench.glb"));
    {
        auto forget = step("Forget the name");
        forget->checkpoint();
        AssetRecordRef record = graph.getAssetRecord(stool);
        // An unset path is the case of an asset that stored no name yet. A field that still held
        // its text from the asset chosen before would now be written into this one.
        record.write().exportOptions.path.reset();
        graph.setAssetRecord(stool, record);
    }
    chooseAlone(stool);
    EXPECT_TRUE(shown(*this, "@Stool.glb"));
    EXPECT_FALSE(shown(*this, "@bench.glb"));
    // Showing the asset's settings filled the gap with the default template, whose placeholder
    // gives "Stool.glb".
    EXPECT_EQ(storedName(stool), "$(ASSETNAME).glb");
    EXPECT_EQ(storedName(chair), "bench.glb");
}

TEST_F(AssetPanel, APresetThatBringsTheUvSectionBackLeavesEveryCheckboxAtItsOwnValue) {
    const NodeRef chairLayer = addSphere(Pose::fromPosition({-0.5f, 0, 0}), 0.2f);
    const NodeRef tableLayer = addSphere(Pose::fromPosition({0.5f, 0, 0}), 0.2f);
    settle();
    raise(Signal::ChangeMode, AppMode::Export);
    frames(3);
    makeAsset(chairLayer, "Chair");
    editor.scopeOutToDepth(1);
    const NodeRef table = makeAsset(tableLayer, "Table");
    {
        // The one option in which the two assets really differ.
        auto hidden = step("Hidden");
        hidden->checkpoint();
        AssetRecordRef record = graph.getAssetRecord(table);
        // The two assets now disagree in this option, so its box has to show the mark of mixed
        // values, and the presets must leave it so.
        record.write().exportOptions.includeHidden = false;
        graph.setAssetRecord(table, record);
    }
    select({});
    settle();
    clickIcon(SvgIcon::MoreHorizontal);
    clickText("Action.Edit.SelectAll");
    frames(2);
    // The picker shows whichever preset was set last, so the known names are tried until one is
    // found; that text opens the picker.
    const auto choose = [&](const char* preset) {
        for (const char* shownPreset : {"@Archive", "@DCC", "@Film", "@GameEngine", "@Print"})
            if (shown(*this, shownPreset)) {
                clickText(shownPreset);
                break;
            }
        clickText(preset);
    };
    choose("@Archive");
    clickText("Export.Presets.Apply");
    frames(3);
    // The presets, and below them the boxes that Film brings back, in sight together.
    scrollDownAt("Export.Topology.Header", 3);
    choose("@Film");
    // Where the mark of a checkbox stands in the frame drawn: 1 checked, 0 not, 0.5 the mark of mixed values.
    const auto mark = [&](const char* label) -> std::optional<float> {
        if (!shown(*this, label)) return std::nullopt;
        const Vec2 at = textAt(label);
        // The box belongs to the label on whose height it stands, and its mark is read where it is
        // drawn in this frame, so a mark still on its way shows an in-between value.
        for (const DrawItem& item : list->items)
            if (item.look.kind == LookKind::Checkbox && item.contentBox.min.y <= at.y && item.contentBox.max.y >= at.y)
                return item.animatedPosition.x;
        return std::nullopt;
    };
    const struct {
        const char* label;
        float value;
    } expected[] = {{"Export.UvMapping.GenerateUvs", 1},    {"Export.UvMapping.GenerateUdims", 1},
                    {"Export.Options.IncludeHidden", 0.5f}, {"Export.Options.FlattenHierarchy", 0},
                    {"Export.Options.VertexColor", 1},      {"Export.Options.FixNormals", 0},
                    {"Export.Options.DumpLog", 0}};
    // Clicked by hand, because the frame of the release itself is to be looked at, which clickAt()
    // would already have passed.
    input.pointer = textAt("Export.Presets.Apply");
    frame();
    input.primary = {.pressed = true, .held = true};
    frame();
    input.primary = {.released = true};
    // The frame of the release applies the preset; it and those after it show each option as it stands, with no
    // mark on its way from the value of another box. (A box that Archive changed may still be a hair from its end.)
    for (int drawn = 0; drawn < 4; ++drawn) {
        frame();
        // Options out of sight are skipped in the loop below, so the two that matter here are
        // required to be drawn; otherwise the check could pass by looking at nothing.
        for (const char* label : {"Export.UvMapping.GenerateUvs", "Export.UvMapping.GenerateUdims"})
            ASSERT_TRUE(mark(label)) << label << " is in sight";
        for (const auto& [label, value] : expected)
            if (const std::optional<float> at = mark(label))
                EXPECT_NEAR(*at, value, 0.01f) << label << " in the frame " << drawn << " after the release";
    }
    // The options further down show theirs too, once scrolled into sight.
    scrollDownAt("Export.Topology.Header");
    for (const char* label : {"Export.Options.IncludeHidden", "Export.Options.VertexColor"})
        ASSERT_TRUE(mark(label)) << label << " is in sight";
    for (const auto& [label, value] : expected)
        if (const std::optional<float> at = mark(label)) EXPECT_NEAR(*at, value, 0.01f) << label;
    const meshio::ExportOptions& stored = graph.getAssetRecord(table)->exportOptions;
    EXPECT_EQ(stored.enableUv, true);
    EXPECT_EQ(stored.colorFormat, meshio::ColorFormat::VertexOrMesh);
    // The preset covers the options that it names, and this one keeps the difference that was set
    // up at the start.
    EXPECT_EQ(stored.includeHidden, false);
}

} // namespace
} // namespace zq

namespace zq {
namespace {

TEST_F(AssetPanel, TheEstimateOfAnAssetCountsItsLayersOnceAndAVolumeHasNone) {
    const NodeRef layer = addSphere({}, 0.2f);
    settle();
    raise(Signal::ChangeMode, AppMode::Export);
    frames(3);
    const NodeRef chair = makeAsset(layer, "Chair");
    setFormat(chair, meshio::FileFormat::glb);
    {
        auto target = step("Target");
        target->checkpoint();
        AssetRecordRef record = graph.getAssetRecord(chair);
        record.write().exportOptions.targetTris = 1500;
        record.write().isChosen = true;
        graph.setAssetRecord(chair, record);
    }
    select({});
    settle();
    // One frame runs first, so that the estimate notices the latest change. Then it waits until no
    // estimate is being made and one has been published.
    const auto published = [&] {
        frames(1);
        return framesUntil(
            [&] { return !generateExportEstimates({.editor = &editor}) && !publishedExportEstimates().empty(); },
            std::chrono::milliseconds(2));
    };
    ASSERT_TRUE(published());
    const AssetEstimate& estimate = publishedExportEstimates().begin()->second;
    // The asset's group and its layer both hold the whole target.
    const int32_t groupInstance = editor.instanceCache().instancesOf(chair).front();
    const int32_t layerInstance = editor.instanceCache().instancesOf(layer).front();
    // 1,500 triangles are shown as "~1.5k". The group that holds the layer shows the same number
    // and not twice as much, so the layer is not counted once for itself and once for its group.
    EXPECT_STREQ(exportEstimateText(estimate, layerInstance).text(), "~1.5k Triangles");
    EXPECT_STREQ(exportEstimateText(estimate, groupInstance).text(), "~1.5k Triangles");
    {
        // Drawn under the tooltip's name line, the header's texts take the size that line takes; the estimate's own
        // row is small.
        zgui::ZoneGui& toolkit = gui.toolkit();
        toolkit.newFrame({});
        {
            // The two containers live for the length of the block: what is added while they exist
            // stands inside them, and they have to be closed before the frame ends below.
            const auto window = toolkit.add(RootSpace{.zone = {.width = 800, .height = 600}});
            const auto column = toolkit.add(Col{});
            toolkit.add(Body{.label = LocString::format("Zq.Name_s", "Chair")});
            guiExportEstimateRows({.editor = &editor}, layerInstance);
        }
        const DrawList& rows = toolkit.endFrame();
        const auto sizeOf = [&](std::string_view text) {
            const DrawItem* item = zgui::test::findText(rows, text);
            // A text that was not drawn gives the size 0, which none of the comparisons with a
            // real font size can meet.
            return item ? item->text.style.size : 0.f;
        };
        const float lineSize = sizeOf("Chair");
        EXPECT_EQ(sizeOf("Polygons"), lineSize);
        EXPECT_EQ(sizeOf("Asset (target)"), lineSize);
        EXPECT_EQ(sizeOf("~1.5k Triangles"), zgui::kBodyFont[zgui::Size::Small]);
        // Without this the equalities above would also hold if all the texts were drawn in the
        // small size.
        EXPECT_NE(lineSize, zgui::kBodyFont[zgui::Size::Small]);
    }
    // Nothing of the estimate stays in the document or its history.
    EXPECT_FALSE(graph.isSelected(chair));

    setFormat(chair, meshio::FileFormat::vdb);
    settle();
    ASSERT_TRUE(published());
    EXPECT_TRUE(
        exportEstimateText(publishedExportEstimates().begin()->second, layerInstance).is("Export.Estimate.NAVolume"));

    // Renamed while the document is busy, so that no estimate can start: the old one, under the old name and over
    // instances that may have moved, is not shown meanwhile.
    {
        auto rename = step("Rename");
        rename->checkpoint();
        graph.setName(chair, LocId::format("Zq.Name_s", "Stool"));
        frames(1);
        // The step is still open here, which keeps a new estimate from starting, so an empty list
        // means that the old one was withdrawn.
        EXPECT_EQ(publishedExportEstimates().size(), 0u);
    }
    settle();
    ASSERT_TRUE(published());
    EXPECT_EQ(publishedExportEstimates().begin()->second.name, "Stool");
}

TEST_F(DesktopCommands, WhileTheExportDialogIsOpenTheConfirmButtonIsGoneAndLeavesTheContentAlone) {
    const NodeRef layer = addSphere({}, 0.2f);
    settle();
    raise(Signal::ChangeMode, AppMode::Export);
    // The button follows the selection with a delay, so the test waits until it is there before
    // the dialog takes it away.
    ASSERT_TRUE(framesUntil([&] { return shown(*this, "Export.ConfirmAll"); }));
    raise(Signal::ExportMenu, DialogAction::Open);
    frames(2);
    ASSERT_TRUE(isExportSceneDialogOpen());
    // The button sets this value when it follows the selection. Kept here to show that the hidden
    // button does not write behind the dialog's back.
    const std::optional<meshio::Content> content = meshio::exportDefaults().content;
    select({layer});
    // Longer than the button takes to follow the selection.
    for (int frame = 0; frame < 12; ++frame) {
        frames(1);
        EXPECT_FALSE(shown(*this, "Export.ConfirmAll") || shown(*this, "Export.ConfirmSceneSelected")) << frame;
    }
    EXPECT_EQ(meshio::exportDefaults().content, content);

    raise(Signal::ExportMenu, DialogAction::Close);
    ASSERT_TRUE(framesUntil([&] { return shown(*this, "Export.ConfirmSceneSelected"); }));
    // Once the dialog is closed the button comes back, catches up with the selection made
    // meanwhile, and sets the content to match.
    EXPECT_EQ(meshio::exportDefaults().content, meshio::Content::Selection);
}

TEST_F(AssetPanel, APickedSelectionStartsNoNewEstimateAndTheConfirmButtonFollowsIt) {
    const NodeRef layer = addSphere({}, 0.2f);
    settle();
    raise(Signal::ChangeMode, AppMode::Export);
    frames(3);
    const NodeRef chair = makeAsset(layer, "Chair");
    {
        auto chosen = step("Choose");
        chosen->checkpoint();
        AssetRecordRef record = graph.getAssetRecord(chair);
        record.write().isChosen = true;
        graph.setAssetRecord(chair, record);
    }
    select({});
    settle();
    ASSERT_TRUE(framesUntil(
        [&] { return !generateExportEstimates({.editor = &editor}) && !publishedExportEstimates().empty(); }));
    ASSERT_TRUE(framesUntil([&] { return shown(*this, "Export.ConfirmAll"); }));

    // As a click in the view picks it: a step of the selection alone, which leaves the document as it was.
    for (const bool picked : {true, false}) {
        {
            // The flag marks a step that changes the selection and nothing else, which lets the
            // estimates tell it from an edit of the document.
            auto selection = EditorXaGroup::open(editor, "Selection", TransactionFlag::SelectionOnly);
            ASSERT_TRUE(selection);
            editor.clearSelection(*selection);
            if (picked) editor.selectNode(*selection, {chair});
        }
        // False says that no estimate is under way, and the published ones are still there, so the
        // selection neither restarted nor withdrew them.
        EXPECT_FALSE(generateExportEstimates({.editor = &editor})) << picked;
        EXPECT_FALSE(publishedExportEstimates().empty()) << picked;
        // The button reads the selection anew every tenth of a second.
        const char* confirm = picked ? "Export.ConfirmSceneSelected" : "Export.ConfirmAll";
        for (int frame = 0; frame < 7 && !shown(*this, confirm); ++frame)
            frames(1);
        EXPECT_TRUE(shown(*this, confirm)) << confirm;
    }
}

} // namespace
} // namespace zq

namespace zq {
namespace {

/// Holds every write of one file name in the format's writer until the test lets it go; the writer is put back at
/// the end.
class HeldWrites {
public:
    // Looks the format up first and keeps the registry's own entry, which the replacement calls
    // and the destructor puts back.
    HeldWrites(std::string extension, std::string fileName)
        : m_original(usd::formatRegistry().find(extension)), m_state(std::make_shared<State>()) {
        // An extension without a writer leaves the registry as it is; installed() then tells the
        // test that nothing is being held.
        if (!m_original || !m_original->write) return;
        usd::FileFormat held = *m_original;
        // The replacement owns shares of the original format and of the state, so a write that is
        // still running when this object goes does not lose either.
        held.write = [original = m_original, state = m_state, fileName = std::move(fileName)](
                         const usd::Stage& stage, const std::string& path, const usd::WriteContext& context) {
            // The slash in front makes the whole name count: holding "A.glb" does not hold
            // "AA.glb".
            if (path.ends_with("/" + fileName)) {
                // Set before the wait begins, so a test that sees it knows that the writer has
                // been reached and stays there until it is released.
                state->writing = true;
                state->released.wait();
            }
            return original->write(stage, path, context);
        };
        usd::formatRegistry().add(std::move(held));
    }
    ~HeldWrites() {
        // Released first, or a writer still waiting would block for good. Then the registry gets
        // its original format back.
        release();
        if (m_original) usd::formatRegistry().add(*m_original);
    }
    bool installed() const { return m_original && m_original->write; }
    bool writing() const { return m_state->writing; }
    void release() {
        // A promise can be fulfilled once and throws the second time. The exchange lets the test
        // release early and the destructor call this again.
        if (!std::exchange(m_releasedOnce, true)) m_state->release.set_value();
    }

private:
    struct State {
        std::atomic<bool> writing = false;
        std::promise<void> release;
        // Made from the promise above it, so the two must stay in this order. It is shared because
        // more than one write may wait on it.
        std::shared_future<void> released = release.get_future().share();
    };
    std::shared_ptr<const usd::FileFormat> m_original;
    std::shared_ptr<State> m_state;
    bool m_releasedOnce = false;
};

TEST_F(AssetPanel, CancellingTheBatchDuringTheFirstOfThreeAssetsWritesNeitherOfTheOthers) {
    raise(Signal::ChangeMode, AppMode::Export);
    frames(3);
    std::vector<NodeRef> chosen;
    for (const char* name : {"A", "B", "C"}) {
        const NodeRef layer = addSphere(Pose::fromPosition({float(chosen.size()), 0, 0}), 0.2f);
        settle();
        editor.scopeOutToDepth(1);
        chosen.push_back(makeAsset(layer, name));
        setFormat(chosen.back(), meshio::FileFormat::glb);
        editor.scopeOutToDepth(1);
    }
    select({});
    settle();
    clickIcon(SvgIcon::MoreHorizontal);
    clickText("Action.Edit.SelectAll");
    frames(2);
    // The three assets' polygons sum to a whole number, shown as one asset's count is.
    const Vec2 label = textAt("Export.Topology.TargetPolyCount");
    std::vector<std::string> row;
    for (const DrawItem& item : list->items)
        if (item.contentBox.min.y <= label.y && item.contentBox.max.y >= label.y && *item.text.text.text())
            row.emplace_back(item.text.text.text());
    // Matches a count with its share, such as "12,345 (50%)". A sum written with a decimal point
    // or an exponent does not fit.
    EXPECT_TRUE(std::ranges::any_of(row, [](const std::string& text) {
        return std::regex_match(text, std::regex("[1-9][0-9]{0,2}(,[0-9]{3})* \\([0-9]+%\\)"));
    })) << fmt::format("{}", fmt::join(row, " | "));
    // Exports run on the program's background threads, so that frames go on while a file is written.
    const AsyncPoolScope background(2);
    // Constructed after the background threads and therefore destroyed before them, so a writer
    // that is still held is let go while its thread exists.
    HeldWrites held("glb", "A.glb");
    ASSERT_TRUE(held.installed());
    const morvane::test::LogCapture log;
    clickText("@" + std::string(LocString::format("Export.MultipleAssetsChosen_i", 3).text()));
    framesUntil([&] { return held.writing(); }, std::chrono::milliseconds(1));
    ASSERT_TRUE(held.writing()) << "the first asset's file is being written";
    // The first asset is out of the queue and being written, so two are waiting. Only then does
    // the cancellation have something to stop.
    ASSERT_EQ(ExportQueue::instance().waitingCount(), 2u);
    ASSERT_EQ(coordinator->progressTasks().size(), 1u);

    // The close button of the batch's entry, beside its title.
    const Vec2 title = textAt("File.ExportProgress");
    const DrawItem* close = nullptr;
    // Other panels may draw the same closing icon, so the one nearest to the entry's title is
    // taken.
    for (const DrawItem& item : list->items)
        if (item.look.kind == LookKind::Icon && item.look.icon == SvgIcon::PanelClose &&
            (!close || distance(item.contentBox.center(), title) < distance(close->contentBox.center(), title)))
            close = &item;
    ASSERT_NE(close, nullptr) << "the batch's entry can be closed";
    clickAt(close->contentBox.center());
    EXPECT_TRUE(coordinator->progressTasks().front().tracker->isCancelled());

    // Let go only after the cancellation is known to have arrived, so the second and third exports
    // meet it when their turn comes.
    held.release();
    finishBatch();
    EXPECT_FALSE((folder / "B/B.glb").exists());
    EXPECT_FALSE((folder / "C/C.glb").exists());
    // The file under way was past its last check and is whole; the toast reports how that export ended.
    EXPECT_EQ(head("A/A.glb", 4), "glTF");
    // One toast for the whole batch: the two assets left out do not report separately.
    EXPECT_EQ(log.count("Toast: "), 1);
    const auto& queue = GuiToaster::instance().queue();
    ASSERT_FALSE(queue.empty());
    EXPECT_TRUE(queue.back().text.is("Export.AssetsWereExported")) << queue.back().text.text();
    EXPECT_TRUE(coordinator->progressTasks().empty());
}

TEST_F(AssetPanel, WhileABatchRunsTheSettingsKeepTheirCountsAndASavedSceneStaysSavedAfterIt) {
    raise(Signal::ChangeMode, AppMode::Export);
    frames(3);
    for (const char* name : {"A", "B"}) {
        // The two balls stand at -0.5 and 0.5, so each asset has its own place and its own
        // polygons in the counts below.
        const NodeRef layer = addSphere(Pose::fromPosition({name[0] == 'A' ? -0.5f : 0.5f, 0, 0}), 0.2f);
        settle();
        editor.scopeOutToDepth(1);
        setFormat(makeAsset(layer, name), meshio::FileFormat::glb);
        editor.scopeOutToDepth(1);
    }
    select({});
    settle();
    clickIcon(SvgIcon::MoreHorizontal);
    clickText("Action.Edit.SelectAll");
    frames(2);
    // Saved as it stands now.
    editor.markSaved(editor.captureForSave(), editor.documentId());
    // Makes sure that the starting point is a saved scene; without it the last check could not
    // tell the batch's doing from an older change.
    ASSERT_FALSE(editor.hasUnsavedChanges());
    // All texts on the row of the label are joined into one string, so the count, its share and
    // any note are compared at once.
    const auto targetRow = [&] {
        const Vec2 label = textAt("Export.Topology.TargetPolyCount");
        std::string row;
        for (const DrawItem& item : list->items)
            if (item.contentBox.min.y <= label.y && item.contentBox.max.y >= label.y && *item.text.text.text())
                row += std::string(item.text.text.text()) + " | ";
        return row;
    };
    const std::string before = targetRow();

    const AsyncPoolScope background(2);
    HeldWrites held("glb", "A.glb");
    ASSERT_TRUE(held.installed());
    clickText("@" + std::string(LocString::format("Export.MultipleAssetsChosen_i", 2).text()));
    framesUntil([&] { return held.writing(); }, std::chrono::milliseconds(1));
    ASSERT_TRUE(held.writing()) << "the first asset's file is being written";
    frames(2);
    EXPECT_FALSE(shown(*this, "Export.Topology.TargetPolyCountNoSelection"));
    // The batch holds the document and rearranges it for its exports. The row still has to show
    // the numbers from before and not those of the passing state.
    EXPECT_EQ(targetRow(), before) << "the chosen assets' counts stand while the batch holds the document";
    held.release();
    finishBatch();
    ASSERT_EQ(head("B/B.glb", 4), "glTF");
    // Exporting changed nothing that a file holds: quitting asks nothing.
    EXPECT_FALSE(editor.hasUnsavedChanges());
}

TEST_F(AssetPanel, EachExportOfABatchKeepsItsOwnDump) {
    raise(Signal::ChangeMode, AppMode::Export);
    frames(3);
    std::vector<NodeRef> chosen;
    for (const char* name : {"A", "B"}) {
        const NodeRef layer = addSphere(Pose::fromPosition({float(chosen.size()), 0, 0}), 0.2f);
        settle();
        editor.scopeOutToDepth(1);
        chosen.push_back(makeAsset(layer, name));
        setFormat(chosen.back(), meshio::FileFormat::glb);
        // Opened inside the loop's body and so closed before the next round, in which another
        // sphere is added.
        auto dump = step("Dump");
        dump->checkpoint();
        AssetRecordRef record = graph.getAssetRecord(chosen.back());
        record.write().exportOptions.dumpSettingsAndStatsToFile = true;
        graph.setAssetRecord(chosen.back(), record);
        editor.scopeOutToDepth(1);
    }
    select({});
    settle();
    clickIcon(SvgIcon::MoreHorizontal);
    clickText("Action.Edit.SelectAll");
    frames(2);
    const morvane::test::LogCapture log;
    exportChosen("@" + std::string(LocString::format("Export.MultipleAssetsChosen_i", 2).text()));
    ASSERT_EQ(head("B/B.glb", 4), "glTF");
    // Each asset is checked against the other's file name: its own must be in its dump, the
    // other's must not. One shared log for the batch would hold both.
    for (const auto& [own, other] : {std::pair{"A", "B.glb"}, std::pair{"B", "A.glb"}}) {
        const std::string dump = (folder / (std::string(own) + "/" + own + ".glb.txt")).readAll().value_or("");
        EXPECT_NE(dump.find(std::string(own) + ".glb"), std::string::npos) << own;
        EXPECT_EQ(dump.find(other), std::string::npos) << own << ":\n" << dump;
        // The dump ends with its own export's last line, so it was neither cut short nor continued
        // by the next export.
        EXPECT_TRUE(dump.ends_with("Export finished\n")) << own;
    }
    EXPECT_EQ(log.count("Export finished"), 2);
}

TEST_F(AssetPanel, TheSceneDialogExportsThroughTheQueueAndHoldsTheDocumentUntilTheFileIsWritten) {
    const NodeRef layer = addSphere({}, 0.2f);
    // Beside it, a ball that only the whole scene's file holds.
    addSphere(Pose::fromPosition({0.6f, 0, 0}), 0.15f);
    settle();
    raise(Signal::ChangeMode, AppMode::Export);
    frames(2);
    morvane::test::ScriptedDialogs desktop;
    ASSERT_TRUE(folder.createDirectory());
    const struct {
        bool selected;
        const char* confirm;
        const char* file;
        const char* toast;
    } exports[] = {{false, "Export.ConfirmAll", "Scene.glb", "File.ToastExportOk"},
                   {true, "Export.ConfirmSceneSelected", "Selected.glb", "Export.SelectionWasExported"}};
    // Filled by the first round and compared with in the second, so the export of the whole scene
    // has to come first in the table.
    int64_t wholeScene = 0;
    for (const auto& [selected, confirm, file, toast] : exports) {
        select(selected ? std::vector<NodeRef>{layer} : std::vector<NodeRef>{});
        settle();
        // The button reads the selection anew every tenth of a second.
        for (int frame = 0; frame < 200 && !shown(*this, confirm); ++frame)
            frames(1);
        if (selected) {
            // Beside the button that resets the selection's gizmo, and as large.
            const float row = textAt(confirm).y;
            const std::string labels[] = {wqt::lookup(confirm), wqt::lookup("Dialog.Reset")};
            // One place for each label. Both texts may be drawn elsewhere too, so the item closest
            // to the height of the confirm button is taken.
            const DrawItem* nearest[2] = {};
            for (const DrawItem& item : list->items)
                for (size_t label = 0; label < 2; ++label)
                    if (item.text.text.text() == labels[label] &&
                        (!nearest[label] || std::abs(item.contentBox.center().y - row) <
                                                std::abs(nearest[label]->contentBox.center().y - row)))
                        nearest[label] = &item;
            ASSERT_TRUE(nearest[0] && nearest[1]);
            EXPECT_NEAR(nearest[1]->contentBox.center().y, row, 1);
            EXPECT_EQ(nearest[0]->text.style, nearest[1]->text.style);
        }
        // Counted with the defaults as they stand, from which the expected number of faces in the
        // written file is taken.
        const exporter::ExportPolygonCounts counts =
            exporter::countExportPolygons(editor.instanceCache(), meshio::exportDefaults());
        const int64_t expected = int64_t(selected ? counts.selectedTriangles : counts.triangles);
        if (selected)
            EXPECT_LT(expected, wholeScene);
        else
            wholeScene = expected;
        clickText(confirm);
        frames(2);
        ASSERT_TRUE(ExportSceneDialog::instance().isOpen()) << file;
        meshio::exportDefaults().fileFormat = meshio::FileFormat::glb;
        frames(1);
        desktop.willChoose({(folder / file).toRawExternal().toString()});
        // Counted by their text: the last export's toast may run out while this one is written.
        const auto toastsSaying = [](const char* text) {
            return std::ranges::count_if(GuiToaster::instance().queue(),
                                         [&](const GuiToaster::Toast& shown) { return shown.text.is(text); });
        };
        const auto toasts = toastsSaying(toast);
        clickText("Setting.ExportMode");
        // While the batch runs, nothing else may change the document.
        bool held = false;
        // Waits until the queue is busy and no exclusive step can be opened, both at once. An
        // export that bypassed the queue would not hold the document and would leave the flag
        // false.
        for (int frame = 0; frame < 2000 && !held; ++frame) {
            held = ExportQueue::instance().isBusy() && !editor.canOpenXaGroup(true);
            if (!held) frames(1);
        }
        EXPECT_TRUE(held) << file << ": the export ran outside the queue's group";
        EXPECT_EQ(finishBatch(), 1u) << file;
        EXPECT_EQ(head(file, 4), "glTF");
        // Only what the button said: the selected ball alone, or both.
        EXPECT_EQ(test::facesInBlender((folder / file).toRawExternal().toString()), expected) << file;
        const auto& queue = GuiToaster::instance().queue();
        EXPECT_EQ(toastsSaying(toast), toasts + 1) << file;
        ASSERT_FALSE(queue.empty()) << file;
        EXPECT_TRUE(queue.back().text.is(toast)) << queue.back().text.text();
        // Afterwards the document is free again, without which the next round could not select or
        // export.
        EXPECT_TRUE(editor.canOpenXaGroup(true));
    }
}

/// The Export mode's settings while assets are not chosen for export.
struct LegacyExportSettings : AssetPanel {
    // The switch makes the panel show one set of options, the defaults, unless an asset is
    // selected; they are cleared so that each test starts from the same choices.
    LegacyExportSettings() {
        feature::multiAssetChoice.set(false);
        meshio::exportDefaults() = {};
    }
    // Runs before the base fixtures are taken down. This panel writes its choices into the stored
    // settings, so the cleared defaults are stored over them.
    ~LegacyExportSettings() override {
        feature::multiAssetChoice.set(true);
        feature::exportLOD.set(false);
        meshio::exportDefaults() = {};
        meshio::storeExportDefaultsToSettings();
    }
    /// Presses the settings' own reset button, in the left column; the bottom bar has one too.
    void clickReset() {
        // A fatal assertion only leaves the function in which it stands, so callers wrap this in
        // ASSERT_NO_FATAL_FAILURE to stop as well. The limit of a third of the window keeps to the
        // left column.
        const std::string reset = wqt::lookup("Dialog.Reset");
        const auto button = std::ranges::find_if(list->items, [&](const DrawItem& item) {
            return item.text.text.text() == reset && item.contentBox.center().x < kWindow.x / 3;
        });
        ASSERT_NE(button, list->items.end());
        clickAt(button->contentBox.center());
    }
};

TEST_F(LegacyExportSettings, WithoutASelectedAssetTheyEditTheDefaultsWhichTheSettingsHold) {
    addSphere({}, 0.2f);
    settle();
    // A count that the panel must replace: it opens with its own starting count, whatever the
    // defaults held.
    meshio::exportDefaults().targetTris = 1234;
    raise(Signal::ChangeMode, AppMode::Export);
    frames(2);
    EXPECT_TRUE(shown(*this, "Label.SupportExport"));
    // The run starts at the panel's own count, and the settings hold what the panel shows.
    EXPECT_EQ(meshio::exportDefaults().targetTris, kLegacyTargetCount);
    EXPECT_EQ(morvane::settings::exportTargetTris.get(), kLegacyTargetCount);

    // Values that no control offers become the ones shown.
    meshio::exportDefaults().fileFormat = meshio::FileFormat::usdc;
    meshio::exportDefaults().unit = meshio::Unit::Auto;
    meshio::exportDefaults().colorFormat = meshio::ColorFormat::Auto;
    frames(1);
    EXPECT_EQ(meshio::exportDefaults().fileFormat, meshio::FileFormat::usd);
    EXPECT_EQ(meshio::exportDefaults().unit, meshio::Unit::Meters);
    EXPECT_EQ(meshio::exportDefaults().colorFormat, meshio::ColorFormat::None);

    clickText("@USD");
    clickText("@STL");
    frames(1);
    EXPECT_EQ(meshio::exportDefaults().fileFormat, meshio::FileFormat::stl);
    // Unlike the scene's dialog, this panel stores its choice in the settings at once.
    EXPECT_EQ(morvane::settings::exportFormat.get(), int(meshio::FileFormat::stl));
    // A volume format reduces nothing.
    clickText("@STL");
    clickText("@VDB");
    frames(1);
    EXPECT_TRUE(shown(*this, "Export.Topology.TargetPolyCountNotExportingPolys"));
    EXPECT_FALSE(shown(*this, "Export.Topology.TargetPolyCountType"));

    meshio::exportDefaults().unit = meshio::Unit::Feet;
    frames(1);
    ASSERT_NO_FATAL_FAILURE(clickReset());
    frames(1);
    // The expected format is taken from freshly made options, so the test follows the program's
    // default and does not name it.
    EXPECT_EQ(meshio::exportDefaults().fileFormat, meshio::ExportOptions().fileFormat);
    EXPECT_EQ(meshio::exportDefaults().unit, meshio::Unit::Meters);
    EXPECT_EQ(meshio::exportDefaults().targetTris, kLegacyTargetCount);
    EXPECT_EQ(morvane::settings::exportUnit.get(), int(meshio::Unit::Meters));
}

TEST_F(LegacyExportSettings, TheFormatPickerExplainsTheFormatOnATooltip) {
    raise(Signal::ChangeMode, AppMode::Export);
    frames(2);
    ASSERT_FALSE(shown(*this, "Tt.Export/FileType"));
    input.pointer = textAt("@USD");
    EXPECT_TRUE(framesUntil([&] { return shown(*this, "Tt.Export/FileType"); }));
    // The id is not a readable text; were it shown for want of a translation, the tooltip would be
    // there and still explain nothing.
    EXPECT_NE(wqt::lookup("Tt.Export/FileType"), "Tt.Export/FileType") << "a text of its own";
}

TEST_F(LegacyExportSettings, UvsAreOfferedOnlyForSculptedPolygonsAndATileCountRoundsToTheNearest) {
    raise(Signal::ChangeMode, AppMode::Export);
    frames(2);
    ASSERT_TRUE(shown(*this, "Export.UvMapping.GenerateUvs"));
    const bool before = meshio::exportDefaults().enableUv.value_or(false);
    clickText("Export.UvMapping.GenerateUvs");
    frames(1);
    EXPECT_EQ(meshio::exportDefaults().enableUv.value_or(false), before) << "nothing sculpted to unwrap";

    addSphere({}, 0.2f);
    settle();
    frames(2);
    // A click turns the box over, so it is made only when the option is off; otherwise it would
    // switch off what the test needs.
    if (!meshio::exportDefaults().enableUv.value_or(false)) {
        clickText("Export.UvMapping.GenerateUvs");
        frames(1);
    }
    ASSERT_TRUE(meshio::exportDefaults().enableUv.value_or(false));
    if (!meshio::exportDefaults().enableUdims.value_or(false)) {
        clickText("Export.UvMapping.GenerateUdims");
        frames(1);
    }
    ASSERT_TRUE(meshio::exportDefaults().enableUdims.value_or(false));
    // The tiles' slider is the one level with its label; 0 to 10 between its ends, which stand in by half its height,
    // so 37 % of the way is 3.7 tiles.
    const Vec2 label = textAt("Export.UvMapping.AdditionalUvTiles");
    const DrawItem* slider = nullptr;
    for (const DrawItem& item : list->items)
        if (item.look.kind == LookKind::Slider && (!slider || std::abs(item.contentBox.center().y - label.y) <
                                                                  std::abs(slider->contentBox.center().y - label.y)))
            slider = &item;
    ASSERT_NE(slider, nullptr);
    const Rect2f track = slider->borderBox;
    const float inset = (track.max.y - track.min.y) / 2;
    clickAt({track.min.x + inset + 0.37f * (track.max.x - track.min.x - 2 * inset), track.center().y});
    frames(1);
    // 3.7 rounds to 4, where cutting the fraction off would give 3.
    EXPECT_EQ(meshio::exportDefaults().additionalUvTiles, 4);
}

TEST_F(LegacyExportSettings, TheTargetRowSaysWhyThereIsNothingToReduceInWhatTheExportHolds) {
    raise(Signal::ChangeMode, AppMode::Export);
    frames(2);
    // Sets what the export is to hold, draws one frame and returns the reason on display. The text
    // "no reason" makes a missing one readable in the failure message.
    const auto reasonFor = [&](meshio::Content content) {
        meshio::exportDefaults().content = content;
        frames(1);
        for (const char* reason :
             {"Export.Topology.TargetPolyCountNoSelectedSculpt", "Export.Topology.TargetPolyCountNoSelection",
              "Export.Topology.TargetPolyCountNoSculptScene", "Export.Topology.TargetPolyCountEmptyScene"})
            if (shown(*this, reason)) return std::string(reason);
        return std::string("no reason");
    };
    EXPECT_EQ(reasonFor(meshio::Content::AllLayers), "Export.Topology.TargetPolyCountEmptyScene");
    EXPECT_EQ(reasonFor(meshio::Content::Selection), "Export.Topology.TargetPolyCountNoSelection");

    std::vector<ModelAndInstances> imported;
    // A model, not a sculpt layer, so it can be selected and still offers nothing to reduce.
    imported.push_back({"chair", ModelBigData::instance().create(), {Pose()}});
    const NodeRef chair = editor.addModels(step("Import"), {}, std::move(imported));
    ASSERT_TRUE(chair);
    addSphere(Pose::fromPosition({1, 0, 0}), 0.2f);
    settle();
    // A sculpted layer beside the selection does not count for an export of the selection.
    EXPECT_EQ(reasonFor(meshio::Content::Selection), "Export.Topology.TargetPolyCountNoSelection");
    select({chair});
    settle();
    // The selection is no longer empty, so the reason changes from "nothing selected" to "nothing
    // sculpted in it", although a sculpted ball stands right beside it.
    EXPECT_EQ(reasonFor(meshio::Content::Selection), "Export.Topology.TargetPolyCountNoSelectedSculpt");
}

TEST_F(LegacyExportSettings, AShareShowsTheCountThatItKeepsWhichFollowsWhatThereIsToReduce) {
    addSphere({}, 0.2f);
    settle();
    raise(Signal::ChangeMode, AppMode::Export);
    frames(2);
    meshio::exportDefaults().useRatio = true;
    meshio::exportDefaults().targetRatio = 0.5f;
    frames(2);
    const auto triangles = [&] {
        return exporter::countExportPolygons(editor.instanceCache(), meshio::exportDefaults()).triangles;
    };
    const uint64_t before = triangles();
    ASSERT_GT(before, 100u);
    // The count is derived from the share: half of the triangles, rounded down by the whole-number
    // division.
    EXPECT_EQ(meshio::exportDefaults().targetTris, uint32_t(before / 2));
    EXPECT_FLOAT_EQ(meshio::exportDefaults().targetRatio.value_or(0), 0.5f);
    const auto halfShown = std::ranges::any_of(list->items, [](const DrawItem& item) {
        return std::string_view(item.text.text.text()).find("50%") != std::string_view::npos;
    });
    EXPECT_TRUE(halfShown) << "the slider shows the count with its share";

    addSphere(Pose::fromPosition({1, 0, 0}), 0.3f);
    settle();
    frames(2);
    // Makes sure that the second ball really added something; otherwise the count could stay the
    // same and the next line would prove nothing.
    ASSERT_GT(triangles(), before);
    EXPECT_EQ(meshio::exportDefaults().targetTris, uint32_t(triangles() / 2));
    EXPECT_EQ(morvane::settings::exportTargetTris.get(), unsigned(triangles() / 2));
}

TEST_F(LegacyExportSettings, ACountAtTheQuadCapShowsItsShareOfAllTheQuadsThereAre) {
    // Copies of one ball, counted as the export would write them, give more quads than the count can ask for.
    // The most quads that the count may ask for.
    constexpr uint64_t kQuadCap = 1'000'000;
    const NodeRef ball = addSphere({}, 0.25f);
    settle();
    const uint64_t one = exporter::countExportPolygons(editor.instanceCache(), meshio::exportDefaults()).triangles;
    ASSERT_GT(one, 0u);
    Repetition copies;
    copies.radialEnable = true;
    // Enough copies for more than six million triangles, which is three million quads. With 20,000
    // triangles in one ball it would be 6,000,000 / 20,000 + 1 = 301 copies.
    copies.radialCount = int32_t(6 * kQuadCap / one + 1);
    {
        auto group = step("Copies");
        group->checkpoint();
        editor.graph().setRepetitions(ball, copies);
    }
    settle();
    raise(Signal::ChangeMode, AppMode::Export);
    frames(2);
    // The count that the settings start with.
    ASSERT_NO_FATAL_FAILURE(clickReset());
    meshio::exportDefaults().topology = meshio::ExportTopology::Quads;
    meshio::exportDefaults().useRatio = false;
    frames(2);
    const uint64_t triangles =
        exporter::countExportPolygons(editor.instanceCache(), meshio::exportDefaults()).triangles;
    ASSERT_GT(triangles / 2, 2 * kQuadCap) << "the quads there are lie well above the cap";

    // The row's value: a count with its share, as "60,000 (2%)".
    const Vec2 label = textAt("Export.Topology.TargetPolyCount");
    std::smatch parts;
    std::string text;
    for (const DrawItem& item : list->items)
        if (item.contentBox.min.y <= label.y && item.contentBox.max.y >= label.y && *item.text.text.text()) {
            text = item.text.text.text();
            if (std::regex_search(text, parts, std::regex("([0-9][0-9,]*) \\(([0-9]+)%\\)"))) break;
            // A text that does not match is dropped again, so an empty string after the loop means
            // that no text of the row had the form looked for.
            text.clear();
        }
    ASSERT_FALSE(text.empty()) << "the target row shows a count with its share";
    std::string digits = parts[1].str();
    // The separators have to go before the conversion, which would stop at the first comma and
    // read 60,000 as 60.
    std::erase(digits, ',');
    const double count = std::stod(digits);
    ASSERT_EQ(count, double(kLegacyTargetCount)) << text;
    // Two triangles make a quad, so the share is taken of half the triangles: 60,000 of 3,000,000
    // quads is 2 %. Measured against the cap of a million instead it would read 6 %.
    const double share = 100.0 * count / double(triangles / 2);
    EXPECT_NEAR(std::stod(parts[2].str()), share, 1.0) << text << " of " << triangles / 2 << " quads";
}

TEST_F(LegacyExportSettings, EveryOptionRowEndsWithAMarkThatExplainsIt) {
    addSphere({}, 0.2f);
    settle();
    raise(Signal::ChangeMode, AppMode::Export);
    frames(2);
    scrollDownAt("Export.Options.Header");
    for (const char* label :
         {"Export.UvMapping.GenerateUvs", "Export.Options.IncludeHidden", "Export.Options.FlattenHierarchy",
          "Export.Options.VertexColor", "Export.Options.FixNormals", "Export.Options.DumpLog"}) {
        const Vec2 at = textAt(label);
        const auto mark = std::ranges::find_if(list->items, [&](const DrawItem& item) {
            return item.look.kind == LookKind::Icon && item.look.icon == SvgIcon::MessageInfo &&
                   item.contentBox.min.y <= at.y && item.contentBox.max.y >= at.y && item.contentBox.min.x > at.x;
        });
        ASSERT_NE(mark, list->items.end()) << label;
        // One mark after another is pointed at, and each must bring up the explanation of its own
        // row, whose id is the label's with ".Tooltip" added.
        input.pointer = mark->contentBox.center();
        const std::string explanation = std::string(label) + ".Tooltip";
        EXPECT_TRUE(framesUntil([&] { return shown(*this, explanation); })) << label;
        EXPECT_NE(wqt::lookup(explanation), explanation) << "a text of its own";
    }
}

TEST_F(LegacyExportSettings, TheDetailOfRawMeshesIsOfferedOnlyBehindItsFeatureSwitch) {
    addSphere({}, 0.2f);
    settle();
    raise(Signal::ChangeMode, AppMode::Export);
    frames(2);
    EXPECT_FALSE(shown(*this, "@LOD"));
    feature::exportLOD.set(true);
    frames(1);
    ASSERT_TRUE(shown(*this, "@LOD"));
    // The row shows the current detail, and clicking it opens the list; the second text is the
    // choice.
    clickText("Setting.DetailVeryHigh");
    clickText("Setting.DetailLow");
    frames(1);
    EXPECT_EQ(meshio::exportDefaults().rawMeshLod, meshio::LOD::Low);
    EXPECT_EQ(morvane::settings::exportRawMeshLod.get(), int(meshio::LOD::Low));
}

TEST_F(LegacyExportSettings, ForAVolumeTheTargetRowsMarkIsHeadedByTheRowsOwnLabel) {
    addSphere({}, 0.2f);
    settle();
    raise(Signal::ChangeMode, AppMode::Export);
    frames(2);
    meshio::exportDefaults().fileFormat = meshio::FileFormat::vdb;
    frames(1);
    const char* label = "Export.Topology.TargetPolyCountNotExportingPolys";
    const std::string text = wqt::lookup(label);
    const auto times = [&] {
        return std::ranges::count_if(list->items, [&](const DrawItem& item) { return item.text.text.text() == text; });
    };
    // Exactly one at first, so that the second one found below must come from the card and not
    // from another row.
    ASSERT_EQ(times(), 1);
    const Vec2 at = textAt(label);
    const auto mark = std::ranges::find_if(list->items, [&](const DrawItem& item) {
        return item.look.kind == LookKind::Icon && item.look.icon == SvgIcon::MessageInfo &&
               item.contentBox.min.y <= at.y && item.contentBox.max.y >= at.y && item.contentBox.min.x > at.x;
    });
    ASSERT_NE(mark, list->items.end());
    input.pointer = mark->contentBox.center();
    ASSERT_TRUE(framesUntil([&] { return shown(*this, "Export.Topology.TargetPolyCount.Tooltip"); }));
    EXPECT_EQ(times(), 2) << "the card over the explanation names the row";
}

TEST_F(LegacyExportSettings, WithOneAssetSelectedEachChangeOfItsOptionsIsOneUndoStep) {
    const NodeRef layer = addSphere({}, 0.2f);
    settle();
    raise(Signal::ChangeMode, AppMode::Export);
    frames(2);
    const NodeRef lamp = makeAsset(layer, "Lamp");
    // Options written before some existed: the defaults fill the gaps, and showing them changes nothing.
    {
        auto old = step("Old options");
        old->checkpoint();
        AssetRecordRef record = graph.getAssetRecord(lamp);
        // All options are emptied and only the format is set, as in a record that knows no more.
        // The count of steps below shows that drawing such gaps does not write them.
        record.write().exportOptions.clear();
        record.write().exportOptions.fileFormat = meshio::FileFormat::obj;
        graph.setAssetRecord(lamp, record);
    }
    editor.scopeOutToDepth(1);
    select({lamp});
    settle();
    const size_t before = steps();
    frames(3);
    EXPECT_EQ(steps(), before);
    EXPECT_TRUE(shown(*this, "Export.Filename"));
    EXPECT_TRUE(shown(*this, "Export.Content.UseLocalSpace"));
    // The file's name belongs to the format section: under its header, over its picker.
    const float header = textAt("Export.Format.Header").y, name = textAt("Export.Filename").y,
                format = textAt("Export.Format.Type").y;
    // The product is positive just when the name lies between the other two, whichever way y runs
    // on the screen.
    EXPECT_GT((header - name) * (name - format), 0);

    clickText("@OBJ");
    clickText("@GLB");
    frames(2);
    const meshio::ExportOptions& stored = graph.getAssetRecord(lamp)->exportOptions;
    EXPECT_EQ(stored.fileFormat, meshio::FileFormat::glb);
    // The first real change writes the gaps out too, so the record holds each option from then on,
    // and undo brings the gaps back.
    EXPECT_TRUE(stored.isComplete());
    EXPECT_EQ(stored.content, meshio::Content::Selection);
    EXPECT_EQ(stored.path->relative(), "$(ASSETNAME).glb");
    // The field shows the template that it edits; the name it stands for is only its placeholder.
    EXPECT_TRUE(shown(*this, "@$(ASSETNAME).glb"));
    EXPECT_FALSE(shown(*this, "@Lamp.glb"));
    EXPECT_EQ(steps(), before + 1);
    EXPECT_EQ(editor.undoStack().newestApplied()->name(), "Asset export settings change");
    frames(3);
    EXPECT_EQ(steps(), before + 1);
    // The defaults are left alone.
    EXPECT_NE(meshio::exportDefaults().fileFormat, meshio::FileFormat::glb);
    editor.undo();
    frames(2);
    EXPECT_EQ(graph.getAssetRecord(lamp)->exportOptions.fileFormat, meshio::FileFormat::obj);
    EXPECT_FALSE(graph.getAssetRecord(lamp)->exportOptions.isComplete());

    // A preset's count outlasts the frame in which the target row draws the panel's own.
    {
        auto count = step("Count");
        count->checkpoint();
        AssetRecordRef record = graph.getAssetRecord(lamp);
        record.write().exportOptions = meshio::ExportOptions();
        record.write().exportOptions.targetTris = 1234;
        graph.setAssetRecord(lamp, record);
    }
    frames(2);
    // The picker shows one of these names; whichever it is, clicking it opens the list in which
    // the next line chooses.
    for (const char* preset : {"@Archive", "@DCC", "@Film", "@GameEngine", "@Print"})
        if (shown(*this, preset)) {
            clickText(preset);
            break;
        }
    clickText("@GameEngine");
    clickText("Export.Presets.Apply");
    frames(2);
    EXPECT_EQ(graph.getAssetRecord(lamp)->exportOptions.fileFormat, meshio::FileFormat::glb);
    // The record started at 1,234, and the target row has a count of its own to draw, so 60,000
    // can only have come from the preset.
    EXPECT_EQ(graph.getAssetRecord(lamp)->exportOptions.targetTris, 60000u);
}

TEST_F(LegacyExportSettings, EveryExportSettingsBodyStandsItsRowsTheToolkitsSpacingApart) {
    // The picker beside a row's label, nearest after it on its line.
    const auto pickerOf = [&](std::string_view label) {
        const Vec2 at = textAt(label);
        std::optional<Rect2f> picker;
        for (const DrawItem& item : list->items)
            if (item.look.kind == LookKind::RoundedBox && item.borderBox.min.x > at.x && item.borderBox.min.y <= at.y &&
                item.borderBox.max.y >= at.y && (!picker || item.borderBox.min.x < picker->min.x))
                picker = item.borderBox;
        return picker;
    };
    // The units and the up axis are two rows of the body, one under the other.
    const auto expectRowsSpaced = [&](std::string_view view) {
        const std::optional<Rect2f> units = pickerOf("Export.UnitScale"), axis = pickerOf("Export.UpLabel");
        ASSERT_TRUE(units && axis) << view;
        // From the lower edge of the up axis to the upper edge of the units: eight units of space,
        // the same in each of the three views.
        EXPECT_NEAR(units->min.y - axis->max.y, 8, 0.5f) << view;
    };

    raise(Signal::ChangeMode, AppMode::Export);
    frames(2);
    ASSERT_TRUE(shown(*this, "Label.SupportExport"));
    expectRowsSpaced("the export settings of the Export mode");

    // With the switch back on, the Export mode shows the chosen assets' settings instead, which is
    // the second of the three bodies measured.
    feature::multiAssetChoice.set(true);
    chosenGlbAsset("Chair");
    expectRowsSpaced("the chosen assets' settings");

    raise(Signal::ChangeMode, AppMode::Model);
    frames(2);
    raise(Signal::ExportMenu, DialogAction::Open);
    frames(2);
    ASSERT_TRUE(ExportSceneDialog::instance().isOpen());
    expectRowsSpaced("the scene export dialog");
    raise(Signal::ExportMenu, DialogAction::Close);
    frames(2);
}

TEST_F(AssetPanel, OnAHundredThousandTrianglesTheTargetSpansTenToAllAndTwentyFiveThousandInPercentIsWhatTheFileHolds) {
    addSphere({}, 0.8f);
    settle();
    raise(Signal::ChangeMode, AppMode::Export);
    frames(2);
    clickText("Export.ConfirmAll");
    frames(2);
    ASSERT_TRUE(ExportSceneDialog::instance().isOpen());
    meshio::exportDefaults().fileFormat = meshio::FileFormat::glb;
    meshio::exportDefaults().topology = meshio::ExportTopology::Triangles;
    meshio::exportDefaults().useRatio = false;
    frames(2);
    const uint64_t triangles =
        exporter::countExportPolygons(editor.instanceCache(), meshio::exportDefaults()).triangles;
    ASSERT_GT(triangles, 90'000u);
    ASSERT_LT(triangles, 110'000u);

    // The slider's track: the widest thing drawn on the row of its label, right of it.
    const Vec2 label = textAt("Export.Topology.TargetPolyCount");
    std::optional<Rect2f> track;
    for (const DrawItem& item : list->items)
        if (item.look.kind == LookKind::Slider && item.contentBox.min.y <= label.y && item.contentBox.max.y >= label.y)
            track = item.contentBox;
    ASSERT_TRUE(track) << "the target row shows its slider";
    // Presses in the middle of the track, moves with the button held and lets go. The extra frames
    // give the slider time to take up the last position before and after the release.
    const auto dragTo = [&](float x) {
        input.pointer = track->center();
        frame();
        input.primary = {.pressed = true, .held = true};
        frame();
        input.pointer = {x, track->center().y};
        // Held but no longer newly pressed, so the slider takes the movement as a drag and not as
        // a second press.
        input.primary = {.held = true};
        frame();
        frame();
        input.primary = {.released = true};
        frame();
        frame();
    };
    // Two hundred beyond the end of the track, so the value has to stop at its limit and does not
    // depend on hitting the last pixel.
    dragTo(track->max.x + 200);
    EXPECT_EQ(meshio::exportDefaults().targetTris, uint32_t(triangles)) << "the top is every triangle of the scene";
    dragTo(track->min.x - 200);
    EXPECT_EQ(meshio::exportDefaults().targetTris, 10u) << "the bottom is ten";

    meshio::exportDefaults().targetTris = 25'000;
    frames(1);
    clickText("Export.Topology.UseAbsolute");
    clickText("Export.Topology.UsePercent");
    frames(1);
    ASSERT_EQ(meshio::exportDefaults().useRatio, true);
    EXPECT_TRUE(std::ranges::any_of(list->items, [](const DrawItem& item) {
        return std::string_view(item.text.text.text()).find("25%") != std::string_view::npos;
    })) << "the slider shows the share";
    // A count left from before stands for nothing in percent.
    meshio::exportDefaults().targetTris = uint32_t(triangles);

    morvane::test::ScriptedDialogs desktop;
    ASSERT_TRUE(folder.createDirectory());
    const Path file = (folder / "Quarter of a hundred thousand.glb").toRawExternal();
    desktop.willChoose({file.toString()});
    clickText("Setting.ExportMode");
    EXPECT_EQ(finishBatch(), 1u);
    const int64_t written = test::facesInBlender(file.toString());
    // The reduction may fall short of the 25,000 asked for by up to a tenth, but it must not go
    // over.
    EXPECT_GE(written, 22'500) << triangles << " triangles in the scene";
    EXPECT_LE(written, 25'000) << triangles << " triangles in the scene";
}

/// The language that marks every text, for as long as it lives: the untitled name comes in angle brackets, which tells
/// a shown name from the one that file names take.
struct MarkedLanguage {
    MarkedLanguage() { wqt::setLanguage(wq::Language::enXX); }
    ~MarkedLanguage() { wqt::setLanguage(before); }
    // A copy would set the language back when it goes, while the first one still counts on the
    // marked texts.
    MarkedLanguage(const MarkedLanguage&) = delete;
    MarkedLanguage& operator=(const MarkedLanguage&) = delete;

    // Initialised before the constructor's body changes the language, so this holds the one to go
    // back to.
    wq::Language before = wqt::currentLanguage().language();
};

TEST_F(AssetPanel, AnUntitledScenesExportIsShownUnderTheUntitledNameOfTheInterfacesLanguageAndWrittenAsUntitled) {
    // The language that marks every text gives the untitled name in angle brackets, which tells the shown name from
    // the one that file names take.
    const MarkedLanguage marked;
    const std::string shown(wqt::lookup("FileBrowser.Untitled"));
    ASSERT_NE(shown, "Untitled");
    addSphere({}, 0.2f);
    settle();
    // Names of files do not follow the language; the line above has shown that the text on the
    // screen does.
    ASSERT_EQ(exportSceneName(&editor), "Untitled");

    meshio::ExportOptions& options = meshio::exportDefaults();
    options = {};
    options.fileFormat = meshio::FileFormat::glb;
    options.path = (folder / (exportSceneName(&editor) + ".glb")).toRawExternal();
    const AsyncPoolScope background(2);
    HeldWrites held("glb", "Untitled.glb");
    ASSERT_TRUE(held.installed());
    enqueueSceneExport({.editor = &editor});
    framesUntil([&] { return held.writing(); }, std::chrono::milliseconds(1));
    ASSERT_TRUE(held.writing()) << "the scene's file is being written";
    frames(2);
    // The write is held, so the entry stays and its message can be read at leisure.
    ASSERT_EQ(coordinator->progressTasks().size(), 1u);
    const std::string progress(coordinator->progressTasks().front().tracker->message().text());
    EXPECT_TRUE(progress.starts_with(shown + ": ")) << progress;
    held.release();
    finishBatch();
    EXPECT_EQ(head("Untitled.glb", 4), "glTF");
    meshio::exportDefaults() = {};
}

TEST_F(AssetPanel, TheSceneExportDialogProposesTheUntitledNameOfTheInterfacesLanguage) {
    const MarkedLanguage marked;
    const std::string shown(wqt::lookup("FileBrowser.Untitled"));
    ASSERT_NE(shown, "Untitled");
    addSphere({}, 0.2f);
    settle();
    raise(Signal::ExportMenu, DialogAction::Open);
    frames(2);
    ASSERT_TRUE(ExportSceneDialog::instance().isOpen());
    meshio::exportDefaults().fileFormat = meshio::FileFormat::glb;
    frames(1);

    // Cancelled: the request alone is looked at.
    morvane::test::ScriptedDialogs desktop;
    clickText("Setting.ExportMode");
    frames(2);
    ASSERT_EQ(desktop.requests.size(), 1u);
    EXPECT_TRUE(desktop.requests[0].initialPath.ends_with("/" + shown + ".glb")) << desktop.requests[0].initialPath;
    // Dismissing the file dialog also closes the export dialog, and nothing is exported.
    EXPECT_FALSE(ExportSceneDialog::instance().isOpen());
    meshio::exportDefaults() = {};
}

TEST_F(AssetPanel, ABatchWaitsForAnOpenUndoGroupAndStartsOnceItCloses) {
    const NodeRef layer = addSphere({}, 0.2f);
    settle();
    raise(Signal::ChangeMode, AppMode::Export);
    frames(3);
    const NodeRef asset = makeAsset(layer, "Lamp");
    setFormat(asset, meshio::FileFormat::glb);
    // The item is built by hand and pushed straight into the queue, with a path of its own, so
    // neither the panel nor the overwrite prompt plays a part.
    ExportQueueItem item{.kind = ExportQueueItem::Kind::Asset, .node = asset, .name = "Lamp"};
    item.options = graph.getAssetRecord(asset)->exportOptions;
    item.options.path = (folder / "Lamp.glb").toRawExternal();
    {
        std::optional<EditorXaGroup> other = EditorXaGroup::open(editor, "Someone else's edit");
        ASSERT_TRUE(other);
        ExportQueue::instance().push(item);
        // Several frames pass with the other step open: the item has to stay in the queue, without
        // a progress entry and without being dropped.
        frames(5);
        EXPECT_TRUE(coordinator->progressTasks().empty());
        EXPECT_EQ(ExportQueue::instance().waitingCount(), 1u);
    }
    // Set up only now and still in time for the start event, because the export could not begin
    // while the step was open.
    morvane::analytics::test::RecordingAnalytics analytics;
    frames(2);
    EXPECT_EQ(coordinator->progressTasks().size(), 1u);
    finishBatch();
    EXPECT_TRUE((folder / "Lamp.glb").exists());
    // The export's usage event: its start with the options, and its end with the outcome.
    std::vector<std::string> exports;
    // Other events may be recorded during the same frames, so only those of the scene export are
    // compared, in their order.
    for (const std::string& type : analytics.types())
        if (type.ends_with("/scene-export")) exports.push_back(type);
    EXPECT_EQ(exports, (std::vector<std::string>{"start/scene-export", "success/scene-export"}));
}

} // namespace
} // namespace zq
