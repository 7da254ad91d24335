/*
 * Draws the bottom bar over a real editor scene and checks its scope path, the palettes of the
 * modes, the signals that its buttons raise and the export detail rows. The tests change the
 * scene, the selection or the mode, draw a frame, find icons and texts in the draw list, and click
 * or hover at their places. The effects are then read from the graph, the undo stack, the pending
 * signals or the preview slots. Signals, slots, feature flags and preview switches live outside
 * the fixture, so several tests reset them at their start or end.
 */
#include <gtest/gtest.h>

#include "editor/document/graph/NodeKindCounts.h"
#include "editor/editing/testing/EditorFixture.h"
#include "editor/panels/GuiBottomBar.h"
#include "editor/panels/PendingPreviewSignal.h"
#include "editor/panels/export/ExportDetailRows.h"
#include "engine/core/Translations.h"
#include "engine/entity/transaction/TransactionStack.h"
#include "engine/reflect/FeatureFlags.h"
#include "tests/support/ExpectAssertion.h"
#include "ui/widgets/basic/Containers.h"
#include "ui/widgets/testing/GuiDriver.h"

namespace zq {
namespace {

using namespace zgui;
using zgui::test::GuiDriver;

struct BottomBar : ::testing::Test, morvane::test::EditorFixture {
    static constexpr Vec2 kWindow{1680, 1000};

    // The callback reads mode and detailRowOnly anew whenever it draws, so a test may change them
    // at any time and sees the effect after the next frame. The column is as tall as the window
    // and aligned to its end, which puts the bar at the bottom.
    GuiDriver driver{[this] {
                         const auto page = gui().add(Col{.alignV = Align::End, .zone = {.height = kWindow.y}});
                         if (detailRowOnly)
                             guiExportDetailRow({.editor = &editor, .mode = mode}, *detailRowOnly, false);
                         else
                             GuiBottomBar({.editor = &editor, .mode = mode});
                     },
                     kWindow, kWindow* Vec2(0.5f, -0.5f)};
    AppMode mode = AppMode::Model;
    /// Draws the one row of this kind in place of the bar.
    std::optional<ExportDetailKind> detailRowOnly;

