/*
 * Draws single panels of the editor in a simulated window, works them with a pointer, and checks
 * what comes of it in the document, the undo stack, the published signals, the tool settings or
 * the drawn items. A test prepares the editor, passes the panel's drawing call to show(), and then
 * clicks or rests the pointer through the driver that it gets back. The boxes and labels it asks
 * for come from the last frame drawn, so a change made behind the panel's back needs another frame
 * before it can be looked up. Feature flags, settings and the input binder's states are not part
 * of the panel under test, and tests that switch them set them again at their end.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <variant>

#include "editor/document/graph/BooleanFlag.h"
#include "editor/editing/testing/EditorFixture.h"
#include "editor/input/InputBinder.h"
#include "editor/input/InteractionArbiter.h"
#include "editor/panels/GuiAccessibleState.h"
#include "editor/panels/GuiActions.h"
#include "editor/panels/GuiBottomBar.h"
#include "editor/panels/GuiBrushShape.h"
#include "editor/panels/GuiPlacementMode.h"
#include "editor/panels/GuiResolution.h"
#include "editor/panels/GuiToolOptions.h"
#include "editor/panels/GuiViewport.h"
#include "editor/settings/EditingSettings.h"
#include "editor/tools/Coordinator.h"
#include "editor/tools/stamps/ParametricStampCache.h"
#include "editor/tools/stamps/VolumeShapeTreeCache.h"
#include "editor/tools/surface/SmoothTool.h"
#include "editor/tools/testing/FreshUserState.h"
#include "engine/analytics/testing/RecordingAnalytics.h"
#include "engine/core/Translations.h"
#include "engine/entity/transaction/TransactionStack.h"
#include "engine/reflect/FeatureFlags.h"
#include "sculpt/ops/plugin/ParametricStampFormula.h"
#include "sculpt/volume/UpresMethod.h"
#include "tests/support/ExpectAssertion.h"
#include "tests/support/LogCapture.h"
#include "ui/theme/ColorToken.h"
#include "ui/widgets/basic/PopoverParts.h"
#include "ui/widgets/basic/Text.h"
#include "ui/widgets/notices/GuiToaster.h"
#include "ui/widgets/testing/GuiDriver.h"

namespace zq {
namespace {

using zgui::test::GuiDriver;

// The centre's y is negative because y falls down the window: a height of 1000 reaches from 0 to
// -1000, with its middle at -500, as 840 is the middle of 1680.
constexpr Vec2 kWindow{1680, 1000}, kWindowCentre{840, -500};

/// The content is drawn in a window of the desktop's size, each frame after the editor's frame, as the GUI core does.
struct PanelFixture : ::testing::Test, morvane::test::EditorFixture {
    // Points into the editor of the EditorFixture base, which is built before this member. The
    // coordinator and the arbiter are not given here: ToolOptions sets the one, and a test that
    // needs the other sets it itself.
    GuiAccessibleState state{.feedback = &editor.feedback(), .editor = &editor};

    // The driver keeps the content and runs it again in each frame, so whatever the content
    // captures by reference must outlive the driver. Tests read the drawn items right after this
    // call, without asking for a frame first.
    std::unique_ptr<GuiDriver> show(std::function<void()> content) {
        return std::make_unique<GuiDriver>(
            [this, content = std::move(content)] {
                // Comes before the content so that what a test changed in the document since the
                // last frame is in the cache when the panel is drawn.
                editor.updateInstanceCache();
                content();
            },
            kWindow, kWindowCentre);
    }
    // Gives the box of the last item drawn with the icon, or nothing if no item has it. The search
    // runs from the back because an icon can appear twice: on the visibility page VisibleOn must
    // find the button that shows all, while from another page the same icon leads to that page.
    static std::optional<Rect2f> iconBox(const GuiDriver& driver, SvgIcon icon) {
        const auto& items = driver.drawList().items;
        const auto found = std::find_if(items.rbegin(), items.rend(),
                                        [&](const zgui::DrawItem& item) { return item.look.icon == icon; });
        if (found == items.rend()) return std::nullopt;
        return found->borderBox;
    }
    // Fails the test if the icon is absent, before the empty box could be read. The assertion
    // leaves only this helper, so the caller's next lines still run.
    static void clickIcon(GuiDriver& driver, SvgIcon icon) {
        const std::optional<Rect2f> box = iconBox(driver, icon);
        ASSERT_TRUE(box) << enumName(icon) << " is not shown";
        driver.click(box->center());
    }
    // Meant for comparing before and after: a difference of 1 means that the action between made
    // exactly one undo step.
    size_t undoSteps() { return editor.undoStack().top(); }
    // Needs at least one applied step, since the newest one is dereferenced without a check.
    const std::string& newestStep() { return editor.undoStack().newestApplied()->name(); }
    /// Whether resting the pointer on the last control drawn with `icon`, or on the one that shows `label`, brings up
    /// `tooltip`.
    static bool restingShows(GuiDriver& driver, std::variant<SvgIcon, const char*> control, const char* tooltip) {
        // An icon is looked up among the drawn items and a label by its translated text; both end
        // in one point at the middle of the control.
        Vec2 at;
        if (const SvgIcon* icon = std::get_if<SvgIcon>(&control)) {
            const std::optional<Rect2f> box = iconBox(driver, *icon);
            // Throws where clickIcon asserts, because gtest's fatal assertions work only in
            // functions that return void. gtest reports the exception as a failure of the running
            // test.
            if (!box) throw std::runtime_error(std::string(enumName(*icon)) + " is not shown");
            at = box->center();
        } else {
            // Labels and tooltips are passed as translation keys, so the tests hold in whichever
            // language the lookup answers.
            at = driver.boxOf(wqt::lookup(std::get<const char*>(control))).center();
        }
        return driver.restingShows(at, wqt::lookup(tooltip));
    }
};

using ActionsMenu = PanelFixture;

// Takes one layer through four clicks and checks after each the two mode flags, the number of undo
// steps and the name of the newest one. Kaleidoscope has no flag of its own: it is mirror and
// radial together.
TEST_F(ActionsMenu, TheSymmetryTogglesSwitchBetweenModesOneUndoStepAClick) {
    const NodeRef layer = addSphere();
    select({layer});
    const auto driver = show([this] { guiActions(state); });
    // Asks the graph again at each check, since every click is expected to change the answer.
    const auto symmetry = [&] { return graph.getSymmetries(layer); };

    struct Step {
        SvgIcon icon;
        bool mirror, radial;
        const char* stepName;
    };
    // As mirror and radial flags the rows run from 0,0 to 1,0, then 0,1, then 1,1 and back to 0,0.
    // Switching a mode off bears the same step name as switching it on.
    const Step steps[] = {
        {SvgIcon::SymmetryMirror, true, false, "SetMirrorSymmetry"},
        // Radial replaces mirror, with the count that the menu showed.
        {SvgIcon::SymmetryRadial, false, true, "SetRadialSymmetry"},
        {SvgIcon::SymmetryKaleidoscope, true, true, "SetKaleidoSymmetry"},
        // A click on the active mode turns it off.
        {SvgIcon::SymmetryKaleidoscope, false, false, "SetKaleidoSymmetry"},
    };
    // Read before the first click, while it is still the count that the menu shows for a layer
    // without symmetry.
    const int32_t shownCount = editor.feedback().selectedLayerSymmetry.radialCount;
    for (const Step& step : steps) {
        // Taken anew in each round, so that a click which makes no step cannot be balanced by
        // another that makes two.
        const size_t before = undoSteps();
        clickIcon(*driver, step.icon);
        EXPECT_EQ(symmetry().mirrorEnable, step.mirror) << step.stepName;
        EXPECT_EQ(symmetry().radialEnable, step.radial) << step.stepName;
        EXPECT_EQ(undoSteps(), before + 1) << step.stepName;
        EXPECT_EQ(newestStep(), step.stepName);
    }
    // The count outlives the modes: it is still the one shown at the start, although the last
    // click has switched radial off.
    EXPECT_EQ(symmetry().radialCount, shownCount);

    // One undo takes back only the last click, which brings both flags of the kaleidoscope back at
    // once.
    editor.undo();
    EXPECT_TRUE(symmetry().mirrorEnable && symmetry().radialEnable);
}

// The repetition column follows the same rule as the symmetry one, tried in another order: radial
// is chosen while kaleidoscope is on, so the click has to take the mirror flag away and leave the
// radial one, from 1,1 to 0,1.
TEST_F(ActionsMenu, TheRepetitionTogglesSwitchBetweenModesOneNamedUndoStepAClick) {
    const NodeRef layer = addSphere();
    select({layer});
    const auto driver = show([this] { guiActions(state); });
    const auto repetition = [&] { return graph.getRepetitions(layer); };
    const struct {
        SvgIcon icon;
        bool mirror, radial;
        const char* stepName;
    } steps[] = {
        {SvgIcon::CopyModeMirror, true, false, "SetMirrorRepetition"},
        {SvgIcon::CopyModeKaleidoscope, true, true, "SetKaliedoRepetition"},
        {SvgIcon::CopyModeRadial, false, true, "SetRadialRepetition"},
        {SvgIcon::CopyModeRadial, false, false, "SetRadialRepetition"},
    };
    for (const auto& [icon, mirror, radial, stepName] : steps) {
        const size_t before = undoSteps();
        clickIcon(*driver, icon);
        EXPECT_EQ(repetition().mirrorEnable, mirror) << stepName;
        EXPECT_EQ(repetition().radialEnable, radial) << stepName;
        EXPECT_EQ(undoSteps(), before + 1) << stepName;
        EXPECT_EQ(newestStep(), stepName);
    }
}

TEST_F(ActionsMenu, ACommandThatCannotActNowStillTellsWhatItDoes) {
    addSphere();
    // A tree with one primitive gives the later rows a scope to enter.
    const NodeRef tree = editor.addCsgTree(step(), graph.root(), {}, kResolution);
    addPrimitive(tree, PrimClass::Cuboid, Vec3(0.1f));
    // The rows with insideCsg must stay last. The loop enters the tree at the first of them and
    // does not leave it again, so a row for the outer scope after them would be checked inside the
    // tree.
    const struct {
        bool insideCsg;
        SvgIcon icon;
        const char* tooltip;
    } cases[] = {
        {false, SvgIcon::Duplicate, "Tt.CopyUnique"},
        {false, SvgIcon::Flip, "Tt.ActionFlip"},
        {false, SvgIcon::GroupAction, "Tt.ActionGroup"},
        {false, SvgIcon::UngroupAction, "Tt.ActionUngroup"},
        {false, SvgIcon::Merge, "Tt.ActionMerge"},
        {false, SvgIcon::LinkGeneric, "Action.MakeLink.Tooltip"},
        {false, SvgIcon::LinkBreakAction, "Action.Unlink.Tooltip"},
        {false, SvgIcon::SymmetryMirror, "Tt.SymmetryMirror"},
        {false, SvgIcon::SymmetryKaleidoscope, "Tt.SymmetryKaleidoscope"},
        {true, SvgIcon::Morvane, "Tt.AddForm"},
        {true, SvgIcon::CameraMovie, "Action.AddCamera.Tooltip"},
    };
    // With nothing selected no command can act on the selection, and nothing is added inside a tree.
    select({});
    const auto driver = show([this] { guiActions(state); });
    for (const auto& [insideCsg, icon, tooltip] : cases) {
        if (insideCsg && !editor.isScopeInCsg()) {
            editor.scopeIn(step("In"), {tree});
            // Empties the selection again after the change of scope, so that the rows inside the
            // tree are checked with nothing selected too.
            select({});
            frame();
        }
        EXPECT_TRUE(restingShows(*driver, icon, tooltip)) << enumName(icon) << ": " << tooltip;
    }
}

// Two layers with different modes cannot be shown by one set of toggles, so the symmetry column
// gives way to a single button that clears them.
TEST_F(ActionsMenu, AMixedSelectionOffersOnlyClearWhichClearsBothInOneStep) {
    const NodeRef mirrored = addSphere(), radial = addSphere(Pose::fromPosition({1, 0, 0}));
    Repetition mirror, spin;
    mirror.mirrorEnable = true;
    spin.radialEnable = true;
    graph.setSymmetries(mirrored, mirror);
    graph.setSymmetries(radial, spin);
    // With nothing selected the toggles reach no layer, so the menu has nothing of theirs to clear.
    select({});
    const auto driver = show([this] { guiActions(state); });
    EXPECT_FALSE(driver->shows(wqt::lookup("Dialog.Clear")));
    EXPECT_TRUE(iconBox(*driver, SvgIcon::SymmetryRadial));

    select({mirrored, radial});
    // The selection changed after the last frame; without a new one the toggles of the empty
    // selection would still be in the drawn list.
    driver->frame();
    EXPECT_FALSE(iconBox(*driver, SvgIcon::SymmetryRadial));
    // Counted after the selection was made, so only the click on the button can add to it.
    const size_t before = undoSteps();
    driver->click(wqt::lookup("Dialog.Clear"));
    // One click has to reach both layers, the mirrored and the radial one, and still count as a
    // single undo step.
    for (const NodeRef layer : {mirrored, radial}) {
        EXPECT_FALSE(graph.getSymmetries(layer).mirrorEnable);
        EXPECT_FALSE(graph.getSymmetries(layer).radialEnable);
    }
    EXPECT_EQ(undoSteps(), before + 1);
    EXPECT_EQ(newestStep(), "ClearSymmetries");
    // The repetition column is not mixed, so it keeps its toggles.
    EXPECT_TRUE(iconBox(*driver, SvgIcon::CopyModeMirror));
}

// The symmetry click is made with an empty selection and must leave the sphere as it was. The
// sphere is selected before the repetition click, which then acts on it.
TEST_F(ActionsMenu, WithoutASelectedLayerOnlyTheRepetitionTogglesAct) {
    const NodeRef layer = addSphere();
    select({});
    const auto driver = show([this] { guiActions(state); });
    clickIcon(*driver, SvgIcon::SymmetryRadial);
    EXPECT_FALSE(graph.getSymmetries(layer).radialEnable);
    select({layer});
    clickIcon(*driver, SvgIcon::CopyModeRadial);
    EXPECT_TRUE(graph.getRepetitions(layer).radialEnable);
    EXPECT_EQ(newestStep(), "SetRadialRepetition");
}

// First checks that the chosen page survives the interface in which it was chosen, then that each
// button of that page raises its command with the right argument.
TEST_F(ActionsMenu, ThePageStaysChosenAndItsButtonsGiveTheirCommands) {
    const NodeRef layer = addSphere();
    select({layer});
    {
        // This interface is gone at the end of the block, so the page found afterwards cannot have
        // been kept by it.
        const auto driver = show([this] { guiActions(state); });
        clickIcon(*driver, SvgIcon::VisibleOn);
    }
    // Another place that shows the menu shows the same page.
    const auto driver = show([this] { guiActions(state); });
    EXPECT_EQ(actionsPage(), ActionsPage::Visibility);
    // The two step buttons share one signal and differ only in its argument: 0 for Minus and 1 for
    // Plus. The comparison below takes in the argument, so swapped buttons would fail.
    const std::pair<SvgIcon, SignalPayload> cases[] = {
        {SvgIcon::VisibleOff, {Signal::Hide}},           {SvgIcon::VisibleOn, {Signal::ShowAll}},
        {SvgIcon::Duplicate, {Signal::Duplicate}},       {SvgIcon::Morvane, {Signal::NewLayer}},
        {SvgIcon::Minus, {Signal::ResolutionChange, 0}}, {SvgIcon::Plus, {Signal::ResolutionChange, 1}},
        {SvgIcon::ToolStampAdd, {Signal::MakeStamp}},
    };
    for (const auto& [icon, command] : cases) {
        const std::optional<Rect2f> box = iconBox(*driver, icon);
        ASSERT_TRUE(box) << enumName(icon);
        // The click is made by hand in its parts, because the signals must be published right
        // after the frame of the release, before a further frame is drawn.
        driver->input.pointer = box->center();
        driver->press();
        driver->release();
        // The button raised its command in the frame of the release.
        g_signals.publish();
        EXPECT_TRUE(g_signals.isSetTo(command)) << enumName(icon);
        // Draws once more after the command has been read, so that the next button is looked up in
        // a fresh list.
        driver->frame();
    }
    // Leaves the visibility page again. The choice outlives the interface, so this also settles
    // which page is open when the test ends.
    clickIcon(*driver, SvgIcon::SymmetryMirror);
    EXPECT_EQ(actionsPage(), ActionsPage::Symmetry);
}

// Tells the two buttons apart by the fill under their labels, not by their text or place.
TEST_F(ActionsMenu, APendingBooleansCancelIsThePlainButtonBesideTheAccentedApply) {
    const NodeRef layer = addSphere();
    select({layer});
    graph.setBoolean(layer, BooleanFlag::Subtract);
    const auto driver = show([this] { guiActions(state); });
    // Makes sure that the frame's feedback has counted the layer's subtraction, without which
    // there would be no pending boolean to cancel or apply.
    ASSERT_EQ(editor.feedback().booleanInstances, 1);
    // The page may be open already, since the choice is kept between interfaces; then there is no
    // need for the click.
    if (actionsPage() != ActionsPage::Booleans) clickIcon(*driver, SvgIcon::BooleanSubtract);
    ASSERT_EQ(actionsPage(), ActionsPage::Booleans);
    // The expected colours come from the theme that the driver draws with, so the check does not
    // depend on which theme that is.
    const zgui::ColorTable& colors = zgui::colorTableForTheme(driver->input.theme);
    // The colour of the pill that the button's label stands on.
    const auto pillUnder = [&](const char* id) -> std::optional<uint32_t> {
        // Takes the first pill in drawing order whose box holds the middle of the label. Without
        // such a pill the result is empty, which equals no colour, so the comparison fails and
        // nothing is dereferenced.
        const Vec2 centre = driver->boxOf(wqt::lookup(id)).center();
        for (const zgui::DrawItem& item : driver->drawList().items)
            if (item.look.kind == zgui::LookKind::Pill && item.borderBox.contains(centre)) return item.background;
        return std::nullopt;
    };
    EXPECT_EQ(pillUnder("ActionsMenu.Booleans.BooleanCancel"), colors[zgui::ColorToken::neutral_background_default]);
    EXPECT_EQ(pillUnder("ActionsMenu.Booleans.BooleanApply"), colors[zgui::ColorToken::accent_background_default]);
}

TEST_F(ActionsMenu, TheVisibilityPageSwitchesTheReferenceImagesOffAndOn) {
    select({addSphere()});
    const auto driver = show([this] { guiActions(state); });
    clickIcon(*driver, SvgIcon::VisibleOn);
    ASSERT_EQ(actionsPage(), ActionsPage::Visibility);
    // The loop expects the first click to hide the images, which is right only if they start out
    // shown.
    ASSERT_TRUE(editor.showRefArt);
    for (const bool shown : {false, true}) {
        driver->click(wqt::lookup("Setting.ShowRefArt"));
        EXPECT_EQ(editor.showRefArt, shown);
    }
}

using ShapesUnderCursor = PanelFixture;

// The menu is given a link, a node that has been deleted and a plain sphere. It must draw in spite
// of the deleted one, mark the link and its target on hovering, and select what is clicked.
TEST_F(ShapesUnderCursor, ChoosingOneMakesItTheSelectionAndHoveringALinkMarksItsTarget) {
    const NodeRef first = addSphere(), second = addSphere(Pose::fromPosition({1, 0, 0}));
    const NodeRef copy = link(second, Pose::fromPosition({2, 0, 0}));
    // Added only to be deleted below, which leaves a handle that the graph no longer holds, as
    // when a shape vanishes while the menu that lists it is open.
    const NodeRef gone = addSphere(Pose::fromPosition({3, 0, 0}));
    select({gone});
    editor.deleteSelected(step());
    ASSERT_FALSE(graph.contains(gone));
    select({copy});
    const std::vector<NodeRef> nodes{copy, gone, first};
    // Captures the list by reference; it is declared before the driver and so lives longer.
    const auto driver = show([&] { guiShapeAtCursorMenu(state, nodes); });

    const std::string copyName = graph.getDisplayName(copy).text();
    driver->moveTo(driver->boxOf(copyName).center());
    // The path must have two elements before the last but one is read: the link stands there, and
    // its target comes last.
    ASSERT_GE(editor.menuPath.elements.size(), 2u);
    EXPECT_TRUE(editor.menuPath.elements.end()[-2].node.isSameHandle(copy));
    EXPECT_TRUE(editor.menuPath.elements.back().node.isSameHandle(graph.linkTarget(copy)));

    // Counted after the hovering, so the one step expected below belongs to the click alone.
    const size_t before = undoSteps();
    driver->click(graph.getDisplayName(first).text());
    EXPECT_TRUE(graph.isSelected(first));
    EXPECT_FALSE(graph.isSelected(copy));
    EXPECT_EQ(undoSteps(), before + 1);
    EXPECT_EQ(newestStep(), "Contextual menu selection");
}

// Adds the tools to the panel fixture. The coordinator refers to the base's editor, and the
// constructor hands it to the state that the panels draw from.
struct ToolOptions : PanelFixture {
    ToolOptions() { state.coordinator = &coordinator; }

    // Takes a session state of its own, so what one test leaves there does not set the starting
    // tool or brush of another.
    Coordinator coordinator{editor, false, morvane::test::uniqueSessionState()};
    GuiToolOptions options;
    ToolName tool() const { return coordinator.currentToolName(); }
    /// Makes the tool current, as a frame of the editor does after its key.
    void switchTo(ToolName next) {
        coordinator.switchTool(editor, next);
        // The update gets a binder and an arbiter made for this call, so a controller state that a
        // test has set in inputBinder() does not enter it.
        InputBinder binder;
        InteractionArbiter arbiter;
        coordinator.update(editor, {.input = binder, .arbiter = arbiter, .signals = g_signals, .camera = {}});
    }
    // Gives the current tool's own brush, or the shared one if it has none. Two tests are needed:
    // the optional may be empty, and the pointer within it may be null. The answer can change with
    // the tool, so it should be asked for again after switchTo.
    BrushState& brush() {
        const std::optional<BrushState*> own = coordinator.currentTool().brushState();
        return own && *own ? **own : coordinator.toolShared().sharedBrushState;
    }
};

// Checks that pressure is a switch between two numbers, that the gizmo disables the smoothing
// toggles, and that at most one of lazy and steady is on.
TEST_F(ToolOptions, PressureStoresItsTwoValuesAndLazyAndSteadyExcludeEachOther) {
    ASSERT_EQ(tool(), ToolName::Morvane);
    float& pressure = *coordinator.pressureMin.entry(tool(), InputType::Mouse);
    bool& lazy = *coordinator.lazy.entry(tool(), InputType::Mouse);
    bool& steady = *coordinator.steady.entry(tool(), InputType::Mouse);
    const auto driver = show([this] { options.gui(state); });

    // Starts from a value that is neither of the two. Anything below 1 counts as switched on, so
    // 0.3 goes to 1.0, which is off, and the next click goes to 0.05.
    pressure = 0.3f;
    driver->click(wqt::lookup("ShapeParams.Pressure"));
    EXPECT_EQ(pressure, 1.0f);
    driver->click(wqt::lookup("ShapeParams.Pressure"));
    EXPECT_EQ(pressure, 0.05f);

    // On the gizmo the brush does not follow the pointer, so there is nothing to smooth.
    brush().setPlacement(false, PlacementMode::Gizmo);
    driver->frame();
    driver->click(wqt::lookup("ShapeParams.Lazy"));
    EXPECT_FALSE(lazy);

    brush().setPlacement(false, PlacementMode::Surface);
    driver->frame();
    driver->click(wqt::lookup("ShapeParams.Lazy"));
    EXPECT_TRUE(lazy);
    // Steady takes lazy's place in one click. Switching steady off again does not bring lazy back,
    // so both end up off.
    driver->click(wqt::lookup("ShapeParams.Steady"));
    EXPECT_TRUE(steady);
    EXPECT_FALSE(lazy);
    driver->click(wqt::lookup("ShapeParams.Steady"));
    EXPECT_FALSE(steady);
    EXPECT_FALSE(lazy);
}

// The two rows are options that the tool shown cannot choose; what is checked is that their
// tooltips still come up.
TEST_F(ToolOptions, APlacementThatCannotBeChosenStillTellsWhatItIs) {
    // On the desktop no hand holds the brush; the move tool has no brush to lay on surfaces.
    const struct {
        ToolName tool;
        SvgIcon icon;
        const char* tooltip;
    } cases[] = {{ToolName::Morvane, SvgIcon::Hand, "Tt.PlacementFree"},
                 {ToolName::Move, SvgIcon::ConstraintSurface, "Tt.PlacementSurface"}};
    for (const auto& [shownTool, icon, tooltip] : cases) {
        switchTo(shownTool);
        // Built after the switch and anew for each row, so the first frame already shows the row's
        // tool and its brush.
        const auto driver = show([this] { _guiPlacementMode(brush(), tool(), false); });
        EXPECT_TRUE(restingShows(*driver, icon, tooltip)) << tooltip;
    }
}

TEST_F(ToolOptions, TheSmoothingTogglesTellWhatTheyDoAlsoWhileTheGizmoHoldsTheBrush) {
    const auto driver = show([this] { options.gui(state); });
    // On surfaces the toggles act, on the gizmo they do not; the tooltips must come up in both
    // cases.
    for (const PlacementMode placement : {PlacementMode::Surface, PlacementMode::Gizmo}) {
        brush().setPlacement(false, placement);
        driver->frame();
        EXPECT_TRUE(restingShows(*driver, "ShapeParams.Lazy", "Setting.ToolLazy.Tooltip")) << enumName(placement);
        EXPECT_TRUE(restingShows(*driver, "ShapeParams.Steady", "Setting.ToolSteady.Tooltip")) << enumName(placement);
    }
}

// Choosing another shape carries the size over, while clicking the shape that is already chosen
// resets it.
TEST_F(ToolOptions, AShapeKeepsTheSizeAndASecondClickOnItRestoresItsDefaults) {
    const auto driver = show([this] { options.gui(state); });
    ShapeParams& params = *brush().shapeParams();
    // The two sides differ so that the widening shows: of 0.2 and 0.1 the larger becomes both, and
    // the height of 0.05 stays.
    params.halfExtent = {0.2f, 0.1f, 0.05f};
    // The sphere's footprint is round, so it takes the wider of its two sides for both.
    clickIcon(*driver, SvgIcon::ShapeCapsule);
    EXPECT_EQ(brush().primClass(), PrimClass::Capsule);
    EXPECT_EQ(params.halfExtent, Vec3(0.2f, 0.2f, 0.05f));
    clickIcon(*driver, SvgIcon::ShapeCapsule);
    // Compares the whole set of parameters, so the size goes back to its default as well.
    EXPECT_EQ(params, ShapeParams{});
}

TEST_F(ToolOptions, OnlyAShapeWithParametersShowsTheirHeadingAndReset) {
    const auto driver = show([this] { options.gui(state); });
    // The cuboid has parameters to show and the ellipsoid has none, so heading and reset must
    // appear for the first and vanish for the second.
    for (const auto& [icon, primClass, shown] : {std::tuple{SvgIcon::ShapeCube, PrimClass::Cuboid, true},
                                                 std::tuple{SvgIcon::ShapeSphere, PrimClass::Ellipsoid, false}}) {
        clickIcon(*driver, icon);
        ASSERT_EQ(brush().primClass(), primClass);
        EXPECT_EQ(driver->shows(wqt::lookup("ShapeParams.Parameters")), shown) << enumName(primClass);
        EXPECT_EQ(driver->shows(wqt::lookup("ShapeParams.Reset")), shown) << enumName(primClass);
    }
}

// A shared shape source can hold a stamp or a plug-in while the brush shows a primitive. Choosing
// a primitive must empty that source if tools stamp with it, whichever kind of source the brush
// had before, and must leave it alone for a brush whose tools do not read it.
TEST_F(ToolOptions, APrimitivePickedForABrushThatStampsWithTheSourceEmptiesTheSourceWhateverTheBrushHad) {
    ToolShared& shared = coordinator.toolShared();
    // Ties the source to the caches of the same shared state, so that the checks below can look
    // for its choice in those caches.
    shared.shapeSource.setCaches(&shared.shapeTreeCache, &shared.stampCache, &shared.parametricStampCache);
    // The flag is kept so that the end of the test can put it back; it is switched on for the row
    // with the plug-in.
    const bool pluginsWereOn = feature::somnarStamps.get();
    feature::somnarStamps.set(true);
    const VolumeShapeItem stamp{.m_path = kRawAssetsStampDirectory / "Sphere.zeltstamp",
                                .m_kind = VolumeShapeKind::StaticStamp};
    const VolumeShapeItem plugin{.m_path = Path(PathRoot::ExecutableDirectory, "test_plugins/torus.zqb"),
                                 .m_kind = VolumeShapeKind::ParametricPlugin};
    const struct {
        const char* what;
        bool usesStampSource;
        BrushSource before;
        // A reference to one of the two items above, which therefore have to be declared before
        // the table.
        const VolumeShapeItem& item;
        bool emptied;
    } cases[] = {
        // The stamp is another brush's, or the last session's, yet the tools would stamp with it.
        {"a stamping brush on a primitive", true, BrushSource::Primitive, stamp, true},
        {"a stamping brush on the stamp", true, BrushSource::Stamp, stamp, true},
        {"a stamping brush on the plug-in", true, BrushSource::ParametricStamp, plugin, true},
        // No tool that uses this brush reads the source: the stamp stays for the brushes that do.
        {"a brush of no stamping tool on the stamp", false, BrushSource::Stamp, stamp, false},
    };
    BrushState& brush = shared.sharedBrushState;
    const auto driver = show([&] { _guiBrushFormat(brush, shared, true); });
    for (const auto& [what, usesStampSource, before, item, emptied] : cases) {
        // The item is selected anew in each round, because the click of the round before may have
        // emptied the source.
        ASSERT_TRUE(shared.shapeSource.selectItem(item)) << what;
        brush.setUsesStampSource(usesStampSource);
        brush.setSourceKind(before);
        brush.setBrushFormat(0);
        driver->frame();
        clickIcon(*driver, SvgIcon::ShapeSphere);
        EXPECT_EQ(brush.sourceKind(), BrushSource::Primitive) << what;
        // In the last row the brush turns to the primitive like the others, yet the source must
        // still hold the static stamp.
        EXPECT_EQ(shared.shapeSource.getSelectedItem().m_kind, emptied ? VolumeShapeKind::None : item.m_kind) << what;
        // An item is held in two places, as the selected item and in the cache of its kind. Both
        // have to agree: the stamp cache's path for a stamp, the plug-in path for a plug-in.
        if (item.m_kind == VolumeShapeKind::StaticStamp)
            EXPECT_EQ(shared.stampCache.activePath().empty(), emptied) << what;
        else
            EXPECT_EQ(shared.parametricStampCache.pluginPath().empty(), emptied) << what;
    }
    // The last row leaves its stamp selected on purpose, so the source and both caches are emptied
    // here by hand.
    shared.shapeSource.selectItem({});
    shared.stampCache.clearActive();
    shared.parametricStampCache.clear();
    feature::somnarStamps.set(pluginsWereOn);
}

// Reset must bring back the values that the module came with and must not touch the size, unlike
// the second click on a plain shape, which resets both.
TEST_F(ToolOptions, AParametricStampsResetRestoresTheModulesParametersAndKeepsTheSize) {
    ParametricStampCache& stamps = coordinator.toolShared().parametricStampCache;
    stamps.selectPlugin(Path(PathRoot::ExecutableDirectory, "test_plugins/torus.zqb"));
    // Calls update() about every 10 milliseconds until the cache is no longer busy, and stops
    // after two minutes at the latest so that a module which never finishes cannot hang the run.
    for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
         stamps.isBusy() && std::chrono::steady_clock::now() < deadline;) {
        stamps.update();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const std::shared_ptr<const ParametricStamp> stamp = stamps.getStamp();
    // The cast gives null for any other kind of formula, so the assertion below covers a wrong
    // kind as well as an invalid module.
    auto* torus = dynamic_cast<ParametricStampFormula*>(stamp->formula.get());
    ASSERT_TRUE(torus && torus->isValid()) << "the module loaded";
    brush().setSourceKind(BrushSource::ParametricStamp);
    // Copied before the parameters are changed, since these are the numbers that the reset has to
    // restore.
    const std::array<float, 2> defaults{torus->params[0], torus->params[1]};
    torus->params[0] = 0.55f;
    torus->params[1] = 0.2f;
    // Doubles the size so that it differs from the default; otherwise a reset that wrongly
    // restored the size too could not be told from a right one.
    brush().scaleShape(2);
    const ShapeParams sized = *brush().shapeParams();

    const auto driver = show([this] { options.gui(state); });
    ASSERT_TRUE(driver->shows(wqt::lookup("ShapeParams.Parameters")));
    driver->click(wqt::lookup("ShapeParams.Reset"));
    EXPECT_EQ(torus->params[0], defaults[0]);
    EXPECT_EQ(torus->params[1], defaults[1]);
    EXPECT_TRUE(torus->parametersDirty) << "the stamp is made again from its new parameters";
    EXPECT_EQ(brush().shapeParams()->halfExtent, sized.halfExtent);
    stamps.clear();
}

// Goes through eight tools with three shapes each. Nothing may be drawn beyond the column, and the
// row of the size must end at the same place in all 24 cases.
TEST_F(ToolOptions, EveryToolKeepsTheColumnsWidthAndTheSizeValueInItsPlaceWhateverTheShape) {
    // As wide as the column of every tool but the select tool's in a wide script.
    constexpr float kColumnWidth = 256;
    ASSERT_TRUE(editor.graph().contains(editor.addLayer(EditorXaGroup::open(editor, "Add Layer"), {})));
    const auto driver = show([this] { options.gui(state); });
    const std::string sizeLabel = wqt::lookup("ShapeParams.Size");
    // Set by the first case and compared with in each later one, so no fixed position is written
    // into the test.
    std::optional<float> sizeValueEnd;
    for (const ToolName tool : {ToolName::Morvane, ToolName::Erase, ToolName::ElasticWarp, ToolName::Smooth,
                                ToolName::Raise, ToolName::Crease, ToolName::Flatten, ToolName::Paint}) {
        switchTo(tool);
        driver->frame();
        ASSERT_EQ(this->tool(), tool);
        for (const SvgIcon shape : {SvgIcon::ShapeCube, SvgIcon::ShapeSphere, SvgIcon::ShapeCapsule}) {
            // A tool that does not offer the shape is measured with the shape that its brush has.
            if (iconBox(*driver, shape)) clickIcon(*driver, shape);
            // Long values and long parameter names alike fit.
            brush().scaleShape(7.3f);
            driver->frame();
            const Rect2f label = driver->boxOf(sizeLabel);
            // Begins at the label's right edge and grows to that of the rightmost item in the same
            // row, which is where the value ends.
            float rowEnd = label.max.x;
            for (const zgui::DrawItem& item : driver->drawList().items) {
                // The half unit allows for rounding: an edge at 256.5 still passes.
                EXPECT_LE(item.borderBox.max.x, kColumnWidth + 0.5f) << enumName(tool) << " " << enumName(shape);
                // An item is in the row if the middle of its height lies within the label's. The
                // smaller and the larger bound are worked out here, so it does not matter which
                // way y runs in the box.
                const bool inSizeRow = item.borderBox.center().y > std::min(label.min.y, label.max.y) &&
                                       item.borderBox.center().y < std::max(label.min.y, label.max.y);
                if (inSizeRow) rowEnd = std::max(rowEnd, item.borderBox.max.x);
            }
            if (!sizeValueEnd) sizeValueEnd = rowEnd;
            EXPECT_EQ(rowEnd, *sizeValueEnd) << enumName(tool) << " " << enumName(shape);
            // Undoes the scaling of this round. Without it the factors would multiply from shape
            // to shape, to 7.3 times 7.3, or about 53, by the second.
            brush().scaleShape(1 / 7.3f);
        }
    }
}

TEST_F(ToolOptions, EachToolsOwnSettingsLineUpWithTheBrushSettingsAboveThem) {
    const auto driver = show([this] { options.gui(state); });
    // Of the tools whose own settings begin within the panel's height.
    for (const auto& [tool, heading] :
         {std::pair{ToolName::Crease, "Tool.Crease.Mode"}, std::pair{ToolName::Smooth, "Tool.Smooth.StrokeHeading"}}) {
        switchTo(tool);
        driver->frame();
        ASSERT_EQ(this->tool(), tool);
        // The left edges must be equal to the last digit; the strength label stands for the brush
        // settings.
        EXPECT_EQ(driver->boxOf(wqt::lookup(heading)).min.x, driver->boxOf(wqt::lookup("ShapeParams.Strength")).min.x)
            << enumName(tool);
    }
}

TEST_F(ToolOptions, TheLevelSetSmoothingOffersItsThreeDirectionsInPlaceOfThePacing) {
    switchTo(ToolName::Smooth);
    // Must follow the switch. The cast to a reference throws if the current tool is not the
    // smoothing tool, so a failed switch does not go unnoticed.
    auto& smooth = dynamic_cast<SmoothTool&>(coordinator.currentTool());
    // Chooses the older kind of smoothing, whose panel has a heading for the mode and three
    // direction icons where the newer one has its stroke heading.
    settings::enableNewSmooth.set(false);
    const auto driver = show([this] { options.gui(state); });
    driver->frame();
    EXPECT_TRUE(driver->shows(wqt::lookup("Tool.Smooth.Mode")));
    EXPECT_FALSE(driver->shows(wqt::lookup("Tool.Smooth.StrokeHeading")));
    EXPECT_FALSE(driver->shows(wqt::lookup("Tool.Mode")));
    for (const auto& [icon, direction] : {std::pair{SvgIcon::SmoothFill, SmoothUtils::Direction::Fill},
                                          std::pair{SvgIcon::SmoothFlatten, SmoothUtils::Direction::Flatten},
                                          std::pair{SvgIcon::SmoothAverage, SmoothUtils::Direction::Average}}) {
        clickIcon(*driver, icon);
        driver->frame();
        EXPECT_EQ(smooth.mode, direction) << enumName(icon);
    }
    // With the setting on, the same open panel must change over in the next frame: the stroke
    // heading comes back and the direction icons go.
    settings::enableNewSmooth.set(true);
    driver->frame();
    EXPECT_TRUE(driver->shows(wqt::lookup("Tool.Smooth.StrokeHeading")));
    EXPECT_FALSE(iconBox(*driver, SvgIcon::SmoothFill));
}

TEST_F(ToolOptions, TheHeaderNamesTheToolAndTheGizmoSpacesGiveTheirCommand) {
    const std::string name = wqt::lookup("Tool.Morvane.Name");
    // The name is in the title's style, as over a section, not in a heading's.
    const zgui::ZoneExtra title =
        show([] {
            zgui::gui().addTitle(zgui::Heading{.label = "Tool.Morvane.Name", .zone = {.size = zgui::Size::Small}});
        })
            ->find(name)
            ->text.style;
    const auto driver = show([this] {
        options.gui(state);
        GuiToolOptions::guiGizmoSpace(state);
    });
    ASSERT_TRUE(driver->shows(name));
    EXPECT_EQ(driver->find(name)->text.style, title);
    // A group of one tool has no tabs.
    EXPECT_FALSE(iconBox(*driver, SvgIcon::Morvane));
    clickIcon(*driver, SvgIcon::GizmoSpaceGlobal);
    // A command raised in a frame can be read only once the signals are published.
    g_signals.publish();
    EXPECT_TRUE(g_signals.isSetTo({Signal::ChangeGizmoSpace, GizmoSpace::Global}));
}

// The panel must read which input is in use from the binder in the frame being drawn. The
// coordinator still reports the mouse here, so a panel that asked it would show the desktop's
// placement to the hands.
TEST_F(ToolOptions, ThePanelAndTheBottomBarFollowTheInputInUseOfTheFrameTheyAreDrawnIn) {
    // The headset's brush waits on the gizmo, the desktop's lies on surfaces.
    brush().setPlacement(true, PlacementMode::Gizmo);
    brush().setPlacement(false, PlacementMode::Surface);
    bool& lazy = *coordinator.lazy.entry(tool(), InputType::Mouse);
    const auto driver = show([this] {
        options.gui(state);
        GuiToolOptions::guiGizmoSpace(state);
        GuiBottomBar(state);
    });
    InputBinder& binder = inputBinder();
    // Kept in order to put the binder back as it was found.
    const bool inUseBefore = binder.state(NamedInput::SpatialInputInUse).down;
    // The coordinator has not seen the controllers yet: the interface is drawn before it takes the frame's input.
    ASSERT_EQ(coordinator.inputType(), InputType::Mouse);
    // Indexed by the input: 0 for the desktop and 1 for the hands.
    float iconHeight[2] = {};
    for (const bool spatial : {false, true}) {
        binder.state(NamedInput::SpatialInputInUse).down = spatial;
        driver->frame();
        const std::optional<Rect2f> icon = iconBox(*driver, SvgIcon::GizmoSpaceGlobal);
        ASSERT_TRUE(icon);
        iconHeight[spatial] = icon->size().y;
        EXPECT_EQ(driver->shows(wqt::lookup("Palette.GizmoSpace.Header")), spatial) << spatial;
        // On the gizmo the brush does not follow the hand, so there is nothing to smooth.
        lazy = false;
        // Cleared before each click because the desktop's round switches it on. With the mouse the
        // click makes it true; with the hands the gizmo holds the brush and it stays false.
        driver->click(wqt::lookup("ShapeParams.Lazy"));
        EXPECT_EQ(lazy, !spatial) << spatial;
    }
    EXPECT_GT(iconHeight[true], iconHeight[false]) << "the gizmo spaces are larger for the hands";
    binder.state(NamedInput::SpatialInputInUse).down = inUseBefore;
}

TEST_F(ToolOptions, ASettingKeptForEachInputChangesTheValueOfTheInputInUseOfTheFrame) {
    // A pressure kept for the desk and for the hands apart, as the placement is.
    coordinator.pressureMin = ToolState<float>({{tool()}}, true, nullptr, 1.0f);
    float& desk = *coordinator.pressureMin.entry(tool(), InputType::Mouse);
    float& hands = *coordinator.pressureMin.entry(tool(), InputType::Spatial);
    const auto driver = show([this] { options.gui(state); });
    InputBinder& binder = inputBinder();
    const bool inUseBefore = binder.state(NamedInput::SpatialInputInUse).down;
    binder.state(NamedInput::SpatialInputInUse).down = true;
    // The controllers took over in this frame, before the coordinator has seen them.
    ASSERT_EQ(coordinator.inputType(), InputType::Mouse);
    driver->frame();
    // From 1.0 the switch goes to 0.05, and only in the entry of the hands. Had the panel followed
    // the coordinator, the desktop's value would have changed.
    driver->click(wqt::lookup("ShapeParams.Pressure"));
    EXPECT_EQ(hands, 0.05f) << "the hands' pressure is switched on";
    EXPECT_EQ(desk, 1.0f) << "the desk's stays off";
    binder.state(NamedInput::SpatialInputInUse).down = inUseBefore;
}

TEST_F(ToolOptions, TheApplyButtonFollowsThePlacementOfTheInputInUseOfTheFrameItIsDrawnIn) {
    // The headset's brush waits on the gizmo, the desktop's follows the pointer.
    switchTo(tool());
    ASSERT_EQ(coordinator.toolShared().brushState, &brush());
    brush().setPlacement(true, PlacementMode::Gizmo);
    brush().setPlacement(false, PlacementMode::Free);
    const auto driver = show([this] { _guiViewportCenterCol(state); });
    InputBinder& binder = inputBinder();
    const bool inUseBefore = binder.state(NamedInput::SpatialInputInUse).down;
    for (const bool spatial : {false, true}) {
        // The coordinator saw the other input in the frame before: it sees this frame's only after the interface.
        coordinator.toolShared().setSpatialInput(!spatial);
        // Coordinator and binder now disagree in both rounds, so a column that followed the
        // coordinator would be wrong in both. The gizmo of the hands brings the button up; the
        // free placement of the mouse does not.
        binder.state(NamedInput::SpatialInputInUse).down = spatial;
        driver->frame();
        EXPECT_EQ(driver->shows(wqt::lookup("ActionsMenu.Booleans.BooleanApply")), spatial) << spatial;
    }
    binder.state(NamedInput::SpatialInputInUse).down = inUseBefore;
}

TEST_F(ToolOptions, TheMoveToolOffersStrokeSmoothingOnlyToTheHands) {
    switchTo(ToolName::Move);
    // Refers to the mouse's entry, yet the click further down is made with the hands and is
    // expected to show here: the two inputs share this value for the move tool.
    bool& lazy = *coordinator.lazy.entry(ToolName::Move, InputType::Mouse);
    const auto driver = show([this] { options.gui(state); });
    InputBinder& binder = inputBinder();
    const bool inUseBefore = binder.state(NamedInput::SpatialInputInUse).down;
    for (const bool spatial : {false, true}) {
        binder.state(NamedInput::SpatialInputInUse).down = spatial;
        driver->frame();
        EXPECT_TRUE(driver->shows(wqt::lookup("Tool.Select.Actions"))) << spatial;
        // A controller drags what it holds along a shaky path; the mouse's drags need no smoothing.
        EXPECT_EQ(driver->shows(wqt::lookup("ShapeParams.Smoothing")), spatial) << spatial;
        EXPECT_EQ(driver->shows(wqt::lookup("ShapeParams.Steady")), spatial) << spatial;
        // With the mouse the toggle is not drawn, so there is nothing to click.
        if (!spatial) continue;
        lazy = false;
        driver->click(wqt::lookup("ShapeParams.Lazy"));
        EXPECT_TRUE(lazy);
    }
    binder.state(NamedInput::SpatialInputInUse).down = inUseBefore;
}

TEST_F(ToolOptions, ABrushFormatThatTheSelectToolWasGivenIsReportedAndStillShown) {
    switchTo(ToolName::Move);
    const auto driver = show([this] { options.gui(state); });
    driver->frame();
    // Guards the read of the first primitive below, whose icon stands for the whole row of shapes.
    ASSERT_FALSE(brush().primitives().empty());
    const SvgIcon firstShape = SvgIcon(brush().primitives().front().icon);
    ASSERT_FALSE(iconBox(*driver, firstShape));

    // Settings that give the select tool a brush format, as none that the coordinator builds do.
    coordinator.brushFormat = ToolState<int32_t>({{ToolName::Move}}, true, nullptr, 0);
    // Must be in place before the frame that raises the assertion. The checks after it show that
    // drawing goes on past the report.
    const morvane::test::ExpectAssertion reported{"won't reach here"};
    driver->frame();
    EXPECT_TRUE(iconBox(*driver, firstShape));
    EXPECT_TRUE(driver->shows(wqt::lookup("Tool.Select.Actions")));
}

TEST_F(ToolOptions, ASplitThatFailsIsReportedAndToldToTheUser) {
    // The split is offered for a primitive selected inside its tree, so the test builds a tree of
    // two, enters it and selects one of them.
    const NodeRef tree = editor.addCsgTree(step(), graph.root(), {}, kResolution);
    const NodeRef box = addPrimitive(tree, PrimClass::Cuboid, Vec3(0.1f));
    addPrimitive(tree, PrimClass::Ellipsoid, Vec3(0.1f), Pose::fromPosition({0.5f, 0, 0}));
    editor.scopeIn(step(), {tree});
    select({box});
    switchTo(ToolName::Move);
    const auto driver = show([this] { options.gui(state); });
    driver->frame();
    const std::string split = wqt::lookup("Action.SplitPrimContainer");
    ASSERT_TRUE(driver->shows(split));

    // The queue is shared by the whole program and may already hold toasts, so only the growth by
    // one is checked.
    const size_t toasts = GuiToaster::instance().queue().size();
    const std::vector<NodeRef> scene = children(graph.root());
    morvane::analytics::test::RecordingAnalytics analytics;
    {
        // An operation still under way leaves the document closed to others.
        const auto busy = step("Under way", TransactionFlag::Exclusive);
        const morvane::test::ExpectAssertion refused{"Can't mutate", 1};
        driver->click(split);
    }
    // A failed split must leave no trace: the root has the same children as before and the tree
    // still has its two primitives.
    EXPECT_EQ(children(graph.root()), scene);
    EXPECT_EQ(children(tree).size(), 2u);
    const auto& queue = GuiToaster::instance().queue();
    // Has to hold before the newest toast is read, as the queue could be empty otherwise.
    ASSERT_EQ(queue.size(), toasts + 1);
    EXPECT_TRUE(queue.back().text.is("Action.SplitPrimContainer.Fail")) << queue.back().text.text();
    EXPECT_EQ(queue.back().variant, ToastVariant::Negative);
    // The error that the toast tells of reports itself, as every error told to the user does.
    EXPECT_EQ(analytics.types(), std::vector<std::string>{"error/internal-error"});
}

using ResolutionControls = PanelFixture;

// Shows that drawing the picker does not overwrite a stored method which it cannot offer, and that
// picking an entry does.
TEST_F(ResolutionControls, TheUpresPickerShowsAMethodItDoesNotOfferAsItsFirstAndWritesOnlyAChoice) {
    const bool offered = feature::smartUpres.get();
    const UpresMethod before = settings::upresMethod.get();
    feature::smartUpres.set(false);
    settings::upresMethod.set(UpresMethod::BiggerBetterMLP);
    const auto driver = show([] { guiUpres(); });
    EXPECT_TRUE(driver->shows(wqt::lookup("Setting.UpresMethodLegacy")));
    EXPECT_FALSE(driver->shows(wqt::lookup("Setting.UpresMethodSmart")));
    EXPECT_EQ(settings::upresMethod.get(), UpresMethod::BiggerBetterMLP);

    // The label of the shown method opens the list, from which the next click picks Smooth. That
    // entry is stored as Cubic.
    driver->click(wqt::lookup("Setting.UpresMethodLegacy"));
    driver->click(wqt::lookup("Setting.UpresMethodSmooth"));
    EXPECT_EQ(settings::upresMethod.get(), UpresMethod::Cubic);
    settings::upresMethod.set(before);
    feature::smartUpres.set(offered);
}

TEST_F(ResolutionControls, TheUpresPickerShowsTheMethodThatARaiseWouldUseAndWarnsOfOneItDoesNotOffer) {
    const bool offered = feature::smartUpres.get();
    const UpresMethod before = settings::upresMethod.get();
    // A null warning means that none may be logged. With the flag off, BiggerBetterMLP is shown as
    // Legacy in silence, while Linear and TinyMLP are also shown as Legacy but with a warning that
    // names them.
    const struct {
        bool smart;
        UpresMethod stored;
        const char* shown;
        const char* warning;
    } cases[] = {
        // A learned method that is switched off runs as the default, which the list has.
        {false, UpresMethod::BiggerBetterMLP, "Setting.UpresMethodLegacy", nullptr},
        {true, UpresMethod::BiggerBetterMLP, "Setting.UpresMethodSmart", nullptr},
        {false, UpresMethod::Cubic, "Setting.UpresMethodSmooth", nullptr},
        {false, UpresMethod::Linear, "Setting.UpresMethodLegacy",
         "Upres method not found in list: Linear; displaying Legacy"},
        {true, UpresMethod::TinyMLP, "Setting.UpresMethodLegacy",
         "Upres method not found in list: TinyMLP; displaying Legacy"},
    };
    for (const auto& [smart, stored, shown, warning] : cases) {
        feature::smartUpres.set(smart);
        settings::upresMethod.set(stored);
        // Begins before the panel is drawn and ends with the round, so a warning of one row cannot
        // count for the next.
        const morvane::test::LogCapture log(morvane::LogLevel::Warning);
        const auto driver = show([] { guiUpres(); });
        EXPECT_TRUE(driver->shows(wqt::lookup(shown))) << shown << " for " << int(stored);
        if (warning)
            EXPECT_TRUE(log.contains(warning)) << warning;
        else
            EXPECT_FALSE(log.contains("Upres method not found")) << int(stored);
        EXPECT_EQ(settings::upresMethod.get(), stored) << "showing writes nothing";
    }
    // A value outside the methods is refused where it is read, and the picker shows the first entry.
    settings::upresMethod.set(UpresMethod(42));
    {
        const morvane::test::ExpectAssertion impossible("Impossible 42");
        // The driver lives only for this statement, while the expected assertion is still in
        // force.
        EXPECT_TRUE(show([] { guiUpres(); })->shows(wqt::lookup("Setting.UpresMethodLegacy")));
    }
    settings::upresMethod.set(before);
    feature::smartUpres.set(offered);
}

TEST_F(ResolutionControls, TheRaisingMethodHasThePopoverHeaderAndATitledTooltipCard) {
    const std::string title = wqt::lookup("Setting.UpresMethod"), body = wqt::lookup("Setting.UpresMethod.Tooltip");
    // One interface runs at a time: the styles that the shared parts give come first.
    const zgui::ZoneExtra headerTitle =
        show([] { _guiPopoverHeader("Setting.UpresMethod", false); })->find(title)->text.style;
    zgui::ZoneExtra cardTitle, cardBody;
    {
        const auto card = show([] {
            guiTitledTooltipBody("Setting.UpresMethod", "Setting.UpresMethod.Tooltip", kTooltipCardWidth,
                                 kTooltipCardPadding);
        });
        cardTitle = card->find(title)->text.style;
        cardBody = card->find(body)->text.style;
    }

    // The picker shows the stored method, whose label the pointer rests on.
    const UpresMethod before = settings::upresMethod.get();
    settings::upresMethod.set(UpresMethod::Legacy);
    // Works as a guard: a shared pointer runs its deleter even when it holds null, so the setting
    // is put back at the end of the scope, also when an assertion leaves the test early.
    const std::shared_ptr<void> restore(nullptr, [before](void*) { settings::upresMethod.set(before); });
    const auto driver = show([this] { guiResolution(state, {}); });
    // The secondary button on Plus opens the popover with the methods; the primary one would step
    // the resolution.
    driver->click(driver->iconAt(SvgIcon::Plus), &zgui::ZoneInput::secondary);
    ASSERT_TRUE(driver->shows(title));
    EXPECT_EQ(driver->find(title)->text.style, headerTitle);

    driver->moveTo(driver->boxOf(wqt::lookup("Setting.UpresMethodLegacy")).center());
    // Lets time pass with the pointer at rest, as the tooltip does not come up at once.
    driver->wait(1);
    ASSERT_TRUE(driver->shows(body));
    EXPECT_EQ(driver->find(body)->text.style, cardBody);
    // The header and the card bear the same words. With the card open, the style expected here is
    // the card's.
    EXPECT_EQ(driver->find(title)->text.style, cardTitle);
}

TEST_F(ResolutionControls, TheSamplerTakesTheRoomThatTheRowLeavesEvenWhenTheStepButtonsDoNot) {
    const auto driver = show([this] { guiResolution(state, {.stretchy = false, .noHeader = true}); });
    const std::optional<Rect2f> lowerIcon = iconBox(*driver, SvgIcon::Minus),
                                samplerIcon = iconBox(*driver, SvgIcon::ColorPicker);
    ASSERT_TRUE(lowerIcon && samplerIcon);
    // A button is the widest item around its icon that holds no other button's icon.
    const auto buttonAround = [&](const Rect2f& icon, const Rect2f& other) {
        float width = 0;
        for (const zgui::DrawItem& item : driver->drawList().items)
            if (item.borderBox.contains(icon.center()) && !item.borderBox.contains(other.center()))
                width = std::max(width, item.borderBox.width());
        return width;
    };
    // In numbers, the sampler must be wider than 840 and the step button narrower than 210 in a
    // window 1680 wide.
    EXPECT_GT(buttonAround(*samplerIcon, *lowerIcon), kWindow.x / 2);
    EXPECT_LT(buttonAround(*lowerIcon, *samplerIcon), kWindow.x / 8);
}

TEST_F(ResolutionControls, TheStepButtonsTakeTheRowsSizeAndQuietLookWhileTheSamplerKeepsItsOwn) {
    struct Look {
        float lowerHeight = 0, samplerHeight = 0;
        /// Of the items around the sampler's icon alone, in drawing order.
        std::vector<uint32_t> samplerFills;
    };
    // Qualified, because the bare name means the fixture alias here and not the options of the
    // panel.
    const auto lookOf = [&](const zq::ResolutionControls& controls) {
        const auto driver = show([&] { guiResolution(state, controls); });
        const std::optional<Rect2f> lowerIcon = iconBox(*driver, SvgIcon::Minus),
                                    samplerIcon = iconBox(*driver, SvgIcon::ColorPicker);
        // Cannot be a fatal assertion, since the lambda returns a value. The early return below
        // keeps the missing boxes from being read.
        EXPECT_TRUE(lowerIcon && samplerIcon);
        Look look;
        if (!lowerIcon || !samplerIcon) return look;
        // A button is the tallest item around its icon that holds no other button's icon.
        for (const zgui::DrawItem& item : driver->drawList().items) {
            if (item.borderBox.contains(lowerIcon->center()) && !item.borderBox.contains(samplerIcon->center()))
                look.lowerHeight = std::max(look.lowerHeight, item.borderBox.height());
            if (item.borderBox.contains(samplerIcon->center()) && !item.borderBox.contains(lowerIcon->center())) {
                look.samplerHeight = std::max(look.samplerHeight, item.borderBox.height());
                // Collected in order, so the comparison of the two looks fails for a missing or an
                // extra layer as well as for another colour.
                look.samplerFills.push_back(item.background);
            }
        }
        return look;
    };
    // As the bottom bar draws the row, and as the actions menu does.
    const Look bar = lookOf({.size = zgui::Size::XSmall, .stretchy = false, .quiet = true, .noHeader = true});
    const Look menu = lookOf({.size = zgui::Size::Large, .noHeader = true});
    EXPECT_LT(bar.lowerHeight, menu.lowerHeight);
    EXPECT_FLOAT_EQ(bar.samplerHeight, menu.samplerHeight);
    EXPECT_EQ(bar.samplerFills, menu.samplerFills) << "a quiet row leaves the sampler its background";
}

TEST_F(ResolutionControls, HoveringAControlThatChangesResolutionsShowsTheCurrentOneForThatFrameOnly) {
    // Draws the conversion control too, as it is the one with the Voxels icon.
    const auto driver = show([this] {
        guiResolution(state, {.noHeader = true});
        guiConvertToMorvane(editor, {}, false, false);
    });
    // Publishes what the last frame raised and then reads it, so it has to be called once after
    // each frame.
    const auto shownThisFrame = [] {
        g_signals.publish();
        return g_signals.isSet(Signal::ShowCurrentResolution);
    };
    for (const SvgIcon icon : {SvgIcon::Minus, SvgIcon::Plus, SvgIcon::ColorPicker, SvgIcon::Voxels}) {
        const std::optional<Rect2f> box = iconBox(*driver, icon);
        ASSERT_TRUE(box) << enumName(icon);
        driver->moveTo(box->center());
        EXPECT_TRUE(shownThisFrame()) << enumName(icon);
        // The pointer has not moved, so this shows that the signal is raised again in each frame
        // of the hover and not only on entering.
        driver->frame();
        EXPECT_TRUE(shownThisFrame()) << enumName(icon) << " while it stays";
        driver->moveTo(kWindow - Vec2(1));
        EXPECT_FALSE(shownThisFrame()) << enumName(icon) << " once the pointer has left";
    }
}

TEST_F(ResolutionControls, TheSamplerTellsWhatItDoesAlsoWhileASampleIsBeingTaken) {
    InteractionArbiter arbiter;
    // The arbiter is declared before the driver and so outlives its frames.
    state.arbiter = &arbiter;
    const auto driver = show([this] { guiResolution(state, {.noHeader = true}); });
    for (const bool sampling : {false, true}) {
        if (sampling) {
            // The sample is made awake and then active, and the next frame draws the sampler as
            // busy. Its tooltip must come up all the same.
            arbiter.setAwake(Interaction::ResolutionSample);
            arbiter.activate(Interaction::ResolutionSample, {});
        }
        driver->frame();
        EXPECT_TRUE(restingShows(*driver, SvgIcon::ColorPicker, "Tt.ResolutionPicker")) << "sampling " << sampling;
    }
}

} // namespace
} // namespace zq
