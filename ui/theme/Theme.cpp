/*
 * Turns the theme files into fixed arrays that a token indexes directly. A file's text becomes a
 * map keyed by token name, tokens without an entry get a fallback, and the `Theme` constructor
 * resolves the maps for one variant. The maps, the variant and the resolved theme live in one
 * static object that is filled at first use, so an edit to the maps shows only after a rebuild.
 * The tool style is a separate static, filled on demand from the same folder, and changing the
 * folder empties it.
 */
#include "ui/theme/Theme.h"

#include <map>
#include <optional>

#include "engine/core/Assert.h"
#include "engine/core/Log.h"
#include "engine/core/Path.h"
#include "engine/core/PendingFile.h"
#include "engine/reflect/RTTIBuilder.h"
#include "engine/reflect/ValueCodec.h"
#include "engine/reflect/YAMLArchiveWriter.h"
#include "ui/theme/ColorToken.h"

namespace zq {

// The strings are the keys in the theme files, so changing one makes existing files unreadable for
// that field, whatever the member is called.
MORVANE_REFLECT(PrismelColor, "PrismelColor") {
    type.value("name", &PrismelColor::name);
    type.value("isStatic", &PrismelColor::isStatic);
    type.value("opacity", &PrismelColor::opacity);
}

MORVANE_REFLECT(PrismelFont, "PrismelFont") {
    type.value("lineHeightPx", &PrismelFont::lineHeightPx);
}

MORVANE_REFLECT(ToolStyle, "ToolStyle") {
    type.value("Colors", &ToolStyle::colors);
    type.value("Values", &ToolStyle::values);
}

MORVANE_REFLECT(ElementStateColors, "ElementStateColors") {
    type.value("default", &ElementStateColors::normal);
    type.value("hovered", &ElementStateColors::hovered);
    type.value("down", &ElementStateColors::down);
    type.value("disabled", &ElementStateColors::disabled);
}

namespace {

constexpr color3 kMissingColor{1, 0, 1};
// Used both for filling the maps and for resolving them, so a token without an entry gets 32 by
// either way.
constexpr float kMissingSize = 32;
constexpr const char* kColorFile = "colors.yaml";
constexpr const char* kSizeFile = "sizes.yaml";
constexpr const char* kFontFile = "fonts.yaml";

/// Stops at the first bad entry, and keeps those before it. The first entry of a name wins.
template <class Value>
bool readEntries(std::string_view text, std::map<std::string, Value>& entries) {
    YAMLArchiveReader reader{text, YamlMode::Container, kCurrentArchiveVersion};
    if (!reader.beginMap()) return false;
    while (!reader.mapDone()) {
        std::string name;
        // Made anew for each entry, so a field that the file leaves out has its default and not
        // the previous entry's value.
        Value value{};
        if (!reader.readKey(name) || !reader.read(value)) return false;
        entries.emplace(std::move(name), std::move(value));
    }
    return true;
}

/// The name of each token value up to and with `Count`; any other value is unknown.
template <class Token>
std::string tokenName(Token token) {
    // `Count` itself passes, as the test is for greater than; the loops in `resolveTable` and
    // `addMissingTokens` stop before it.
    if (static_cast<size_t>(token) > static_cast<size_t>(Token::Count)) return "[Unknown Enum]";
    return enumName(token);
}

/// Sets each element of `table` to what `resolve` makes of its token's entry in the map.
template <class Token, class Value>
void resolveTable(auto& table, const std::map<std::string, Value>& entries, const Value& fallback,
                  const auto& resolve) {
    // The table's length is the enum's `Count`, so slot 0, that of `None`, is looked up by name
    // like the others.
    for (size_t token = 0; token < table.size(); ++token) {
        const auto entry = entries.find(tokenName(static_cast<Token>(token)));
        table[token] = resolve(entry == entries.end() ? fallback : entry->second);
    }
}

/// Replaces the entries with the file's; true when the whole file was read.
template <class Value>
bool readFile(const Path& file, std::map<std::string, Value>& entries) {
    const std::optional<std::string> text = file.readAll();
    // Cleared only once there is text to replace the entries with: a missing file leaves them
    // alone, while a faulty one leaves just what was read before the fault.
    if (text) entries.clear();
    if (text && readEntries(*text, entries)) return true;
    logWarning("Could not read all of the theme file {}", file.toString());
    return false;
}

/// The whole map, its names in ascending order, as the one item of the file's list.
template <class Value>
Result writeFile(const Path& file, const std::map<std::string, Value>& entries) {
    YAMLArchiveWriter writer{YamlMode::Container};
    writer.beginMap();
    for (const auto& [name, value] : entries) {
        writer.writeKey(name);
        writer.write(value);
    }
    writer.endMap();
    const Result written = replaceFile(file, writer.finish());
    if (!written) logWarning("Could not save the theme file {}: {}", file.toString(), written.error().text());
    return written;
}

template <class Token, class Value>
void addMissingTokens(std::map<std::string, Value>& entries, const Value& fallback) {
    // `try_emplace` leaves an entry that is already there untouched, so values from the file win
    // over the fallback.
    for (size_t token = 0; token < static_cast<size_t>(Token::Count); ++token)
        entries.try_emplace(tokenName(static_cast<Token>(token)), fallback);
}

/// Every token has an entry, so that the style editor offers it even when a file lacks it. Such an entry holds what a
/// token without one resolves to: no palette colour, which shows magenta, a size of 32 and a line height of 14.
ThemeMaps withEveryToken(ThemeMaps maps) {
    addMissingTokens<ThemeColorToken>(maps.colors, ElementStateColors{});
    addMissingTokens<ThemeSizeToken>(maps.sizes, kMissingSize);
    addMissingTokens<ThemeFontToken>(maps.fonts, PrismelFont{});
    return maps;
}

Path& themeFolderSlot() {
    static Path folder{PathRoot::DataDirectory, "vireo"};
    return folder;
}

struct ApplicationTheme {
    ThemeMaps maps;
    ThemeVariant variant = ThemeVariant::Dark;
    /// Set once the style editor has chosen a variant in this run.
    bool variantChosen = false;
    /// The preferred theme that the choice was first weighed against; a later change of the preference overrules it.
    std::optional<int> preferredAtChoice;
    // Built from the two members above, so it must stay declared after them. It holds only
    // fallbacks until the files are read.
    Theme theme{maps, variant};
};

/// The application's theme as it stands, its files read or not.
ApplicationTheme& storedTheme() {
    // Kept apart from `applicationTheme` because the load functions run while that one's static is
    // being initialised, and entering it again from there is undefined behaviour.
    static ApplicationTheme application;
    return application;
}

/// Reads the files of the theme folder into the maps, gives every token an entry and resolves them.
void loadApplicationTheme() {
    loadThemeColors();
    loadThemeSizes();
    loadThemeFonts();
    ApplicationTheme& application = storedTheme();
    application.maps = withEveryToken(std::move(application.maps));
    application.theme = Theme(application.maps, application.variant);
}

/// Read at first use.
ApplicationTheme& applicationTheme() {
    // The comma expression runs the load once, when control first passes here; later calls go
    // straight to the stored theme.
    [[maybe_unused]] static const bool loaded = (loadApplicationTheme(), true);
    return storedTheme();
}

template <class Token>
size_t indexOf(Token token) {
    // A value at or past `Count` fails the check and gives 0, which is `None` for a token and
    // `Default` for a state, so the array read stays in range.
    return MORVANE_VERIFY(token < Token::Count) ? static_cast<size_t>(token) : 0;
}

} // namespace

color4 PrismelColor::toColor(ThemeVariant variant) const {
    // Only the colour is replaced when the name is unknown; the entry's own opacity still applies.
    // A static colour ignores the variant.
    return {(isStatic ? staticPaletteColor(name) : themedPaletteColor(name, variant)).value_or(kMissingColor), opacity};
}

// Each file is read whatever became of the one before, so a fault in the colours does not cost the
// sizes or fonts.
ThemeMaps ThemeMaps::read(const Path& folder) {
    ThemeMaps maps;
    readFile(folder / kColorFile, maps.colors);
    readFile(folder / kSizeFile, maps.sizes);
    readFile(folder / kFontFile, maps.fonts);
    return maps;
}

// Changes the map only: lookups follow at the next rebuild, and tokens that the file lacks are not
// added here.
bool loadThemeColors() {
    return readFile(themeFolder() / kColorFile, storedTheme().maps.colors);
}

bool loadThemeSizes() {
    return readFile(themeFolder() / kSizeFile, storedTheme().maps.sizes);
}

bool loadThemeFonts() {
    return readFile(themeFolder() / kFontFile, storedTheme().maps.fonts);
}

std::string themeColorTokenName(ThemeColorToken token) {
    return tokenName(token);
}

std::string themeSizeTokenName(ThemeSizeToken token) {
    return tokenName(token);
}

std::string themeFontTokenName(ThemeFontToken token) {
    return tokenName(token);
}

Theme::Theme(const ThemeMaps& maps, ThemeVariant variant) {
    resolveTable<ThemeColorToken>(m_colors, maps.colors, ElementStateColors{}, [&](const auto& states) {
        // The order must be that of `ElementState`, because `color` uses the state's number as the
        // index: `Down` is 2 and so reads the third colour.
        return std::array{states.normal.toColor(variant), states.hovered.toColor(variant), states.down.toColor(variant),
                          states.disabled.toColor(variant)};
    });
    resolveTable<ThemeSizeToken>(m_sizes, maps.sizes, kMissingSize, std::identity{});
    resolveTable<ThemeFontToken>(m_lineHeights, maps.fonts, PrismelFont{},
                                 [](const PrismelFont& font) { return font.lineHeightPx; });
}

const Theme& Theme::application() {
    // The reference stays valid across rebuilds, since they assign to the same object.
    return applicationTheme().theme;
}

ThemeMaps& applicationThemeMaps() {
    // Makes sure that the files are read before the caller edits the maps; a first load coming
    // later would overwrite the edits.
    return applicationTheme().maps;
}

const Path& themeFolder() {
    return themeFolderSlot();
}

// The folder is set first, because the next line may trigger the first load. The maps are then
// emptied so that a file missing from the new folder does not leave the old folder's entries
// behind. The variant is kept, and the emptied tool style makes the next `ensureToolStyle` read
// again.
void useThemeFolder(const Path& folder) {
    themeFolderSlot() = folder;
    applicationTheme().maps = {};
    loadApplicationTheme();
    ToolStyle::instance() = {};
}

void rebuildThemeColors() {
    auto& application = applicationTheme();
    application.theme = Theme(application.maps, application.variant);
}

void rebuildThemeSizes() {
    // A `Theme` is always built whole, so one rebuild covers colours, sizes and fonts.
    rebuildThemeColors();
}

void rebuildThemeFonts() {
    rebuildThemeColors();
}

ThemeVariant themeVariant() {
    return applicationTheme().variant;
}

void setThemeVariant(ThemeVariant variant) {
    applicationTheme().variant = variant;
    applicationTheme().variantChosen = true;
    // Forgets the preference of an earlier choice, so that the next `widgetTheme` call weighs this
    // choice against the preference of that moment.
    applicationTheme().preferredAtChoice.reset();
    rebuildThemeColors();
}

// Say a variant is chosen and the calls then pass 3, 3, 4. The first stores 3 and both 3s return
// the variant's theme; the 4 differs, drops the choice and is returned itself, as is any later
// preference until `setThemeVariant` is called again. The variant of the tokens does not change.
int widgetTheme(int preferred) {
    ApplicationTheme& application = applicationTheme();
    if (!application.variantChosen) return preferred;
    if (!application.preferredAtChoice) application.preferredAtChoice = preferred;
    if (*application.preferredAtChoice != preferred) {
        application.variantChosen = false;
        return preferred;
    }
    const bool light = application.variant == ThemeVariant::Light || application.variant == ThemeVariant::Lightest;
    return light ? zgui::kLightTheme : zgui::kDarkTheme;
}

// The files are written one after another, and a failure in a later one does not undo an earlier
// one.
Result saveThemeMaps(const ThemeMaps& maps, const Path& folder, bool colors, bool sizes, bool fonts) {
    if (colors) TRY(writeFile(folder / kColorFile, maps.colors));
    if (sizes) TRY(writeFile(folder / kSizeFile, maps.sizes));
    if (fonts) TRY(writeFile(folder / kFontFile, maps.fonts));
    return {};
}

Result saveThemeColors() {
    // The maps include the entries added for tokens that the file lacked, so a save writes those
    // too.
    return saveThemeMaps(applicationThemeMaps(), themeFolder(), true, false, false);
}

Result saveThemeSizes() {
    return saveThemeMaps(applicationThemeMaps(), themeFolder(), false, true, false);
}

Result saveThemeFonts() {
    return saveThemeMaps(applicationThemeMaps(), themeFolder(), false, false, true);
}

ToolStyle& ToolStyle::instance() {
    static ToolStyle style;
    return style;
}

bool ToolStyle::load(const Path& file) {
    const std::optional<std::string> text = file.readAll();
    if (!text) return false;
    YAMLArchiveReader reader{*text, YamlMode::Container, kCurrentArchiveVersion};
    // Emptied only after the file's text is there, so a missing file leaves the style as it was.
    colors.clear();
    values.clear();
    return reader.read(*this);
}

void ensureToolStyle() {
    auto& style = ToolStyle::instance();
    if (!style.colors.empty() && !style.values.empty()) return;
    style.load(themeFolder() / "tools.yaml");
    // Two colours and one value are what `ToolStyleColor` and `ToolStyleValue` can index, so reads
    // by those enums stay in range even when the load failed. Further colours from the file are
    // kept.
    while (style.colors.size() < 2)
        style.colors.push_back({1, 1, 1, 1});
    if (style.values.empty()) style.values.push_back(0);
}

// Writes the style as it stands in memory and does not load it first, so it must have been filled
// before, or empty lists are saved.
Result saveToolStyle() {
    YAMLArchiveWriter writer{YamlMode::Container};
    writer.write(ToolStyle::instance());
    const Path file = themeFolder() / "tools.yaml";
    const Result written = replaceFile(file, writer.finish());
    if (!written) logWarning("Could not save the theme file {}: {}", file.toString(), written.error().text());
    return written;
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
