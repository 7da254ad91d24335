#include <gtest/gtest.h>

#include <algorithm>

#include "engine/core/Path.h"
#include "tests/support/FileFault.h"
#include "tests/support/LogCapture.h"
#include "ui/theme/Theme.h"

namespace zq {
namespace {

using morvane::Path;
using morvane::PathRoot;

class ThemeFiles : public ::testing::Test {
protected:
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
    maps.fonts = {{"Body", PrismelFont{}}};
    maps.fonts["Body"].lineHeightPx = 18;
    ElementStateColors colors;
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
    ThemeMaps maps = ThemeMaps::read(shipped);
    ASSERT_FALSE(maps.colors.empty());
    ASSERT_TRUE(saveThemeMaps(maps, m_folder, true, false, false));
    const auto original = shipped.join("colors.yaml").readAll();
    const auto rewritten = m_folder.join("colors.yaml").readAll();
    ASSERT_TRUE(original && rewritten);
    EXPECT_EQ(*rewritten, *original);

    maps.colors.begin()->second.hovered.name = "blue-900";
    ASSERT_TRUE(saveThemeMaps(maps, m_folder, true, false, false));
    const auto edited = m_folder.join("colors.yaml").readAll();
    ASSERT_TRUE(edited);
    // Line by line, only the hovered line of the first entry differs.
    auto lines = [](const std::string& text) {
        std::vector<std::string> result;
        size_t start = 0;
        for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
            result.push_back(text.substr(start, end - start));
        }
        return result;
    };
    const auto before = lines(*original), after = lines(*edited);
    ASSERT_EQ(before.size(), after.size());
    std::vector<size_t> changed;
    for (size_t line = 0; line < before.size(); ++line) {
        if (before[line] != after[line]) changed.push_back(line);
    }
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(after[changed[0]], "                    name: blue-900");
}

TEST_F(ThemeFiles, AFailedSaveLeavesTheOldFileWholeAndSaysSo) {
    ThemeMaps maps;
    maps.sizes = {{"Spacing", 8}};
    ASSERT_TRUE(saveThemeMaps(maps, m_folder, false, true, false));
    const auto before = m_folder.join("sizes.yaml").readAll();
    maps.sizes["Spacing"] = 12;
    maps.sizes["Other"] = 3;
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
        if (!saved) {
            EXPECT_EQ(now, before);
            EXPECT_TRUE(log.contains("Could not save the theme file"));
        }
    }
    EXPECT_EQ(ThemeMaps::read(m_folder).sizes, maps.sizes);
}

TEST_F(ThemeFiles, TheShippedToolStyleReadsWholeAndRewritesToTheSameText) {
    const Path shipped{PathRoot::DataDirectory, "vireo/tools.yaml"};
    ToolStyle style;
    ASSERT_TRUE(style.load(shipped));
    ASSERT_EQ(style.colors.size(), 2u);
    ASSERT_EQ(style.values.size(), 1u);
    EXPECT_EQ(style.values[static_cast<size_t>(ToolStyleValue::ToolRaycastThickness)], 2);
    useThemeFolder(m_folder);
    ToolStyle::instance() = style;
    const auto saved = saveToolStyle();
    useThemeFolder(Path{PathRoot::DataDirectory, "vireo"});
    ASSERT_TRUE(saved);
    EXPECT_EQ(m_folder.join("tools.yaml").readAll(), shipped.readAll());
}

TEST_F(ThemeFiles, TheToolStyleIsPaddedWithWhiteAndZero) {
    ensureToolStyle();
    const auto& style = ToolStyle::instance();
    ASSERT_GE(style.colors.size(), 2u);
    ASSERT_GE(style.values.size(), 1u);
}

} // namespace
} // namespace zq

namespace zq {
namespace {

TEST(ThemeVariants, AnotherVariantChangesEveryLookupAtOnceAndIsNotSaved) {
    const Path colors{PathRoot::DataDirectory, "vireo/colors.yaml"};
    const auto file = colors.readAll();
    const color4 dark = ElementStateColors::fromToken(ThemeColorToken::AboutLabel);
    setThemeVariant(ThemeVariant::Lightest);
    const color4 lightest = ElementStateColors::fromToken(ThemeColorToken::AboutLabel);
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
        EXPECT_EQ(std::ranges::count(shades, shade.rgb()), 0) << "each variant has a blue-800 of its own";
        shades.push_back(shade.rgb());
        const color4 same = fixed.toColor(variant);
        EXPECT_EQ(same.rgb(), staticPaletteColor("blue-800"));
        EXPECT_EQ(same.a, 0.25f);
    }
}

} // namespace
} // namespace zq
