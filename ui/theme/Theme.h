#pragma once

#include <array>
#include <string>

#include "engine/reflect/RTTIObject.h"
#include "ui/theme/Palette.h"
#include "ui/theme/ThemeTokens.h"

namespace morvane {
class Path;
}

namespace zq {

/// A reference to a palette entry.
struct PrismelColor : RTTIObject {
    MORVANE_RTTI_OBJECT(PrismelColor, RTTIObject);

    /// Magenta when the palette has no such name.
    color4 toColor(ThemeVariant variant) const;

    std::string name;
    bool isStatic = false;
    float opacity = 1;
};

struct PrismelFont : RTTIObject {
    MORVANE_RTTI_OBJECT(PrismelFont, RTTIObject);

    float lineHeightPx = 14;
};

/// The four colours of one colour token.
struct ElementStateColors : RTTIObject {
    MORVANE_RTTI_OBJECT(ElementStateColors, RTTIObject);

    /// A colour of the application's theme, as sRGB.
    static color4 fromToken(ThemeColorToken token, ElementState state = ElementState::Default);

    PrismelColor normal, hovered, down, disabled;
};

/// The colours, sizes and fonts of a folder of theme files, resolved so that a lookup is one array read.
class Theme {
public:
    /// A file that cannot be read in full is logged. Tokens that it does not give are magenta, 32 or 14.
    Theme(const Path& folder, ThemeVariant variant);

    /// The theme in the data folder, read on first use.
    static const Theme& application();

    color4 color(ThemeColorToken token, ElementState state) const;
    float size(ThemeSizeToken token) const;
    float font(ThemeFontToken token) const;

private:
    template <class Token, class Value>
    using Table = std::array<Value, static_cast<size_t>(Token::Count)>;

    Table<ThemeColorToken, Table<ElementState, color4>> m_colors;
    Table<ThemeSizeToken, float> m_sizes;
    Table<ThemeFontToken, float> m_lineHeights;
};

float themeSize(ThemeSizeToken token);

/// The font's line height in pixels.
float themeFont(ThemeFontToken token);

} // namespace zq
