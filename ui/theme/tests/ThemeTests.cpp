/*
 * Checks the colours, sizes and fonts that the interface draws with. Some tests work on the packed
 * colour tables of the widgets: blending, contrast, lookup by theme index and shading along a
 * ramp. Others load themes from YAML, from the shipped folder and from a damaged temporary one,
 * with a log capture opened before loading so that messages are caught. The last test changes the
 * current theme variant, which outlives a test, and so puts it back.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/core/Path.h"
#include "engine/core/PendingFile.h"
#include "tests/support/Contrast.h"
#include "tests/support/ExpectAssertion.h"
#include "tests/support/LogCapture.h"
#include "ui/theme/ColorToken.h"
#include "ui/theme/Theme.h"

namespace zq {
namespace {

using morvane::test::contrastRatio;
using morvane::test::kReadableContrast;
using zgui::ColorToken;

// What a theme gives for a state that its file leaves undefined, as the damaged-file test shows
// for the hovered progress bar.
constexpr color3 kMagenta{1, 0, 1};

TEST(Theme, BlendingPackedColoursMixesEachChannelAloneOpaqueAndUnclampedToItsLowByte) {
    // The inputs have alpha 0 or 0x7F, yet the results have 0xFF. Halfway from 0 to 255 is 127.5,
    // which must go up to 0x80. The -199 is what adding a half and cutting towards zero makes of
    // -200, and its low byte is 0x39.
    const struct {
        uint32_t from, to;
        float amount;
        uint32_t blended;
    } cases[] = {
        {0x00102030, 0x7FF0E0D0, 0, 0xFF102030},
        {0x00102030, 0x7FF0E0D0, 1, 0xFFF0E0D0},
        {0x00000000, 0x00FFFFFF, 0.5f, 0xFF808080},
        {0x00FF0000, 0x000000FF, 0.5f, 0xFF800080},
        // Past either end the channel runs on and keeps only its low eight bits: 400 and -199.
        {0x00000000, 0x00C8C8C8, 2, 0xFF909090},
        {0x00000000, 0x00C8C8C8, -1, 0xFF393939},
    };
    for (const auto& [from, to, amount, blended] : cases)
        EXPECT_EQ(zgui::blendPackedColor(from, to, amount), blended) << std::hex << from << " " << to << " " << amount;
}

TEST(Theme, TextIsReadableOnItsBackgroundsInBothThemes) {
    using enum ColorToken;
    // Texts are paired with the backgrounds of their own group only, so one more token adds a
    // whole row of pairs that must be readable in both themes.
    const struct {
        std::vector<ColorToken> texts, backgrounds;
    } groups[] = {
        {{neutral_content_default, neutral_content_hover, neutral_subdued_content_default},
         {background_layer_1, background_layer_2, background_elevated, background_pasteboard, windows_topbar, gray_100,
          gray_200, gray_300}},
        {{gray_600, blue_900, blue_1000, red_900, red_1000, green_1000, purple_900, negative_content_default},
         {background_layer_1, background_layer_2, background_elevated}},
        {{static_white},
         {accent_background_default, accent_background_hover, accent_background_down, negative_background_default,
          negative_background_hover, negative_background_down, positive_background_default, static_gray_700}},
        {{gray_25}, {gray_700, gray_800, gray_900, gray_1000, neutral_background_default}}};
    for (const int theme : {zgui::kLightTheme, zgui::kDarkTheme}) {
        const zgui::ColorTable& table = zgui::colorTableForTheme(theme);
        // A second token without a colour would raise this count.
        EXPECT_EQ(std::ranges::count(table.colors, 0u), 1);
        for (const auto& [texts, backgrounds] : groups)
            for (const ColorToken text : texts)
                for (const ColorToken background : backgrounds)
                    EXPECT_GE(contrastRatio(table[text], table[background]), kReadableContrast)
                        << fmt::format("{} on {} in theme {}", text, background, theme);
    }
}

TEST(Theme, AnIndexOtherThanTheTwoThemesIsReportedAndGivesTheDarkTable) {
    for (const int theme : {2, -1}) {
        const test::ExpectAssertion reported{fmt::format("Invalid theme {}", theme), 1};
        // Addresses are compared, so a copy with equal colours would not pass.
        EXPECT_EQ(&zgui::colorTableForTheme(theme), &zgui::colorTableForTheme(zgui::kDarkTheme)) << theme;
    }
}

TEST(Theme, TheShippedFilesDefineEveryToken) {
    const Path folder{PathRoot::DataDirectory, "vireo"};
    const test::LogCapture log;
    for (const ThemeVariant variant :
         {ThemeVariant::Darkest, ThemeVariant::Dark, ThemeVariant::Light, ThemeVariant::Lightest}) {
        const Theme theme{folder, variant};
        // Magenta marks a gap here, so a shipped colour may not be pure magenta itself, whatever
        // its alpha.
        for (int token = 0; token < static_cast<int>(ThemeColorToken::Count); ++token)
            for (int state = 0; state < static_cast<int>(ElementState::Count); ++state)
                EXPECT_NE(theme.color(ThemeColorToken(token), ElementState(state)).rgb(), kMagenta)
                    << enumName(ThemeColorToken(token));
    }
    EXPECT_FALSE(log.contains("theme file"));

    // A missing size or font falls back to an ordinary number, which would not show up as magenta
    // does, so the names are looked for in the raw text. The blank before and the colon after keep
    // a name from matching inside a longer one. The last name, Count, is no token.
    const auto expectAllNamed = [&](const char* file, const EnumSerialization& tokens) {
        const std::string text = (folder / file).readAll().value();
        for (const std::string& name : tokens.names().first(tokens.size() - 1))
            EXPECT_NE(text.find(" " + name + ":"), std::string::npos) << name;
    };
    expectAllNamed("sizes.yaml", enumTable<ThemeSizeToken>());
    expectAllNamed("fonts.yaml", enumTable<ThemeFontToken>());
    EXPECT_LT(themeSize(ThemeSizeToken::VisualsXRayLowAngle), themeSize(ThemeSizeToken::VisualsXRayHighAngle));
}

TEST(Theme, ADamagedFileIsReportedAndKeepsItsGoodEntries) {
    const Path folder = *Path::createTempDirectory("theme");
    ASSERT_TRUE(replaceFile(folder / "sizes.yaml", "- {Spacing: 6, MenuWidth: [wide], ThinBorder: 1}"));
    ASSERT_TRUE(replaceFile(folder / "colors.yaml",
                            "- ProgressBar: {ElementStateColors: {default: {PrismelColor: {name: white, isStatic: "
                            "true, opacity: 0.25}}}}"));

    const test::LogCapture log;
    const Theme theme{folder, ThemeVariant::Dark};
    EXPECT_TRUE(log.contains("sizes.yaml"));
    // No fonts.yaml was written: a missing file is reported too, and DetailFont then gets 14.
    EXPECT_TRUE(log.contains("fonts.yaml"));
    EXPECT_EQ(theme.size(ThemeSizeToken::Spacing), 6);
    // Spacing stands before the damaged MenuWidth and keeps its 6, while ThinBorder stands after
    // it and gets 32, not the 1 in the file.
    EXPECT_EQ(theme.size(ThemeSizeToken::ThinBorder), 32);
    EXPECT_EQ(theme.font(ThemeFontToken::DetailFont), 14);
    EXPECT_EQ(theme.color(ThemeColorToken::ProgressBar, ElementState::Default), color4(1, 1, 1, 0.25f));
    EXPECT_EQ(theme.color(ThemeColorToken::ProgressBar, ElementState::Hovered).rgb(), kMagenta);
}

TEST(Theme, ATokenIsNamedAsItsFileKeysItUpToCount) {
    EXPECT_EQ(themeFontTokenName(ThemeFontToken::DetailFont), "DetailFont");
    EXPECT_EQ(themeFontTokenName(ThemeFontToken::Count), "Count");
    EXPECT_EQ(themeFontTokenName(ThemeFontToken(36)), "[Unknown Enum]");
    EXPECT_EQ(themeSizeTokenName(ThemeSizeToken::AboutBoxWidth), "AboutBoxWidth");
    // Count has a name and the value after it has none. A new size token moves Count, and then
    // both numbers here must follow.
    EXPECT_EQ(themeSizeTokenName(ThemeSizeToken(96)), "Count");
    EXPECT_EQ(themeSizeTokenName(ThemeSizeToken(97)), "[Unknown Enum]");
    EXPECT_EQ(themeColorTokenName(ThemeColorToken::Count), "Count");
    EXPECT_EQ(themeColorTokenName(ThemeColorToken(200)), "[Unknown Enum]");
}

} // namespace
} // namespace zq

namespace zq {
namespace {

TEST(Theme, ShadingDownStepsAlongTheRampAndStopsAtItsEnd) {
    using enum zgui::ColorToken;
    // Steps go from token to token, not by a fixed amount: gray_100 goes to gray_75, but red_1100
    // to red_1000. The lowest step of a ramp gives itself, and so do tokens such as
    // neutral_content_default and none.
    const std::pair<zgui::ColorToken, zgui::ColorToken> cases[] = {{gray_800, gray_700},
                                                                   {gray_100, gray_75},
                                                                   {gray_25, gray_25},
                                                                   {red_1100, red_1000},
                                                                   {purple_100, purple_100},
                                                                   {blue_1200, blue_1100},
                                                                   {green_100, green_100},
                                                                   {static_blue_100, static_blue_100},
                                                                   {neutral_content_default, neutral_content_default},
                                                                   {none, none}};
    for (const auto& [token, lower] : cases)
        EXPECT_EQ(zgui::shadeDown(token), lower) << enumName(token);
}

TEST(Theme, TheWidgetsTakeTheLightOrDarkOfAChosenVariantOverThePreference) {
    const ThemeVariant before = themeVariant();
    const struct {
        ThemeVariant variant;
        int theme;
    } cases[] = {{ThemeVariant::Light, zgui::kLightTheme},
                 {ThemeVariant::Lightest, zgui::kLightTheme},
                 {ThemeVariant::Dark, zgui::kDarkTheme},
                 {ThemeVariant::Darkest, zgui::kDarkTheme}};
    for (const auto& [variant, theme] : cases) {
        for (const int preferred : {zgui::kLightTheme, zgui::kDarkTheme}) {
            // Chosen afresh for each preference, since a preference that changes after the choice
            // would win over it.
            setThemeVariant(variant);
            EXPECT_EQ(widgetTheme(preferred), theme) << static_cast<int>(variant) << " over " << preferred;
            // Asked again because the first answer must not use up the choice.
            EXPECT_EQ(widgetTheme(preferred), theme) << static_cast<int>(variant) << " over " << preferred;
        }
    }
    // A preference changed after the choice is followed from then on.
    setThemeVariant(ThemeVariant::Light);
    // The order of these calls matters. The first meets the choice while it is fresh and keeps
    // light, the second brings a changed preference, which ends the choice, and the third gives
    // dark for the same preference that gave light before.
    EXPECT_EQ(widgetTheme(zgui::kDarkTheme), zgui::kLightTheme);
    EXPECT_EQ(widgetTheme(zgui::kLightTheme), zgui::kLightTheme);
    EXPECT_EQ(widgetTheme(zgui::kDarkTheme), zgui::kDarkTheme);
    setThemeVariant(before);
}

} // namespace
} // namespace zq
