#pragma once

#include <array>
#include <map>
#include <string>
#include <vector>

#include "engine/core/Result.h"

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

/// The entries of the theme files by token name, as they are read and written.
struct ThemeMaps {
    std::map<std::string, ElementStateColors> colors;
    std::map<std::string, float> sizes;
    std::map<std::string, PrismelFont> fonts;

    /// A file that cannot be read in full is logged, and keeps the entries before the fault.
    static ThemeMaps read(const Path& folder);
};

/// The colours, sizes and fonts of a folder of theme files, resolved so that a lookup is one array read.
class Theme {
public:
    /// Tokens that the maps do not give are magenta, 32 or 14.
    Theme(const ThemeMaps& maps, ThemeVariant variant);
    Theme(const Path& folder, ThemeVariant variant) : Theme(ThemeMaps::read(folder), variant) {}

    /// The theme of the data folder's files, read on first use, and rebuilt by the functions below.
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

/// The folder of the application's theme files: "vireo" in the data folder.
const Path& themeFolder();
/// Reads the application's theme, and saves it from now on, in another folder, such as a test's copy of the shipped
/// files.
void useThemeFolder(const Path& folder);

/// The maps of the application's theme, which the style editor changes; a rebuild makes a change show.
ThemeMaps& applicationThemeMaps();
/// Replace one map of the application's theme with its file in the theme folder; true when the whole file was read,
/// and what came before a fault is kept. A missing file leaves the map as it was.
bool loadThemeColors();
bool loadThemeSizes();
bool loadThemeFonts();
/// The key of the token in its theme file; "[Unknown Enum]" for a value past `Count`.
std::string themeColorTokenName(ThemeColorToken token);
std::string themeSizeTokenName(ThemeSizeToken token);
std::string themeFontTokenName(ThemeFontToken token);
void rebuildThemeColors();
void rebuildThemeSizes();
void rebuildThemeFonts();
/// For this run only; the program starts with Dark.
ThemeVariant themeVariant();
void setThemeVariant(ThemeVariant variant);
/// The theme that the widgets are drawn in, `zgui::kLightTheme` or `zgui::kDarkTheme`: that of the variant which the
/// style editor has chosen in this run, until `preferred` changes; otherwise `preferred`.
int widgetTheme(int preferred);

/// Write a map back to its file in the data folder, whole: a sibling is written and renamed over the file, so a write
/// that fails leaves the old file as it was. A failure is logged and returned.
morvane::Result saveThemeColors();
morvane::Result saveThemeSizes();
morvane::Result saveThemeFonts();
/// The same into any folder.
morvane::Result saveThemeMaps(const ThemeMaps& maps, const Path& folder, bool colors, bool sizes, bool fonts);

/// The colours and widths of the tools' guides, which the style editor tunes.
MORVANE_NAMED_ENUM(ToolStyleColor, int32_t, ToolRaycast, SmoothIntersection);
MORVANE_NAMED_ENUM(ToolStyleValue, int32_t, ToolRaycastThickness);

struct ToolStyle : RTTIObject {
    MORVANE_RTTI_OBJECT(ToolStyle, RTTIObject);

    std::vector<color4> colors;
    std::vector<float> values;

    /// The one of the program, read from the data folder by `ensureToolStyle`.
    static ToolStyle& instance();
    /// True when the whole file was read.
    bool load(const Path& file);
};

/// Reads the tool style if it is empty, and gives it white colours and zero values where the file has none.
void ensureToolStyle();
morvane::Result saveToolStyle();

float themeSize(ThemeSizeToken token);

/// The font's line height in pixels.
float themeFont(ThemeFontToken token);

} // namespace zq
