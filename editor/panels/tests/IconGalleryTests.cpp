/*
 * Checks how the icon table is split into three lists and how the gallery dialog draws them. The
 * first tests call iconSections directly, once with the real table and then with small tables
 * written as JSON, and compare the lists with names read independently of it. The dialog tests let
 * a driver draw the gallery, then compare the same lists with the icons and texts found by walking
 * the laid-out tree. A click changes what later reads see, so a test takes a new snapshot of the
 * tree after it.
 */
#include <gmock/gmock.h>

#include <set>

#include "editor/panels/GuiIconGallery.h"
#include "engine/core/Path.h"
#include "engine/platform/ChildProcess.h"
#include "ui/screens/ScreenValues.h"
#include "ui/widgets/testing/GuiDriver.h"

namespace zq {
namespace {

using morvane::Path;
using morvane::PathRoot;
using zgui::Zone;
using zgui::test::GuiDriver;

// The name comes from the table of the enum, not from the icon table under test, so it exists for
// icons without a drawing too.
const std::string& nameOf(SvgIcon icon) {
    return enumTableOf(SvgIcon{}).toString(static_cast<int32_t>(icon));
}

/// The icons and the texts of the laid-out tree.
struct Shown {
    // Multisets, because the tests ask how often something is shown: an undrawn icon's name must
    // appear exactly once.
    std::multiset<SvgIcon> icons;
    std::multiset<std::string> texts;

