/*
 * Resolves colour tokens to packed colours, with one table for each theme. A table is filled in
 * two passes: the shades are computed by the palette from the tokens' own names, then each role
 * copies the shade that it stands for in that theme. Both passes, and the search for a lower
 * shade, rely on the enumeration's order: `none`, then the shades, then the roles.
 */
#include "ui/theme/ColorToken.h"

#include "engine/core/Assert.h"
#include "engine/core/Text.h"
#include "ui/theme/Palette.h"

namespace zgui {
namespace {

using enum ColorToken;

/// A colour named for its use, and the shades that it stands for.
struct Role {
    // The two shades must be tokens below kFirstRole, since a role's slot may still be 0 when
    // another role is filled in.
    ColorToken token, inLight, inDark;
};

// Coloured backgrounds carry white text, so they are static shades, which stay dark in the dark theme.
constexpr Role kRoles[] = {
    {accent_background_default, static_blue_900, static_blue_900},
    {accent_background_hover, static_blue_1000, static_blue_1000},
    {accent_background_down, static_blue_1100, static_blue_1100},
    {background_elevated, gray_25, gray_75},
    {background_layer_1, gray_50, gray_50},
    {background_layer_2, gray_25, gray_75},
    {background_pasteboard, gray_100, gray_25},
    {disabled_background, gray_100, gray_100},
    {disabled_content, gray_400, gray_400},
    {negative_background_default, static_red_900, static_red_900},
    {negative_background_hover, static_red_1000, static_red_1000},
    {negative_background_down, static_red_1100, static_red_1100},
    {negative_content_default, red_900, red_900},
    {neutral_background_default, gray_800, gray_800},
    {neutral_background_hover, gray_900, gray_900},
    {neutral_background_down, gray_1000, gray_1000},
    {neutral_content_default, gray_800, gray_800},
    {neutral_content_hover, gray_900, gray_900},
    {neutral_content_down, gray_900, gray_900},
    {neutral_subdued_content_default, gray_700, gray_700},
    {neutral_subdued_content_hover, gray_800, gray_800},
    {neutral_subdued_content_down, gray_800, gray_800},
    {positive_background_default, static_green_900, static_green_900},
    {positive_background_hover, static_green_1000, static_green_1000},
    {positive_background_down, static_green_1100, static_green_1100},
    {spatial_layer1, gray_50, gray_50},
    {spatial_layer2, gray_25, gray_75},
    {windows_topbar, gray_75, gray_25},
};
constexpr size_t kFirstRole = static_cast<size_t>(accent_background_default);
// This compares counts alone, so each role must be entered exactly once; a repeated row in place
// of another would leave that other token at 0. The order of the rows is free, as each is stored
// by its token.
static_assert(kFirstRole + std::size(kRoles) == kColorTokenCount, "Every token after the shades has a role");

// The enumerator's spelling is the palette's key: static_blue_900 asks the static palette for
// "blue-900", gray_800 the themed one for "gray-800". A shade token whose name the palette doesn't
// know makes value() throw, so both must be extended together.
color3 shadeOf(ColorToken token, zq::ThemeVariant variant) {
    constexpr std::string_view kStatic = "static-";
    const std::string name = replaceAll(enumName(token), "_", "-");
    return (name.starts_with(kStatic) ? zq::staticPaletteColor(name.substr(kStatic.size()))
                                      : zq::themedPaletteColor(name, variant))
        .value();
}

ColorTable makeColorTable(zq::ThemeVariant variant, ColorToken Role::* shade) {
    ColorTable table;
    // Starts at 1 to leave `none` at 0.
    for (size_t token = 1; token < kFirstRole; ++token)
        table.colors[token] = packColorRGBA8(shadeOf(static_cast<ColorToken>(token), variant));
    // Must follow the loop above, because roles read their shades from the table itself.
    for (const Role& role : kRoles)
        table.colors[static_cast<size_t>(role.token)] = table[role.*shade];
    return table;
}

} // namespace

const ColorTable& colorTableForTheme(int theme) {
    // The first call builds both tables, whichever theme it asks for; later calls return
    // references to the same two.
    static const ColorTable light = makeColorTable(zq::ThemeVariant::Light, &Role::inLight);
    static const ColorTable dark = makeColorTable(zq::ThemeVariant::Dark, &Role::inDark);
    MORVANE_ASSERT(theme == kLightTheme || theme == kDarkTheme, "Invalid theme {}", theme);
    return theme == kLightTheme ? light : dark;
}

ColorToken shadeDown(ColorToken token) {
    // The shades of a ramp stand in the enumeration in their order, each named for its family and its step.
    const auto family = [](ColorToken shade) -> std::string_view {
        if (static_cast<size_t>(shade) == 0 || static_cast<size_t>(shade) >= kFirstRole) return {};
        const std::string& name = enumName(shade);
        // Cuts off the step but keeps the "static_" prefix, so static_blue_900 and blue_900 have
        // different families.
        return std::string_view(name).substr(0, name.rfind('_'));
    };
    const auto index = static_cast<size_t>(token);
    // The first shade has just `none` below it, and roles are not ramps.
    if (index <= 1 || index >= kFirstRole) return token;
    const auto lower = static_cast<ColorToken>(index - 1);
    // For gray_25 the token before is blue_1600, of another family, so gray_25 stays; gray_100
    // gives gray_75.
    return family(lower) == family(token) ? lower : token;
}

// Whatever alpha the two colours have is replaced by 1 after the mix.
uint32_t blendPackedColor(uint32_t a, uint32_t b, float t) {
    return packColorRGBA8(
        color4::fromVec(lerp(unpackColorRGBA8(a).toVec(), unpackColorRGBA8(b).toVec(), t)).withAlpha(1));
}

} // namespace zgui
