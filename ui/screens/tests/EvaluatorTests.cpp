/*
 * Checks how JSON screens become widgets, from single value readers up to files that change on
 * disk while they are shown. Most tests construct a `GuiDriver` whose callback evaluates a forest
 * or a file; construction already runs a frame, and `frame`, `click` and the like run more. What
 * came of it is read from the ids taken, the draw list and the captured warnings, so a
 * `LogCapture` has to be open before the driver that it watches. Tests that need lent services or
 * a folder on disk use the fixtures `KindKeys` and `ScreenFiles`. Named cells outlive a driver, so
 * a test that expects a cell to be absent relies on a name that no earlier test has bound.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>

#include "engine/core/File.h"
#include "tests/support/Contrast.h"
#include "tests/support/ExpectAssertion.h"
#include "tests/support/LogCapture.h"
#include "ui/screens/JsonScreen.h"
#include "ui/screens/WidgetKinds.h"
#include "ui/screens/tests/ScreenTesting.h"
#include "ui/theme/Palette.h"
#include "ui/theme/Theme.h"
#include "ui/widgets/basic/Buttons.h"
#include "ui/widgets/basic/Containers.h"
#include "ui/widgets/basic/Leaves.h"
#include "ui/widgets/basic/Text.h"
#include "ui/widgets/testing/GuiDriver.h"
#include "ui/widgets/value/Toggles.h"

namespace zq {
namespace {

using morvane::test::LogCapture;
using zgui::gui;
using zgui::test::GuiDriver;

// The distance of the evaluator's `nextId` from this base is the number of ids taken: after three
// widgets it stands at 1003.
constexpr uint64_t kFirstId = 1000;

/// Evaluates a forest in one frame and tells how many ids it took.
struct Evaluation {
    // Parses with exceptions on and comments allowed, so a slip in a test's own JSON throws here
    // instead of passing as an empty forest. The driver runs its callback while it is constructed,
    // so the results are ready on the lines after it.
    explicit Evaluation(std::string_view json) {
        const auto forest = Json::parse(json, nullptr, true, true);
        GuiDriver driver([&] {
            EvaluatorImpl evaluator(gui(), kFirstId);
            evaluator.evalForest(forest);
            // Assigned and not added up, so the count stays right should the callback run for more
            // than one frame.
            widgets = evaluator.nextId - kFirstId;
        });
        lines = log.lines();
        // Copied, since the driver and its list end with this constructor while tests go on to
        // look at the items.
        drawList = driver.drawList();
    }
    bool logged(std::string_view text) const {
        return std::any_of(lines.begin(), lines.end(), [&](const auto& line) { return line.find(text) != line.npos; });
    }

    // A member with an initializer, so the capture is open before the constructor body evaluates
    // anything.
    LogCapture log{morvane::LogLevel::Warning};
    uint64_t widgets = 0;
    std::vector<std::string> lines;
    zgui::DrawList drawList;
};

// A fault in a constructor costs the widget, so such cases count 0, while a fault in a property
// costs that key alone and the widget still counts. Leaves ignore what stands behind their
// properties: the `Body` behind the `Spacer` takes no id. Repeat counts are cut to whole numbers,
// 2.9 giving 2, and negative ones give nothing.
TEST(JsonScreen, MalformedNodesAndOperatorsAddWhatTheySayWithTheirWarnings) {
    // The huge repeats reach two separate limits. Repeated spacers stop at the widget limit, and
    // an empty `flatten`, which adds no widget, is stopped by the limit on nodes; without that
    // second limit the loop would run two thousand million times with nothing to show for it.
    const struct {
        const char* json;
        uint64_t widgets;
        // A part of one expected line. Null means that the case must log nothing at all.
        const char* warning;
    } cases[] = {
        {R"([[]])", 0, "evalTree: too small type=2 json=[]"},
        {R"([[42]])", 0, "evalTree: first element is not a string type=2 json=[42]"},
        {R"(["Row"])", 0, "evalTree: not an array type=3 json=\"Row\""},
        {R"([["Popover", []]])", 0, "evalTree: unknown type Popover"},
        {R"([["Blink"]])", 0, "evalTree: unknown type Blink"},
        {R"([["Col"]])", 1, nullptr},
        {R"([["Spacer", 8, {}, ["Body", "ignored"]]])", 1, nullptr},
        {R"([["Body"]])", 0, "struct zgui::Body ctor needs 1 arg of type class morvane::LocId"},
        {R"([["Body", {"Stretchy": true}]])", 0, "struct zgui::Body ctor: exc"},
        {R"([["Body", "a", {"Blink": 1, "Stretchy": true}]])", 1, "Unknown property: Body Blink"},
        {R"([["Body", "a", {"Enabled": 1}]])", 1,
         "Setter Body Enabled exc [json.exception.type_error.302] type must be boolean, but is number"},
        {R"([["Row", {"Anchor": 1}]])", 1, "Setter Row Anchor exc TODO: Anchor"},
        {R"([["Row", {"Id": true}]])", 1, "Setter Row Id exc type must be number, but is boolean"},
        {R"([["Row", {"Id": -1e300}]])", 1, "Setter Row Id exc number -1e+300 is out of range"},
        {R"([["Row", {"Id": 1e19}]])", 1, "Setter Row Id exc number 1e+19 is out of range"},
        {R"([["Row", {"Margin": true}]])", 1, "Setter Row Margin exc not a space3"},
        {R"([["Row", {"AlignH": "center"}]])", 1, "Setter Row AlignH exc Enum enum zgui::Align: bad value center"},
        {R"([["Row", {"AlignH": 5}]])", 1, "Setter Row AlignH exc Enum enum zgui::Align: bad int value 5"},
        {R"([["Heading", "a", {"Colors": ["gray_100", "gray_100", "gray_100", "gray_100", "gray_100"]}]])", 1,
         "Setter Heading Colors exc not a StateColors"},
        {R"([["Row", {"Popover": {}}]])", 1, "Popover must be an array -- see comment in addPopover()"},
        {R"([["Row", {"Popover": ["Popover", "x"]}]])", 1, "Popover ctor arg 1 should be an array of contents"},
        {R"([["Row", {"Popover": ["Popover"]}]])", 1, "Popover ctor needs 1 arg"},
        {R"([["Dropdown", "File"]])", 0, "Dropdown ctor exc"},
        {R"([["Dropdown", "File", "x"]])", 0, "Dropdown ctor exc arg 2 must be array of contents"},
        {R"([["CustomButton", "Model"]])", 0, "CustomButton type 1 is not yet supported"},
        {R"([["Image", "a.png", 2]])", 0, "Image ctor needs 3 args (file, aspect, height): exc"},
        {R"([["Row", {"Image": 3}]])", 1,
         "Setter Row Image exc [json.exception.type_error.302] type must be string, but is number"},
        {R"([["Icon", "Sparkle"]])", 0, "Ctor Icon exc Enum enum zq::SvgIcon: bad value Sparkle"},
        {R"([["Icon"], ["Icon", "Plus"]])", 2, nullptr},
        {R"([["Tab", "Settings"], ["Tab", "None"]])", 2, nullptr},
        {R"([["TabGroup", "Vertical", {"Stretchy": true}, ["Tab", "Plus"]]])", 2,
         "Setter TabGroup Stretchy exc Enum enum zgui::Align: bad value true"},
        {R"([["Slider", "s", {"Style": "Left"}]])", 1,
         "Setter Slider Style exc Enum enum zgui::Slider::LabelStyle: bad value Left"},
        {R"([["Picker", "p", {"Style": 2}]])", 1,
         "Setter Picker Style exc Enum enum zgui::Picker::LabelStyle: bad int value 2"},
        {R"([["Table", 3, ["Spacer", 1], ["Spacer", 1], ["Spacer", 1]]])", 4, nullptr},
        {R"([["ValBarAtom", {"ColorPaletteIndex": 8}]])", 1, nullptr},
        {R"([["HueBarAtom", {"ColorPaletteIndex": 9}]])", 1,
         "Setter HueBarAtom ColorPaletteIndex exc palette idx out of range"},
        {R"([["ColorAreaAtom", {"ColorPaletteIndex": -1}]])", 1,
         "Setter ColorAreaAtom ColorPaletteIndex exc palette idx out of range"},
        {R"([["Checkbox", "c", {"bind": 3}]])", 1, "bind takes a name, or [name, initial value]"},
        {R"([["Slider", "s", {"bind": 3}]])", 1, "bind takes a name, or [name, min, max]"},
        {R"([["repeat", 3, ["Spacer", 8]]])", 3, nullptr},
        {R"([["repeat", 0, ["Spacer", 8]], ["repeat", -2, ["Spacer", 8]]])", 0, nullptr},
        {R"([["repeat", 2.9, ["Spacer", 8]]])", 2, nullptr},
        {R"([["repeat", 2]])", 0, "repeat: "},
        {R"([["select", 1, ["Body", "a"], ["Body", "b"]]])", 1, nullptr},
        {R"([["select", 2, ["Body", "a"]]])", 0, "select: "},
        {R"([["select", -1, ["Body", "a"]]])", 0, "select: "},
        {R"([["select", "NothingBoundHere", ["Spacer", 1], ["Body", "b"], ["Body", "c"]]])", 1,
         "select: no binding found for 'NothingBoundHere'"},
        {R"([["flatten"], ["flatten", ["Spacer", 1], ["Spacer", 2]]])", 2, nullptr},
        {R"([["eval"]])", 0, "eval: "},
        {R"([["repeat", 2147483647, ["Spacer", 1]]])", EvaluationBudget::kMaxWidgets,
         "evalTree: more than 10000 widgets in one evaluation"},
        {R"([["repeat", 2147483647, ["flatten"]]])", 0, "evalTree: more than 50000 nodes in one evaluation"},
        {R"([["repeat", 1e300, ["Spacer", 1]]])", 0, "repeat: number 1e+300 is out of range"},
    };
    for (const auto& [json, widgets, warning] : cases) {
        SCOPED_TRACE(json);
        const Evaluation evaluation(json);
        EXPECT_EQ(evaluation.widgets, widgets);
        if (warning) {
            // One matching line is enough, so a case may log more than the warning it names, as
            // the `Body` with both `Blink` and `Stretchy` may.
            EXPECT_TRUE(evaluation.logged(warning)) << ::testing::PrintToString(evaluation.lines);
        } else {
            // The first line is read only when the expectation fails, and then there is one, so
            // indexing an empty list cannot happen.
            EXPECT_TRUE(evaluation.lines.empty()) << evaluation.lines[0];
        }
    }
}

TEST(JsonScreen, EveryKindButThePopoverIsDispatchedByItsNameAndAnUnknownTypeIsReported) {
    const WidgetKindRegistry& registry = widgetKindRegistry();
    // Counts the popover too, which has an entry but no evaluator by name. A new kind therefore
    // raises both this number and the 33 below.
    EXPECT_EQ(registry.size(), 34u);
    size_t dispatched = 0;
    for (const auto& [type, kind] : registry) {
        SCOPED_TRACE(kind.name);
        // Compares addresses: the lookup has to return the registry's own entry and not an equal
        // copy.
        EXPECT_EQ(findWidgetKind(registry, *kind.type, kind.name), &kind);
        if (kind.name == "Popover") {
            EXPECT_EQ(kindNamed(kind.name), nullptr);
        } else {
            EXPECT_NE(kindNamed(kind.name), nullptr);
            ++dispatched;
        }
    }
    EXPECT_EQ(dispatched, 33u);

    // A registry without the type, as one is left when a kind's registration fails.
    LogCapture log{morvane::LogLevel::Warning};
    const WidgetKindRegistry lacking;
    // The name in the warning is the text passed as the third argument, so callers decide how the
    // type is spelled there.
    EXPECT_EQ(findWidgetKind(lacking, typeid(zgui::Body), "struct zgui::Body"), nullptr);
    // Asserted, since the next line indexes the list.
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].find("Registry does not know about 'struct zgui::Body'"), std::string::npos);
}

/// The conversion read alone: where a container's children start, the order of the keys, and an entry that builds
/// another type than the one asked for.
TEST(JsonScreen, AConversionReportsWhereTheChildrenStartAppliesKeysInOrderAndRefusesAnotherType) {
    const WidgetKind& row = widgetKindRegistry().at(std::type_index(typeid(zgui::Row)));
    // Index 0 is the kind's name. A property object at index 1 is consumed even when it is empty,
    // so `["Row", {}]` starts its children at 2, while `["Row"]` reports 1, one past its end.
    const struct {
        const char* json;
        size_t next;
        bool hasId;
    } cases[] = {
        {R"(["Row"])", 1, false},
        {R"(["Row", {}])", 2, false},
        {R"(["Row", {"Id": 7}, ["Spacer", 1]])", 2, true},
        // An object behind a child is a child too: it sets nothing.
        {R"(["Row", ["Spacer", 1], {"Id": 7}])", 1, false},
    };
    for (const auto& [json, next, hasId] : cases) {
        SCOPED_TRACE(json);
        const Json node = Json::parse(json);
        // Starts at 0, which no case expects, so a conversion that left it unwritten would fail.
        size_t found = 0;
        const auto made = row.make<zgui::Row>(node.get_ref<const Json::array_t&>(), &found);
        ASSERT_TRUE(made);
        EXPECT_EQ(found, next);
        // In the last case the object with the id stands behind a child, so the row has to come
        // out without one.
        EXPECT_EQ(made->zone.id.has_value(), hasId);
    }

    {
        // Keys are applied in their byte order, whatever the file's: capitals before small letters.
        LogCapture log{morvane::LogLevel::Warning};
        const WidgetKind& body = widgetKindRegistry().at(std::type_index(typeid(zgui::Body)));
        // Written with `zeta` first on purpose: had the order of the file counted, the two
        // warnings below would be swapped.
        const Json node = Json::parse(R"(["Body", "a", {"zeta": 1, "Alpha": 1}])");
        EXPECT_TRUE(body.make<zgui::Body>(node.get_ref<const Json::array_t&>()));
        ASSERT_EQ(log.lines().size(), 2u);
        EXPECT_NE(log.lines()[0].find("Unknown property: Body Alpha"), std::string::npos);
        EXPECT_NE(log.lines()[1].find("Unknown property: Body zeta"), std::string::npos);
    }

    // An entry for the button's kind word that builds a popover: both types are named, and nothing is built or told.
    WidgetKind misfiled = widgetKindRegistry().at(std::type_index(typeid(zgui::Button)));
    // Changes a copy of the entry, so the shared registry that other tests read stays as it was.
    misfiled.type = &typeid(zgui::Popover);
    const Json node = Json::parse(R"(["Button", "a"])");
    // No index in this two-element node can be 99, so finding it again shows that a refused
    // conversion does not write to `nextIndex`.
    size_t untouched = 99;
    // Has to stand before the call to `make`, which raises the assertion it waits for.
    const morvane::test::ExpectAssertion expected(
        "Internal error, type mismatch struct zgui::Popover struct zgui::Button", 1);
    EXPECT_FALSE(misfiled.make<zgui::Button>(node.get_ref<const Json::array_t&>(), &untouched));
    EXPECT_EQ(untouched, 99u);
}

// Gives the tests below the set-up of `LentScreenServices` under a name of their own.
class KindKeys : public test::LentScreenServices {};

// Each node must be accepted without a single warning. The count stays at 1 for the buttons with a
// popover too: the `Body` in the closed popover takes no id from the forest's evaluator.
TEST_F(KindKeys, KeysThatAWidgetCarriesWithoutDrawingThemAreTakenWithoutAFault) {
    const char* nodes[] = {
        R"(["Button", "b", {"Pending": true}])",
        R"(["Checkbox", "c", {"Stretchy": true}])",
        R"(["CustomButton", "Material", 1, {"Color": "gray_800", "Selected": true}])",
        R"(["Detail", "d", {"Weight": "Bold"}])",
        R"(["TextInput", {"Compact": true}])",
        R"(["Body", "b", {"Vertical": "End"}])",
        R"(["Panel", {"Tail": [0, -1]}])",
        R"(["Button", "b", {"Popover": ["Popover", [["Body", "p"]], {"Arrow": true}]}])",
        R"(["Button", "b", {"Popover": ["Popover", [["Body", "p"]],
            {"Id": 7, "Enabled": false, "Size": "Small", "Overflow": "Scroll", "Border": 2, "Width": 300,
             "Height": 40, "MaxDims": [400, 90], "Dims": [300, 40], "ErgonomicOrder": true}]}])",
    };
    for (const char* node : nodes) {
        SCOPED_TRACE(node);
        // The node goes in as an argument, so its own braces are not taken for format fields. The
        // added brackets make it a forest of one.
        const Evaluation evaluation(fmt::format("[{}]", node));
        EXPECT_EQ(evaluation.widgets, 1u);
        EXPECT_TRUE(evaluation.lines.empty()) << ::testing::PrintToString(evaluation.lines);
    }
    // The counterpart to `"Bold"` above: the key is known, but a value outside the weight names is
    // still reported.
    EXPECT_TRUE(Evaluation(R"([["Detail", "d", {"Weight": "Heavy"}]])").logged("Setter Detail Weight exc"));
    // A popover's zone keys read their values as any widget's do.
    const Evaluation popover(R"([["Button", "b", {"Popover": ["Popover", [["Body", "p"]],
        {"Anchor": 0, "Enabled": 1, "Margin": true, "Dims": [300]}]}]])");
    // All four keys sit in one popover, so this also shows that a failed key does not stop those
    // after it. The warnings name the popover and not the button that carries it.
    for (const char* fault : {"Setter Popover Anchor exc TODO: Anchor",
                              "Setter Popover Enabled exc [json.exception.type_error.302] type must be boolean",
                              "Setter Popover Margin exc not a space3", "Setter Popover Dims exc"})
        EXPECT_TRUE(popover.logged(fault)) << fault << ::testing::PrintToString(popover.lines);
}

TEST_F(KindKeys, APopoversMarginAndPaddingReachThePanelThatShowsIt) {
    /// The panel that holds the popover's text once its button is pressed.
    const auto openedPanel = [](std::string_view keys) {
        // Doubled braces come out as single ones and the middle pair takes `keys`, so an empty
        // `keys` gives the popover an empty property object, which is the default case.
        const auto forest = Json::parse(fmt::format(
            R"([["Button", "b", {{"OpenCondition": "OnPrimaryPress",
                                  "Popover": ["Popover", [["Body", "inside"]], {{{}}}]}}]])",
            keys));
        // Opened before the driver, so it also hears what is logged when the click opens the
        // popover.
        LogCapture log{morvane::LogLevel::Warning};
        GuiDriver driver([&] {
            EvaluatorImpl evaluator(gui(), kFirstId);
            evaluator.evalForest(forest);
        });
        driver.click("b");
        EXPECT_TRUE(log.lines().empty()) << ::testing::PrintToString(log.lines());
        const zgui::DrawItem* text = driver.find("inside");
        // Holds a copy of the item, because the driver that owns the draw list ends with this
        // lambda. Empty means that the text was not shown or no panel encloses it.
        std::optional<zgui::DrawItem> panel;
        if (!text) return panel;
        for (const auto& item : driver.drawList().items) {
            // Later matches replace earlier ones, so of several panels around the text the last in
            // the draw list is returned.
            if (item.look.kind == zgui::LookKind::Panel && item.contentBox.contains(text->borderBox)) panel = item;
        }
        return panel;
    };
    const auto plain = openedPanel("");
    const auto spaced = openedPanel(R"("Margin": 6, "Padding": [16, 12])");
    ASSERT_TRUE(plain && spaced);
    // The first padding number is for x and the second for y, and each applies to both ends of its
    // axis, as the next line checks for the far side.
    EXPECT_EQ(spaced->contentBox.min - spaced->paddingBox.min, Vec2(16, 12));
    EXPECT_EQ(spaced->paddingBox.max - spaced->contentBox.max, Vec2(16, 12));
    // Padded 8 more on x and 4 more on y than by default, and set 6 in from the corner at which the popover is
    // anchored, its start on x and its end on y.
    EXPECT_EQ(spaced->contentBox.size(), plain->contentBox.size());
    // The default padding is 8 on both axes, so the border box grows by twice (16 - 8) on x and
    // twice (12 - 8) on y. The margin moves the box and adds nothing to its size.
    EXPECT_EQ(plain->borderBox.size() + Vec2(16, 8), spaced->borderBox.size());
    // A box anchored at its start on x moves right by the margin; on y it is anchored at its end,
    // so the lower edge moves up and the difference below is negative.
    EXPECT_EQ(spaced->borderBox.min.x - plain->borderBox.min.x, 6);
    EXPECT_EQ(spaced->borderBox.max.y - plain->borderBox.max.y, -6);
}

/// The tail of the panel that holds `text`, once `button` is pressed, if one is to be pressed.
std::optional<Vec2> tailAround(std::string_view json, std::string_view text, std::string_view button = {}) {
    const auto forest = Json::parse(json);
    GuiDriver driver([&] {
        EvaluatorImpl evaluator(gui(), kFirstId);
        evaluator.evalForest(forest);
    });
    if (!button.empty()) driver.click(button);
    const zgui::DrawItem* shown = driver.find(text);
    // Stays empty when the text is not shown or no panel encloses it. That differs from a tail of
    // (0, 0), which is a panel without one, so a test for no tail also proves that the panel was
    // found.
    std::optional<Vec2> tail;
    for (const auto& item : driver.drawList().items) {
        if (shown && item.look.kind == zgui::LookKind::Panel && item.contentBox.contains(shown->borderBox))
            tail = item.look.tail;
    }
    return tail;
}

TEST_F(KindKeys, ATailReachesTheLookOfItsPanelAndABodysVerticalAlignmentItsZone) {
    EXPECT_EQ(tailAround(R"([["Panel", {"Tail": [0, -1]}, ["Body", "inside"]]])", "inside"), Vec2(0, -1));
    // The inner pair of braces stands right behind the placement number, so an argument has to
    // bring its own comma: `, "Arrow": true` adds a key, and an empty text leaves the placement as
    // the last one.
    constexpr std::string_view kPopover = R"([["Button", "b", {{"OpenCondition": "OnPrimaryPress",
        "Popover": ["Popover", [["Body", "inside"]], {{"Placement": 2{}}}]}}]])";
    // The popover is given no tail of its own. The arrow key together with placement 2 yields the
    // same (0, -1) that the panel above was given outright.
    EXPECT_EQ(tailAround(fmt::format(kPopover, R"(, "Arrow": true)"), "inside", "b"), Vec2(0, -1));
    EXPECT_EQ(tailAround(fmt::format(kPopover, ""), "inside", "b"), Vec2(0, 0));

    // The second body sets no alignment and serves as the control, so the first one's `End` can
    // only come from its key.
    const auto forest = Json::parse(R"([["Row", ["Body", "low", {"Vertical": "End"}], ["Body", "middle"]]])");
    GuiDriver driver([&] {
        EvaluatorImpl evaluator(gui(), kFirstId);
        evaluator.evalForest(forest);
    });
    std::map<std::string, zgui::Align> crossAligns;
    // A `std::function`, since the lambda calls itself by name. It walks the whole zone tree and
    // files the cross alignment under the zone's text, passing over zones without text.
    const std::function<void(const zgui::Zone&)> visit = [&](const zgui::Zone& zone) {
        if (!zone.text.text.empty()) crossAligns[zone.text.text.text()] = zone.style.crossAlign;
        for (const zgui::Zone& child : zone.children())
            visit(child);
    };
    // The alignment is not in the draw list, so it is read from the zones that the engine laid
    // out, while the driver that made them still exists.
    visit(*gui().engine().laidOutRoot());
    // `at` throws for a text that was not found, so a missing body fails the test instead of
    // comparing a default value.
    EXPECT_EQ(crossAligns.at("low"), zgui::Align::End);
    EXPECT_EQ(crossAligns.at("middle"), zgui::Align::Center);
}

// Headings start out bold, so asking for `Regular` changes nothing and asking for `Bold` goes one
// step up to `ExtraBold`. `Medium` is a valid weight name but has no heading font: it raises an
// assertion and falls back to bold.
TEST_F(KindKeys, AHeadingIsBoldOrHeavierAndAnyOtherWeightIsReported) {
    const struct {
        const char* keys;
        zgui::TextData::Font font;
        bool reported;
    } cases[] = {{"{}", zgui::TextData::Font::Bold, false},
                 {R"({"Weight": "Regular"})", zgui::TextData::Font::Bold, false},
                 {R"({"Weight": "Bold"})", zgui::TextData::Font::ExtraBold, false},
                 {R"({"Weight": "Medium"})", zgui::TextData::Font::Bold, true}};
    for (const auto& [keys, font, reported] : cases) {
        SCOPED_TRACE(keys);
        // Optional, so that an assertion is awaited only in the case that reports one. It is set
        // before the evaluation and ends with this turn of the loop.
        std::optional<morvane::test::ExpectAssertion> unknown;
        if (reported) unknown.emplace("Unknown");
        const Evaluation evaluation(fmt::format(R"([["Heading", "title", {}]])", keys));
        const zgui::DrawItem* heading = zgui::test::findText(evaluation.drawList, "title");
        ASSERT_TRUE(heading);
        EXPECT_EQ(heading->text.style.font, font);
    }
}
TEST(Tooltips, OneBesideItsOwnerPointsAtItAndOneAtThePointersRestDoesNot) {
    // A tooltip below its owner has a tail of (0, -1), pointing back up at it. One placed where
    // the pointer rests has nothing to point at and gets (0, 0).
    for (const auto& [placement, tail] :
         {std::pair{zgui::Placement::Below, Vec2(0, -1)}, std::pair{zgui::Placement::AtDwellPoint, Vec2(0, 0)}}) {
        SCOPED_TRACE(static_cast<int>(placement));
        GuiDriver driver([placement] {
            // The texts are given with a leading `@` and looked up below without it.
            gui().add(zgui::ActionButton{.label = "@owner",
                                         .zone = {.tooltip = zgui::Tooltip{.title = "@tip", .placement = placement}}});
        });
        // The pointer has to be over the owner before the wait, since the tooltip opens after it
        // has rested there.
        driver.moveTo(driver.boxOf("owner").center());
        driver.wait(1);
        const zgui::DrawItem* tip = driver.find("tip");
        ASSERT_TRUE(tip);
        // Optional, so a tooltip without an enclosing panel does not pass for one with a zero
        // tail.
        std::optional<Vec2> shown;
        for (const auto& item : driver.drawList().items) {
            if (item.look.kind == zgui::LookKind::Panel && item.contentBox.contains(tip->borderBox))
                shown = item.look.tail;
        }
        EXPECT_EQ(shown, tail);
    }
}

TEST(JsonScreen, DeepNestingIsCutWithAWarning) {
    std::string json = "[";
    // Far beyond the limit of 64, so an evaluator that followed the nesting without a limit would
    // recurse a hundred thousand calls deep.
    constexpr int kLevels = 100'000;
    for (int level = 0; level < kLevels; ++level)
        json += R"(["Col",)";
    json += R"(["Spacer", 1])";
    for (int level = 0; level < kLevels; ++level)
        json += "]";
    // Closes the bracket of the forest itself; the loop above has closed the columns.
    json += "]";
    const Evaluation evaluation(json);
    // One column is added per level until the limit is reached. The spacer at the very bottom is
    // not reached, so it does not add to the count.
    EXPECT_EQ(evaluation.widgets, EvaluationBudget::kMaxDepth);
    EXPECT_TRUE(evaluation.logged("evalTree: nested deeper than 64 levels"));
}

TEST(JsonScreen, ContainersTakeTheirIdBeforeTheirChildren) {
    // The row takes 1000 and its bodies 1001 and 1002. The `Body` without a text fails and takes
    // no id, so `third` gets 1003; an id spent on the failure would make it 1004 and differ from
    // the twin.
    const auto forest = Json::parse(R"([["Row", ["Body", "first"], ["Body", "second"]], ["Body"], ["Body", "third"]])");
    std::vector<zgui::ZoneId> ids;
    // Catches the warning that the faulty `Body` logs on purpose.
    const LogCapture log(morvane::LogLevel::Warning);
    zgui::DrawList evaluated;
    {
        GuiDriver driver([&] {
            EvaluatorImpl evaluator(gui(), kFirstId);
            evaluator.evalForest(forest);
        });
        for (const char* text : {"first", "second", "third"})
            EXPECT_TRUE(driver.shows(text)) << text;
        // Copied out, because the first driver ends with this block, before the twin is built.
        evaluated = driver.drawList();
    }
    // The same tree written with the toolkit, with the ids the evaluator gives.
    GuiDriver twin([&] {
        {
            // Held in a block of its own, so the row closes before `third` is added beside it and
            // not inside it.
            const auto row = gui().add(zgui::Row{.zone = {.id = kFirstId}});
            gui().add(zgui::Body{.label = LocString::fromFormatted("Xxx.Unlocalized_s", "first"),
                                 .zone = {.id = kFirstId + 1}});
            gui().add(zgui::Body{.label = LocString::fromFormatted("Xxx.Unlocalized_s", "second"),
                                 .zone = {.id = kFirstId + 2}});
        }
        gui().add(
            zgui::Body{.label = LocString::fromFormatted("Xxx.Unlocalized_s", "third"), .zone = {.id = kFirstId + 3}});
    });
    test::expectSameDrawLists(evaluated, twin.drawList());
}

// Outside an evaluation the lookup raises an assertion and returns null. The expectation therefore
// has to stand before the call.
TEST(JsonScreen, AnEvaluatorIsCurrentOnlyWhileItEvaluates) {
    const morvane::test::ExpectAssertion expected("There is no current evaluator", 1);
    EXPECT_EQ(currentEvaluator(), nullptr);
    const LogCapture log(morvane::LogLevel::Warning);
    GuiDriver driver([&] {
        EvaluatorImpl evaluator(gui(), kFirstId);
        // An object instead of an array: the forest is refused with a warning, not with an
        // exception.
        evaluator.evalForest(Json::object());
    });
    EXPECT_TRUE(log.contains("evalForest: not an array"));
}

// Cells hold exactly four types: a cell of any other could only be read back as one of those.
template <class T>
concept CellCreatable = requires(std::string_view name) { NamedCellStore::findOrCreate<T>(name); };
// The test for a usable call has to sit in a template, where a type that does not fit makes the
// concept false; outside one it would be a compile error.
template <class T>
concept CellFindable = requires(std::string_view name) { NamedCellStore::find<T>(name); };
static_assert(CellCreatable<bool> && CellCreatable<int32_t> && CellCreatable<float> && CellCreatable<std::string>);
// A float cell can be created but not looked up without creating it, so code that needs one goes
// through `findOrCreate`.
static_assert(CellFindable<bool> && CellFindable<int32_t> && CellFindable<std::string> && !CellFindable<float>);
// Neighbouring types are turned away at compile time instead of being converted. Otherwise a
// `double` or a string literal could quietly end up in a cell of another type.
static_assert(!CellCreatable<double> && !CellCreatable<int64_t> && !CellCreatable<const char*>);
static_assert(!CellFindable<double> && !CellFindable<uint32_t>);

TEST(JsonScreen, CellsAreSharedByNameAndTypeAndSelectPrefersTheInteger) {
    // Looking a cell up does not create it. This also needs the name to be unused by every test
    // that ran before.
    const auto* quality = NamedCellStore::find<int32_t>("Quality");
    EXPECT_EQ(quality, nullptr);
    // The picker's label doubles as the name of its integer cell, which is created with 0 during
    // the evaluation.
    Evaluation(R"([["Picker", "Quality"]])");
    ASSERT_NE(NamedCellStore::find<int32_t>("Quality"), nullptr);
    EXPECT_EQ(*NamedCellStore::find<int32_t>("Quality"), 0);
    // Cell names are compared with their case, unlike the paths of screen files.
    EXPECT_EQ(NamedCellStore::find<int32_t>("quality"), nullptr);

    *NamedCellStore::findOrCreate<int32_t>("Mode") = 1;
    *NamedCellStore::findOrCreate<bool>("Mode") = false;
    // Both cells named `Mode` exist. The integer 1 picks the `flatten` with two spacers, which
    // makes 2 widgets; the bool would have picked the single spacer at index 0 and made 1.
    EXPECT_EQ(Evaluation(R"([["select", "Mode", ["Spacer", 1], ["flatten", ["Spacer", 1], ["Spacer", 1]]]])").widgets,
              2u);

    // A switch labelled Grid and a select on Grid share the bool cell; an initial value is written only once.
    Evaluation(R"([["Switch", "Grid"], ["Checkbox", "x", {"bind": ["Grid", true]}]])");
    // The switch comes first and creates the cell as false, so the checkbox finds it there and its
    // initial value of true is dropped.
    EXPECT_EQ(*NamedCellStore::find<bool>("Grid"), false);
    Evaluation(R"([["Checkbox", "x", {"bind": ["Fresh", true]}]])");
    // No cell of this name existed, so here the initial value is taken.
    EXPECT_EQ(*NamedCellStore::find<bool>("Fresh"), true);
    // A bool selects like a number, false for the first child and true for the second. The second
    // is an empty `flatten`, hence no widgets.
    EXPECT_EQ(Evaluation(R"([["select", true, ["Spacer", 1], ["flatten"]]])").widgets, 0u);
    EXPECT_EQ(NamedCellStore::findOrCreate<float>("Level"), NamedCellStore::findOrCreate<float>("Level"));
}

TEST(JsonScreen, ValueReadersFollowTheirSyntax) {
    // The six numbers are the starts on x, y and depth, followed by the ends in the same order. A
    // single number spaces x and y and leaves the depth at 0.
    EXPECT_EQ(readSpace3(Json::parse("8")), (Space3{{8, 8, 0, 8, 8, 0}}));
    EXPECT_EQ(readSpace3(Json::parse("[4, 2, 1]")), (Space3{{4, 2, 1, 4, 2, 1}}));
    // A pair gives the start and the end of one axis: x gets 1 and 3, y gets 2 at both ends, and
    // the depth that was left out stays 0.
    EXPECT_EQ(readSpace3(Json::parse("[[1, 3], 2]")), (Space3{{1, 2, 0, 3, 2, 0}}));
    // An array needs two or three entries and a nested one exactly a start and an end; a number
    // written as a string does not count as a number.
    for (const char* bad : {"true", "[1]", "[1, 2, 3, 4]", "\"8\"", "[[1], 2]"}) {
        EXPECT_THROW(readSpace3(Json::parse(bad)), std::runtime_error) << bad;
    }
    const auto gray = readStateColors(Json::parse("\"gray_800\""));
    EXPECT_EQ(gray.normal, zgui::ColorToken::gray_800);
    EXPECT_EQ(gray.disabled, zgui::ColorToken::gray_800);
    // A bare token fills every state that is checked above, while a list sets its states by
    // position, so a list of one leaves the hovered colour at `none`.
    const auto one = readStateColors(Json::parse(R"(["neutral_content_default"])"));
    EXPECT_EQ(one.normal, zgui::ColorToken::neutral_content_default);
    EXPECT_EQ(one.hovered, zgui::ColorToken::none);

    zgui::TriggerCondition defaults{.location = zgui::TriggerLocation::Inside};
    const auto condition = readOpenCondition(Json::parse("\"OnPrimaryPress\""), {});
    EXPECT_EQ(condition.event, zgui::TriggerEvent::OnPrimaryPress);
    // Keys that are left out keep the value of the defaults passed in, here the location `Inside`.
    // `anyCount` is stored as -1.
    const auto counted = readOpenCondition(Json::parse(R"({"pressCount": "anyCount", "pressCycle": 2})"), defaults);
    EXPECT_EQ(counted.pressCount, -1);
    EXPECT_EQ(counted.pressCycle, 2);
    EXPECT_EQ(counted.location, zgui::TriggerLocation::Inside);

    const auto& events = flagNames<zgui::TriggerEvent>();
    // The two events are single bits that add up to 36, which is 4 + 32. The joined string and the
    // list are two spellings of the same value.
    EXPECT_EQ(parseBitFlag(Json::parse("\"OnPrimaryPress|OnSecondaryPress\""), events), 36u);
    EXPECT_EQ(parseBitFlag(Json::parse(R"(["OnPrimaryPress", "OnSecondaryPress"])"), events), 36u);
    EXPECT_EQ(parseBitFlag(Json::parse("\"\""), events), 0u);
    // A bare number is accepted when all its bits belong to known flags: 108 is 64 + 32 + 8 + 4.
    // The 16 in the table below is refused because no flag has that bit.
    EXPECT_EQ(parseBitFlag(Json::parse("108"), events), 108u);
    // Names are split at the bar and not trimmed, so a trailing bar or spaces around it spoil the
    // value. Numbers are accepted alone but not inside a list, which takes names.
    const struct {
        const char* json;
        const char* message;
    } badFlags[] = {{"\"OnPrimaryPress|\"", "BitFlag enum zgui::TriggerEvent: bad value OnPrimaryPress|"},
                    {"\"OnPrimaryPress | OnSecondaryPress\"", "bad value OnPrimaryPress | OnSecondaryPress"},
                    {"16", "BitFlag enum zgui::TriggerEvent: bad int value 16"},
                    {"[4]", "bad int sub-value 4"},
                    {"[true]", "bad sub-value true"},
                    {"1.5", "bad value 1.5"}};
    for (const auto& [json, message] : badFlags) {
        // Caught by hand, since the test is after the wording of the error and not just the fact
        // that one is thrown. Reaching `ADD_FAILURE` means that the bad value was accepted.
        try {
            parseBitFlag(Json::parse(json), events);
            ADD_FAILURE() << json;
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find(message), std::string::npos) << error.what();
        }
    }
    // A name reads as its position in the list, counted from 0: `Center` is fourth among the
    // alignments and gives 3.
    EXPECT_EQ(parseEnum(Json::parse("\"Center\""), alignNames()), 3);
    EXPECT_EQ(parseEnum(Json::parse("4"), alignNames()), 4);
    EXPECT_EQ(parseEnum(Json::parse("252"), colorTokenNames()), 252);
    // One below and one above the range 0 to 4, a fraction type although its value would fit, a
    // bool, and a name in the wrong case.
    for (const char* bad : {"-1", "5", "4.0", "true", "\"center\""}) {
        EXPECT_THROW(parseEnum(Json::parse(bad), alignNames()), std::runtime_error) << bad;
    }
    // The order of the names is part of the format, because screen files may write the number
    // instead. Inserting a name in the middle would change what existing numbers mean.
    const struct {
        const EnumNames& names;
        std::vector<std::string_view> expected;
    } tables[] = {
        {depthStartNames(), {"Back", "Center", "Front"}},
        {layoutNames(), {"Stack", "Grid"}},
        {stretchNames(), {"Adaptive", "Equal"}},
        {textInputEventNames(), {"None", "Open", "Close"}},
        {alignNames(), {"Divide", "Justify", "Start", "Center", "End"}},
        {orientNames(), {"Horizontal", "Vertical"}},
        {overflowNames(), {"Contain", "Wrap", "Clip", "Truncate", "Scroll"}},
        {sizeNames(),
         {"XXXSmall", "XXSmall", "XSmall", "Small", "Medium", "Large", "XLarge", "XXLarge", "XXXLarge", "XXXXLarge"}},
        {weightNames(), {"Regular", "Medium", "Bold"}},
        {buttonVariantNames(), {"Primary", "Secondary", "Accent", "Negative", "Static_white", "Static_black"}},
        {buttonStyleNames(), {"Fill", "Outline"}},
        {sliderLabelStyleNames(), {"Top", "Side"}},
        {pickerLabelStyleNames(), {"Top", "Side"}},
        {textInputStyleNames(), {"ActionButton", "Plain"}},
        {editActionNames(), {"SinglePress", "DoublePress", "None"}},
        {customButtonTypeNames(), {"Material", "Model"}},
    };
    for (const auto& [names, expected] : tables) {
        EXPECT_EQ(std::vector(names.names.begin(), names.names.end()), expected) << names.typeName;
        // The last name has to give the highest number, and one more than that must be refused:
        // for `Back`, `Center`, `Front` the name `Front` reads as 2 and the number 3 throws.
        EXPECT_EQ(parseEnum(Json(std::string(expected.back())), names), int32_t(expected.size() - 1));
        EXPECT_THROW(parseEnum(Json(int(expected.size())), names), std::runtime_error) << names.typeName;
    }
}

TEST(JsonScreen, InsetsKeepTheirDepth) {
    // x is 4 at both ends, y is 2 at the start and 3 at the end, and the depth pair 1 and 5
    // becomes back and front.
    const zgui::Insets insets = insetsOf(readSpace3(Json::parse("[4, [2, 3], [1, 5]]")));
    EXPECT_EQ(insets.start, (Vec2{4, 2}));
    EXPECT_EQ(insets.end, (Vec2{4, 3}));
    EXPECT_EQ(insets.back, 1);
    EXPECT_EQ(insets.front, 5);
    EXPECT_EQ(insetsOf(readSpace3(Json::parse("8"))).depthTotal(), 0);
}

TEST(JsonScreen, ColoursAreNumbersOrTokens) {
    // The checks run inside the driver's callback because looking up a token needs a `gui()` that
    // has its theme.
    GuiDriver driver([&] {
        // The largest value that 32 bits hold, which a reader going through a signed 32-bit number
        // would lose.
        EXPECT_EQ(readColor(Json::parse("4294967295"), 7, gui()), 0xFFFFFFFFu);
        EXPECT_EQ(readColor(Json::parse("\"0x12ab\""), 7, gui()), 0x12ABu);
        EXPECT_EQ(readColor(Json::parse("\"gray_100\""), 7, gui()), gui().color(zgui::ColorToken::gray_100));
        // The second argument is the fallback, and 7 is returned here because a colour number has
        // to be whole.
        EXPECT_EQ(readColor(Json::parse("1.5"), 7, gui()), 7u);
        // Opened only now, so the count at the end covers the two strings below and not the
        // fraction above.
        const LogCapture log(morvane::LogLevel::Warning);
        EXPECT_EQ(readColor(Json::parse("\"purple-ish\""), 7, gui()), 7u);
        // Eight hexadecimal digits fill 32 bits. This one has nine and is refused instead of being
        // cut to its lower part.
        EXPECT_EQ(readColor(Json::parse("\"0x1FFFFFFFF\""), 7, gui()), 7u);
        EXPECT_EQ(log.count("bad color: "), 2);
    });
}

TEST(JsonScreen, AMessageShowsTheIconOfItsKindNumberAndAStatusTheLightOfItsVariantNumber) {
    using zgui::ColorToken;
    // Collects icons in drawing order and leaves out items whose icon is `None`, so an empty list
    // means that no icon is visible.
    const auto iconsOf = [](const zgui::DrawList& list) {
        std::vector<SvgIcon> icons;
        for (const zgui::DrawItem& item : list.items)
            if (item.look.kind == zgui::LookKind::Icon && item.look.icon != SvgIcon::None)
                icons.push_back(item.look.icon);
        return icons;
    };
    // The numbers 0 and 1 share the info icon. A number beyond the known kinds, here 9, shows the
    // message without an icon and without a warning.
    const struct {
        int kind;
        std::vector<SvgIcon> icons;
    } messages[] = {{0, {SvgIcon::MessageInfo}},  {1, {SvgIcon::MessageInfo}},    {2, {SvgIcon::MessageHelp}},
                    {3, {SvgIcon::MessageAlert}}, {4, {SvgIcon::MessageWarning}}, {9, {}}};
    for (const auto& [kind, icons] : messages) {
        const Evaluation screen(fmt::format(R"([["Message", "@Explained", {}]])", kind));
        EXPECT_EQ(screen.lines, std::vector<std::string>()) << kind;
        EXPECT_EQ(iconsOf(screen.drawList), icons) << kind;
    }

    // As with messages, an unknown number is taken quietly: variant 7 gets a pale gray light.
    const struct {
        int variant;
        ColorToken light;
    } statuses[] = {{0, ColorToken::static_blue_800},  {1, ColorToken::static_gray_500},
                    {2, ColorToken::static_green_700}, {3, ColorToken::static_orange_600},
                    {4, ColorToken::static_red_800},   {7, ColorToken::gray_75}};
    for (const auto& [variant, light] : statuses) {
        const Evaluation screen(fmt::format(R"([["Status", "@State", {{"Variant": {}}}]])", variant));
        EXPECT_EQ(screen.lines, std::vector<std::string>()) << variant;
        uint32_t expected = 0;
        // Turns the token into the colour value of the theme. That needs a `gui()`, so a driver is
        // made for this one line and runs the callback during its construction.
        GuiDriver([&] { expected = gui().color(light); });
        const auto lit = std::ranges::find_if(screen.drawList.items, [](const zgui::DrawItem& item) {
            return item.look.kind == zgui::LookKind::Icon && item.look.icon == SvgIcon::StatusLight;
        });
        // Asserted, since `lit` is dereferenced next and must not be the end.
        ASSERT_NE(lit, screen.drawList.items.end()) << variant;
        EXPECT_EQ(lit->background, expected) << variant;
    }
}

TEST(JsonScreen, LiteralTextsAreShownAsWrittenAndInternedIdsAreShared) {
    const auto literal = readLocString(Json("Hello World"));
    // The literal becomes the argument of a general id, and `writtenText` gets it back unchanged.
    EXPECT_TRUE(literal.is("Xxx.Unlocalized_s"));
    EXPECT_EQ(writtenText(literal), "Hello World");
    // Two buffers with the same characters have to give equal results, whether they come from a
    // literal or from a temporary string.
    EXPECT_EQ(internString("Setting.Theme.Choice.Dark"), internString(std::string("Setting.Theme.Choice.Dark")));
    EXPECT_THROW(readLocString(Json(3)), std::exception);
}

TEST(JsonScreen, OptionListsKeepGoodEntries) {
    // A bad entry is reported and left out while its picker is still added. `Options` wants texts,
    // so the 3 is refused; `OptionsAndIcons` wants pairs of text and icon, so the lone `"b"` is
    // refused.
    const Evaluation options(R"([["Picker", "P", {"Options": ["a", 3, "b"]}], ["Picker", "Q", {"Options": "only"}],
        ["Picker", "R", {"OptionsAndIcons": [["a", "Bug"], "b"]}]])");
    EXPECT_EQ(options.widgets, 3u);
    int plain = 0, paired = 0;
    for (const auto& line : options.lines) {
        // Each comparison adds 1 for a line that holds the text, so the checks below catch a fault
        // that is reported twice as well as one that is missed.
        plain += line.find("setOptions: could not get locstring from 3:") != line.npos;
        paired += line.find("setOptions: could not get locstring+icon from b:") != line.npos;
    }
    EXPECT_EQ(plain, 1) << ::testing::PrintToString(options.lines);
    EXPECT_EQ(paired, 1);
}

/// A folder of screen files for one test.
class ScreenFiles : public ::testing::Test {
protected:
    // Runs before each test of the fixture, so every test gets a new directory. A failed assertion
    // here keeps the test body from running.
    void SetUp() override {
        const auto folder = morvane::Path::createTempDirectory("screens");
        ASSERT_TRUE(folder);
        m_folder = *folder;
    }
    // Also used to overwrite a file in the middle of a test. The file object ends with the
    // function, before the next frame reads the path.
    Path write(std::string_view name, std::string_view text) {
        const auto path = m_folder.join(name);
        auto file = path.open(morvane::OpenMode::Write);
        file->write(text.data(), static_cast<int64_t>(text.size()));
        return path;
    }
    Path m_folder;
};

// An empty path, a folder and a missing name are told apart from files that open but do not parse.
// The error has to be returned as a result; nothing here expects an exception.
TEST_F(ScreenFiles, LoadingReportsEachFault) {
    const struct {
        Path path;
        const char* error;
    } cases[] = {
        {Path(), "Loading invalid file"},
        {m_folder, "Loading non-file: "},
        {m_folder.join("missing.json"), "Loading non-file: "},
        {write("empty.json", ""), "Could not parse empty.json: exc [json.exception.parse_error.101]"},
        {write("text.json", "Row"), "Could not parse text.json: exc"},
    };
    for (const auto& [path, error] : cases) {
        const auto loaded = loadJson(path);
        ASSERT_FALSE(loaded.ok()) << error;
        EXPECT_NE(std::string(loaded.error().text()).find(error), std::string::npos) << loaded.error().text();
    }
    // Both comment styles are accepted in screen files, although plain JSON has none.
    const auto commented = loadJson(write("commented.json", "// a screen\n[/* nothing */]"));
    ASSERT_TRUE(commented.ok());
    EXPECT_TRUE(commented.value().is_array());
}

