#include <gtest/gtest.h>

#include <chrono>

#include "editor/document/forms/FormBigData.h"
#include "editor/editing/testing/EditorFixture.h"
#include "editor/files/DocumentFiles.h"
#include "editor/input/InputBinder.h"
#include "editor/panels/outliner/GuiOutliner.h"
#include "editor/settings/InterfaceSettings.h"
#include "editor/settings/VrSettings.h"
#include "editor/tools/Coordinator.h"
#include "engine/analytics/testing/RecordingAnalytics.h"
#include "engine/core/Translations.h"
#include "engine/core/async/ProcessExecutors.h"
#include "engine/entity/transaction/TransactionStack.h"
#include "engine/window/input/KeyCode.h"
#include "tests/support/LogCapture.h"
#include "ui/widgets/basic/Containers.h"
#include "ui/widgets/testing/GuiDriver.h"

namespace zq {
namespace {

using zgui::test::GuiDriver;

constexpr float kPanelWidth = 292;

struct Outliner : ::testing::Test, morvane::test::EditorFixture {
    GuiOutliner outliner;
    std::optional<Coordinator> coordinator;
    /// Tall enough for the whole panel.
    GuiDriver driver{[this] { draw(); }, {1680, 2000}, {840, -1000}};

    Outliner() { settle(); }
    ~Outliner() override {
        settings::autoRevealScope.set(true);
        settings::limitToScope.set(false);
    }

    void draw() {
        const GuiAccessibleState state{.editor = &editor, .coordinator = coordinator ? &*coordinator : nullptr};
        {
            // As the docked panels stand: on a panel that is as large as its content.
            const auto panel = zgui::gui().add(zgui::Panel{});
            const auto column = zgui::gui().add(zgui::Col{.spacing = 0});
            outliner.guiHeader(state, "@Outliner", SvgIcon::ListHierarchical, true, kPanelWidth);
            outliner.gui(state);
        }
        outliner.onFrameEnd(state);
    }

    /// A frame of the editor and then one of the panel, as the application runs them.
    void show() {
        frame();
        driver.frame();
    }

    NodeRef named(NodeRef node, const char* name) {
        graph.setName(node, LocId::literal(name));
        return node;
    }
    NodeRef group(const char* name, std::vector<NodeRef> members) { return named(EditorFixture::group(members), name); }
    NodeRef camera(const char* name, NodeRef parent) { return named(graph.createNode(NodeType::Camera, parent), name); }

    Vec2 rowOf(std::string_view name) const { return driver.boxOf(name).center(); }
    void click(std::string_view name) {
        driver.click(rowOf(name));
        frame();
    }
    void shiftClick(std::string_view name) {
        driver.input.shiftDown = true;
        click(name);
        driver.input.shiftDown = false;
    }
    /// Presses on one row, moves over the other in a few frames, and lets go there.
    void drag(std::string_view from, Vec2 to) {
        driver.moveTo(rowOf(from));
        driver.press();
        const Vec2 start = rowOf(from);
        for (int step = 1; step <= 4; ++step)
            driver.moveTo(start + (to - start) * (float(step) / 4));
        driver.release();
        show();
    }

