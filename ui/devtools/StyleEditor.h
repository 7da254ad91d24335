#pragma once

#include <span>
#include <string_view>

namespace zq {

struct PrismelColor;

/// The developer window that edits the theme live: the colours of every token and state, the fonts' line heights,
/// the sizes and the tool style. Each edit shows at once and is saved to its theme file.
void drawUiStyleEditor();
void drawColorsTab();
void drawFontsTab();
void drawToolsTab();

/// The body of the colours tab's popup for the palette reference chosen in the table: its static flag, its opacity and
/// the palette that the flag selects. True when a palette entry was picked, which the caller then saves and shows.
bool themeColorPopup();

/// One cell of the colours table: a swatch of the state's colour under the current variant and its palette name. True
/// when it was clicked.
bool drawColorSwatch(const PrismelColor& color, const char* id);

/// The sizes of the design system's type scale, which the font picker offers.
struct FontScaleStep {
    std::string_view name;
    float lineHeight;
};
std::span<const FontScaleStep> fontScale();

} // namespace zq
