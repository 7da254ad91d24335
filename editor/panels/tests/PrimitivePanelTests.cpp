/*
 * Runs the inspector for CSG primitives in a simulated GUI and checks what clicks, drags and typed
 * entries do to the scene graph, the volume and the undo stack. The fixture joins an editor to a
 * driver that redraws the inspector, and the tests find controls in the driver's draw list by
 * kind, icon, text or position. frame() moves the editor and the panel on together, and settle()
 * comes before a volume is read. The last three tests use no editor: they draw single parameter
 * functions over plain records.
 */
#include <gtest/gtest.h>

#include "editor/editing/testing/EditorFixture.h"
#include "editor/files/DocumentFiles.h"
#include "editor/panels/camera/GuiNodeProperty.h"
#include "editor/panels/primitives/ShapeParameters.h"
#include "engine/analytics/testing/RecordingAnalytics.h"
#include "engine/core/Translations.h"
#include "engine/core/async/ProcessExecutors.h"
#include "engine/entity/transaction/TransactionStack.h"
#include "engine/reflect/FeatureFlags.h"
#include "engine/window/input/KeyCode.h"
#include "sculpt/ops/plugin/ParametricStampFormula.h"
#include "tests/support/ExpectAssertion.h"
#include "tests/support/LogCapture.h"
#include "ui/widgets/basic/PopoverParts.h"
#include "ui/widgets/testing/GuiDriver.h"

namespace zq {
namespace {

using namespace zgui;

/// A CSG tree with a cube and a ball that overlaps it, entered as the scope.
struct PrimitivePanel : ::testing::Test, morvane::test::EditorFixture {
    // The cube has edges of 0.5 and a volume of 8 * 0.25^3 = 0.125. The ball's centre lies on the
    // cube's +X face, and its radius is less than kHalf, so it crosses no other face and exactly
    // half of it is inside, about 0.0168.
    static constexpr float kHalf = 0.25f, kRadius = 0.2f;
    static constexpr double kCubeVolume = 8.0 * kHalf * kHalf * kHalf;
    /// Of the half of the ball that lies inside the cube.
    static constexpr double kHalfBall = 2.0 / 3 * kPi * kRadius * kRadius * kRadius;

    // The tree must exist before the primitives that go into it, and it is entered as the scope
    // last. Nothing is selected yet: each test selects what it needs and draws a frame.
    PrimitivePanel() {
        tree = editor.addCsgTree(step(), graph.root(), {}, 2 * kResolution);
        cube = addPrimitive(tree, PrimClass::Cuboid, Vec3(kHalf));
        ball = addPrimitive(tree, PrimClass::Ellipsoid, Vec3(kRadius), Pose::fromPosition({kHalf, 0, 0}));
        editor.scopeIn(step(), {tree});
        frame();
    }

    // The editor's frame runs before the panel's, so the inspector draws the state that the editor
    // has just reached.
    void frame() {
        EditorFixture::frame();
        driver.frame();
    }
    // Tests compare this with an earlier reading, so the steps that the fixture itself made do not
    // matter.
    size_t undoSteps() const { return editor.undoStack().top(); }
    std::vector<Rect2f> boxesOf(LookKind kind) const { return driver.boxesOf(kind); }
    Vec2 iconAt(SvgIcon icon) const { return driver.iconAt(icon); }
    // Draws one more frame of editor and panel after the click, so that callers find its result in
    // the graph and in the draw list.
    void click(Vec2 at) {
        driver.click(at);
        frame();
    }
    /// The values of the three size fields, from X to Z: the texts in the row below "Size".
    std::vector<DrawItem> sizeFields() const {
        const DrawItem* title = driver.find("Size");
        std::vector<DrawItem> fields;
        if (!title) return fields;
        // The fields carry no name, so they are told by place: y grows upwards, and a field's top
        // edge lies less than 30 below the title's bottom edge. With that edge at 500, tops
        // between 470 and 500 count. Empty texts are left out.
        for (const DrawItem& item : driver.drawList().items)
            if (item.look.kind == LookKind::Text && item.text.text.text()[0] != 0 &&
                item.borderBox.max.y < title->borderBox.min.y && item.borderBox.max.y > title->borderBox.min.y - 30)
                fields.push_back(item);
        // From left to right the fields are X, Y and Z, so that the index into the result is the
        // axis.
        std::ranges::sort(fields, {}, [](const DrawItem& item) { return item.borderBox.min.x; });
        return fields;
    }
    // Gives an empty string when the field is not drawn, so that a comparison fails instead of
    // reading past the end.
    std::string sizeText(int axis) const {
        const std::vector<DrawItem> fields = sizeFields();
        return axis < int(fields.size()) ? std::string(fields[size_t(axis)].text.text.text()) : std::string();
    }
    /// Types into the size field of the axis, and ends the entry.
    void typeInto(int axis, std::u32string text) {
        // The fields are looked up anew for each entry, since an earlier one may have moved them.
        // A failed assertion leaves this helper only, and the calling test goes on.
        const std::vector<DrawItem> fields = sizeFields();
        ASSERT_EQ(fields.size(), 3u);
        click(fields[size_t(axis)].borderBox.center());
        driver.type(text + std::u32string{morvane::editCode(morvane::KeyCode::Enter)});
        frame();
        frame();
    }
    /// The colours of the swatches in the row over the colour picker's area, from left to right.
    std::vector<uint32_t> pickerSwatches() const {
        const std::vector<Rect2f> areas = boxesOf(LookKind::ColorArea);
        std::vector<const DrawItem*> swatches;
        // Without exactly one colour area no picker can be told apart, and the result is empty.
        if (areas.size() != 1) return {};
        const Rect2f& area = areas[0];
        // Other rounded boxes of the panel are kept out by place: a swatch starts at most 40 above
        // the area's top edge and stays within its width, give or take 1.
        for (const DrawItem& item : driver.drawList().items)
            if (item.look.kind == LookKind::RoundedBox && item.borderBox.min.y >= area.max.y &&
                item.borderBox.min.y < area.max.y + 40 && item.borderBox.min.x >= area.min.x - 1 &&
                item.borderBox.max.x <= area.max.x + 1)
                swatches.push_back(&item);
        // The pointers reach into the current draw list. They hold because no frame is drawn
        // before the colours are copied out.
        std::ranges::sort(swatches, {}, [](const DrawItem* item) { return item->borderBox.min.x; });
        std::vector<uint32_t> colours;
        for (const DrawItem* item : swatches)
            colours.push_back(item->background);
        return colours;
    }
    // From and to are shares of the box's width, at half its height: for a box from x = 100 to
    // 300, a share of 0.1 is x = 120. The callback draws a full frame for the steps between, so
    // the editor sees the drag as it goes on.
    void drag(const Rect2f& box, float from, float to, int frames = 20) {
        const auto at = [&](float share) { return Vec2(box.min.x + share * (box.max.x - box.min.x), box.center().y); };
        driver.drag(at(from), at(to), frames, [this] { frame(); });
        frame();
    }

