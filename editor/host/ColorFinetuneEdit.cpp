/*
 * Draws a colour swatch whose popup lets the colour be picked, nudged by holding a key and moving
 * the mouse, or taken from a history. A nudge converts the colour into hue, saturation and value
 * of the chosen mode, shifts these and converts back, so the two conversions must mirror each
 * other in scales and order. The popup measures mouse movement from frame to frame while a key is
 * held. Whether the colour changed is judged at the end against the one passed in.
 */
#include "editor/host/ColorFinetuneEdit.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include <imgui.h>

#include "engine/devui/ImGuiText.h"
#include "engine/math/Cam02.h"
#include "engine/math/ColorSpaces.h"

namespace zq {
namespace {

/// A pixel of drag moves a component this much.
constexpr float kPerPixel = 1.0f / 8000;
/// How far the CIECAM02 lightness, chroma, hue and the CAM02-UCS lightness and colourfulness reach.
constexpr double kLightnessScale = 98.3, kChromaScale = 100, kDegrees = 360, kUcsLightnessScale = 110;
// Entries 0, 10, 20 and so on start a new row.
constexpr int kHistoryPerRow = 10;
/// The developer interface's key indices are the window's key codes, which for digits and letters are their characters.
constexpr int kHueKey = '1', kValueKey = '2', kSaveKey = 'R';

/// Hue, saturation and value, each from 0 to 1, of the mode.
Vec3 toComponents(color3 color, ColorFinetuneEdit::Mode mode) {
    using Mode = ColorFinetuneEdit::Mode;
    // Whatever is neither jch nor ucs is treated as HSV; `fromComponents` has to make the same
    // split.
    if (mode != Mode::Jch && mode != Mode::Ucs) {
        Vec3 hsv;
        ImGui::ColorConvertRGBtoHSV(color.r, color.g, color.b, hsv.x, hsv.y, hsv.z);
        return hsv;
    }
    // The appearance model works with XYZ on a scale to 100, the colour conversion with one to 1;
    // the way back divides by 100 again.
    const Vec3d xyz(srgbToXyz(Vec3(color.r, color.g, color.b)) * 100.0f);
    const Cam02Appearance appearance = xyzToCam02(xyz);
    // In degrees before the division: 90 becomes 0.25.
    const double hue = appearance.h / kDegrees;
    if (mode == Mode::Jch) return Vec3(Vec3d(hue, appearance.C / kChromaScale, appearance.J / kLightnessScale));
    const auto& conditions = Cam02ViewingConditions::standard();
    // The compressed UCS colourfulness is expressed as a chroma again, so that saturation can use
    // the same scale of 100 as in jch mode.
    const double colorfulness = cam02MToUcsColorfulness(cam02ColorfulnessFromChroma(appearance.C, conditions));
    return Vec3(Vec3d(hue, cam02ChromaFromColorfulness(colorfulness, conditions) / kChromaScale,
                      cam02JToUcsLightness(appearance.J) / kUcsLightnessScale));
}

// Inverts `toComponents` with the same scales; a scale changed in only one of them would make the
// colour jump on each nudge.
color3 fromComponents(Vec3 components, ColorFinetuneEdit::Mode mode) {
    using Mode = ColorFinetuneEdit::Mode;
    if (mode != Mode::Jch && mode != Mode::Ucs) {
        color3 rgb;
        ImGui::ColorConvertHSVtoRGB(components.x, components.y, components.z, rgb.r, rgb.g, rgb.b);
        return rgb;
    }
    Cam02Appearance appearance;
    appearance.h = components.x * kDegrees;
    if (mode == Mode::Jch) {
        appearance.J = components.z * kLightnessScale;
        appearance.C = components.y * kChromaScale;
    } else {
        const auto& conditions = Cam02ViewingConditions::standard();
        // Takes the steps of the other direction in reverse: chroma to compressed colourfulness,
        // that to the uncompressed one, and this to chroma.
        const double colorfulness = cam02ColorfulnessFromChroma(components.y * kChromaScale, conditions);
        appearance.J = cam02UcsLightnessToJ(components.z * kUcsLightnessScale);
        appearance.C = cam02ChromaFromColorfulness(cam02UcsColorfulnessToM(colorfulness), conditions);
    }
    // Components can describe a colour that sRGB cannot show. Clipping brings it into range, so
    // reading the result back may give other components than those asked for.
    const Vec3 srgb = xyzToSrgbClipped(Vec3(cam02ToXyz(appearance) / 100.0));
    return {srgb.x, srgb.y, srgb.z};
}

// Compares exactly, without a tolerance, so the smallest nudge counts as a change.
bool sameColor(color3 a, color3 b) {
    return a.r == b.r && a.g == b.g && a.b == b.b;
}

ImVec4 shown(color3 color) {
    return {color.r, color.g, color.b, 1};
}

} // namespace

// `delta` is in pixels. With the hue key held, 80 down and 40 to the right add 80 / 8000 = 0.01 to
// the hue and 0.005 to the saturation.
color3 ColorFinetuneEdit::finetuned(color3 color, Mode mode, Vec2 delta, bool hueKey, bool valueKey) {
    // The way there and back is not exact: a key held still, frame after frame, would make the colour creep.
    if ((delta.x == 0 && delta.y == 0) || !(hueKey || valueKey)) return color;
    Vec3 components = toComponents(color, mode);
    if (hueKey) {
        components.x += delta.y * kPerPixel;
        components.y += delta.x * kPerPixel;
    }
    if (valueKey) {
        // Subtracted because the screen's y grows downwards: moving the mouse up brightens.
        components.z -= delta.y * kPerPixel;
        components.y += delta.x * kPerPixel;
    }
    // Hue is a circle and wraps: 1.02 becomes 0.02, and -0.01 becomes 0.99. Saturation and value
    // stop at 0 but are not limited upwards here.
    components.x -= std::floor(components.x);
    components.y = std::max(components.y, 0.0f);
    components.z = std::max(components.z, 0.0f);
    return fromComponents(components, mode);
}

// The label also serves as the id scope, so two colours in the same window need different labels.
bool ColorFinetuneEdit::edit(const char* label, color3& color) {
    // The mouse where the last frame of fine-tuning left it, shared by every colour.
    static ImVec2 lastMouse;
    // Kept for the history and for the comparison on return, as several controls below may
    // overwrite the colour.
    const color3 before = color;
    ImGui::PushID(label);
    ImGui::TextUnformatted(label);
    ImGui::SameLine();
    ImGui::ColorButton("##col", shown(color));
    // Hovering is enough to open the popup; no click is needed.
    if (ImGui::IsItemHovered()) ImGui::OpenPopup("picker");
    bool touched = false;
    if (ImGui::BeginPopup("picker")) {
        ImGui::TextUnformatted("Finetune Method: ");
        imguiTooltip("Hold [1] for Hue+Sat or [2] for Sat+Val and move the mouse.");
        for (const auto [name, value] : {std::pair{"hsv", Mode::Hsv}, {"jch", Mode::Jch}, {"ucs", Mode::Ucs}}) {
            ImGui::SameLine();
            if (ImGui::RadioButton(name, mode == value)) mode = value;
        }
        const ImGuiIO& io = ImGui::GetIO();
        // While the interface itself takes the keyboard, for instance for a number typed into a
        // field, digits must not move the colour.
        const bool hueKey = ImGui::IsKeyDown(kHueKey) && !io.WantCaptureKeyboard;
        const bool valueKey = ImGui::IsKeyDown(kValueKey) && !io.WantCaptureKeyboard;
        const bool pressed =
            (ImGui::IsKeyPressed(kHueKey, false) || ImGui::IsKeyPressed(kValueKey, false)) && !io.WantCaptureKeyboard;
        // Starts the drag at the current position, so its first delta is 0. Otherwise the colour
        // would jump by the whole way the mouse has moved since the last drag.
        if (pressed) lastMouse = io.MousePos;
        if (hueKey || valueKey) {
            color =
                finetuned(color, mode, {io.MousePos.x - lastMouse.x, io.MousePos.y - lastMouse.y}, hueKey, valueKey);
            // Moved along in each frame, so that every delta covers one frame's movement and
            // nothing is added twice.
            lastMouse = io.MousePos;
        }
        color3 picked = color;
        if (ImGui::ColorPicker3("##edit", picked.data(), ImGuiColorEditFlags_NoAlpha)) color = picked;
        // The hover test refers to the picker, the item drawn last.
        touched = ImGui::IsItemHovered() || pressed;

        ImGui::TextUnformatted("History");
        if (!autoAdd) imguiTooltip("Press [R] to save to history.");
        ImGui::SameLine();
        if (ImGui::Button("Clear")) history.clear();
        ImGui::SameLine();
        ImGui::Checkbox("Auto Add", &autoAdd);
        // Erasing waits until the loop is over, since it would shift the entries still to be
        // drawn.
        std::optional<size_t> removed;
        for (size_t i = 0; i < history.size(); ++i) {
            // The swatches share one label, so the index has to tell them apart.
            ImGui::PushID(static_cast<int>(i));
            if (i % kHistoryPerRow != 0) ImGui::SameLine();
            if (ImGui::ColorButton("##button", shown(history[i]))) {
                color = history[i];
                touched = true;
            }
            if (ImGui::IsItemHovered() && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Delete), false)) removed = i;
            ImGui::PopID();
        }
        if (removed) history.erase(history.begin() + static_cast<std::ptrdiff_t>(*removed));
        // Stores the colour from the start of the frame, so that the one being replaced can be
        // found again, and only if no equal entry exists.
        if (autoAdd && touched && std::ranges::none_of(history, [&](color3 entry) { return sameColor(entry, before); }))
            history.push_back(before);
        ImGui::EndPopup();
    }
    if (ImGui::IsKeyPressed(kSaveKey, false) && !ImGui::GetIO().WantCaptureKeyboard) history.push_back(color);
    // Seeds an empty history with the current colour, also right after "Clear".
    if (history.empty()) history.push_back(color);
    ImGui::PopID();
    return !sameColor(color, before);
}

} // namespace zq
