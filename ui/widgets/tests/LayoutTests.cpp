/*
 * Runs small pieces of gui code through GuiDriver and compares the laid out boxes, depths, clip
 * boxes and corner radii with numbers worked out by hand. The driver lays out a frame as it is
 * constructed, so a test can read boxOf, find or itemsOf at once, and whatever its lambda captures
 * has to be declared before it. Later input takes effect through moveTo, click or another frame. A
 * container is held open by the object that add returns, so the scope of that local decides which
 * boxes are its children. Cases with a SpatialPlacement are laid out for the headset, where things
 * have depth; the others are flat.
 */
#include <algorithm>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "engine/core/Timers.h"
#include "ui/widgets/basic/Buttons.h"
#include "ui/widgets/basic/Choices.h"
#include "ui/widgets/basic/Containers.h"
#include "ui/widgets/basic/Leaves.h"
#include "ui/widgets/basic/Text.h"
#include "ui/widgets/testing/GuiDriver.h"
#include "ui/widgets/text/TextInput.h"
#include "ui/widgets/value/Pickers.h"
#include "ui/widgets/value/Toggles.h"

namespace zgui {
namespace {

using test::GuiDriver;

// The default surface is 800 wide and centred on the origin with y upwards, so these are its left
// and top edges. The right edge is -kLeft, and a distance down from the top is subtracted from
// kTop.
constexpr float kLeft = -400, kTop = 300;

/// A box that can be found by its name.
void addBox(const char* name, Vec2 size, bool stretchy = false) {
    // The name is given as the label because the driver looks boxes up by their text. The leading
    // @ is not part of that text: "@a" is found as "a". With stretchy set the width is only a
    // starting size, which the parent may enlarge.
    gui().add(Body{
        .label = name, .stretchy = stretchy, .zone = {.width = size.x, .height = size.y, .overflow = Overflow::Clip}});
}

// Both items share one border box and both clip boxes are equal, so a difference afterwards can
// only come from the space that the second item names. The flat item and its clip box are doubled,
// for example 10 to 20 and -30 to -60.
TEST(Layout, ScalingToPixelsLeavesTheHeadsetsItemsAndTheirClipBoxesInUnits) {
    const Rect2f box{{10, -30}, {50, -10}}, cut{{0, -20}, {60, 0}};
    DrawList list{.clipBoxes = {cut, cut}, .spaces = {SpatialPlacement{}}};
    list.items.push_back({.borderBox = box, .clip = 0});
    // This item is the user of clip box 1, so that box has to stay in units with it. Scaling each
    // clip box without regard to the item that uses it would cut the headset's item in the wrong
    // place.
    list.items.push_back({.borderBox = box, .clip = 1, .space = 0});
    scaleDrawList(list, 2);
    EXPECT_EQ(list.items[0].borderBox, (Rect2f{{20, -60}, {100, -20}}));
    EXPECT_EQ(list.clipBoxes[0], (Rect2f{{0, -40}, {120, 0}}));
    EXPECT_EQ(list.items[1].borderBox, box);
    EXPECT_EQ(list.clipBoxes[1], cut) << "the clip box still overlaps the item that it cuts";
}

TEST(Layout, TheFrameTimersShowTheStartOfTheFrameTheLayoutAndTheAssemblyOfTheDrawListApart) {
    test::GuiDriver driver([] { gui().add(Button{.label = "@Timed"}); });
    // The driver has already laid out a frame by now. Starting a new timer frame here leaves a
    // single Layout record in the list, and because the whole list is compared in order, an
    // additional timer would fail the test as well.
    morvane::Timers::newFrame();
    driver.frame();
    std::vector<std::string> names;
    for (const morvane::TimerRecord& record : morvane::Timers::records())
        names.emplace_back(record.name);
    EXPECT_EQ(names, (std::vector<std::string>{"newFrame", "Layout", "Assemble Draw List"}));
}

// The boxes are 10, 20 and 30 wide with 8 between them, 76 in all. Start puts the last at 10 + 8 +
// 20 + 8 = 46, Center begins at (800 - 76) / 2 = 362 and End at 800 - 76 = 724. Justify spreads
// the gaps instead, so the last box starts at 800 - 30 = 770.
TEST(Layout, ARowPlacesItsChildrenByItsAlignmentAndMirrors) {
    const struct {
        Align align;
        float firstLeft, lastLeft;
    } cases[] = {{Align::Start, 0, 46}, {Align::Center, 362, 408}, {Align::End, 724, 770}, {Align::Justify, 0, 770}};
    for (const auto& [align, firstLeft, lastLeft] : cases) {
        GuiDriver driver([&] {
            const auto row = gui().add(Row{.alignH = align});
            addBox("@a", {10, 20});
            addBox("@b", {20, 20});
            addBox("@c", {30, 20});
        });
        EXPECT_EQ(driver.boxOf("a").min.x, kLeft + firstLeft);
        EXPECT_EQ(driver.boxOf("c").min.x, kLeft + lastLeft);
        // Mirroring reflects the row about x = 0, so the left edge of a box becomes its right edge
        // with the sign changed. With Start, the left edge of "c" at -354 turns into a right edge
        // at 354.
        driver.input.mirrored = true;
        driver.frame();
        EXPECT_EQ(driver.boxOf("c").max.x, -(kLeft + lastLeft));
    }
}

// The boxes ask for 100 and 200, which leaves 500 free in a row of 800. Start adds half of that to
// each, giving 350 and 450. Divide ignores what they asked for and gives each 400.
TEST(Layout, StretchedChildrenShareTheFreeSpaceOrDivideAllOfIt) {
    for (const auto& [align, firstWidth] : {std::pair{Align::Start, 350.f}, {Align::Divide, 400.f}}) {
        GuiDriver driver([&] {
            const auto row = gui().add(Row{.spacing = 0, .alignH = align});
            addBox("@a", {100, 20}, true);
            addBox("@b", {200, 20}, true);
        });
        EXPECT_EQ(driver.boxOf("a").width(), firstWidth);
        EXPECT_EQ(driver.boxOf("b").width(), 800 - firstWidth);
    }
}

// Cells are 40 by 20 with gaps of 12, so a column step is 52 and a line step 32. The fifth box is
// first in the third line of two columns (0, 64) and second in the second line of three (52, 32).
// Zero columns count as one, which puts it four lines down at 128.
TEST(Layout, ATableFillsLinesAndTakesNoColumnsAsOne) {
    for (const auto& [columns, corner] : {std::pair{2, Vec2{0, 64}}, {3, Vec2{52, 32}}, {0, Vec2{0, 128}}}) {
        GuiDriver driver([&] {
            const auto table = gui().add(Table{.columns = columns});
            for (const char* name : {"@a", "@b", "@c", "@d", "@e"})
                addBox(name, {40, 20});
        });
        EXPECT_EQ(driver.boxOf("e").min.x, kLeft + corner.x);
        EXPECT_EQ(driver.boxOf("e").max.y, kTop - corner.y);
    }
}

// The column is 100 wide with 10 of padding on each side, so the text gets 80 and breaks into
// three lines of 16. The box below it then has its top at 300 - 10 - 48 = 242. If the text were
// measured before its width is known, it would take one line and the box would lie too high.
TEST(Layout, WrappedTextTakesItsWidthFromItsColumn) {
    GuiDriver driver([] {
        const auto column = gui().add(
            Col{.spacing = 0, .hugH = true, .hugV = true, .zone = {.width = 100, .padding = Insets::all(10)}});
        gui().add(Body{.label = "@twenty-five letters wide.", .stretchy = true, .zone = {.overflow = Overflow::Wrap}});
        addBox("@below", {10, 20});
    });
    EXPECT_EQ(driver.boxOf("below").max.y, kTop - 10 - 3 * 16);
}

TEST(Layout, AStackOrAGridThatOpensAPopoverIsRoundedAsThePopoversPanel) {
    const Popover menu{.content = [] {}};
    GuiDriver driver([&] {
        const ZoneParams box{.width = 40, .height = 20};
        ZoneParams withMenu = box;
        // A popover alone, never opened here, is enough to change the corner. The plain row has
        // the same size and differs by having none, so it shows the radius of 0 that the others
        // would otherwise have.
        withMenu.popover = menu;
        {
            // The braces end the life of each container before the next is added, which makes the
            // four siblings. Without them each would lie inside the one before.
            const auto plain = gui().add(Row{.color = ColorToken::gray_200, .zone = box});
        }
        {
            const auto row = gui().add(Row{.color = ColorToken::gray_300, .zone = withMenu});
        }
        {
            const auto column = gui().add(Col{.color = ColorToken::gray_400, .zone = withMenu});
        }
        {
            const auto grid = gui().add(Table{.color = ColorToken::gray_500, .zone = withMenu});
        }
    });
    std::vector<float> radii;
    // Rects without a colour are left out, so the radii are those of the four coloured containers
    // in the order in which they were added.
    for (const DrawItem& item : driver.itemsOf(LookKind::Rect))
        if (item.background) radii.push_back(item.look.cornerRadius);
    EXPECT_EQ(radii, (std::vector<float>{0, 10, 10, 10}));
}

// What matters is the child directly before the button in a compact row. The list holds one case
// for each kind that joins, and others that must leave the button round, among them no child at
// all.
TEST(Layout, InAJoinedRowAButtonJoinsOnlyAButtonStackOrBodyTextBeforeIt) {
    struct Case {
        const char* before;
        std::function<void()> add;
        bool joins;
    };
    const std::vector<Case> cases{
        {"nothing", [] {}, false},
        {"a button", [] { gui().add(ActionButton{.label = "@Before"}); }, true},
        {"a row", [] { const auto inner = gui().add(Row{.hugH = true}); }, true},
        {"body text", [] { gui().add(Body{.label = "@Label"}); }, true},
        {"a switch and a spacer",
         [] {
             // The spacer is the last thing before the button here, with the switch one further
             // back, so neither may count as something to join.
             gui().add(Switch{.label = "@Switch", .stretchy = true});
             gui().add(Spacer{});
         },
         false},
        {"an icon", [] { gui().add(Icon{.icon = SvgIcon::Settings}); }, false},
        {"an option", [] { gui().add(Option{.label = "@Choice"}); }, false},
        {"a checkbox", [] { gui().add(Checkbox{.label = "@Check"}); }, false},
        {"a swatch", [] { gui().add(CustomButton{}); }, false},
    };
    for (const Case& tried : cases) {
        SCOPED_TRACE(tried.before);
        GuiDriver driver([&] {
            const auto row = gui().add(Row{.compact = true});
            tried.add();
            gui().add(ActionButton{.label = "@Go"});
        });
        const Vec2 label = driver.boxOf("Go").center();
        std::optional<DrawItem> button;
        // A button is found as the rounded box around the centre of its label, since "@Before" can
        // draw one too. If several contain that point, the last one drawn is kept.
        for (const DrawItem& item : driver.itemsOf(LookKind::RoundedBox))
            if (item.borderBox.contains(label)) button = item;
        ASSERT_TRUE(button);
        // Its start edge is square where it meets the button before it, and its end, the row's last, is round.
        EXPECT_EQ(button->squareEdges[0], tried.joins);
        EXPECT_FALSE(button->squareEdges[1]);
    }
}

TEST(Layout, AnOptionOrASwitchTellsItsContainerWhetherThePointerIsOnIt) {
    for (const bool option : {true, false}) {
        SCOPED_TRACE(option ? "option" : "switch");
        ZoneResult last;
        GuiDriver driver([&] {
            const auto column = gui().add(Col{.hugH = true});
            if (option)
                gui().add(Option{.label = "@Choice"});
            else
                gui().add(Switch{.label = "@Choice"});
            // The result is read while the column is still open and straight after the child was
            // added, because lastChild describes the most recent child. It is overwritten in each
            // frame, so after driver.frame() it tells of the new pointer position.
            last = gui().frame().lastChild;
        });
        EXPECT_FALSE(last.inScope);
        driver.moveTo(driver.boxOf("Choice").center());
        driver.frame();
        EXPECT_TRUE(last.inScope);
        // The container learns about the pointer but gets no zone to work with, so code that reads
        // lastChild has to check the pointer before using it.
        EXPECT_EQ(last.zone, nullptr);
    }
}

TEST(Layout, TheMarkerOfATabGroupLiesUnderTheSelectedTab) {
    GuiDriver driver([] {
        const auto group = gui().add(TabGroup{});
        gui().add(Tab{.label = "@One"});
        gui().add(Tab{.label = "@Second", .selected = true});
    });
    // The bars come in drawing order, the track first and the marker second. Both are 2 high, from
    // 48 to 46 below the top. The track spans the whole group, while the marker takes its left and
    // right edges from the label of the selected tab.
    const std::vector<DrawItem> bars = driver.itemsOf(LookKind::Bar);
    ASSERT_EQ(bars.size(), 2u);
    EXPECT_EQ(bars[0].contentBox, (Rect2f{{kLeft, kTop - 48}, {-kLeft, kTop - 46}}));
    EXPECT_EQ(bars[1].contentBox,
              (Rect2f{{driver.boxOf("Second").min.x, kTop - 48}, {driver.boxOf("Second").max.x, kTop - 46}}));
}

TEST(Layout, EveryTabIsAColourlessBoxRoundedOnlyForItsTooltip) {
    GuiDriver driver([] {
        const auto group = gui().add(TabGroup{});
        gui().add(Tab{.label = "@Plain", .selected = true});
        gui().add(Tab{.label = "@Explained"}.setTooltip(Tooltip{.title = "@What it shows"}));
        gui().add(Tab{.icon = SvgIcon::Plus});
    });
    const std::vector<DrawItem> boxes = driver.itemsOf(LookKind::RoundedBox);
    ASSERT_EQ(boxes.size(), 3u);
    // The radius of 7 comes from the tooltip; a tab without one has square corners although it is
    // drawn as a rounded box. Colour and outline stay 0 in both, so the rounding is not visible on
    // the tab itself.
    const struct {
        const char* label;
        float radius;
    } labelled[] = {{"Plain", 0}, {"Explained", 7}};
    for (const auto& [label, radius] : labelled) {
        SCOPED_TRACE(label);
        const auto box = std::ranges::find_if(
            boxes, [&](const DrawItem& item) { return item.borderBox.contains(driver.boxOf(label).center()); });
        ASSERT_NE(box, boxes.end());
        EXPECT_EQ(box->look.cornerRadius, radius);
        EXPECT_EQ(box->background, 0u);
        EXPECT_EQ(box->outline, 0u);
        // The label is drawn inside the tab, not beside it.
        EXPECT_EQ(driver.find(label)->nesting, box->nesting + 1);
    }
    // The tab of an icon alone is a box too, as high as the others.
    const DrawItem* icon = test::findIcon(driver.drawList(), SvgIcon::Plus);
    ASSERT_NE(icon, nullptr);
    EXPECT_TRUE(boxes.back().borderBox.contains(icon->borderBox.center()));
    EXPECT_EQ(boxes.back().borderBox.size().y, boxes.front().borderBox.size().y);
}

// All four combinations of space and quiet are tried. The depth of 8 holds for bars, divider,
// checkbox and switch alike in the headset, and is 0 on the window. A quiet group draws no track,
// so there the marker is the only bar.
TEST(Layout, InTheHeadsetTabBarsDividersAndTheBoxesOfTogglesAreDeepAndTheMarkerStandsBeforeTheTrack) {
    // The window is flat: there the marker lies on the track, so that desktop layouts stay as they were.
    for (const bool inSpace : {true, false}) {
        for (const bool quiet : {false, true}) {
            const std::optional<SpatialPlacement> space = inSpace ? std::optional(SpatialPlacement{}) : std::nullopt;
            GuiDriver driver(
                [&] {
                    {
                        const auto group = gui().add(TabGroup{.quiet = quiet});
                        gui().add(Tab{.label = "@One"});
                        gui().add(Tab{.label = "@Second", .selected = true});
                    }
                    gui().add(Divider{});
                    gui().add(Checkbox{.label = "@Box"});
                    gui().add(Switch{.label = "@Switch"});
                },
                GuiDriver::kWindowSize, {}, space);
            const std::string what = fmt::format("{} quiet {}", inSpace ? "headset" : "window", quiet);
            const float depth = inSpace ? 8 : 0;
            const std::vector<DrawItem> bars = driver.itemsOf(LookKind::Bar);
            ASSERT_EQ(bars.size(), quiet ? 1u : 2u) << what;
            for (const LookKind kind : {LookKind::Bar, LookKind::Divider, LookKind::Checkbox, LookKind::Switch})
                for (const DrawItem& item : driver.itemsOf(kind))
                    EXPECT_EQ(item.thickness, depth) << what << " look " << int(kind);
            ASSERT_EQ(driver.itemsOf(LookKind::Divider).size(), 1u) << what;
            ASSERT_EQ(driver.itemsOf(LookKind::Checkbox).size(), 1u) << what;
            ASSERT_EQ(driver.itemsOf(LookKind::Switch).size(), 1u) << what;
            // The marker stands on the selected tab, which is as deep as the track; in a quiet group nothing is
            // behind it.
            const DrawItem& marker = bars.back();
            // The label lies half a depth in front of the middle of the tab. In the headset the
            // marker is therefore at -8 / 2 = -4 from it in a quiet group, and at -4 + 1 = -3
            // where it has to stand one unit before a track. On the window the difference is 0.
            EXPECT_EQ(marker.depth - driver.find("Second")->depth, -depth / 2 + (inSpace && !quiet ? 1 : 0)) << what;
            if (!quiet) EXPECT_EQ(marker.depth - bars[0].depth, inSpace ? 1 : 0) << what;
        }
    }
}

// The outer column is capped at 100 high. The first box takes 60 of it, so of the inner column,
// capped at 80, only 100 - 60 = 40 remain visible, and its clip box has to be 200 by 40 and not
// 200 by 80. The many rows after it begin at 60 + 80 = 140, below the cut, and must not reach the
// draw list.
TEST(Layout, NestedClipsCutEachOtherAndHiddenRowsAreNotDrawn) {
    GuiDriver driver([] {
        const auto outer = gui().add(Col{.spacing = 0, .zone = {.maxDims = {kInfinity, 100}}});
        addBox("@first", {50, 60});
        {
            const auto inner = gui().add(Col{.hugV = true, .zone = {.maxDims = {200, 80}}});
            addBox("@inner", {50, 80});
        }
        for (int i = 0; i < 5000; ++i)
            addBox("@hidden", {50, 20});
    });
    EXPECT_EQ(driver.drawList().clipBoxes[*driver.find("first")->clip].size(), (Vec2{800, 100}));
    EXPECT_EQ(driver.drawList().clipBoxes[*driver.find("inner")->clip].size(), (Vec2{200, 40}));
    EXPECT_FALSE(driver.shows("hidden"));
}

TEST(Layout, AListThatWouldLeaveItsWindowStaysInsideWhereverTheWindowIs) {
    // A window away from the origin of the surface, with y upwards.
    const Rect2f window{{500, -800}, {900, -500}};
    int32_t value = 0;
    const std::array<LocString, 4> labels{"@Alpha", "@Beta", "@Gamma", "@Delta"};
    GuiDriver driver(
        [&] {
            // The spacer takes all but 40 of the height of 300, which pushes the picker to the
            // bottom of the window, where a list opening downwards has no room.
            gui().add(Spacer{.size = window.height() - 40});
            gui().add(Picker{.value = &value, .labels = labels});
        },
        window.size(), window.center());
    driver.click("Alpha");
    driver.frame();
    const Rect2f picker = driver.boxOf("Alpha");
    // This guards the setup: unless the picker really is near the lower edge, the list would fit
    // without being moved and the checks below would prove nothing.
    EXPECT_LT(picker.min.y, window.min.y + 120);
    for (const char* entry : {"Beta", "Gamma", "Delta"})
        EXPECT_TRUE(window.contains(driver.boxOf(entry))) << entry;
    // Pushed up beside the picker, not to anywhere else in the window.
    EXPECT_LT(driver.boxOf("Delta").min.y, picker.max.y + 150);
}

// The accented letter takes two bytes in UTF-8, so a cut counted in bytes could leave half a
// character. The suffix counts towards the width when a name is cut. If the suffix alone is
// already too wide, as with 5, it is returned whole with nothing of the name before it.
TEST(Layout, NamesAreCutBetweenCharactersToFit) {
    const GuiDriver driver([] {});
    EXPECT_EQ(truncateTextToWidth("short", "...", 80), "short");
    EXPECT_EQ(truncateTextToWidth("ééééééééééééééééééééé", "...", 80), "ééééééééé...");
    EXPECT_EQ(truncateTextToWidth("abc", "...", 5), "...");
}

// Back and Center place a child inside the span, whose middle is -1: the thin one, 2 deep, is
// centred at -6 + 1 = -5 or at -1, and the stretched one fills all 10 and stays at -1. Front
// stands a child with its back on the front of the span at 4, so the centres are 4 + 1 = 5 and 4 +
// 5 = 9.
TEST(Layout, ChildrenLieInTheDepthOfTheirParentByItsDepthStart) {
    // On a surface of the headset the parent is 16 deep: its deepest child asks for 6, its own least depth is 10, and
    // its insets add 2 behind and 4 in front, which leaves the span from -6 to 4 about its centre. The window is flat.
    const struct {
        DepthStart start;
        float thinDepth, stretchedDepth;
    } cases[] = {{DepthStart::Back, -5, -1}, {DepthStart::Center, -1, -1}, {DepthStart::Front, 5, 9}};
    for (const bool inSpace : {true, false})
        for (const auto& [start, thinDepth, stretchedDepth] : cases) {
            const Zone *parent = nullptr, *thin = nullptr, *stretched = nullptr, *capped = nullptr;
            const std::optional<SpatialPlacement> space =
                inSpace ? std::optional(SpatialPlacement{.origin = {100000, 0}}) : std::nullopt;
            GuiDriver driver(
                [&] {
                    ZoneRequest request;
                    request.style.depthStart = start;
                    request.style.minDepth = 10;
                    request.style.padding.back = 2;
                    request.style.margin.front = 4;
                    const ZoneResult opened = gui()._openZone(1, request);
                    parent = opened.zone;
                    // One request is changed step by step for the three leaves, so each inherits
                    // what was set before it. The last still asks for at least 6 and for
                    // stretching when it gets its maximum of 3, and the 3 wins.
                    ZoneRequest leaf;
                    leaf.style.minDepth = 2;
                    thin = gui().leaf(2, leaf).zone;
                    leaf.style.minDepth = 6;
                    // Index 2 is the depth axis. The parent is at least 10 deep inside its insets,
                    // so a stretched leaf that needs 6 becomes 10 deep.
                    leaf.style.stretch[2] = true;
                    stretched = gui().leaf(3, leaf).zone;
                    leaf.style.maxDepth = 3;
                    capped = gui().leaf(4, leaf).zone;
                    gui().end();
                },
                GuiDriver::kWindowSize, {}, space);
            ASSERT_TRUE(parent && thin && stretched && capped);
            if (!inSpace) {
                for (const Zone* zone : {parent, thin, stretched, capped}) {
                    EXPECT_EQ(zone->thickness, 0) << int(start);
                    EXPECT_EQ(zone->depth, 0) << int(start);
                }
                continue;
            }
            EXPECT_EQ(parent->thickness, 16);
            EXPECT_EQ(thin->thickness, 2);
            EXPECT_EQ(stretched->thickness, 10);
            EXPECT_EQ(capped->thickness, 3);
            EXPECT_EQ(thin->depth - parent->depth, thinDepth) << int(start);
            // The difference is taken from the centre of the parent, so the result does not depend
            // on where the surface itself lies.
            EXPECT_EQ(stretched->depth - parent->depth, stretchedDepth) << int(start);
            // The boxes do not move with the depth.
            EXPECT_EQ(thin->box.max.x, stretched->box.min.x);
        }
}

// In the headset the radius goes from 8 to 12 but is limited to half the height: an extra-small
// control of 20 gets 10. On the window both sizes keep 8. The size is set on the column alone, and
// the four controls take it from there.
TEST(Layout, ControlsInTheHeadsetAreRounderUpToHalfTheirHeight) {
    for (const bool inHeadset : {false, true}) {
        SCOPED_TRACE(inHeadset ? "in the headset" : "on the window");
        const std::optional<SpatialPlacement> space =
            inHeadset ? std::optional(SpatialPlacement{.kind = SpaceKind::PrimaryHand, .origin = {4000, 0}})
                      : std::nullopt;
        std::string typed = "Field";
        const LocString entries[] = {"@One", "@Two"};
        int32_t entry = 0;
        // An extra-small control is 20 high.
        const struct {
            Size size;
            float onTheWindow, inTheHeadset;
        } cases[] = {{Size::Medium, 8, 12}, {Size::XSmall, 8, 10}};
        for (const auto& [size, onTheWindow, inTheHeadset] : cases) {
            GuiDriver driver([&] {
                const auto root = gui().add(RootSpace{.spatial = space});
                const auto column = gui().add(Col{.zone = {.size = size}});
                gui().add(ActionButton{.label = "@Act"});
                gui().add(TextInput{.bind = &typed});
                gui().add(ColorSwatch{.color = 0xFF0000FF});
                gui().add(Picker{.value = &entry, .labels = entries});
            });
            const std::vector<DrawItem> boxes = driver.itemsOf(LookKind::RoundedBox);
            ASSERT_EQ(boxes.size(), 4u);
            for (const DrawItem& box : boxes)
                EXPECT_FLOAT_EQ(box.look.cornerRadius, inHeadset ? inTheHeadset : onTheWindow);
        }
    }
}

TEST(Layout, InTheHeadsetTheColourAtomsAreAsDeepAsTheButtonBesideThem) {
    hsvcolor color{0.5f, 0.5f, 0.5f};
    GuiDriver driver([&] {
        const auto root =
            gui().add(RootSpace{.spatial = SpatialPlacement{.kind = SpaceKind::PrimaryHand, .origin = {4000, 0}}});
        const auto column = gui().add(Col{.zone = {.width = 300}});
        gui().add(ActionButton{.label = "@Act"});
        gui().add(ColorAreaAtom{.color = &color});
        gui().add(HueBarAtom{.color = &color});
        gui().add(SatBarAtom{.color = &color});
        gui().add(ValBarAtom{.color = &color});
    });
    const std::vector<DrawItem> buttons = driver.itemsOf(LookKind::RoundedBox);
    ASSERT_EQ(buttons.size(), 1u);
    // Without this check the comparison of depths below would also hold if everything were flat.
    ASSERT_GT(buttons.front().thickness, 0);
    // The atoms take the 300 of the column as their width and have heights of their own, 192 for
    // the area and 24 for each bar. Being as deep as the button must not change these sizes.
    const struct {
        LookKind kind;
        Vec2 size;
    } atoms[] = {{LookKind::ColorArea, {300, 192}},
                 {LookKind::HueBar, {300, 24}},
                 {LookKind::SatBar, {300, 24}},
                 {LookKind::ValBar, {300, 24}}};
    for (const auto& [kind, size] : atoms) {
        const std::vector<DrawItem> items = driver.itemsOf(kind);
        ASSERT_EQ(items.size(), 1u);
        EXPECT_FLOAT_EQ(items.front().thickness, buttons.front().thickness) << int(kind);
        EXPECT_EQ(items.front().borderBox.size(), size) << int(kind);
    }
}

// The size is Large because an option's own corner is then 9, which differs from the 10 of a
// popover and the 7 of a tooltip, so each radius tells where it came from. With both set, the
// tooltip wins.
TEST(Layout, AnOptionTakesTheCornerOfItsTooltipOrPopoverOverItsOwn) {
    const Tooltip tooltip{.title = "@Why"};
    const Popover popover{.content = [] {}};
    const struct {
        const char* what;
        ZoneParams zone;
        float radius;
    } cases[] = {
        {"neither", {.size = Size::Large}, 9},
        {"a popover", {.size = Size::Large, .popover = popover}, 10},
        {"a tooltip", {.size = Size::Large, .tooltip = tooltip}, 7},
        {"both", {.size = Size::Large, .popover = popover, .tooltip = tooltip}, 7},
    };
    for (const auto& [what, zone, radius] : cases) {
        GuiDriver driver([&] {
            const auto root = gui().add(RootSpace{});
            gui().add(Option{.label = "@Open", .zone = zone});
        });
        const std::vector<DrawItem> boxes = driver.itemsOf(LookKind::RoundedBox);
        ASSERT_EQ(boxes.size(), 1u) << what;
        EXPECT_FLOAT_EQ(boxes[0].look.cornerRadius, radius) << what;
    }
}

} // namespace
} // namespace zgui
