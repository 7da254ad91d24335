/*
 * Checks that theme files survive reading and saving, that faults in them or in a write do limited
 * harm, and that colours follow the chosen variant. Tests that write do so in a temporary folder
 * and use the shipped files only for comparison. The application's theme and the tool style are
 * shared by the whole process, so a test that points them at its own folder copies the results,
 * switches back to the shipped folder and then checks the copies.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/core/Path.h"
#include "engine/core/PendingFile.h"
#include "tests/support/FileFault.h"
#include "tests/support/LogCapture.h"
#include "ui/theme/Theme.h"

namespace zq {
namespace {

using morvane::Path;
using morvane::PathRoot;

class ThemeFiles : public ::testing::Test {
protected:
    // Gives each test an empty folder of its own. If that fails, the fatal assertion keeps the
    // test body from running.
    void SetUp() override {
        const auto folder = Path::createTempDirectory("theme");
        ASSERT_TRUE(folder);
        m_folder = *folder;
    }
    Path m_folder;
};

TEST_F(ThemeFiles, ASavedMapReadsBackTheSameWithItsNamesInOrder) {
    ThemeMaps maps;
    maps.sizes = {{"Spacing", 8}, {"ZeroRounding", 0}, {"AboutBoxWidth", 480}};
    // "Body" is no font token: the maps accept any name, and only resolving them goes by tokens.
    maps.fonts = {{"Body", PrismelFont{}}};
    maps.fonts["Body"].lineHeightPx = 18;
    ElementStateColors colors;
    // A different field is set in three of the states, so a state or field stored under the wrong
    // key would show.
    colors.normal.name = "gray-800";
    colors.hovered.isStatic = true;
    colors.disabled.opacity = 0.5f;
    maps.colors["AboutLabel"] = colors;
    ASSERT_TRUE(saveThemeMaps(maps, m_folder, true, true, true));

    const auto sizes = m_folder.join("sizes.yaml").readAll();
    ASSERT_TRUE(sizes);
    const auto about = sizes->find("AboutBoxWidth"), spacing = sizes->find("Spacing"),
               zero = sizes->find("ZeroRounding");
    EXPECT_LT(about, spacing);
    EXPECT_LT(spacing, zero);
    // `npos` is the largest value, so the two comparisons above already fail if either of the
    // first two names is missing; only the last needs a check of its own.
    EXPECT_NE(zero, std::string::npos);

    const ThemeMaps read = ThemeMaps::read(m_folder);
    EXPECT_EQ(read.sizes, maps.sizes);
    ASSERT_EQ(read.fonts.count("Body"), 1u);
    EXPECT_EQ(read.fonts.at("Body").lineHeightPx, 18);
    ASSERT_EQ(read.colors.count("AboutLabel"), 1u);
    const auto& label = read.colors.at("AboutLabel");
    EXPECT_EQ(label.normal.name, "gray-800");
    EXPECT_TRUE(label.hovered.isStatic);
    EXPECT_EQ(label.disabled.opacity, 0.5f);
}

TEST_F(ThemeFiles, TheShippedColoursRewriteToTheSameTextAndAnEditChangesOneEntry) {
    const Path shipped{PathRoot::DataDirectory, "vireo"};
    // Read directly and not taken from the application's maps, which also hold entries for tokens
    // that the file lacks and so could save as a longer text.
    ThemeMaps maps = ThemeMaps::read(shipped);
    ASSERT_FALSE(maps.colors.empty());
    ASSERT_TRUE(saveThemeMaps(maps, m_folder, true, false, false));
    const auto original = shipped.join("colors.yaml").readAll();
    const auto rewritten = m_folder.join("colors.yaml").readAll();
    ASSERT_TRUE(original && rewritten);
    EXPECT_EQ(*rewritten, *original);

    // The map is sorted, so this is the entry with the lowest name and the first one in the file.
    maps.colors.begin()->second.hovered.name = "blue-900";
    ASSERT_TRUE(saveThemeMaps(maps, m_folder, true, false, false));
    const auto edited = m_folder.join("colors.yaml").readAll();
    ASSERT_TRUE(edited);
    // Line by line, only the hovered line of the first entry differs.
    auto lines = [](const std::string& text) {
        std::vector<std::string> result;
        size_t start = 0;
        // Only text that ends in a line break counts as a line: "a\nb" would give just "a".
        for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
            result.push_back(text.substr(start, end - start));
        }
        return result;
    };
    const auto before = lines(*original), after = lines(*edited);
    // Must hold before the loop, which uses one index for both lists.
    ASSERT_EQ(before.size(), after.size());
    std::vector<size_t> changed;
    for (size_t line = 0; line < before.size(); ++line) {
        if (before[line] != after[line]) changed.push_back(line);
    }
    ASSERT_EQ(changed.size(), 1u);
    // Each level indents by four spaces: the token is at 4, `ElementStateColors` at 8, the state
    // at 12, `PrismelColor` at 16 and the name at 20.
    EXPECT_EQ(after[changed[0]], "                    name: blue-900");
}

TEST_F(ThemeFiles, AFailedSaveLeavesTheOldFileWholeAndSaysSo) {
    ThemeMaps maps;
    maps.sizes = {{"Spacing", 8}};
    ASSERT_TRUE(saveThemeMaps(maps, m_folder, false, true, false));
    const auto before = m_folder.join("sizes.yaml").readAll();
    // One value changes and one entry is new, so the new text cannot be mistaken for the old.
    maps.sizes["Spacing"] = 12;
    maps.sizes["Other"] = 3;
    // Each round lets the fault come one step later, until a save finishes without meeting it;
    // that round must succeed and ends the loop.
    for (int passing = 0;; ++passing) {
        const morvane::test::LogCapture log(morvane::LogLevel::Warning);
        morvane::test::FileFault fault(morvane::test::FileFault::Kind::Once, passing);
        const auto saved = saveThemeMaps(maps, m_folder, false, true, false);
        if (!fault.struck()) {
            EXPECT_TRUE(saved);
            break;
        }
        SCOPED_TRACE(passing);
        const auto now = m_folder.join("sizes.yaml").readAll();
        // A save may succeed even though the fault struck, so the old text is expected only when
        // it reports a failure.
        if (!saved) {
            EXPECT_EQ(now, before);
            EXPECT_TRUE(log.contains("Could not save the theme file"));
        }
    }
    // The last round saved without a fault, so the file now has 12 and 3.
    EXPECT_EQ(ThemeMaps::read(m_folder).sizes, maps.sizes);
}

TEST_F(ThemeFiles, TheShippedToolStyleReadsWholeAndRewritesToTheSameText) {
    const Path shipped{PathRoot::DataDirectory, "vireo/tools.yaml"};
    ToolStyle style;
    ASSERT_TRUE(style.load(shipped));
    ASSERT_EQ(style.colors.size(), 2u);
    ASSERT_EQ(style.values.size(), 1u);
    EXPECT_EQ(style.values[static_cast<size_t>(ToolStyleValue::ToolRaycastThickness)], 2);
    // Saving goes to the current theme folder, so it is switched first to spare the shipped file.
    // The style is assigned afterwards because the switch empties it.
    useThemeFolder(m_folder);
    ToolStyle::instance() = style;
    const auto saved = saveToolStyle();
    // Switched back before the assertion, which would leave the test at once and let later tests
    // run on the temporary folder.
    useThemeFolder(Path{PathRoot::DataDirectory, "vireo"});
    ASSERT_TRUE(saved);
    EXPECT_EQ(m_folder.join("tools.yaml").readAll(), shipped.readAll());
}

TEST_F(ThemeFiles, TheToolStyleIsPaddedWithWhiteAndZero) {
    // Three colours, one more than the padding asks for, and no values at all.
    ASSERT_TRUE(morvane::replaceFile(m_folder / "tools.yaml", R"(-   ToolStyle:
        Colors:
            -   [1, 0, 0, 1]
            -   [0, 1, 0, 1]
            -   [0, 0, 1, 0.5]
)"));
    useThemeFolder(m_folder);
    ensureToolStyle();
    // A copy, since switching the folder back empties the shared style.
    const ToolStyle style = ToolStyle::instance();
    useThemeFolder(Path{PathRoot::DataDirectory, "vireo"});
    EXPECT_EQ(style.colors, (std::vector<morvane::color4>{{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 0.5f}}));
    EXPECT_EQ(style.values, std::vector<float>{0});

    // With no file at all, both colours are white.
    useThemeFolder(m_folder / "missing");
    // The load fails here, so the padding alone supplies both colours and the value.
    ensureToolStyle();
    const ToolStyle padded = ToolStyle::instance();
    useThemeFolder(Path{PathRoot::DataDirectory, "vireo"});
    EXPECT_EQ(padded.colors, (std::vector<morvane::color4>(2, {1, 1, 1, 1})));
    EXPECT_EQ(padded.values, std::vector<float>{0});
}

TEST_F(ThemeFiles, AColourEntryKeepsDefaultsForWhatItLacksAndTheFirstOfTwoNamesWins) {
    // The entries test four things in turn: fields left out, a repeated name, a value of the wrong
    // type and a good entry after it.
    ASSERT_TRUE(morvane::replaceFile(m_folder / "colors.yaml", R"(-   ProgressBar:
        ElementStateColors:
            default:
                PrismelColor:
                    name: blue-500
    ProgressBar:
        ElementStateColors:
            default:
                PrismelColor:
                    name: red-500
    Other: 5
    Later:
        ElementStateColors: {}
)"));
    const ThemeMaps maps = ThemeMaps::read(m_folder);
    ASSERT_EQ(maps.colors.count("ProgressBar"), 1u);
    const ElementStateColors& bar = maps.colors.at("ProgressBar");
    EXPECT_EQ(bar.normal.name, "blue-500");
    EXPECT_EQ(bar.normal.opacity, 1);
    EXPECT_EQ(bar.hovered.name, "");
    EXPECT_EQ(bar.disabled.name, "");
    EXPECT_EQ(bar.hovered.toColor(ThemeVariant::Dark), (morvane::color4{1, 0, 1, 1})) << "no palette name is magenta";
    // Reading stops at the entry that is no colour, and keeps what came before.
    EXPECT_EQ(maps.colors.count("Other"), 0u);
    EXPECT_EQ(maps.colors.count("Later"), 0u);

    // A file that does not parse leaves the map empty; a missing one leaves it as it was.
    ASSERT_TRUE(morvane::replaceFile(m_folder / "colors.yaml", "-   [unclosed"));
    std::map<std::string, ElementStateColors> colors = maps.colors;
    useThemeFolder(m_folder);
    // Puts in a map of known size, one entry, so that the results can be told apart: the faulty
    // file takes it from 1 to 0, the missing one leaves it at 1.
    applicationThemeMaps().colors = colors;
    const bool unparsable = loadThemeColors();
    const size_t afterUnparsable = applicationThemeMaps().colors.size();
    ASSERT_TRUE(m_folder.join("colors.yaml").deleteFile());
    // Filled again because the load above has emptied it.
    applicationThemeMaps().colors = colors;
    const bool missing = loadThemeColors();
    const size_t afterMissing = applicationThemeMaps().colors.size();
    useThemeFolder(Path{PathRoot::DataDirectory, "vireo"});
    EXPECT_FALSE(unparsable);
    EXPECT_EQ(afterUnparsable, 0u);
    EXPECT_FALSE(missing);
    EXPECT_EQ(afterMissing, colors.size());
}

TEST_F(ThemeFiles, ASaveMakesTheFolderThatIsMissing) {
    ThemeMaps maps;
    maps.sizes = {{"Spacing", 8}};
    // Only the path is formed here; the folder does not exist until the save makes it.
    const Path folder = m_folder / "vireo";
    ASSERT_TRUE(saveThemeMaps(maps, folder, false, true, false));
    EXPECT_EQ(ThemeMaps::read(folder).sizes, maps.sizes);
}

} // namespace
} // namespace zq

namespace zq {
namespace {

TEST(ThemeVariants, AnotherVariantChangesEveryLookupAtOnceAndIsNotSaved) {
    const Path colors{PathRoot::DataDirectory, "vireo/colors.yaml"};
    // The text before the variants change, compared at the end to show that nothing was written.
    const auto file = colors.readAll();
    const color4 dark = ElementStateColors::fromToken(ThemeColorToken::AboutLabel);
    setThemeVariant(ThemeVariant::Lightest);
    const color4 lightest = ElementStateColors::fromToken(ThemeColorToken::AboutLabel);
    // The variant is shared by the process, so Dark is put back for the tests that follow.
    setThemeVariant(ThemeVariant::Dark);
    EXPECT_NE(lightest.r, dark.r);
    EXPECT_EQ(ElementStateColors::fromToken(ThemeColorToken::AboutLabel).r, dark.r);
    EXPECT_EQ(colors.readAll(), file);
}

TEST(ThemeVariants, ThePaletteNamesAllResolve) {
    for (const bool isStatic : {false, true}) {
        const auto names = paletteNames(isStatic);
        EXPECT_GT(names.size(), 200u);
        for (const auto& name : names) {
            // Themed names are tried in the Dark palette only.
            const auto color = isStatic ? staticPaletteColor(name) : themedPaletteColor(name, ThemeVariant::Dark);
            EXPECT_TRUE(color.has_value()) << name;
        }
    }
}

TEST(ThemeVariants, AColourResolvesInThePaletteOfItsVariantWithItsOwnOpacityAndAnUnknownNameIsMagenta) {
    constexpr ThemeVariant kVariants[] = {ThemeVariant::Darkest, ThemeVariant::Dark, ThemeVariant::Light,
                                          ThemeVariant::Lightest};
    PrismelColor themed;
    themed.name = "blue-800";
    PrismelColor fixed = themed;
    fixed.isStatic = true;
    fixed.opacity = 0.25f;
    PrismelColor misspelt = themed;
    misspelt.name = "blue-850";
    std::vector<color3> shades;
    for (const ThemeVariant variant : kVariants) {
        SCOPED_TRACE(static_cast<int>(variant));
        EXPECT_EQ(PrismelColor{}.toColor(variant), color4({1, 0, 1}, 1)) << "no name";
        EXPECT_EQ(misspelt.toColor(variant), color4({1, 0, 1}, 1));
        const color4 shade = themed.toColor(variant);
        EXPECT_EQ(shade.a, 1);
        // Counted before the shade is added, as it would otherwise find itself; 0 means that no
        // earlier variant gave the same colour.
        EXPECT_EQ(std::ranges::count(shades, shade.rgb()), 0) << "each variant has a blue-800 of its own";
        shades.push_back(shade.rgb());
        // A static colour does not depend on the variant, so each round expects the same colour,
        // with the entry's opacity of 0.25.
        const color4 same = fixed.toColor(variant);
        EXPECT_EQ(same.rgb(), staticPaletteColor("blue-800"));
        EXPECT_EQ(same.a, 0.25f);
    }
}

} // namespace
} // namespace zq
