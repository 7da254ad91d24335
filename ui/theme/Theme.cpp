#include "ui/theme/Theme.h"

#include <map>

#include "engine/core/Assert.h"
#include "engine/core/Log.h"
#include "engine/core/Path.h"
#include "engine/reflect/RTTIBuilder.h"
#include "engine/reflect/ValueCodec.h"

namespace zq {

MORVANE_REFLECT(PrismelColor, "PrismelColor") {
    type.value("name", &PrismelColor::name);
    type.value("isStatic", &PrismelColor::isStatic);
    type.value("opacity", &PrismelColor::opacity);
}

MORVANE_REFLECT(PrismelFont, "PrismelFont") {
    type.value("lineHeightPx", &PrismelFont::lineHeightPx);
}

MORVANE_REFLECT(ElementStateColors, "ElementStateColors") {
    type.value("default", &ElementStateColors::normal);
    type.value("hovered", &ElementStateColors::hovered);
    type.value("down", &ElementStateColors::down);
    type.value("disabled", &ElementStateColors::disabled);
}

namespace {

constexpr color3 kMissingColor{1, 0, 1};
constexpr float kMissingSize = 32;

/// Stops at the first bad entry, and keeps those before it. The first entry of a name wins.
template <class Value>
bool readEntries(std::string_view text, std::map<std::string, Value>& entries) {
    YAMLArchiveReader reader{text, YamlMode::Container, kCurrentArchiveVersion};
    if (!reader.beginMap()) return false;
    while (!reader.mapDone()) {
        std::string name;
        Value value{};
        if (!reader.readKey(name) || !reader.read(value)) return false;
        entries.emplace(std::move(name), std::move(value));
    }
    return true;
}

/// Sets each element of `table` to what `resolve` makes of its token's entry in the file.
template <class Token, class Value>
void loadTable(auto& table, const Path& file, const Value& fallback, const auto& resolve) {
    std::map<std::string, Value> entries;
    const std::optional<std::string> text = file.readAll();
    if (!text || !readEntries(*text, entries)) logWarning("Could not read all of the theme file {}", file.toString());

    for (size_t token = 0; token < table.size(); ++token) {
        const auto entry = entries.find(enumName(static_cast<Token>(token)));
        table[token] = resolve(entry == entries.end() ? fallback : entry->second);
    }
}

template <class Token>
size_t indexOf(Token token) {
    return MORVANE_VERIFY(token < Token::Count) ? static_cast<size_t>(token) : 0;
}

} // namespace

color4 PrismelColor::toColor(ThemeVariant variant) const {
    return {(isStatic ? staticPaletteColor(name) : themedPaletteColor(name, variant)).value_or(kMissingColor), opacity};
}

Theme::Theme(const Path& folder, ThemeVariant variant) {
    loadTable<ThemeColorToken>(m_colors, folder / "colors.yaml", ElementStateColors{}, [&](const auto& states) {
        return std::array{states.normal.toColor(variant), states.hovered.toColor(variant), states.down.toColor(variant),
                          states.disabled.toColor(variant)};
    });
    loadTable<ThemeSizeToken>(m_sizes, folder / "sizes.yaml", kMissingSize, std::identity{});
    loadTable<ThemeFontToken>(m_lineHeights, folder / "fonts.yaml", PrismelFont{},
                              [](const PrismelFont& font) { return font.lineHeightPx; });
}

const Theme& Theme::application() {
    static const Theme theme{Path{PathRoot::DataDirectory, "vireo"}, ThemeVariant::Dark};
    return theme;
}

color4 Theme::color(ThemeColorToken token, ElementState state) const {
    return m_colors[indexOf(token)][indexOf(state)];
}

float Theme::size(ThemeSizeToken token) const {
    return m_sizes[indexOf(token)];
}

float Theme::font(ThemeFontToken token) const {
    return m_lineHeights[indexOf(token)];
}

color4 ElementStateColors::fromToken(ThemeColorToken token, ElementState state) {
    return Theme::application().color(token, state);
}

float themeSize(ThemeSizeToken token) {
    return Theme::application().size(token);
}

float themeFont(ThemeFontToken token) {
    return Theme::application().font(token);
}

} // namespace zq