TEST_F(ScreenFiles, AFileThatAWriterHoldsIsTriedFiveTimesAndShownOnceItIsLetGo) {
    // A writer's exclusive lock keeps every reader out until it lets go.
    const auto path = m_folder.join("held.json");
    auto writer = path.open(morvane::OpenMode::Write, morvane::ShareMode::Exclusive);
    ASSERT_TRUE(writer);
    const std::string_view screen = R"([["Body", "free"]])";
    // The whole screen is written and flushed while the lock is held, so the lock is the one thing
    // that keeps it from being read.
    ASSERT_EQ(writer->write(screen.data(), static_cast<int64_t>(screen.size())), static_cast<int64_t>(screen.size()));
    ASSERT_TRUE(writer->flush());
    const auto started = std::chrono::steady_clock::now();
    const auto held = loadJson(path);
    const auto waited = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(held.ok());
    const std::string refused = held.error().text();
    EXPECT_NE(refused.find("Could not open held.json after 5 tries"), std::string::npos) << refused;
    // A lower bound only, since a busy machine may take longer but the waits cannot take less.
    EXPECT_GE(waited, std::chrono::milliseconds(40)) << "four waits of 10 ms between the five tries";

    const LogCapture log(morvane::LogLevel::Warning);
    GuiDriver driver([&] { evalPath(path, gui(), 1); });
    EXPECT_FALSE(driver.shows("free"));
    EXPECT_TRUE(log.contains(fmt::format("evalPath: {}", refused))) << ::testing::PrintToString(log.lines());
    // Gives up the lock by destroying the file object; the content was complete before.
    writer.reset();
    driver.frame();
    EXPECT_TRUE(driver.shows("free")) << "a file that would not open is read again, though it has not changed";
}