    /// Groups each node in the next, from the innermost out, each named as given, and steps into all of them.
    std::vector<NodeRef> nestedGroups(std::initializer_list<const char*> names) {
        std::vector<NodeRef> groups;
        NodeRef inner = addSphere();
        for (const char* name : names) {
            inner = group({inner});
            graph.setName(inner, LocId::literal(name));
            // Inserting at the front turns the building order round: the names e, d, c, b, a build
            // e around the sphere and a around all the rest, and the result is a, b, c, d, e. The
            // loop below needs that order, since a scope is entered from the outside in.
            groups.insert(groups.begin(), inner);
        }
        for (const NodeRef node : groups)
            editor.scopeIn(step("In"), {node});
        refresh();
        return groups;
    }
    void refresh() {
        // The editor's frame comes first, so that the bar draws the state which that frame leaves
        // behind.
        EditorFixture::frame();
        driver.frame();
    }
    // Gives the icons in the order they were drawn, which the tests take as left to right when
    // they pick one by its index. The pointers lead into the driver's current draw list: fetch
    // them again after a new frame instead of keeping them.
    std::vector<const DrawItem*> icons(SvgIcon icon) const {
        std::vector<const DrawItem*> found;
        for (const DrawItem& item : driver.drawList().items)
            if (item.look.kind == LookKind::Icon && item.look.icon == icon) found.push_back(&item);
        return found;
    }
};

TEST_F(BottomBar, TheScopePathStepsOutToEachLevelAndShortensALongOne) {
    refresh();
    // In the root, the path is empty.
    EXPECT_TRUE(driver.shows(wqt::lookup("Scope.Title")));
    EXPECT_TRUE(icons(SvgIcon::GroupAction).size() == 1) << "only the group button of the palettes";

    nestedGroups({"e", "d", "c", "b", "a"});
    for (const char* shown : {"a", "b", "d", "e"})
        EXPECT_TRUE(driver.shows(shown)) << shown;
    EXPECT_FALSE(driver.shows("c"));
    EXPECT_LT(driver.boxOf("a").max.x, driver.boxOf("b").min.x);
    EXPECT_LT(driver.boxOf("b").max.x, driver.boxOf("d").min.x);
    // The path lies at the left and the palettes at the right.
    EXPECT_LT(driver.boxOf("e").max.x, icons(SvgIcon::Duplicate).front()->contentBox.min.x);

    // The ellipsis stands for "c", the level before the last two; the root and the pseudo-root come before "a".
    constexpr int32_t kFirstLevel = 2;
    driver.click(icons(SvgIcon::MoreHorizontal).front()->contentBox.center());
    // The signal carries the level to step out to. With a at 2, b is 3 and c is 4, so the ellipsis
    // asks for 4. The click on "a" below replaces that value with 2 while the signal is still
    // pending.
    EXPECT_EQ(g_signals.pending(Signal::ScopeOut), kFirstLevel + 2);
    driver.click("a");
    EXPECT_EQ(g_signals.pending(Signal::ScopeOut), kFirstLevel);
    g_signals.publish();

    // Level 3 is b, so the path is down to a and b, short enough to be shown without an ellipsis.
    editor.scopeOutToDepth(kFirstLevel + 1);
    refresh();
    for (const char* shown : {"a", "b"})
        EXPECT_TRUE(driver.shows(shown)) << shown;
    EXPECT_FALSE(driver.shows("c"));
    EXPECT_TRUE(icons(SvgIcon::MoreHorizontal).empty());
}

TEST_F(BottomBar, AScopeEnteredThroughALinkShowsTheLinkAndNotItsOwnKind) {
    const NodeRef original = group({addSphere()});
    graph.setName(original, LocId::literal("original"));
    const NodeRef linked = link(original, Pose::fromPosition({1, 0, 0}));
    editor.scopeIn(step("In"), {linked});
    refresh();
    ASSERT_TRUE(driver.shows("original"));
    const Rect2f level = driver.boxOf("original");
    bool linkIconBeside = false;
    // An icon counts when it ends at or before the name's left edge and less than 30 units from
    // it. For a name that starts at 100, an icon ending at 85 counts, while one ending at 70 or at
    // 101 does not. One match among all the icons of this kind is enough.
    for (const DrawItem* icon : icons(SvgIcon::CopyModeLinked))
        linkIconBeside |= icon->contentBox.max.x <= level.min.x && icon->contentBox.max.x > level.min.x - 30;
    EXPECT_TRUE(linkIconBeside);
}

TEST_F(BottomBar, TheModesShowTheirOwnPalettes) {
    refresh();
    const struct {
        AppMode mode;
        bool primitives;
        std::vector<SvgIcon> shown, absent;
    } cases[] = {
        {AppMode::Model,
         true,
         {SvgIcon::Duplicate, SvgIcon::GroupAction, SvgIcon::SymmetryMirror, SvgIcon::Morvane, SvgIcon::PrimitiveGroup,
          SvgIcon::CameraMovie},
         {}},
        {AppMode::Model, false, {SvgIcon::Morvane, SvgIcon::CameraMovie}, {SvgIcon::PrimitiveGroup}},
        {AppMode::Export,
         true,
         {SvgIcon::GroupAction, SvgIcon::LinkGeneric},
         {SvgIcon::Duplicate, SvgIcon::SymmetryMirror, SvgIcon::Morvane, SvgIcon::PrimitiveGroup}},
    };
    for (const auto& [caseMode, primitives, shown, absent] : cases) {
        mode = caseMode;
        feature::primLayer.set(primitives);
        // The scene stays as it is between the cases, so drawing the bar again is enough for the
        // new mode and flag to show.
        driver.frame();
        for (const SvgIcon icon : shown)
            EXPECT_FALSE(icons(icon).empty()) << enumName(icon) << " in " << enumName(caseMode);
        for (const SvgIcon icon : absent)
            EXPECT_TRUE(icons(icon).empty()) << enumName(icon) << " in " << enumName(caseMode);
    }
    // The flag is global and the last case need not leave it as other tests expect it. The checks
    // above do not end the test when they fail, so this line is still reached.
    feature::primLayer.set(true);
}

TEST_F(BottomBar, InTheExportModeTheActionsHeaderStandsBeforeTheActionsItHeads) {
    mode = AppMode::Export;
    refresh();
    const std::string header = wqt::lookup("Palette.Actions.Header");
    ASSERT_TRUE(driver.shows(header));
    ASSERT_EQ(icons(SvgIcon::GroupAction).size(), 1u);
    EXPECT_LT(driver.boxOf(header).max.x, icons(SvgIcon::GroupAction).front()->contentBox.min.x);
}

TEST_F(BottomBar, GroupingFollowsTheSelectionAndRaisesItsCommand) {
    const NodeRef first = addSphere(), second = addSphere(Pose::fromPosition({1, 0, 0}));
    refresh();
    // This point is used again after the selection has changed, so the test also relies on the
    // button keeping its place whether or not it can act.
    const Vec2 groupButton = icons(SvgIcon::GroupAction).front()->contentBox.center();
    driver.click(groupButton);
    EXPECT_FALSE(g_signals.pending(Signal::Group));

    select({first, second});
    refresh();
    driver.moveTo(groupButton);
    // Resting on the button asks for the preview alone; the command itself waits for the click.
    EXPECT_TRUE(g_signals.pending(Signal::PreviewGroup));
    driver.click(groupButton);
    EXPECT_TRUE(g_signals.pending(Signal::Group));
    // Publishing empties the pending signals, which would otherwise be carried into the next test.
    g_signals.publish();
}

TEST_F(BottomBar, AButtonThatCannotActNowStillTellsWhatItDoes) {
    const NodeRef tree = editor.addCsgTree(step(), graph.root(), {}, kResolution);
    addPrimitive(tree, PrimClass::Cuboid, Vec3(0.1f));
    const struct {
        AppMode mode;
        bool insideCsg;
        SvgIcon icon;
        /// Of the icons of that kind, left to right.
        size_t place;
        const char* tooltip;
    } cases[] = {
        {AppMode::Model, false, SvgIcon::Duplicate, 0, "Tt.CopyUnique"},
        {AppMode::Model, false, SvgIcon::Merge, 0, "Tt.ActionMerge"},
        {AppMode::Model, false, SvgIcon::GroupAction, 0, "Tt.ActionGroup"},
        {AppMode::Model, false, SvgIcon::UngroupAction, 0, "Tt.ActionUngroup"},
        {AppMode::Model, false, SvgIcon::Flip, 0, "Tt.ActionFlip"},
        {AppMode::Model, false, SvgIcon::Minus, 0, "Tt.ActionDecreaseResolution"},
        {AppMode::Model, false, SvgIcon::Plus, 0, "Tt.ActionIncreaseResolution"},
        {AppMode::Export, false, SvgIcon::Minus, 1, "Action.ExportTopologyDetail.Tooltip"},
        {AppMode::Export, false, SvgIcon::Plus, 2, "Action.ExportUVDetail.Tooltip"},
        {AppMode::Model, true, SvgIcon::Morvane, 0, "Tt.AddForm"},
        {AppMode::Model, true, SvgIcon::CameraMovie, 0, "Action.AddCamera.Tooltip"},
    };
    // Nothing is selected, so nothing can be copied, grouped, flipped or refined; nothing is added inside a tree.
    select({});
    for (const auto& [caseMode, insideCsg, icon, place, tooltip] : cases) {
        mode = caseMode;
        // The tree is entered once and never left again, so the cases inside it have to stand last
        // in the table. The selection is emptied again after stepping in, to keep the buttons
        // without anything to act on.
        if (insideCsg && !editor.isScopeInCsg()) {
            editor.scopeIn(step("In"), {tree});
            select({});
        }
        refresh();
        const std::vector<const DrawItem*> shown = icons(icon);
        ASSERT_GT(shown.size(), place) << enumName(icon);
        EXPECT_TRUE(driver.restingShows(shown[place]->contentBox.center(), wqt::lookup(tooltip)))
            << enumName(icon) << ": " << tooltip;
    }
}

TEST(NodeKindCounts, CountTheKindsThatScenesAreArrangedWith) {
    morvane::test::EditorFixture scene;
    const NodeRef a = scene.addSphere(), b = scene.addSphere(Pose::fromPosition({1, 0, 0}));
    scene.link(scene.group({a, b}));
    scene.editor.addCamera(scene.step("Camera"), {}, {.camType = CameraType::Perspective, .fov = 45, .aspect = 1});
    const NodeKindCounts counts = NodeKindCounts::ofGraph(scene.graph);
    EXPECT_EQ(counts.layers, 2);
    EXPECT_EQ(counts.links, 1);
    EXPECT_EQ(counts.cameras, 1);
    EXPECT_EQ(counts.models, 0);
    // The root holds the link and the camera; the linked group, which now stands beside the root, the two layers.
    EXPECT_EQ(counts.groups, 2);
    // The link and the camera make two children, the two layers two more. Counting the group's
    // layers a second time through the link would give six.
    EXPECT_EQ(counts.groupChildren, 4);
}

} // namespace
} // namespace zq