    // A null root gives an empty snapshot, so a missing tree fails the expectations on its
    // contents instead of crashing here.
    explicit Shown(const Zone* root) {
        if (root) add(*root);
    }
    // Takes the zone itself, then descends into its children, so nesting of any depth is covered.
    // A zone can add both an icon and a text.
    void add(const Zone& zone) {
        if (zone.look.kind == zgui::LookKind::Icon) icons.insert(zone.look.icon);
        if (!zone.text.text.empty()) texts.insert(zone.text.text.text());
        for (const Zone& child : zone.children())
            add(child);
    }
};

// The tree is read from the global engine and the driver passed in is not consulted. The result is
// a copy, which does not follow later frames.
Shown shownBy(const GuiDriver&) {
    return Shown(zgui::gui().engine().laidOutRoot());
}

TEST(IconGallery, TheFirstSectionHoldsTheNamesOfTheIconListAndTheThreeHoldEveryIcon) {
    const Path list(PathRoot::DataDirectory, "icons/p2_icons.json");
    // Python reads the same JSON on its own, which gives a list that owes nothing to the parser of
    // SvgIconTable. Names starting with xxx_ are left out, as placeholders belong to the second
    // section.
    const auto python = morvane::platform::ChildProcess::start(
        {.arguments = {"python3", "-c",
                       "import json, sys\n"
                       "for entry in json.load(open(sys.argv[1])):\n"
                       "    if not entry['name'].startswith('xxx_'): print(entry['name'])\n",
                       list.toString()}});
    ASSERT_TRUE(python);
    // The output is read after the process has ended. On a failure its error output becomes the
    // test's message.
    ASSERT_EQ(python->wait(std::chrono::minutes(5)), 0) << python->errorOutput();
    std::set<std::string> named;
    std::istringstream lines(python->output());
    for (std::string line; std::getline(lines, line);)
        named.insert(line);

    const IconSections sections = iconSections(SvgIconTable::instance());
    std::set<std::string> drawn;
    for (const SvgIcon icon : sections.drawn)
        drawn.insert(nameOf(icon));
    // Both sides are sets, so this alone would let an icon listed twice pass; the sizes summed
    // below catch that.
    EXPECT_EQ(drawn, named);
    // Every icon value but None, once.
    EXPECT_EQ(sections.drawn.size() + sections.placeholders.size() + sections.undrawn.size(), kSvgIconCount - 1);
    std::set<SvgIcon> every(sections.drawn.begin(), sections.drawn.end());
    every.insert(sections.placeholders.begin(), sections.placeholders.end());
    every.insert(sections.undrawn.begin(), sections.undrawn.end());
    // The sum of the sizes and the size of the union are the same number, so no icon is repeated
    // within a section or shared by two. An icon in two sections would raise the sum but not the
    // union.
    EXPECT_EQ(every.size(), kSvgIconCount - 1);
    EXPECT_FALSE(every.contains(SvgIcon::None));
}

TEST(IconGallery, ThePlaceholderSectionListsEveryPlaceholderOnceOneOfThemHasADrawing) {
    std::vector<SvgIcon> placeholders;
    // Starts at 1 to skip None. The names are gathered in value order, and the comparison with the
    // section below depends on that order.
    for (size_t value = 1; value < kSvgIconCount; ++value)
        if (nameOf(SvgIcon(value)).starts_with("xxx_")) placeholders.push_back(SvgIcon(value));
    ASSERT_EQ(placeholders.size(), 28u);

    // One placeholder with a drawing is enough to bring all 28 into their section. The undrawn
    // ones lack None, xxx_Taper and Undo, hence the count less 3.
    const IconSections some = iconSections(SvgIconTable{R"([{"name": "xxx_Taper"}, {"name": "Undo"}])"});
    EXPECT_EQ(some.drawn, std::vector{SvgIcon::Undo});
    EXPECT_EQ(some.placeholders, placeholders);
    // Those without a drawing are also listed by name, as every icon without one is.
    EXPECT_EQ(some.undrawn.size(), kSvgIconCount - 3);
    EXPECT_EQ(std::ranges::count(some.undrawn, SvgIcon::xxx_Carve), 1);

    // With no placeholder drawn their section is empty, and they are found among the undrawn
    // alone. That list now lacks None and Undo, hence the count less 2.
    const IconSections none = iconSections(SvgIconTable{R"([{"name": "Undo"}])"});
    EXPECT_TRUE(none.placeholders.empty());
    EXPECT_EQ(none.undrawn.size(), kSvgIconCount - 2);
}

class IconGalleryDialog : public testing::Test {
protected:
    GuiDriver driver{iconGallery, {1600, 1200}, {800, -600}};
};

TEST_F(IconGalleryDialog, ShowsEveryIconOfItsSectionsAndTheNamesOfThoseWithoutADrawing) {
    const IconSections sections = iconSections(SvgIconTable::instance());
    const Shown shown = shownBy(driver);
    // At least once, not exactly once, so an icon that the dialog also uses elsewhere does not
    // fail the test.
    for (const auto* section : {&sections.drawn, &sections.placeholders})
        for (const SvgIcon icon : *section)
            EXPECT_GE(shown.icons.count(icon), 1u) << nameOf(icon);
    for (const SvgIcon icon : sections.undrawn)
        EXPECT_EQ(shown.texts.count(nameOf(icon)), 1u) << nameOf(icon);
}

TEST_F(IconGalleryDialog, HidingTheUnwantedLeavesFivePlaceholders) {
    const IconSections sections = iconSections(SvgIconTable::instance());
    // Takes a fresh snapshot at each call, so the same lambda serves before and after the click.
    const auto placeholdersShown = [&] {
        const Shown shown = shownBy(driver);
        std::vector<std::string> names;
        for (const SvgIcon icon : sections.placeholders)
            if (shown.icons.count(icon)) names.push_back(nameOf(icon));
        return names;
    };
    EXPECT_EQ(placeholdersShown().size(), sections.placeholders.size());
    driver.click("Hide unwanted");
    EXPECT_THAT(placeholdersShown(), testing::UnorderedElementsAre("xxx_ColorTest0", "xxx_ColorTest1", "xxx_ColorTest2",
                                                                   "xxx_Placeholder", "xxx_Taper"));
    // Puts the switch back, as the other gallery test expects every placeholder to be shown.
    driver.click("Hide unwanted");
}

TEST_F(IconGalleryDialog, TheSizeStepsFromXSmallToXLargeAndWraps) {
    // The label names the current size and a click moves to the next. The list starts and ends
    // with XLarge, so five clicks go once round and leave the size as it was found.
    const std::vector<std::string> steps{"Size XLarge", "Size XSmall", "Size Small",
                                         "Size Medium", "Size Large",  "Size XLarge"};
    for (size_t step = 0; step + 1 < steps.size(); ++step) {
        ASSERT_TRUE(driver.shows(steps[step])) << steps[step];
        driver.click(steps[step]);
        driver.frame();
    }
    EXPECT_TRUE(driver.shows(steps.back()));
}

} // namespace
} // namespace zq