TEST_F(ScreenFiles, IdsFollowTheSeedAndThePathButNotItsCase) {
    const auto path = write("ids.json", R"([["Spacer", 1]])");
    EXPECT_EQ(firstIdOf(path, 1), firstIdOf(path, 1));
    EXPECT_NE(firstIdOf(path, 1), firstIdOf(path, 2));
    // The same file reached by a path in another case keeps its ids, so what the toolkit remembers
    // by id stays with it. A differing seed lets one file be shown twice in a frame without a
    // clash.
    EXPECT_EQ(firstIdOf(m_folder.join("IDS.json"), 1), firstIdOf(path, 1));
}

TEST_F(ScreenFiles, EvalNestsFilesAndRefusesCycles) {
    write("inner.json", R"([["Body", "inner text"]])");
    write("self.json", R"([["Spacer", 1], ["eval", "self.json"]])");
    // A cycle over two files: ping evaluates pong, which adds its spacer and is refused when it
    // asks for ping again. The capital letters check that the comparison ignores case.
    write("ping.json", R"([["eval", "pong.json"]])");
    write("pong.json", R"([["Spacer", 1], ["eval", "PING.json"]])");
    // The bare names are found beside the file that mentions them. The missing file and both
    // cycles must leave the rest of the screen standing.
    const auto outer = write("outer.json", R"([["Col", ["eval", "inner.json"], ["eval", "nowhere.json"]],
        ["eval", "self.json"], ["eval", "ping.json"]])");
    const LogCapture log(morvane::LogLevel::Warning);
    GuiDriver driver([&] { evalPath(outer, gui(), 7); });
    EXPECT_TRUE(driver.shows("inner text")) << ::testing::PrintToString(log.lines());
    // A file that cannot be read is logged with its error as the user would be shown it.
    const auto missing = loadJson(m_folder.join("nowhere.json"));
    ASSERT_FALSE(missing.ok());
    EXPECT_TRUE(log.contains(fmt::format("evalPath: {}", missing.error().text())))
        << ::testing::PrintToString(log.lines());
    // The warning uses the spelling of the refused node, which is why the cycle over two files is
    // reported as `PING.json`.
    EXPECT_TRUE(log.contains("evalPath: self.json is already being evaluated"));
    EXPECT_TRUE(log.contains("evalPath: PING.json is already being evaluated"));
}

