/*
 * Draws the style editor's four tabs with ImGui, which edit the theme's colours, fonts, sizes and
 * the tool style in place. One static EditorState carries the chosen tab, the entry being edited
 * and the last save error from frame to frame. A tab changes the live maps or the ToolStyle
 * directly, rebuilds the theme part where there is one, and saves when an edit calls for it.
 * report() keeps the outcome of the save for the window to show.
 */
#include "ui/devtools/StyleEditor.h"

#include <imgui.h>

#include <fmt/format.h>

#include "engine/devui/ImGuiText.h"
#include "ui/theme/Theme.h"

namespace zq {

namespace {

// Each step pairs a name with a line height in pixels, which the font picker copies into the
// chosen font.
constexpr FontScaleStep kFontScale[] = {{"font-size-50", 11},   {"font-size-75", 12},   {"font-size-100", 14},
                                        {"font-size-200", 16},  {"font-size-300", 18},  {"font-size-400", 20},
                                        {"font-size-500", 22},  {"font-size-600", 25},  {"font-size-700", 28},
                                        {"font-size-800", 32},  {"font-size-900", 36},  {"font-size-1000", 40},
                                        {"font-size-1100", 45}, {"font-size-1200", 50}, {"font-size-1300", 60}};

constexpr int kSwatchesPerRow = 12;
// The position in this list is cast to ThemeVariant, so the order has to match that enum.
constexpr const char* kVariantNames[] = {"Darkest", "Dark", "Light", "Lightest"};
constexpr const char* kStateNames[] = {"Default", "Hovered", "Down", "Disabled"};

// The radio buttons' positions are cast to this enum, so its order has to match kTabs in
// drawUiStyleEditor.
enum class StyleTab { Color, Font, Size, Tools };

struct EditorState {
    StyleTab tab = StyleTab::Color;
    /// The reference that the colour picker edits, inside the colour map.
    PrismelColor* editedColor = nullptr;
    // Points at an entry inside the font map; set by a row's "pick" button and read by the popup
    // in later frames.
    PrismelFont* editedFont = nullptr;
    // Index into the tool style's colours, 0 or 1.
    int editedToolColor = 0;
    /// Why the latest save failed, shown until one succeeds.
    std::string saveError;
};

EditorState& editorState() {
    static EditorState state;
    return state;
}

/// The window says when a save failed; the file keeps its old content then.
void report(const morvane::Result& saved) {
    // A successful save clears the message, whichever tab it came from.
    editorState().saveError = saved ? std::string() : std::string(saved.error().text());
}

ImVec4 imguiColor(const color4& color) {
    return {color.r, color.g, color.b, color.a};
}

} // namespace

// Shows the colour as it resolves for the current theme variant. A click counts on the swatch, not
// on the name beside it.
bool drawColorSwatch(const PrismelColor& color, const char* id) {
    const bool clicked =
        ImGui::ColorButton(id, imguiColor(color.toColor(themeVariant())), ImGuiColorEditFlags_NoTooltip);
    ImGui::SameLine();
    ImGui::TextUnformatted(color.name.c_str());
    return clicked;
}

// Returns true in the frame in which a palette colour is picked. The checkbox and the slider
// change the colour at once but do not count as a pick, so the caller does not save for them.
bool themeColorPopup() {
    if (!editorState().editedColor) return false;
    PrismelColor& color = *editorState().editedColor;
    ImGui::Checkbox("Static", &color.isStatic);
    ImGui::SameLine();
    ImGui::SliderFloat("Opacity", &color.opacity, 0, 1, "%.3f");
    ImGui::Separator();
    // Asked for after the checkbox is drawn, so the list follows a change of it within the same
    // frame.
    const auto names = paletteNames(color.isStatic);
    bool picked = false;
    for (size_t index = 0; index < names.size(); ++index) {
        const auto shade =
            color.isStatic ? staticPaletteColor(names[index]) : themedPaletteColor(names[index], themeVariant());
        if (!shade) continue;
        // Twelve names share a row: indices 0 and 12 each start one. The index also counts names
        // that were skipped for want of a shade.
        if (index % kSwatchesPerRow != 0) ImGui::SameLine();
        ImGui::PushID(static_cast<int>(index));
        if (ImGui::ColorButton(names[index].c_str(), imguiColor({*shade, 1}), ImGuiColorEditFlags_NoTooltip)) {
            color.name = names[index];
            picked = true;
        }
        imguiTooltip(names[index].c_str());
        ImGui::PopID();
    }
    return picked;
}

// The array has static storage, so the span stays valid for the whole run.
std::span<const FontScaleStep> fontScale() {
    return kFontScale;
}

void drawColorsTab() {
    auto& state = editorState();
    int variant = static_cast<int>(themeVariant());
    for (int index = 0; index < 4; ++index) {
        if (index > 0) ImGui::SameLine();
        // ImGui writes the index into `variant` on a click, so the other buttons of the group show
        // the new choice.
        if (ImGui::RadioButton(kVariantNames[index], &variant, index))
            setThemeVariant(static_cast<ThemeVariant>(index));
    }
    auto& colors = applicationThemeMaps().colors;
    // A click is only noted inside the table. The popup is opened after PopID, because OpenPopup
    // and BeginPopup must see the same id stack to mean the same popup.
    bool clicked = false;
    // The swatches' ids stand under the table's name.
    ImGui::PushID("colors");
    ImGui::Columns(5, "colors", false);
    ImGui::TextUnformatted("Component");
    for (const char* name : kStateNames) {
        ImGui::NextColumn();
        ImGui::TextUnformatted(name);
    }
    ImGui::NextColumn();
    ImGui::Separator();
    for (int32_t token = 0; token < static_cast<int32_t>(ThemeColorToken::Count); ++token) {
        const std::string name = themeColorTokenName(static_cast<ThemeColorToken>(token));
        const auto entry = colors.find(name);
        // A token without an entry in the map gets no row.
        if (entry == colors.end()) continue;
        // On the line of the palette names beside the swatches.
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(name.c_str());
        // The order has to match kStateNames, whose names head these columns.
        PrismelColor* states[] = {&entry->second.normal, &entry->second.hovered, &entry->second.down,
                                  &entry->second.disabled};
        for (int stateIndex = 0; stateIndex < 4; ++stateIndex) {
            ImGui::NextColumn();
            // The "##" keeps the label from being drawn, and the index tells the four swatches of
            // a row apart: the third swatch of a token named "text" has the id "##text2".
            const auto id = fmt::format("##{}{}", name, stateIndex);
            if (drawColorSwatch(*states[stateIndex], id.c_str())) {
                state.editedColor = states[stateIndex];
                clicked = true;
            }
        }
        // Moves on from the fifth column, which wraps to the first one of the next row.
        ImGui::NextColumn();
    }
    ImGui::Columns(1);
    ImGui::PopID();
    if (clicked) ImGui::OpenPopup("colorPicker");
    if (ImGui::BeginPopup("colorPicker")) {
        if (themeColorPopup()) {
            report(saveThemeColors());
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    }
    // Runs in each frame that shows this tab, so changes by the checkbox and the slider take
    // effect without a pick.
    rebuildThemeColors();
}

void drawFontsTab() {
    auto& state = editorState();
    auto& fonts = applicationThemeMaps().fonts;
    bool changed = false;
    for (int32_t token = 0; token < static_cast<int32_t>(ThemeFontToken::Count); ++token) {
        const std::string name = themeFontTokenName(static_cast<ThemeFontToken>(token));
        const auto entry = fonts.find(name);
        if (entry == fonts.end()) continue;
        // The token gives each row its own "pick" button and its own "fontPicker" popup, though
        // the labels are the same in all rows.
        ImGui::PushID(token);
        if (ImGui::Button("pick")) {
            state.editedFont = &entry->second;
            ImGui::OpenPopup("fontPicker");
        }
        if (ImGui::BeginPopup("fontPicker")) {
            for (const auto& step : kFontScale) {
                if (ImGui::Button(std::string(step.name).c_str()) && state.editedFont) {
                    state.editedFont->lineHeightPx = step.lineHeight;
                    changed = true;
                    ImGui::CloseCurrentPopup();
                }
            }
            ImGui::EndPopup();
        }
        ImGui::SameLine();
        // The input must stay on the right of |=, which evaluates it in any case. With a
        // short-circuiting "or", the fields after a change would not be drawn in that frame.
        changed |= ImGui::InputFloat(name.c_str(), &entry->second.lineHeightPx, 1, 0, "%f");
        ImGui::PopID();
    }
    // Done once after the loop, so that a frame rebuilds and saves at most once.
    if (changed) {
        rebuildThemeFonts();
        report(saveThemeFonts());
    }
}

void drawToolsTab() {
    ensureToolStyle();
    auto& style = ToolStyle::instance();
    auto& state = editorState();
    bool save = false;
    ImGui::TextUnformatted("Tool Colors");
    ImGui::Columns(2, nullptr, false);
    for (int index = 0; index < 2; ++index) {
        const auto id = fmt::format("##{}", enumName(static_cast<ToolStyleColor>(index)));
        if (ImGui::ColorButton(id.c_str(), imguiColor(style.colors[static_cast<size_t>(index)]))) {
            state.editedToolColor = index;
            ImGui::OpenPopup("toolsColorPicker");
        }
        ImGui::NextColumn();
    }
    if (ImGui::BeginPopup("toolsColorPicker")) {
        // This refers to the live style, so the sliders take effect while they are dragged.
        auto& color = style.colors[static_cast<size_t>(state.editedToolColor)];
        ImGui::ColorButton("##edited", imguiColor(color));
        ImGui::SliderFloat("R", &color.r, 0, 1, "%.3f");
        ImGui::SliderFloat("G", &color.g, 0, 1, "%.3f");
        ImGui::SliderFloat("B", &color.b, 0, 1, "%.3f");
        ImGui::SliderFloat("A", &color.a, 0, 1, "%.3f");
        if (ImGui::Button("Save")) {
            save = true;
            ImGui::CloseCurrentPopup();
        }
        ImGui::SameLine();
        if (ImGui::Button("Cancel")) ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }
    ImGui::Columns(1);
    ImGui::Separator();
    ImGui::TextUnformatted("Tool Values");
    ImGui::Columns(2, nullptr, false);
    const auto id = fmt::format("##{}", enumName(ToolStyleValue::ToolRaycastThickness));
    // The thickness asks for a save as soon as its field reports a change, while the colours above
    // wait for the popup's button. Either way the file is written once, below.
    save |= ImGui::InputFloat(id.c_str(), &style.values[0], 0, 0, "%.3f");
    ImGui::Columns(1);
    if (save) report(saveToolStyle());
}

void drawUiStyleEditor() {
    auto& state = editorState();
    // ImGui's radio buttons work on an int, so the tab is copied out and cast back after the
    // buttons are drawn.
    int tab = static_cast<int>(state.tab);
    constexpr const char* kTabs[] = {"Color", "Font", "Size", "Tools"};
    for (int index = 0; index < 4; ++index) {
        if (index > 0) ImGui::SameLine();
        ImGui::RadioButton(kTabs[index], &tab, index);
    }
    state.tab = static_cast<StyleTab>(tab);
    // The tabs are drawn further down, so a save that fails in this frame shows its message from
    // the next one on.
    if (!state.saveError.empty()) {
        // The message goes in as an argument, not as the format, so a percent sign in it is shown
        // as it is.
        ImGui::TextColored({1, 0.35f, 0.3f, 1}, "Not saved: %s", state.saveError.c_str());
    }
    ImGui::Separator();
    switch (state.tab) {
        case StyleTab::Color: drawColorsTab(); break;
        case StyleTab::Font: drawFontsTab(); break;
        case StyleTab::Size: {
            auto& sizes = applicationThemeMaps().sizes;
            bool changed = false;
            for (int32_t token = 0; token < static_cast<int32_t>(ThemeSizeToken::Count); ++token) {
                const std::string name = themeSizeTokenName(static_cast<ThemeSizeToken>(token));
                const auto entry = sizes.find(name);
                if (entry == sizes.end()) continue;
                // The token's name is both the label and the id of the field, so names have to
                // differ within the tab.
                changed |= ImGui::InputFloat(name.c_str(), &entry->second, 1, 0, "%f");
            }
            if (changed) {
                // The edited values are in the map already; the rebuild puts them to use, whether
                // or not the save succeeds.
                rebuildThemeSizes();
                report(saveThemeSizes());
            }
            break;
        }
        case StyleTab::Tools: drawToolsTab(); break;
    }
}

} // namespace zq