    NodeRef tree, cube, ball;
    GuiNodeProperty inspector;
    GuiAccessibleState state{.editor = &editor};
    // Declared after the inspector and the state, because the lambda uses both and the driver
    // draws as soon as it is built. onClose() follows each gui() call, so a drag whose section is
    // no longer drawn is ended within the same frame.
    zgui::test::GuiDriver driver{[this] {
                                     inspector.gui(state);
                                     inspector.onClose();
                                 },
                                 {400, 1400}};
};

TEST_F(PrimitivePanel, EachClassShowsTheParametersItHas) {
    // The sliders that the class itself brings. The cuboid's 5 are taper, roundness, fillet,
    // chamfer and thickness, which makes 7 with the section's own two; the ellipsoid has none and
    // shows just those two.
    const struct {
        PrimClass type;
        size_t sliders;
    } cases[] = {{PrimClass::Cuboid, 5},    {PrimClass::Cylinder, 4}, {PrimClass::Gouge, 1},
                 {PrimClass::Ellipsoid, 0}, {PrimClass::Torus, 0},    {PrimClass::TrianglePrism, 6}};
    select({cube});
    frame();
    for (const auto& [type, sliders] : cases) {
        {
            // The braces end the handle's life before the next frame is drawn, so the panel does
            // not run inside this edit. The class alone changes; the parameters are carried over.
            auto group = step();
            group->checkpoint();
            graph.setPrimitive(cube, {.type = type, .params = graph.getPrimitive(cube).params});
        }
        frame();
        // The union's blending radius and the shell are the section's own two lengths.
        EXPECT_EQ(boxesOf(LookKind::Slider).size(), sliders + 2) << fmt::format("{}", type);
    }
}

TEST_F(PrimitivePanel, WithPrimitiveLayersSwitchedOffNeitherSectionShows) {
    select({cube, ball});
    frame();
    ASSERT_TRUE(inspector.hasContent(state));
    ASSERT_FALSE(boxesOf(LookKind::Slider).empty());
    // The flag is not part of the fixture and outlives the test, so it has to be on again at the
    // end. The checks made while it is off are EXPECTs, which go on after a failure, where an
    // ASSERT would return with the flag still off.
    feature::primLayer.set(false);
    frame();
    EXPECT_FALSE(inspector.hasContent(state));
    EXPECT_TRUE(boxesOf(LookKind::Slider).empty());
    feature::primLayer.set(true);
    frame();
    EXPECT_TRUE(inspector.hasContent(state));
}

TEST_F(PrimitivePanel, ADragWhoseSectionStopsShowingIsCommittedAtTheNextCloseAndReportedOnce) {
    select({cube});
    frame();
    const size_t steps = undoSteps();
    const Rect2f roundness = boxesOf(LookKind::Slider).at(1);
    const auto at = [&](float share) {
        return Vec2(roundness.min.x + share * (roundness.max.x - roundness.min.x), roundness.center().y);
    };
    // The drag is made by hand, frame by frame, because the flag has to change while the button is
    // still down; drag() would release it first.
    driver.moveTo(at(0.1f));
    frame();
    driver.press();
    frame();
    driver.moveTo(at(0.6f));
    frame();
    ASSERT_TRUE(editor.undoStack().isGroupOpen()) << "the drag holds its step open";
    {
        // One report is expected for the whole scope. The scope takes in the release and a further
        // frame as well, so a second report after the close would be noticed.
        const morvane::test::ExpectAssertion reported("GuiPrimitiveProperty long-lived transaction wasn't closed!", 1);
        feature::primLayer.set(false);
        frame();
        EXPECT_FALSE(editor.undoStack().isGroupOpen()) << "the section went, and its drag with it";
        driver.release();
        frame();
    }
    feature::primLayer.set(true);
    frame();
    // The drag is kept, not taken back: its one step stays on the stack and the cube stays
    // rounded.
    EXPECT_EQ(undoSteps(), steps + 1);
    EXPECT_GT(graph.getPrimitive(cube).params.round, 0.f);
}

TEST_F(PrimitivePanel, DraggingARoundnessIsOneStepAndTheVolumeFollows) {
    select({cube});
    settle();
    frame();
    const double sharp = volumeOf(tree);
    const size_t steps = undoSteps();
    // Recording starts after the selection, so the list holds only what the drag sends: a single
    // event, although the drag runs over 20 frames.
    morvane::analytics::test::RecordingAnalytics analytics;
    // Taper comes first, then the roundness.
    drag(boxesOf(LookKind::Slider).at(1), 0.02f, 0.98f);
    EXPECT_GT(graph.getPrimitive(cube).params.round, 0.9f);
    EXPECT_EQ(undoSteps(), steps + 1);
    ASSERT_EQ(analytics.types(), std::vector<std::string>{"edit/brush"});
    EXPECT_EQ(*analytics.events[0].find("brush_type", morvane::analytics::kDimensionsScope), "primitive");
    settle();
    EXPECT_LT(volumeOf(tree), sharp - 0.01 * kCubeVolume) << "rounded edges take material away";
}

TEST_F(PrimitivePanel, PickingSubtractCarvesTheBallOutOfTheCube) {
    select({ball});
    settle();
    frame();
    const size_t steps = undoSteps();
    click(iconAt(SvgIcon::BooleanSubtract));
    EXPECT_EQ(graph.getCsgParams(ball).op, CsgOperation::Subtract);
    EXPECT_EQ(undoSteps(), steps + 1);
    settle();
    // 0.125 - 0.0168 is about 0.108, with 0.0025 allowed for the voxels. A subtraction that did
    // nothing would leave 0.125 and miss by far more than that.
    EXPECT_NEAR(volumeOf(tree), kCubeVolume - kHalfBall, 0.02 * kCubeVolume);
    click(iconAt(SvgIcon::BooleanIntersect));
    settle();
    EXPECT_NEAR(volumeOf(tree), kHalfBall, 0.05 * kHalfBall);
    // Takes back the intersection alone, so the carved cube is what gets saved below.
    ASSERT_TRUE(editor.undo());
    EXPECT_EQ(graph.getCsgParams(ball).op, CsgOperation::Subtract);

    const DocumentServices services{.layers = runtime.manager(), .jobs = morvane::asyncExecutor()};
    const Path file{PathRoot::TempDirectory, "Primitives/Carved.zelt"};
    ASSERT_TRUE(editor.saveDocument(file, services));
    // The document is emptied before the file is opened, so the volume below can come only from
    // the file. The tree is then looked up from the root again, as the fixture's node belongs to
    // the document that was left.
    editor.newDocument();
    ASSERT_TRUE(editor.openDocument(file, services));
    settle();
    const NodeRef reopened = graph.firstChild(graph.root());
    ASSERT_TRUE(reopened);
    EXPECT_NEAR(volumeOf(reopened), kCubeVolume - kHalfBall, 0.02 * kCubeVolume);
}

TEST_F(PrimitivePanel, PickingAClassTiesTheFootprintOfRoundClasses) {
    {
        auto group = step();
        group->checkpoint();
        // Three different half extents show what happens to each axis: X and Y both end at 0.2,
        // the larger of 0.1 and 0.2, while Z keeps its 0.3.
        graph.setPrimitive(cube, {.type = PrimClass::Cuboid, .params = {.halfExtent = {0.1f, 0.2f, 0.3f}}});
    }
    select({cube, ball});
    frame();
    // Mixed classes show the generic icon, which opens the grid of classes.
    click(iconAt(SvgIcon::ObjectParametric));
    click(iconAt(SvgIcon::ShapeCapsule));
    EXPECT_EQ(graph.getPrimitive(cube).type, PrimClass::Capsule);
    EXPECT_EQ(graph.getPrimitive(cube).params.halfExtent, Vec3(0.2f, 0.2f, 0.3f));
    EXPECT_EQ(graph.getPrimitive(ball).type, PrimClass::Capsule);
}

TEST_F(PrimitivePanel, TheOrderButtonsWaitForAnUnselectedNeighbour) {
    select({cube});
    frame();
    const size_t steps = undoSteps();
    // The cube is first already.
    click(iconAt(SvgIcon::ChevronDoubleUp));
    EXPECT_EQ(children(tree), (std::vector{cube, ball}));
    // A button that cannot move the selection must not leave an empty step on the undo stack.
    EXPECT_EQ(undoSteps(), steps);
    click(iconAt(SvgIcon::ChevronDoubleDown));
    EXPECT_EQ(children(tree), (std::vector{ball, cube}));
}

TEST_F(PrimitivePanel, AShellThinnerThanTwoVoxelsIsStoredAsNone) {
    select({ball});
    settle();
    frame();
    // The union's blend, then the shell; both span the tree's blend range, with the handle at the 2.5th root.
    const float range = std::exp2(float(graph.getExpMaxBlendRadius(tree)));
    const Rect2f shell = boxesOf(LookKind::Slider).at(1);
    // Clicks at a share of the track and gives back the thickness that is then stored. Each click
    // is an undo step of its own, which the undo at the end relies on.
    const auto clickAt = [&](float share) {
        click({shell.min.x + share * (shell.max.x - shell.min.x), shell.center().y});
        frame();
        return graph.getCsgParams(ball).shellThickness;
    };
    // The tree is built with a resolution of 2 * kResolution, so one voxel measures 1 / (2 *
    // kResolution), and this is two of them.
    const float leastShell = 2 / float(2 * kResolution);
    const float thick = clickAt(0.6f);
    EXPECT_GT(thick, leastShell);
    // The handle's share is raised to the power 2.5: with a range of 2, a share of 0.6 gives 2 *
    // 0.279, about 0.56. The tolerance of 5 percent of the range covers the click's rounding to
    // the track.
    EXPECT_NEAR(thick, range * std::pow(0.6f, 2.5f), 0.05f * range);
    // Makes sure that the next click really asks for a shell below the limit, 2 * 0.1^2.5 or about
    // 0.006, so that the 0 it gives comes from the limit.
    ASSERT_LT(range * std::pow(0.1f, 2.5f), leastShell);
    EXPECT_EQ(clickAt(0.1f), 0);
    // Only the second click is taken back, and the first thickness returns exactly.
    ASSERT_TRUE(editor.undo());
    EXPECT_EQ(graph.getCsgParams(ball).shellThickness, thick);
}

TEST_F(PrimitivePanel, TheCombiningLengthsAreShownAndTypedInTheScenesUnitsWhateverTheTreesScale) {
    // As resizing a sole primitive leaves them: the tree twice as large in the scene, its children with it.
    {
        auto group = step();
        group->checkpoint();
        for (const NodeRef node : {tree, cube, ball})
            graph.setLocalPose(node, Pose::fromScale(2) * graph.getLocalPose(node));
    }
    select({ball});
    settle();
    frame();
    // The value beside a row's label.
    const auto valueOf = [&](std::string_view label) -> const DrawItem* {
        // A row's value is the first text that starts to the right of the label and whose centre
        // is within 4 of the label's in height.
        const DrawItem* title = driver.find(label);
        if (!title) return nullptr;
        for (const DrawItem& item : driver.drawList().items)
            if (item.look.kind == LookKind::Text && item.borderBox.min.x > title->borderBox.max.x &&
                std::abs(item.borderBox.center().y - title->borderBox.center().y) < 4)
                return &item;
        return nullptr;
    };
    using Field = float CsgParams::*;
    // An operation is picked by its icon or, where there is none, by the text on its button. The
    // rows name the lengths to test under that operation, each with the field that stores it.
    const struct {
        std::optional<SvgIcon> icon;
        const char* button;
        std::vector<std::pair<const char*, Field>> rows;
    } cases[] = {
        {SvgIcon::BooleanSubtract, nullptr, {{"Blend", &CsgParams::blendingRadius}}},
        {SvgIcon::BooleanIntersect, nullptr, {{"Blend", &CsgParams::blendingRadius}}},
        {std::nullopt,
         "Groove",
         {{"Depth", &CsgParams::depth},
          {"Width", &CsgParams::width},
          {"Inner Blend", &CsgParams::innerBlendingRadius},
          {"Outer Blend", &CsgParams::outerBlendingRadius},
          {"Shell", &CsgParams::shellThickness}}},
    };
    for (const auto& [icon, button, rows] : cases) {
        // The operation is picked before its rows are looked up, since which rows are drawn
        // depends on it.
        click(icon ? iconAt(*icon) : driver.boxOf(button).center());
        for (const auto& [label, field] : rows) {
            const DrawItem* value = valueOf(label);
            ASSERT_NE(value, nullptr) << label;
            click(value->borderBox.center());
            driver.type(U"6 cm" + std::u32string{morvane::editCode(morvane::KeyCode::Enter)});
            frame();
            frame();
            // The tree's scale is 2, so 6 cm in the scene are stored as 0.03 in the tree's own
            // units, and the field has to show the 6 cm again.
            EXPECT_NEAR(graph.getCsgParams(ball).*field, 0.03f, 1e-6f) << label;
            // Looked up again, because the earlier pointer belongs to a draw list from before the
            // entry.
            value = valueOf(label);
            ASSERT_NE(value, nullptr) << label;
            EXPECT_EQ(std::string(value->text.text.text()), "6.00 cm") << label;
        }
    }

    // The range is the tree's 2^n, 2 m for the new tree, and so 4 m in the scene; a longer blend is held to it.
    ASSERT_EQ(graph.getExpMaxBlendRadius(tree), 1);
    click(iconAt(SvgIcon::BooleanUnion));
    click(valueOf("Blend")->borderBox.center());
    driver.type(U"9 m" + std::u32string{morvane::editCode(morvane::KeyCode::Enter)});
    frame();
    frame();
    // 9 m in the scene would be 4.5 in the tree's units. It is held to the range of 2, which is
    // shown as 2 * 2 = 4 m.
    EXPECT_FLOAT_EQ(graph.getCsgParams(ball).blendingRadius, 2);
    EXPECT_EQ(std::string(valueOf("Blend")->text.text.text()), "4.00 m");
    const auto shownTimes = [&](std::string_view text) {
        return std::ranges::count_if(driver.drawList().items,
                                     [&](const DrawItem& item) { return item.text.text.text() == text; });
    };
    EXPECT_EQ(shownTimes("4.00 m"), 1);
    click(iconAt(SvgIcon::Settings));
    EXPECT_EQ(shownTimes("4.00 m"), 2) << "the range's popover beside the blend";
}

TEST_F(PrimitivePanel, TheCombiningLengthsPickTheEverydayPrefixesOfTheMetre) {
    // A tenth of a metre, and a range of an eighth of one: neither is shown in decimetres.
    {
        auto group = step();
        group->checkpoint();
        // The parameters are read, changed in one field and written back whole, so the ball's
        // operation and other lengths stay as they were.
        CsgParams params = graph.getCsgParams(ball);
        params.blendingRadius = 0.1f;
        graph.setCsgParams(ball, params);
        // The range is a power of two: 2^-3 = 0.125 m, shown as 12.50 cm. The blend of 0.1 m fits
        // within it.
        graph.setExpMaxBlendRadius(tree, -3);
    }
    select({ball});
    settle();
    frame();
    const auto shows = [&](std::string_view text) {
        return std::ranges::any_of(driver.drawList().items,
                                   [&](const DrawItem& item) { return item.text.text.text() == text; });
    };
    EXPECT_TRUE(shows("10.00 cm"));
    click(iconAt(SvgIcon::Settings));
    EXPECT_TRUE(shows("12.50 cm"));
    EXPECT_FALSE(shows("1.00 dm") || shows("1.25 dm"));
}

TEST_F(PrimitivePanel, ALinkedMemberCombinesAsItsOriginalDoesAndIsEditedThroughItsLink) {
    const NodeRef shownBy = link(ball), original = graph.linkTarget(shownBy);
    select({shownBy});
    settle();
    frame();
    // The link stands for the group that holds the ball now, which mixes its child into the tree.
    EXPECT_NEAR(volumeOf(tree), kCubeVolume + kHalfBall, 0.02 * kCubeVolume);
    ASSERT_TRUE(driver.shows(wqt::lookup("Label.CsgMixedGroup")));

    // Two clicks make two steps, one for the toggle and one for the operation. Only the link is
    // selected, yet the operation is read back from the original.
    const size_t steps = undoSteps();
    click(driver.boxOf(wqt::lookup("Label.CsgMixedGroup")).center());
    click(iconAt(SvgIcon::BooleanSubtract));
    EXPECT_EQ(graph.getCsgParams(original).op, CsgOperation::Subtract);
    EXPECT_EQ(undoSteps(), steps + 2);
    settle();
    EXPECT_NEAR(volumeOf(tree), kCubeVolume - kHalfBall, 0.02 * kCubeVolume);
}

TEST_F(PrimitivePanel, TheMixedGroupToggleExplainsItselfOnATooltipCard) {
    // The toggle is enabled, and so shows its tooltip, only for groups.
    select({graph.createNode(NodeType::Group, tree)});
    frame();
    driver.moveTo(driver.boxOf(wqt::lookup("Label.CsgMixedGroup")).center());
    // The pointer has to rest for a while before the tooltip opens.
    driver.wait(1);
    const DrawItem* body = driver.find(wqt::lookup("Tt.CsgMixedGroup"));
    ASSERT_NE(body, nullptr);
    // A card: a heading over a paragraph that wraps within the card, inside its padding.
    const DrawItem* title = driver.findAbove(wqt::lookup("Label.CsgMixedGroup"), *body);
    ASSERT_NE(title, nullptr);
    EXPECT_GT(title->text.style.size, body->text.style.size);
    // The padding is taken off on both sides: a body wider than this would reach into it.
    EXPECT_LE(body->borderBox.width(), kTooltipCardWidth - 2 * kTooltipCardPadding);
}

TEST_F(PrimitivePanel, AControlThatCannotActOnTheSelectionStillTellsWhatItDoes) {
    // The cube is the tree's first child, so it cannot come forward, and it is no group to mix.
    select({cube});
    frame();
    const struct {
        std::optional<SvgIcon> icon;
        const char* tooltip;
    } cases[] = {
        {SvgIcon::ChevronDoubleUp, "Tt.CsgTreeOrderBack"},
        {SvgIcon::ChevronUp, "Tt.CsgTreeOrderBackward"},
        {std::nullopt, "Tt.CsgMixedGroup"},
    };
    for (const auto& [icon, tooltip] : cases) {
        // The toggle has no icon to look for, so the case without one is found by its label.
        const Vec2 at = icon ? iconAt(*icon) : driver.boxOf(wqt::lookup("Label.CsgMixedGroup")).center();
        EXPECT_TRUE(driver.restingShows(at, wqt::lookup(tooltip))) << tooltip;
    }
}

TEST_F(PrimitivePanel, DraggingTheHueColoursEverySelectedPrimitiveInOneStep) {
    {
        auto group = step();
        group->checkpoint();
        graph.setPrimitiveColor(cube, 0xFF0000FF);
        graph.setPrimitiveColor(ball, 0xFF00FF00);
    }
    select({cube, ball});
    frame();
    const DrawItem* mixed = nullptr;
    // The swatch is known by its grey alone, which neither primitive has as its own colour.
    for (const DrawItem& item : driver.drawList().items)
        if (item.look.kind == LookKind::RoundedBox && item.background == 0xFFC0C0C0) mixed = &item;
    ASSERT_TRUE(mixed) << "colours that differ show as grey";
    click(mixed->borderBox.center());
    // The colour being edited starts as the first primitive's; the colour that they share is none yet.
    const uint32_t first = graph.getPrimitiveColor(GuiPrimitiveProperty::selectedPrimitives(editor).front());
    EXPECT_EQ(pickerSwatches(), (std::vector<uint32_t>{first, 0}));
    const std::vector<Rect2f> hues = boxesOf(LookKind::HueBar);
    ASSERT_EQ(hues.size(), 1u);
    const size_t steps = undoSteps();
    // The two colours differ before the drag and are equal after it, so the picker's second swatch
    // changes from 0, for no shared colour, to the new one.
    drag(hues[0], 0.1f, 0.6f);
    const uint32_t colour = graph.getPrimitiveColor(cube);
    EXPECT_EQ(graph.getPrimitiveColor(ball), colour);
    EXPECT_EQ(pickerSwatches(), (std::vector<uint32_t>{colour, colour}));
    EXPECT_NE(colour, 0xFF0000FFu);
    // The hue drag must leave the top byte of the colour at 0xFF.
    EXPECT_EQ(colour >> 24, 0xFFu);
    EXPECT_EQ(undoSteps(), steps + 1);
    // One undo takes back the drag for both primitives, and the ball returns to its own old
    // colour, not to the cube's.
    ASSERT_TRUE(editor.undo());
    EXPECT_EQ(graph.getPrimitiveColor(ball), 0xFF00FF00u);
}

TEST_F(PrimitivePanel, ADragThatLosesItsControlWhileHeldEndsAsOneStep) {
    constexpr uint32_t before = 0xFF0000FF;
    {
        auto group = step();
        group->checkpoint();
        graph.setPrimitiveColor(cube, before);
    }
    select({cube});
    frame();
    // Esc, or a dialog that opens over it, closes the colour picker while its hue is still held; the roundness
    // slider stays in place and takes the Esc in the middle of its drag.
    const auto openPicker = [&] {
        for (const DrawItem& item : driver.drawList().items)
            if (item.look.kind == LookKind::RoundedBox && item.background == before) {
                // The click draws new frames, so the walk over the earlier draw list has to end
                // with it.
                click(item.borderBox.center());
                break;
            }
        const std::vector<Rect2f> hues = boxesOf(LookKind::HueBar);
        // An empty box says that no picker has opened; the width check in the loop below then
        // fails with the control's name.
        return hues.empty() ? Rect2f{} : hues[0];
    };
    // The hue has to come first: openPicker finds the swatch by the cube's old colour, which the
    // hue drag then changes. The boxes are looked up by functions, because the hue bar does not
    // exist until the picker is open.
    const struct {
        const char* control;
        std::function<Rect2f()> open;
    } cases[] = {{"hue", openPicker}, {"roundness", [&] { return boxesOf(LookKind::Slider).at(1); }}};
    for (const auto& [control, open] : cases) {
        const size_t steps = undoSteps();
        const Rect2f box = open();
        ASSERT_GT(box.max.x, box.min.x) << control;
        driver.moveTo({box.min.x + 0.1f * (box.max.x - box.min.x), box.center().y});
        frame();
        driver.press();
        frame();
        for (const float share : {0.3f, 0.6f, 0.9f}) {
            driver.moveTo({box.min.x + share * (box.max.x - box.min.x), box.center().y});
            frame();
        }
        ASSERT_TRUE(editor.undoStack().isGroupOpen()) << control << ": the drag changes nothing";
        // The cancel arrives while the button is still down. The release follows a frame later,
        // when the control may already be gone, and must not open or close anything more.
        driver.input.cancelPressed = true;
        frame();
        driver.release();
        frame();
        frame();
        EXPECT_FALSE(editor.undoStack().isGroupOpen()) << control << ": the drag's group outlives it";
        // Cancelling ends the drag but does not take its changes back: they stay as one step for
        // each control, and the cube keeps its new colour.
        EXPECT_EQ(undoSteps(), steps + 1) << control;
    }
    EXPECT_NE(graph.getPrimitiveColor(cube), before);
}

TEST_F(PrimitivePanel, ResizingASolePrimitiveScalesItsTreeInsteadAndSurvivesReopening) {
    {
        auto group = step();
        group->checkpoint();
        graph.deleteNode(ball);
    }
    select({cube});
    settle();
    frame();
    const double before = volumeOf(tree);
    ASSERT_NEAR(before, kCubeVolume, 0.02 * kCubeVolume);
    const size_t steps = undoSteps();

    // The width, from 50 cm to 1 m.
    typeInto(0, U"100 cm");
    settle();
    EXPECT_EQ(undoSteps(), steps + 1);
    // The box keeps its largest half extent, and so its voxels; the tree doubles, and the box with it.
    EXPECT_EQ(graph.getPrimitive(cube).params.halfExtent, Vec3(kHalf, kHalf / 2, kHalf / 2));
    // The wanted half extents are 0.5, 0.25 and 0.25 in the scene. With the largest held at 0.25,
    // the scale becomes 0.5 / 0.25 = 2 and the other two are stored as 0.25 / 2 = 0.125.
    EXPECT_FLOAT_EQ(graph.getLocalPose(tree).scale, 2);
    EXPECT_EQ(graph.getLocalPose(cube), graph.getLocalPose(tree));
    // volumeOf() measures in the node's own units, so the scene's volume needs the scale cubed.
    // After the first entry that is 0.03125 * 2^3 = 0.25, twice the old 0.125.
    const auto sceneVolume = [&](NodeRef node) { return volumeOf(node) * std::pow(graph.getLocalPose(node).scale, 3); };
    EXPECT_NEAR(sceneVolume(tree), 2 * before, 0.03 * before);
    EXPECT_EQ(sizeText(0), "1.00 m");
    EXPECT_EQ(sizeText(1), "50.00 cm");

    // The height of the doubled box, from 50 cm to 1 m, needs no rescale: the box is as wide already.
    typeInto(1, U"100 cm");
    // With the depth at 1 m as well, the half extents are 0.25 on all axes again, and the volume
    // is 0.125 * 2^3 = 1, eight times the first.
    typeInto(2, U"100 cm");
    settle();
    EXPECT_EQ(graph.getPrimitive(cube).params.halfExtent, Vec3(kHalf));
    EXPECT_FLOAT_EQ(graph.getLocalPose(tree).scale, 2);
    EXPECT_NEAR(sceneVolume(tree), 8 * before, 0.03 * 8 * before);

    // Saved before the undos below, so the file holds the doubled box while the open document goes
    // back to its old size.
    const DocumentServices services{.layers = runtime.manager(), .jobs = morvane::asyncExecutor()};
    const Path file{PathRoot::TempDirectory, "Primitives/Doubled.zelt"};
    ASSERT_TRUE(editor.saveDocument(file, services));
    // One undo for each of the three typed sizes; the first of those steps holds the tree's scale
    // together with the box's extents.
    for (int step = 0; step < 3; ++step)
        ASSERT_TRUE(editor.undo());
    settle();
    EXPECT_FLOAT_EQ(graph.getLocalPose(tree).scale, 1);
    EXPECT_NEAR(volumeOf(tree), before, 0.02 * before) << "undo brings the old volume back";

    editor.newDocument();
    ASSERT_TRUE(editor.openDocument(file, services));
    settle();
    const NodeRef reopened = graph.firstChild(graph.root());
    ASSERT_TRUE(reopened);
    EXPECT_FLOAT_EQ(graph.getLocalPose(reopened).scale, 2);
    EXPECT_NEAR(sceneVolume(reopened), 8 * before, 0.03 * 8 * before);
}

TEST_F(PrimitivePanel, ALayerSelectedFromOutsideShowsNoPrimitivesAndItsSoleOneScalesTheLayerFromInside) {
    {
        auto group = step();
        group->checkpoint();
        graph.deleteNode(ball);
    }
    // From outside, the layer is a layer: its primitives are edited once the user enters it.
    ASSERT_TRUE(editor.scopeOut(step()));
    // The fixture starts inside the tree, so the scope is left before the tree itself can be
    // selected as a layer.
    select({tree});
    settle();
    frame();
    EXPECT_FALSE(inspector.hasContent(state));
    EXPECT_FALSE(driver.shows("Shape"));

    editor.scopeIn(step(), {tree});
    select({cube});
    settle();
    frame();
    ASSERT_TRUE(inspector.hasContent(state));
    EXPECT_TRUE(driver.shows("Shape"));
    // The cube's taper, roundness, fillet, chamfer and thickness, and the CSG section's blend and shell.
    EXPECT_EQ(boxesOf(LookKind::Slider).size(), 7u);
    EXPECT_EQ(sizeText(0), "50.00 cm");

    typeInto(0, U"100 cm");
    settle();
    // The same result as when the tree was never left: the tree takes the scale of 2 and the box
    // keeps its largest half extent.
    EXPECT_EQ(graph.getPrimitive(cube).params.halfExtent, Vec3(kHalf, kHalf / 2, kHalf / 2));
    EXPECT_FLOAT_EQ(graph.getLocalPose(tree).scale, 2);
    EXPECT_EQ(sizeText(0), "1.00 m");
}

TEST_F(PrimitivePanel, APrimitiveAwayFromItsTreesOriginIsResizedItself) {
    {
        auto group = step();
        group->checkpoint();
        graph.deleteNode(cube);
    }
    select({ball});
    settle();
    frame();
    // With the cube gone the ball is the sole primitive, but it sits 0.25 along X from the tree's
    // origin. The tree is therefore not rescaled: the ball takes the half extent of 80 cm / 2 =
    // 0.4 itself, and the log tells why.
    morvane::test::LogCapture log;
    typeInto(0, U"80 cm");
    EXPECT_FLOAT_EQ(graph.getPrimitive(ball).params.halfExtent.x, 0.4f);
    EXPECT_FLOAT_EQ(graph.getLocalPose(tree).scale, 1);
    EXPECT_TRUE(log.contains("Aborting because poses are diff"));
}

TEST(ShapeSize, IsShownOnlyForAScaleThatItCanBeDividedBy) {
    const struct {
        float scale;
        bool shown;
    } cases[] = {{1, true},
                 {0.5f, true},
                 {0, false},
                 {std::numeric_limits<float>::quiet_NaN(), false},
                 {std::numeric_limits<float>::infinity(), false}};
    for (const auto& [scale, shown] : cases) {
        PrimitiveEdit records[] = {{.type = PrimClass::Cuboid}};
        // The driver draws once when it is built, so the texts can be looked for at once.
        zgui::test::GuiDriver driver{[&] { guiPrimitivesParameters(records, scale); }};
        EXPECT_EQ(driver.shows("Size"), shown) << scale;
    }
    // Primitives of different sizes share no size to show.
    PrimitiveEdit records[] = {{.type = PrimClass::Cuboid},
                               {.type = PrimClass::Cuboid, .params = {.halfExtent = Vec3(1)}}};
    zgui::test::GuiDriver driver{[&] { guiPrimitivesParameters(records, 1.f); }};
    EXPECT_FALSE(driver.shows("Size"));
}

TEST(BrushShapeParameters, ACurvesRadiusIsShownAsAShareOfItsHalfLengthAndKeptWithinIt) {
    // The end point 0.25 away: half of that, less the least radius, is the span of the slider.
    const Pose end = Pose::fromPosition({0, 0, -0.25f});
    // For the end point 0.25 away the radius is held between 0.001 and 0.125: 0.5 comes down to
    // 0.125 and 0 goes up to 0.001. With the end point at the origin half the length is 0, and the
    // least radius wins over it.
    const struct {
        Pose endpoint;
        float radius, kept;
    } cases[] = {{end, 0.125f, 0.125f}, {end, 0.001f, 0.001f}, {end, 0.05f, 0.05f},
                 {end, 0.5f, 0.125f},   {end, 0, 0.001f},      {Pose(), 0.05f, 0.001f}};
    for (const auto& [endpoint, radius, kept] : cases) {
        ShapeParams params{.radius = radius, .endpoint = endpoint};
        zgui::test::GuiDriver driver{[&] { guiVolumeShapeParameters(PrimClass::CubicBezier, params); }};
        // Nothing has been clicked or typed: drawing the parameters is enough to bring the radius
        // within its bounds.
        EXPECT_NEAR(params.radius, kept, 1e-6f) << radius;
        // Taper, pinch and the radius.
        EXPECT_EQ(driver.boxesOf(LookKind::Slider).size(), 3u);
    }

    ShapeParams params{.radius = 0.001f, .endpoint = end};
    zgui::test::GuiDriver driver{[&] { guiVolumeShapeParameters(PrimClass::CubicBezier, params); }};
    const Rect2f radius = driver.boxesOf(LookKind::Slider).back();
    // The radius is the last of the three sliders. The drag ends 20 past the right edge of the
    // track, so the value must stop at the largest radius and not run on.
    driver.drag({radius.min.x + 1, radius.center().y}, {radius.max.x + 20, radius.center().y}, 10);
    EXPECT_NEAR(params.radius, 0.125f, 1e-4f) << "the whole span is half the curve's length";
}

TEST(ParametricStampParameters, EachOfTheModulesParametersIsASliderAndAChangeRemakesTheStamp) {
    // Without a formula there is nothing to draw, and the function reports no change.
    EXPECT_FALSE(_guiParametricStampParameters(nullptr));
    morvane::ParametricStampFormula torus;
    bindParametricStampPlugin(torus, Path(PathRoot::ExecutableDirectory, "test_plugins/torus.zqb"));
    ASSERT_TRUE(torus.isValid());
    ASSERT_EQ(torus.getParameterCount(), 2);
    zgui::test::GuiDriver driver{[&] { _guiParametricStampParameters(&torus); }};
    EXPECT_TRUE(driver.shows("Ring"));
    EXPECT_TRUE(driver.shows("Tube"));
    const std::vector<Rect2f> tracks = driver.boxesOf(LookKind::Slider);
    ASSERT_EQ(tracks.size(), 2u);
    // Drawing the sliders must not mark the parameters as changed; only the drag below may do so.
    EXPECT_FALSE(torus.parametersDirty);

    morvane::analytics::test::RecordingAnalytics analytics;
    // The ring's radius, dragged from its largest to its least: 0.7 to 0.5, as the module bounds it.
    const Rect2f ring = tracks[0];
    // The drag keeps 1 inside both ends of the track, which leaves the value a little short of the
    // bound; the tolerance of 0.01 takes that up. The tube's 0.3 must not move with it.
    driver.drag({ring.max.x - 1, ring.center().y}, {ring.min.x + 1, ring.center().y}, 10);
    EXPECT_NEAR(torus.params[0], 0.5f, 0.01f);
    EXPECT_FLOAT_EQ(torus.params[1], 0.3f);
    EXPECT_TRUE(torus.parametersDirty);
    // The number of events is left open here, unlike for the roundness drag; there has to be at
    // least one, and all of them must name the stamp.
    ASSERT_FALSE(analytics.events.empty());
    for (const morvane::analytics::Event& event : analytics.events) {
        EXPECT_EQ(*event.find("event.type") + "/" + *event.find("event.subtype"), "edit/brush");
        EXPECT_EQ(*event.find("brush_type", morvane::analytics::kDimensionsScope), "parametricStamp");
    }
}

} // namespace
} // namespace zq
