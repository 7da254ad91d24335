#pragma once

#include <span>
#include <string_view>

namespace zq {

/// The developer window that edits the theme live: the colours of every token and state, the fonts' line heights,
/// the sizes and the tool style. Each edit shows at once and is saved to its theme file.
void drawUiStyleEditor();
void drawColorsTab();
void drawFontsTab();
void drawToolsTab();

/// The popup of the colours tab: the static flag, the opacity and the palette of the colour chosen in the table. True
/// when a palette entry was picked, which the caller then saves and shows.
bool themeColorPopup();

/// The sizes of the design system's type scale, which the font picker offers.
struct FontScaleStep {
    std::string_view name;
    float lineHeight;
};
std::span<const FontScaleStep> fontScale();

} // namespace zq