TEST_F(ScreenFiles, AnEditedFileShowsInTheNextFrame) {
    const auto path = write("live.json", R"([["Body", "before"]])");
    GuiDriver driver([&] { evalPath(path, gui(), 1); });
    EXPECT_TRUE(driver.shows("before"));
    write("live.json", R"([["Body", "after"]])");
    // The callback runs again and `evalPath` has to notice the change by itself; nothing tells it
    // about the edit.
    driver.frame();
    EXPECT_TRUE(driver.shows("after"));
    EXPECT_FALSE(driver.shows("before"));
}

TEST_F(ScreenFiles, AnOpenPopoverOrDropdownDrawsItsFileAsItIsAfterAnEdit) {
    // Needed by the last case alone, whose popover evaluates this file when it opens.
    write("inner.json", R"([["Body", "inner before"]])");
    // `file` is the one edited while the content is open. In the nested case that is the inner
    // file, so the screen with the button stays the same and the change has to be noticed one
    // level down.
    const struct {
        const char* name;
        const char* opener;
        const char* file;
        const char* before;
        const char* after;
        const char* edited;
    } cases[] = {
        {"popover.json", "b", "popover.json",
         R"([["Button", "b", {"OpenCondition": "OnPrimaryPress", "Popover": ["Popover", [["Body", "old text"]]]}]])",
         R"([["Button", "b", {"OpenCondition": "OnPrimaryPress",
                              "Popover": ["Popover", [["Body", "the new, longer text"]]]}]])",
         "the new, longer text"},
        {"dropdown.json", "menu", "dropdown.json", R"([["Dropdown", "menu", [["Option", "old entry"]]]])",
         R"([["Dropdown", "menu", [["Option", "the new, longer entry"]]]])", "the new, longer entry"},
        {"nested.json", "b", "inner.json",
         R"([["Button", "b", {"OpenCondition": "OnPrimaryPress", "Popover": ["Popover", [["eval", "inner.json"]]]}]])",
         R"([["Body", "inner after, and longer"]])", "inner after, and longer"},
    };
    for (const auto& [name, opener, file, before, after, edited] : cases) {
        SCOPED_TRACE(name);
        const auto path = write(name, before);
        const LogCapture log(morvane::LogLevel::Warning);
        GuiDriver driver([&] { evalPath(path, gui(), 1); });
        driver.click(opener);
        driver.frame();
        // Makes sure that the popover or dropdown is open before the edit; otherwise the checks
        // after it would say nothing about open content.
        ASSERT_EQ(driver.itemsOf(zgui::LookKind::Panel).size(), 1u) << "the content is open";
        write(file, after);
        // Several frames, so content that kept nodes of the replaced document, or that closed and
        // opened again, would have time to show it.
        for (int frame = 0; frame < 3; ++frame)
            driver.frame();
        EXPECT_TRUE(driver.shows(edited));
        EXPECT_EQ(driver.itemsOf(zgui::LookKind::Panel).size(), 1u) << "the content stays open";
        EXPECT_TRUE(log.lines().empty()) << ::testing::PrintToString(log.lines());
    }
}