    std::vector<NodeRef> selectedChildren() const { return editor.childrenInScope(ChildFilter::Selected); }
    size_t undoSteps() const { return editor.undoStack().size(); }
};

TEST_F(Outliner, TheRowWindowFollowsTheScrollOffsetWithHalfARowOnEachSide) {
    const struct {
        float offset;
        int first, last;
    } cases[] = {{0, 0, 23}, {16, 0, 23}, {1296, 40, 63}, {1280, 39, 63}};
    for (const auto& [offset, first, last] : cases) {
        const auto window = GuiOutliner::rowWindowFor(offset);
        EXPECT_EQ(window.first, first) << offset;
        EXPECT_EQ(window.second, last) << offset;
    }
}

TEST_F(Outliner, TenThousandNodesGetZonesOnlyForTheRowsInViewAndScrollToExactPlaces) {
    const auto zonesShowing = [&](int nodes) {
        graph.clear();
        editor.newDocument();
        for (int index = 0; index < nodes; ++index)
            graph.setName(graph.createNode(NodeType::Camera, graph.root()),
                          LocId::literal(fmt::format("Node {}", index)));
        show();
        return zgui::gui().engine().zoneCount();
    };
    const size_t few = zonesShowing(30);
    const size_t many = zonesShowing(10'000);
    EXPECT_EQ(many, few);
    // For the record; no test asserts a speed.
    constexpr int kTimedFrames = 20;
    const auto started = std::chrono::steady_clock::now();
    for (int frame = 0; frame < kTimedFrames; ++frame)
        driver.frame();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    RecordProperty("ms_per_frame_with_10000_nodes", std::to_string(seconds * 1000 / kTimedFrames));
    const Rect2f firstRow = driver.boxOf("Node 0");

    // Far down the list, the rows in view are exactly where a list of all rows would put them.
    driver.moveTo(firstRow.center());
    for (int notch = 0; notch < 40; ++notch) {
        driver.input.wheel = -1;
        driver.frame();
    }
    driver.frame();
    const GuiOutliner::RowCounts counts = outliner.lastRowCounts();
    EXPECT_EQ(counts.visited, 10'000);
    EXPECT_LE(counts.drawn, GuiOutliner::kVisibleRows + 2);
    ASSERT_GT(counts.firstRow, 100);

    EXPECT_EQ(std::pair(counts.firstRow, counts.lastRow), GuiOutliner::rowWindowFor(counts.scrollOffset));
    // The rows at the ends of the window are partly or wholly out of view, and so not drawn.
    const int firstInView = int(std::ceil(counts.scrollOffset / GuiOutliner::kRowHeight));
    for (int row = firstInView; row < firstInView + GuiOutliner::kVisibleRows - 1; ++row) {
        const Rect2f box = driver.boxOf(fmt::format("Node {}", row));
        EXPECT_NEAR(std::abs(box.center().y - firstRow.center().y), row * GuiOutliner::kRowHeight - counts.scrollOffset,
                    0.01f)
            << row;
    }
    EXPECT_FALSE(driver.shows(fmt::format("Node {}", counts.firstRow - 1)));
    EXPECT_FALSE(driver.shows(fmt::format("Node {}", counts.lastRow)));
}

TEST_F(Outliner, AClickSelectsOneChildOfTheScopeAndShiftTogglesOneInASingleStepEach) {
    const NodeRef a = camera("Alpha", graph.root()), b = camera("Beta", graph.root()),
                  c = camera("Gamma", graph.root());
    select({a, b});
    show();
    const size_t before = undoSteps();

    click("Gamma");
    EXPECT_EQ(selectedChildren(), std::vector{c});
    EXPECT_EQ(undoSteps(), before + 1);
    EXPECT_EQ(editor.undoStack().newestApplied()->name(), "Outliner selection");

    shiftClick("Alpha");
    EXPECT_EQ(selectedChildren(), (std::vector{a, c}));
    shiftClick("Gamma");
    EXPECT_EQ(selectedChildren(), std::vector{a});
    EXPECT_EQ(undoSteps(), before + 3);

    editor.undo();
    show();
    EXPECT_EQ(selectedChildren(), (std::vector{a, c}));
}

TEST_F(Outliner, AShiftDragGivesTheRowsItPassesTheStateOfTheFirstInOneStep) {
    std::vector<NodeRef> rows;
    for (const char* name : {"One", "Two", "Three", "Four", "Five"})
        rows.push_back(camera(name, graph.root()));
    show();

    // With the controllers, the dominant hand's stick pressed in is the Shift of the outliner's rows.
    const size_t before = undoSteps();
    for (const bool byStick : {false, true}) {
        SCOPED_TRACE(byStick ? "stick" : "Shift");
        SpatialSnapshot stick;
        stick.hands[1].buttons = morvane::kVrButtonStick;
        if (byStick)
            inputBinder().setSpatialSnapshot(stick);
        else
            driver.input.shiftDown = true;
        driver.moveTo(rowOf("One"));
        driver.press();
        for (const char* name : {"Two", "Three", "Four"})
            driver.moveTo(rowOf(name));
        driver.release();
        driver.input.shiftDown = false;
        inputBinder().setSpatialSnapshot({});
        show();

        EXPECT_EQ(selectedChildren(), (std::vector{rows[0], rows[1], rows[2], rows[3]}));
        // The step undone before is dropped for the new one.
        EXPECT_EQ(undoSteps(), before + 1);
        editor.undo();
        show();
        EXPECT_TRUE(selectedChildren().empty());
        // So that the next press on the row is not a double click, which renames.
        driver.wait(1);
    }
}

TEST_F(Outliner, AClickBelowTheScopeEntersTheParentAndSelectsTheNode) {
    const NodeRef inner = camera("Inner", graph.root());
    const NodeRef outer = group("Outer", {inner});
    const NodeRef nest = group("Nest", {outer});
    editor.clearSelection({});
    outliner.expansion().setExpanded(nest, true);
    outliner.expansion().setExpanded(outer, true);
    show();

    click("Inner");
    EXPECT_EQ(editor.scopeNode(), outer);
    EXPECT_EQ(selectedChildren(), std::vector{inner});
}

TEST_F(Outliner, CollapsingTheScopeLeavesItUnlessRevealingIsOff) {
    const NodeRef inner = camera("Inner", graph.root());
    const NodeRef holder = group("Holder", {inner});
    for (const bool reveal : {true, false}) {
        settings::autoRevealScope.set(reveal);
        editor.scopeIn(EditorXaGroup::open(editor, "Enter"), {holder});
        outliner.expansion().setExpanded(holder, true);
        show();
        const Rect2f name = driver.boxOf("Holder");
        // The chevron stands before the name.
        driver.click({name.min.x - 14, name.center().y});
        frame();
        EXPECT_FALSE(outliner.expansion().isExpanded(holder)) << reveal;
        EXPECT_EQ(editor.scopeNode() == graph.root(), reveal) << reveal;
        if (!reveal) editor.scopeOut(EditorXaGroup::open(editor, "Leave"));
    }
}

TEST_F(Outliner, DroppingARowOnAGroupMovesItThereInOneStepAndTheTreeSurvivesSaveAndReopen) {
    const NodeRef mover = camera("Mover", graph.root());
    const Pose placed = Pose::fromPosition({0.1f, 0.2f, 0.3f});
    graph.setLocalPose(mover, placed);
    const NodeRef shelf = group("Shelf", {camera("Book", graph.root())});
    editor.clearSelection({});
    show();
    const size_t before = undoSteps();

    drag("Mover", rowOf("Shelf"));
    EXPECT_EQ(graph.parent(mover), shelf);
    EXPECT_EQ(graph.getLocalPose(mover), placed);
    EXPECT_EQ(undoSteps(), before + 2);
    EXPECT_EQ(editor.undoStack().newestApplied()->name(), "Outliner dragdrop");

    const DocumentServices services{.layers = runtime.manager(), .jobs = morvane::asyncExecutor()};
    const Path file{PathRoot::TempDirectory, "Outliner/Shelf.zelt"};
    ASSERT_TRUE(editor.saveDocument(file, services));
    editor.newDocument();
    auto opened = editor.openDocument(file, services);
    ASSERT_TRUE(opened);
    settle();
    const NodeRef reopened = graph.firstChild(graph.root());
    ASSERT_TRUE(reopened);
    EXPECT_STREQ(graph.getName(reopened).text(), "Shelf");
    const std::vector<NodeRef> books = children(reopened);
    ASSERT_EQ(books.size(), 2u);
    EXPECT_STREQ(graph.getName(books[1]).text(), "Mover");
}

TEST_F(Outliner, WhileTheDominantHandsStickIsPressedInARowCannotBeDragged) {
    const NodeRef mover = camera("Mover", graph.root());
    const NodeRef shelf = group("Shelf", {camera("Book", graph.root())});
    editor.clearSelection({});
    show();
    // The stick pressed in on one hand, for either dominant hand: only the dominant hand's holds the rows.
    const struct {
        bool leftHanded;
        size_t hand;
        bool holds;
    } cases[] = {{false, 1, true}, {true, 0, true}, {false, 0, false}};
    for (const auto& [leftHanded, hand, holds] : cases) {
        // A stroke held by the stick selects what it passes, and a selected group takes no drop.
        editor.clearSelection({});
        show();
        driver.wait(1);
        settings::isLeftHanded3d.set(leftHanded);
        SpatialSnapshot snapshot;
        snapshot.hands[hand].buttons = morvane::kVrButtonStick;
        inputBinder().setSpatialSnapshot(snapshot);
        drag("Mover", rowOf("Shelf"));
        inputBinder().setSpatialSnapshot({});
        settings::isLeftHanded3d.set(false);
        EXPECT_EQ(graph.parent(mover), holds ? graph.root() : shelf)
            << "left-handed " << leftHanded << ", hand " << hand;
    }
}

TEST_F(Outliner, DropsThatTheGraphForbidsOrThatWouldMakeACycleChangeNothing) {
    // A carrier holds a link to a component; another link shows the component's inner group at the top.
    const NodeRef inner = group("Inner", {camera("Part", graph.root())});
    const NodeRef linkToComponent = link(group("Component", {inner}));
    const NodeRef platonic = graph.linkTarget(linkToComponent);
    ASSERT_TRUE(graph.isPlatonic(platonic));
    const NodeRef carrier = group("Carrier", {linkToComponent});
    graph.createNode(NodeType::Link, graph.root(), platonic);
    const NodeRef tree = named(editor.addCsgTree(EditorXaGroup::open(editor, "Tree"), graph.root(), {}), "Tree");
    const NodeRef loose = camera("Loose", graph.root());
    editor.clearSelection({});
    outliner.setAllExpanded(graph, true);
    show();
    morvane::test::LogCapture log;

    // Inside the component, the carrier would hold a link to what holds it.
    drag("Carrier", rowOf("Inner"));
    EXPECT_EQ(graph.parent(carrier), graph.root());
    EXPECT_EQ(log.count("Ignoring drop that would create a cycle"), 1);
    // A CSG tree takes no camera from outside, so its row offers no drop into it.
    drag("Loose", rowOf("Tree"));
    EXPECT_NE(graph.parent(loose), tree);
    EXPECT_TRUE(graph.firstChild(tree).isNull());
    EXPECT_TRUE(hooks.toasts.empty());
}

TEST_F(Outliner, ADropEndsWhenADamagedComponentHoldsALinkToItself) {
    // A damaged file: the component holds a link that shows the component again, which nothing in the editor makes.
    const NodeRef linkToComponent = link(group("Component", {camera("Part", graph.root())}));
    const NodeRef platonic = graph.linkTarget(linkToComponent);
    ASSERT_TRUE(graph.isPlatonic(platonic));
    graph.createNode(NodeType::Link, platonic, platonic);
    const NodeRef carrier = group("Carrier", {linkToComponent});
    const NodeRef shelf = group("Shelf", {camera("Book", graph.root())});
    editor.clearSelection({});
    show();

    drag("Carrier", rowOf("Shelf"));
    EXPECT_EQ(graph.parent(carrier), shelf);
}

TEST_F(Outliner, RenamingIsOneStepAndAnEmptyNameBringsTheDefaultBack) {
    const NodeRef node = camera("Old", graph.root());
    show();
    const auto rename = [&](std::string_view from, std::u32string text) {
        // Long enough after the last click that the next two make a double click of their own.
        driver.wait(1);
        driver.click(rowOf(from));
        driver.click(rowOf(from));
        const auto key = [](morvane::KeyCode code) { return std::u32string{morvane::editCode(code, false)}; };
        driver.type((text.empty() ? key(morvane::KeyCode::Backspace) : text) + key(morvane::KeyCode::Enter));
        show();
    };
    const size_t before = undoSteps();
    rename("Old", U"New");
    EXPECT_STREQ(graph.getName(node).text(), "New");
    EXPECT_EQ(editor.undoStack().newestApplied()->name(), "Set name");
    const size_t renamed = undoSteps();
    EXPECT_GE(renamed, before + 1);

    rename("New", U"New");
    EXPECT_EQ(undoSteps(), renamed);
    rename("New", U"");
    EXPECT_TRUE(graph.getName(node).empty());
    EXPECT_TRUE(driver.shows(graph.getDisplayName(node).text()));
}

TEST_F(Outliner, ADoubleClickBesideTheNameAsksToEnterTheRowAndOneOnTheNameRenames) {
    camera("Lens", graph.root());
    show();
    const Rect2f name = driver.boxOf("Lens");
    // On the row's icon, before the name.
    const Vec2 icon{name.min.x - 10, name.center().y};
    g_signals.publish();
    driver.wait(1);
    driver.click(icon);
    driver.click(icon);
    EXPECT_TRUE(g_signals.pending(Signal::OutlinerScopeIn));
    g_signals.publish();
    driver.wait(1);
    driver.click(rowOf("Lens"));
    driver.click(rowOf("Lens"));
    EXPECT_FALSE(g_signals.pending(Signal::OutlinerScopeIn));
}

TEST_F(Outliner, HidingANodeIsNoUndoStepButLeavesTheDocumentToBeSaved) {
    const NodeRef node = camera("Shy", graph.root());
    editor.clearSelection({});
    const DocumentServices services{.layers = runtime.manager(), .jobs = morvane::asyncExecutor()};
    ASSERT_TRUE(editor.saveDocument(Path{PathRoot::TempDirectory, "Outliner/Shy.zelt"}, services));
    show();
    const size_t before = undoSteps();

    // The visibility button shows on the row under the pointer.
    driver.moveTo(rowOf("Shy"));
    show();
    const Rect2f name = driver.boxOf("Shy");
    const auto icons = driver.itemsOf(zgui::LookKind::Icon);
    const auto button = std::ranges::max_element(icons, {}, [&](const auto& item) {
        return std::abs(item.contentBox.center().y - name.center().y) < 8 ? item.contentBox.center().x : -1e9f;
    });
    driver.click(button->contentBox.center());
    frame();
    EXPECT_TRUE(graph.isHidden(node));
    EXPECT_EQ(undoSteps(), before);
    EXPECT_TRUE(editor.hasUnsavedChanges());
}

TEST_F(Outliner, AClickWhileANewLayerWaitsForItsStrokeDeletesThatLayerAndKeepsTheClickedNode) {
    const NodeRef other = camera("Other", graph.root());
    coordinator.emplace(editor, true, Path{PathRoot::TempDirectory, "Outliner/session.json"});
    // As the add-material tool leaves a layer for its first stroke.
    const NodeRef pending = editor.addLayer(step("New layer"), {}, kResolution, true);
    select({pending});
    show();
    ASSERT_EQ(editor.getActiveLayer(), pending);

    click("Other");
    EXPECT_FALSE(graph.contains(pending));
    ASSERT_TRUE(graph.contains(other));
    EXPECT_EQ(selectedChildren(), std::vector{other});
    // The move tool comes next where the program has one.
    EXPECT_EQ(coordinator->requestedTool(), coordinator->toolAvailable(ToolName::Move) ? ToolName::Move : kNoTool);
}

TEST_F(Outliner, ClicksThatOnlySelectLeaveASavedDocumentAsItWas) {
    const NodeRef a = camera("Alpha", graph.root()), b = camera("Beta", graph.root());
    const NodeRef inner = camera("Inner", graph.root());
    const NodeRef holder = group("Holder", {inner});
    editor.clearSelection({});
    outliner.expansion().setExpanded(holder, true);
    const DocumentServices services{.layers = runtime.manager(), .jobs = morvane::asyncExecutor()};
    ASSERT_TRUE(editor.saveDocument(Path{PathRoot::TempDirectory, "Outliner/Selected.zelt"}, services));
    show();

    click("Alpha");
    shiftClick("Beta");
    EXPECT_EQ(selectedChildren(), (std::vector{a, b}));
    EXPECT_FALSE(editor.hasUnsavedChanges());
    // A click below the scope enters the node's parent as it selects.
    click("Inner");
    EXPECT_EQ(editor.scopeNode(), holder);
    EXPECT_FALSE(editor.hasUnsavedChanges());
    editor.undo();
    EXPECT_FALSE(editor.hasUnsavedChanges());
}

TEST_F(Outliner, AClickThatLeavesAnEmptyScopeDiscardsItAndLeavesTheDocumentToBeSaved) {
    const NodeRef inner = camera("Inner", graph.root());
    const NodeRef holder = EditorFixture::group({inner});
    NodeRef bare;
    {
        // As a group stands once the last row dragged out of it has gone into another: entered, and empty.
        auto setup = step("Setup");
        setup->checkpoint();
        named(holder, "Holder");
        bare = named(graph.createNode(NodeType::Group, graph.root()), "Bare");
        editor.clearSelection(setup);
        ASSERT_TRUE(editor.scopeIn(setup, {bare}));
    }
    outliner.expansion().setExpanded(holder, true);
    const DocumentServices services{.layers = runtime.manager(), .jobs = morvane::asyncExecutor()};
    ASSERT_TRUE(editor.saveDocument(Path{PathRoot::TempDirectory, "Outliner/Bare.zelt"}, services));
    show();
    ASSERT_FALSE(editor.hasUnsavedChanges());

    // Selecting a node of another group leaves the empty one, which goes with it: a change that the file must get.
    click("Inner");
    EXPECT_EQ(editor.scopeNode(), holder);
    EXPECT_FALSE(graph.contains(bare));
    EXPECT_TRUE(editor.hasUnsavedChanges());
    editor.undo();
    EXPECT_TRUE(graph.contains(bare));
    EXPECT_FALSE(editor.hasUnsavedChanges());
}

TEST_F(Outliner, AClickThatChangesTheSelectionReportsTheMoveToolOnce) {
    const NodeRef a = camera("Alpha", graph.root());
    camera("Beta", graph.root());
    coordinator.emplace(editor, true, Path{PathRoot::TempDirectory, "Outliner/session.json"});
    ASSERT_TRUE(coordinator->toolAvailable(ToolName::Move));
    select({a});
    show();
    morvane::analytics::test::RecordingAnalytics analytics;
    click("Alpha");
    EXPECT_TRUE(analytics.events.empty()) << "the selection did not change";
    click("Beta");
    ASSERT_EQ(analytics.types(), std::vector<std::string>{"select/tool"});
    EXPECT_EQ(*analytics.events[0].find("tool_name", morvane::analytics::kDimensionsScope), "tool-move");
    EXPECT_EQ(coordinator->requestedTool(), ToolName::Move);
}

TEST_F(Outliner, WhatTheViewPointsAtLightsItsRowAndTheRowsBelowItAndOnlyItsRowOffersVisibility) {
    using enum zgui::ColorToken;
    const NodeRef inner = camera("Inner", graph.root());
    const NodeRef pointed = group("Pointed", {inner});
    camera("Other", graph.root());
    const NodeRef cut = camera("Cut", graph.root());
    CsgParams subtract = graph.getCsgParams(cut);
    subtract.op = CsgOperation::Subtract;
    graph.setCsgParams(cut, subtract);
    graph.setHidden(camera("Hidden", graph.root()), true);
    outliner.expansion().setExpanded(pointed, true);
    // The pointer rests beside the panel, so that the view's hover is the only one.
    driver.moveTo({kPanelWidth * 4, 0});
    frame();
    editor.hoverState().hitPath = {.elements = {{graph.wuji(), 0}, {graph.root(), 0}, {pointed, 0}}};
    driver.frame();

    const auto textColor = [&](std::string_view name) {
        const zgui::DrawItem* item = driver.find(name);
        return item ? item->background : 0;
    };
    const auto color = [](zgui::ColorToken token) { return zgui::gui().color(token); };
    EXPECT_EQ(textColor("Pointed"), color(gray_900));
    EXPECT_EQ(textColor("Inner"), color(gray_900));
    EXPECT_EQ(textColor("Other"), color(gray_800));
    EXPECT_EQ(textColor("Cut"), color(red_800));
    EXPECT_EQ(textColor("Hidden"), color(zgui::shadeDown(zgui::shadeDown(gray_800))));

    // The pointed row stands on the hover's background, the row of a node selected below the scope, as the grouped
    // camera still is, on its own, and the others on none; an indent guide is no background.
    ASSERT_TRUE(graph.isSelected(inner));
    const auto rowBackgrounds = [&](std::string_view name) {
        std::vector<uint32_t> found;
        const float y = rowOf(name).y;
        for (const zgui::DrawItem& item : driver.drawList().items)
            if (item.look.kind == zgui::LookKind::Rect && item.background && item.borderBox.min.y < y &&
                item.borderBox.max.y > y && item.borderBox.height() <= GuiOutliner::kRowHeight + 1 &&
                item.borderBox.width() > kPanelWidth / 2)
                found.push_back(item.background);
        return found;
    };
    EXPECT_EQ(rowBackgrounds("Pointed"), std::vector{color(gray_400)});
    EXPECT_EQ(rowBackgrounds("Inner"), std::vector{color(gray_100)});
    EXPECT_TRUE(rowBackgrounds("Other").empty());

    // Its row alone has the button; the hidden row shows that it is hidden.
    int visibilityButtons = 0;
    for (const zgui::DrawItem& item : driver.drawList().items)
        visibilityButtons += item.look.kind == zgui::LookKind::Icon && item.look.icon == SvgIcon::VisibleOn;
    EXPECT_EQ(visibilityButtons, 1);
    EXPECT_NEAR(driver.iconAt(SvgIcon::VisibleOn).y, rowOf("Pointed").y, GuiOutliner::kRowHeight / 2);
    EXPECT_NEAR(driver.iconAt(SvgIcon::VisibleOff).y, rowOf("Hidden").y, GuiOutliner::kRowHeight / 2);
}

TEST(OutlinerExpansion, ANodeStartsCollapsedAndAReusedSlotForgetsItsOldNode) {
    OutlinerExpansion expansion;
    const NodeRef first{7, 1}, reused{7, 2};
    EXPECT_FALSE(expansion.isExpanded(first));
    expansion.setExpanded(first, true);
    EXPECT_TRUE(expansion.isExpanded(first));
    EXPECT_FALSE(expansion.isExpanded(reused));
    EXPECT_FALSE(expansion.isExpanded(first));
}

TEST(OutlinerTexts, EveryTextOfThePanelIsWritten) {
    for (const char* id :
         {"Label.OutlinerSettings", "Setting.AutoRevealScope.Tooltip", "Action.ExpandAll", "Action.ExpandAll.Tooltip",
          "Action.CollapseAll", "Action.CollapseAll.Tooltip", "Setting.LimitToScope", "Setting.LimitToScope.Tooltip"})
        EXPECT_TRUE(wqt::ensureLanguage(wq::Language::enUS).contains(id)) << id;
}

} // namespace
} // namespace zq

namespace zq {
namespace {

TEST_F(Outliner, TheSettingsExpandAndCollapseEveryGroup) {
    const NodeRef inner = group("Inner", {camera("Deep", graph.root())});
    group("Outer", {inner});
    editor.clearSelection({});
    show();
    EXPECT_FALSE(driver.shows("Deep"));
    const auto icons = driver.itemsOf(zgui::LookKind::Icon);
    // The settings button is the header's second icon.
    driver.click(icons[2].contentBox.center());
    // The pointer rests on the option long enough for its tooltip to show.
    const Vec2 option = rowOf(wqt::lookup("Action.ExpandAll"));
    driver.moveTo(option);
    driver.wait(1);
    driver.wait(0.1);
    driver.click(option);
    show();
    EXPECT_TRUE(driver.shows("Deep"));
}

} // namespace
} // namespace zq

namespace zq {
namespace {

TEST_F(Outliner, LimitedToTheScopeItShowsThePathAsHeadersAboveTheScopesChildren) {
    const NodeRef leaf = camera("Leaf", graph.root());
    const NodeRef c = group("C", {leaf});
    const NodeRef b = group("B", {c});
    const NodeRef a = group("A", {b});
    camera("Outside", graph.root());
    settings::limitToScope.set(true);
    for (const NodeRef scope : {a, b, c})
        editor.scopeIn(EditorXaGroup::open(editor, "Enter"), {scope});
    show();
    show();
    for (const char* header : {"A", "B", "C"})
        EXPECT_TRUE(driver.shows(header)) << header;
    EXPECT_TRUE(driver.shows("Leaf"));
    EXPECT_FALSE(driver.shows("Outside"));
    // The headers come first, and the scope's children are rows of the tree.
    EXPECT_GT(std::abs(rowOf("Leaf").y - rowOf("A").y), std::abs(rowOf("C").y - rowOf("A").y));
    EXPECT_EQ(outliner.lastRowCounts().visited, 1);

    click("Leaf");
    EXPECT_EQ(selectedChildren(), std::vector{leaf});
}

TEST_F(Outliner, AScopeHeaderOfALinkShowsTheLinksIconAndItsTargetsName) {
    const NodeRef target = group("Target", {camera("Inside", graph.root())});
    const NodeRef linked = link(target);
    settings::limitToScope.set(true);
    editor.scopeIn(EditorXaGroup::open(editor, "Enter"), {linked});
    show();
    show();
    ASSERT_TRUE(driver.shows("Target"));
    EXPECT_TRUE(driver.shows("Inside"));
    const zgui::DrawItem* linkIcon = zgui::test::findIcon(driver.drawList(), SvgIcon::CopyModeLinked);
    ASSERT_NE(linkIcon, nullptr);
    EXPECT_NEAR(linkIcon->borderBox.center().y, rowOf("Target").y, GuiOutliner::kRowHeight / 2);
    // The kind's icon of the target is no part of the header.
    EXPECT_EQ(zgui::test::findIcon(driver.drawList(), SvgIcon::GroupAction), nullptr);
}

} // namespace
} // namespace zq