namespace zq {
namespace {

TEST_F(BottomBar, ExportDetailStepsEveryLayerBelowTheSelectionOnceInOneUndoStep) {
    mode = AppMode::Export;
    const NodeRef a = addSphere(), b = addSphere(), c = addSphere(), d = addSphere(), e = addSphere();
    const NodeRef nested = group({d, e});
    // The selected group holds three layers directly and two more through a nested group, so the
    // step has to descend through more than one level to reach all five.
    const NodeRef outer = group({a, b, c, nested});
    select({outer});
    refresh();
    EXPECT_TRUE(driver.shows(wqt::lookup("Palette.Actions.Header")));
    // After the resolution's, one Minus and one Plus for each kind: topology first, then UVs.
    ASSERT_EQ(icons(SvgIcon::Plus).size(), 3u);
    const size_t before = editor.undoStack().size();
    driver.click(icons(SvgIcon::Plus)[1]->contentBox.center());
    refresh();
    for (const NodeRef layer : {a, b, c, d, e}) {
        EXPECT_EQ(graph.getExportDetail(layer).topoDetail, 1);
        EXPECT_EQ(graph.getExportDetail(layer).uvDetail, 0);
    }
    // The groups are only walked through: the selected one keeps its default detail, while its
    // layers take the new value.
    EXPECT_EQ(graph.getExportDetail(outer), ExportDetail{});
    EXPECT_EQ(editor.undoStack().size(), before + 1);
    EXPECT_EQ(editor.undoStack().newestApplied()->name(), "detail");

    // The levels stop at their bounds.
    for (int press = 0; press < 4; ++press) {
        // The last Minus is the UV row's. Four presses take the level from 0 to -1 and -2, where
        // the other two leave it.
        driver.click(icons(SvgIcon::Minus).back()->contentBox.center());
        refresh();
    }
    EXPECT_EQ(graph.getExportDetail(a).uvDetail, -2);
    EXPECT_EQ(graph.getExportDetail(a).topoDetail, 1);
    // A single undo gets back to -1 only because the two presses at the bound recorded no step of
    // their own; otherwise the level would still be -2.
    editor.undo();
    refresh();
    EXPECT_EQ(graph.getExportDetail(a).uvDetail, -1);
}

TEST_F(BottomBar, ExportDetailPreviewsWaitInTheSlotsAndTheHoveredKindIsRaised) {
    mode = AppMode::Export;
    addSphere();
    refresh();
    PendingPreviewSignal& slots = pendingPreviewSignal();
    // The slots are shared state that outlives a test, so leftovers are dropped before anything is
    // checked.
    slots = {};
    // The UV row's preview switched on, then the pointer on the topology row's buttons.
    ASSERT_EQ(icons(SvgIcon::VisibleOff).size(), 2u);
    driver.click(icons(SvgIcon::VisibleOff)[1]->contentBox.center());
    refresh();
    // The first slot takes the preview that is switched on and the second the one whose buttons
    // are hovered. The pointer still rests on the UV row's switch here, which does not count as
    // hovering, so the second stays empty.
    EXPECT_EQ(slots.first, Signal::PreviewExportUVDetail);
    EXPECT_FALSE(slots.second);
    driver.moveTo(icons(SvgIcon::Plus)[1]->contentBox.center());
    // The buttons learn of the pointer in the frame after it came.
    refresh();
    // Emptying the slots once more makes sure that what is found below was put there by the next
    // frame and not by an earlier one.
    slots = {};
    refresh();
    EXPECT_EQ(slots.first, Signal::PreviewExportUVDetail);
    EXPECT_EQ(slots.second, Signal::PreviewExportTopoDetail);
    // Of both, the desktop interface raises the hovered one, once, and empties the slots.
    g_signals.publish();
    slots.raiseAndClear();
    EXPECT_EQ(g_signals.pending(Signal::PreviewExportTopoDetail), 0);
    EXPECT_FALSE(g_signals.pending(Signal::PreviewExportUVDetail));
    EXPECT_FALSE(slots.first || slots.second);
    g_signals.publish();
}

TEST_F(BottomBar, ExportDetailStepsWaitForALayerOrGroup) {
    mode = AppMode::Export;
    addSphere();
    select({});
    refresh();
    const size_t before = editor.undoStack().size();
    driver.click(icons(SvgIcon::Plus)[1]->contentBox.center());
    refresh();
    EXPECT_EQ(editor.undoStack().size(), before);
    // Both step functions stop at their bounds, 2 and -2, and return the same level there.
    EXPECT_EQ(increaseExportDetail(2), 2);
    EXPECT_EQ(decreaseExportDetail(-2), -2);
}

TEST_F(BottomBar, ExportDetailOfAnUnknownKindReportsItAndStandsForTheUvs) {
    mode = AppMode::Export;
    const auto unknown = ExportDetailKind(7);
    // With this row alone on show there is a single preview switch, so the lookups below can take
    // the first icon of its kind.
    detailRowOnly = unknown;
    const NodeRef layer = addSphere();
    select({layer});
    refresh();
    EXPECT_TRUE(driver.shows(wqt::lookup("Action.ExportUVDetail")));
    // The preview switch outlives a test: off to begin with.
    if (!icons(SvgIcon::VisibleOn).empty()) {
        driver.click(icons(SvgIcon::VisibleOn)[0]->contentBox.center());
        refresh();
    }
    {
        // The expectation lasts until the end of the block, so both the click and the frame after
        // it have to stay inside.
        const morvane::test::ExpectAssertion reported("Bad Export detail type 7", 1);
        ASSERT_EQ(icons(SvgIcon::VisibleOff).size(), 1u);
        driver.click(icons(SvgIcon::VisibleOff)[0]->contentBox.center());
        refresh();
    }
    EXPECT_EQ(pendingPreviewSignal().first, Signal::PreviewExportUVDetail);
    {
        const morvane::test::ExpectAssertion reported("Bad type 7", 1);
        // The step is passed as a function from the old level to the new one. For the unknown kind
        // it is applied to the UVs, taking them from 0 to 1, and topology stays at 0.
        applyExportDetailChange(editor, unknown, increaseExportDetail);
    }
    EXPECT_EQ(graph.getExportDetail(layer).uvDetail, 1);
    EXPECT_EQ(graph.getExportDetail(layer).topoDetail, 0);
    // Turning it off reports nothing.
    driver.click(icons(SvgIcon::VisibleOn)[0]->contentBox.center());
    refresh();
    // The frames drawn while the switch was on filled the shared slots; they are emptied for the
    // tests that follow.
    pendingPreviewSignal() = {};
}

} // namespace
} // namespace zq