// A screen is evaluated in every frame, so without a memory of what was reported the log would
// fill with copies of one fault. The box, in contrast, has to be there in the last frame as well.
TEST_F(ScreenFiles, AFaultyScreenShowsItsFaultUnderItsContentAndLogsItOnce) {
    std::string deep;
    for (int level = 0; level < 100'000; ++level)
        deep += R"(["Col",)";
    deep += R"(["Spacer", 1])" + std::string(100'000, ']');
    const struct {
        const char* name;
        std::string json;
        // Searched for both in the log and in the drawn text, so the user sees the wording that is
        // logged.
        const char* fault;
        // A text that must survive beside the box. Null where there is none to look for, as with a
        // file that does not parse.
        const char* content;
    } cases[] = {
        {"broken.json", R"([["Body", "kept"],)", "Could not parse broken.json: exc", nullptr},
        {"missing.json", R"([["Body", "kept"], ["Body"]])", "struct zgui::Body ctor needs 1 arg", "kept"},
        {"unknown.json", R"([["Body", "kept"], ["Blink"]])", "evalTree: unknown type Blink", "kept"},
        {"deep.json", "[" + deep + "]", "evalTree: nested deeper than 64 levels", nullptr},
    };
    for (const auto& [name, json, fault, content] : cases) {
        SCOPED_TRACE(name);
        const auto path = write(name, json);
        const LogCapture log(morvane::LogLevel::Warning);
        GuiDriver driver([&] { evalPath(path, gui(), 1); });
        for (int frame = 0; frame < 3; ++frame)
            driver.frame();
        // After the driver's construction and three more frames the count has to be exactly 1.
        EXPECT_EQ(log.count(fault), 1) << ::testing::PrintToString(log.lines());
        const auto shows = [&](std::string_view part) {
            // Looks for a part of a text, since the fault may stand inside a longer line.
            return std::ranges::any_of(driver.drawList().items, [&](const zgui::DrawItem& item) {
                return std::string_view(item.text.text.text()).find(part) != std::string_view::npos;
            });
        };
        EXPECT_TRUE(shows("This screen has "));
        EXPECT_TRUE(shows(fault));
        if (content) EXPECT_TRUE(driver.shows(content));
    }
}

TEST_F(ScreenFiles, TheFaultBoxReadsInEveryThemeVariant) {
    const auto path = write("faulty.json", R"([["Body", "kept"], ["Blink"]])");
    const LogCapture log(morvane::LogLevel::Warning);
    GuiDriver driver([&] { evalPath(path, gui(), 1); });
    for (const ThemeVariant variant :
         {ThemeVariant::Darkest, ThemeVariant::Dark, ThemeVariant::Light, ThemeVariant::Lightest}) {
        // The variant is global, while the driver gets its theme through its input, so both have
        // to be set before the frames are drawn.
        setThemeVariant(variant);
        driver.input.theme = widgetTheme(zgui::kDarkTheme);
        driver.frame();
        driver.frame();
        const auto& items = driver.drawList().items;
        const auto line = std::ranges::find_if(items, [](const zgui::DrawItem& item) {
            return std::string_view(item.text.text.text()).starts_with("This screen has a fault");
        });
        ASSERT_NE(line, items.end()) << static_cast<int>(variant);
        // A text zone is drawn in its background colour; the box is the nearest zone behind it that paints one.
        const auto box = std::find_if(std::make_reverse_iterator(line), items.rend(), [&](const zgui::DrawItem& item) {
            // The search runs backwards from the text, towards the items drawn before it. A
            // background of 0 paints nothing, and an item that does not enclose the text is not
            // what it is read against.
            return item.look.kind != zgui::LookKind::Text && item.background != 0 &&
                   item.borderBox.contains(line->contentBox);
        });
        ASSERT_NE(box, items.rend()) << static_cast<int>(variant);
        // Text and box change with the variant, so a pair of colours that reads well in one may
        // fail in another; the message gives both colours and the variant.
        EXPECT_GE(morvane::test::contrastRatio(line->background, box->background), morvane::test::kReadableContrast)
            << fmt::format("{:08x} on {:08x} in variant {}", line->background, box->background,
                           static_cast<int>(variant));
    }
    // Puts the global variant back for the tests that run after this one.
    setThemeVariant(ThemeVariant::Dark);
}

// `first` and `other` have five letters each, so the size of the file does not change, and the old
// time is put back after the write. Size and time alone would call the file unchanged, so this
// holds only if the content itself counts.
TEST_F(ScreenFiles, AnEditThatKeepsTheFilesSizeAndTimeStillShowsInTheNextFrame) {
    const auto path = write("same.json", R"([["Body", "first"]])");
    GuiDriver driver([&] { evalPath(path, gui(), 1); });
    EXPECT_TRUE(driver.shows("first"));
    const auto written = std::filesystem::last_write_time(path.toString());
    write("same.json", R"([["Body", "other"]])");
    // Has to follow the write, which sets a new time, and come before the frame that reads the
    // file.
    std::filesystem::last_write_time(path.toString(), written);
    driver.frame();
    EXPECT_TRUE(driver.shows("other"));
    EXPECT_FALSE(driver.shows("first"));
}

} // namespace
} // namespace zq
