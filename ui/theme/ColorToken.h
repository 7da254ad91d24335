#pragma once

#include <array>

#include "engine/core/NamedEnum.h"
#include "engine/core/Namespaces.h"

namespace zgui {

/// The colours that widgets are drawn in. "static" ones are the same in every theme. Along the other ramps the contrast
/// with the background grows with the number, so they darken in the light theme and lighten in the dark one.
MORVANE_NAMED_ENUM(
    ColorToken, uint8_t, none, static_blue_100, static_blue_200, static_blue_300, static_blue_400, static_blue_500,
    static_blue_600, static_blue_700, static_blue_800, static_blue_900, static_blue_1000, static_blue_1100,
    static_blue_1200, static_blue_1300, static_blue_1400, static_red_100, static_red_200, static_red_300,
    static_red_400, static_red_500, static_red_600, static_red_700, static_red_800, static_red_900, static_red_1000,
    static_red_1100, static_red_1200, static_red_1300, static_red_1400, static_orange_100, static_orange_200,
    static_orange_300, static_orange_400, static_orange_500, static_orange_600, static_orange_700, static_orange_800,
    static_orange_900, static_orange_1000, static_orange_1100, static_orange_1200, static_orange_1300,
    static_orange_1400, static_green_100, static_green_200, static_green_300, static_green_400, static_green_500,
    static_green_600, static_green_700, static_green_800, static_green_900, static_green_1000, static_green_1100,
    static_green_1200, static_green_1300, static_green_1400, static_chartreuse_300, static_chartreuse_400,
    static_chartreuse_500, static_chartreuse_600, static_chartreuse_700, static_yellow_200, static_yellow_300,
    static_yellow_400, static_yellow_500, static_yellow_600, static_yellow_700, static_magenta_200, static_magenta_300,
    static_magenta_400, static_magenta_500, static_magenta_600, static_magenta_700, static_fuchsia_400,
    static_fuchsia_500, static_fuchsia_600, static_fuchsia_700, static_purple_400, static_purple_500, static_purple_600,
    static_purple_700, static_purple_800, static_indigo_200, static_indigo_300, static_indigo_400, static_indigo_500,
    static_indigo_600, static_indigo_700, static_gray_50, static_gray_75, static_gray_100, static_gray_200,
    static_gray_300, static_gray_400, static_gray_500, static_gray_600, static_gray_700, static_gray_800,
    static_gray_900, static_black, static_white, static_blue, static_axis_x_primary, static_axis_x_secondary,
    static_axis_x_desaturated, static_axis_y_primary, static_axis_y_secondary, static_axis_y_desaturated,
    static_axis_z_primary, static_axis_z_secondary, static_axis_z_desaturated, static_selection_primary,
    static_selection_hover, static_guide_pink, static_guide_cyan, celery_400, celery_500, celery_600, celery_700,
    chartreuse_400, chartreuse_500, chartreuse_600, chartreuse_700, yellow_400, yellow_500, yellow_600, yellow_700,
    magenta_400, magenta_500, magenta_600, magenta_700, fuchsia_400, fuchsia_500, fuchsia_600, fuchsia_700, purple_100,
    purple_200, purple_300, purple_400, purple_500, purple_600, purple_700, purple_800, purple_900, purple_1000,
    purple_1100, purple_1200, purple_1300, purple_1400, purple_1500, purple_1600, indigo_400, indigo_500, indigo_600,
    indigo_700, seafoam_400, seafoam_500, seafoam_600, seafoam_700, red_100, red_200, red_300, red_400, red_500,
    red_600, red_700, red_800, red_900, red_1000, red_1100, red_1200, red_1300, red_1400, red_1500, red_1600,
    orange_400, orange_500, orange_600, orange_700, green_100, green_200, green_300, green_400, green_500, green_600,
    green_700, green_800, green_900, green_1000, green_1100, green_1200, green_1300, green_1400, green_1500, green_1600,
    blue_100, blue_200, blue_300, blue_400, blue_500, blue_600, blue_700, blue_800, blue_900, blue_1000, blue_1100,
    blue_1200, blue_1300, blue_1400, blue_1500, blue_1600, gray_25, gray_50, gray_75, gray_100, gray_200, gray_300,
    gray_400, gray_500, gray_600, gray_700, gray_800, gray_900, gray_1000, accent_background_default,
    accent_background_down, accent_background_hover, background_elevated, background_layer_1, background_layer_2,
    background_pasteboard, disabled_background, disabled_content, negative_background_default, negative_background_down,
    negative_background_hover, negative_content_default, neutral_background_default, neutral_background_down,
    neutral_background_hover, neutral_content_default, neutral_content_down, neutral_content_hover,
    neutral_subdued_content_default, neutral_subdued_content_down, neutral_subdued_content_hover,
    positive_background_default, positive_background_down, positive_background_hover, spatial_layer1, spatial_layer2,
    windows_topbar);

inline constexpr size_t kColorTokenCount = static_cast<size_t>(ColorToken::windows_topbar) + 1;

/// A theme's colour for each token: sRGB bytes with red lowest. Only `none` is 0, which draws nothing.
struct ColorTable {
    std::array<uint32_t, kColorTokenCount> colors{};

    uint32_t operator[](ColorToken token) const { return colors[static_cast<size_t>(token)]; }
};

inline constexpr int kLightTheme = 0;
inline constexpr int kDarkTheme = 1;

/// Any other index is reported and gives the dark theme.
const ColorTable& colorTableForTheme(int theme);

/// The shade one step lower on the token's own ramp, with less contrast against the background: gray_800 gives
/// gray_700. The lowest shade of a ramp, and a token that belongs to no ramp, give themselves.
ColorToken shadeDown(ColorToken token);

/// The opaque mix of two packed colours, from `a` at t = 0 to `b` at t = 1.
uint32_t blendPackedColor(uint32_t a, uint32_t b, float t);

} // namespace zgui
