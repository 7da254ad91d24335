/*
 * Draws the "Gizmo" window anew each frame and edits the object behind `gizmoParams()` in place,
 * so a change holds as soon as its widget reports it. What to draw is mostly data: constant tables
 * name a label, a field and a range, and `guiGizmoTuning` walks them, handing numbers to `slider`
 * and packed colours to `colourEditor`. The tables hold no values, only pointers to members, so
 * each access goes to the current parameters. Files are touched only when a row's button is
 * pressed or Enter is hit in its name field.
 */
#include "editor/host/GizmoTuningWindow.h"

#include <array>
#include <cmath>
#include <numbers>
#include <span>
#include <string>

#include <imgui.h>

#include "editor/tools/gizmo/GizmoHandles.h"
#include "editor/tools/gizmo/GizmoParams.h"

namespace zq {
namespace {

// Counts the terminating null, so a file name has at most 31 characters.
constexpr size_t kNameCapacity = 32;
/// Lengths show in thousandths.
constexpr float kLengthScale = 1000;

// One row of a table. The bounds are in the units shown, not those stored: a length with the range
// 0 to 10 is stored as 0 to 0.01.
struct Slider {
    const char* label;
    float GizmoParams::* field;
    float least, greatest;
    // False for ratios, times, angles and thresholds, which are shown just as they are stored.
    bool length = true;
};

// The title also serves as the ImGui ID of the group's widgets, so no two groups may share one.
// The span only views its table, which must outlive the group.
struct Group {
    const char* title;
    std::span<const Slider> sliders;
    /// Visual groups are followed by one spacing, hit-zone groups by two.
    int spacings;
};

constexpr Slider kTranslateVisual[] = {{"radius", &GizmoParams::kAxisTranslateRadius, 0, 10},
                                       {"height", &GizmoParams::kAxisTranslateHeight, 0, 20},
                                       {"bevel", &GizmoParams::kAxisTranslateBevel, 0, 5},
                                       {"position", &GizmoParams::kAxisTranslatePos, 0, 200}};
constexpr Slider kTranslateHitbox[] = {{"radius", &GizmoParams::kAxisTranslateHitzoneRadius, 0, 10},
                                       {"height", &GizmoParams::kAxisTranslateHitzoneHeight, 0, 20}};
// "position" here and in the planar table edit the same field, so moving either moves both.
constexpr Slider kRotateVisual[] = {{"radius", &GizmoParams::kAxisRotateRadius, 0, 50},
                                    {"egg r0", &GizmoParams::kAxisRotateR0, 0, 15},
                                    {"egg r1", &GizmoParams::kAxisRotateR1, 0, 25},
                                    {"height", &GizmoParams::kAxisRotateHeight, 0, 25},
                                    {"position", &GizmoParams::kRotateAndPlanarPos, 0, 200},
                                    {"focus scale", &GizmoParams::focusScale, 1, 4, false},
                                    {"down R0 factor", &GizmoParams::downR0Factor, 0.25f, 4, false},
                                    {"axis line thickness", &GizmoParams::axisLineThickness, 0, 5},
                                    {"transition time", &GizmoParams::transitionTime, 0.1f, 2, false}};
constexpr Slider kRotateHitzone[] = {{"radius", &GizmoParams::kAxisRotateHitzoneRadius, 0, 100},
                                     {"height", &GizmoParams::kAxisRotateHitzoneHeight, 0, 30}};
constexpr Slider kPlanarVisual[] = {{"width & height", &GizmoParams::kPlanarTranslateHalfext_xy, 0, 10},
                                    {"depth", &GizmoParams::kPlanarTranslateHalfext_z, 0, 5},
                                    {"rounding", &GizmoParams::kPlanarTranslateRounding, 0, 5},
                                    {"bevel", &GizmoParams::kPlanarTranslateBevel, 0, 5},
                                    {"position", &GizmoParams::kRotateAndPlanarPos, 0, 200}};
constexpr Slider kPlanarHitzone[] = {{"radius", &GizmoParams::kPlanarTranslateHitzoneRadius, 0, 20},
                                     {"height", &GizmoParams::kPlanarTranslateHitzoneHeight, 0, 10}};
constexpr Slider kScaleVisual[] = {{"radius", &GizmoParams::kUniformScaleRadius, 0, 10},
                                   {"position", &GizmoParams::kUniformScalePos, 0, 100}};
constexpr Slider kScaleHitzone[] = {{"radius", &GizmoParams::kUniformScaleHitzoneRadius, 0, 10}};
// Drawn outside the ID scope of a group, so these labels must differ from one another by
// themselves. Only the last is a length; the hide angle ends at a quarter turn in radians.
constexpr Slider kThresholds[] = {
    {"Back facing threshold", &GizmoParams::backFacingThreshold, -1, 0, false},
    {"Translate hide threshold", &GizmoParams::translateHideAngle, 0, std::numbers::pi_v<float> / 2, false},
    {"Camera modifier gizmo desaturation", &GizmoParams::cameraGizmoDesaturation, 0, 1, false},
    {"Axis rotate snap radius", &GizmoParams::kAxisRotateSnapRadius, 0, 100}};

// The order here is the order in the window.
constexpr Group kGroups[] = {{"Translate Visual", kTranslateVisual, 1}, {"Translate Hitbox", kTranslateHitbox, 2},
                             {"Rotate Visual", kRotateVisual, 1},       {"Rotate Hitzone", kRotateHitzone, 2},
                             {"Planar Visual", kPlanarVisual, 1},       {"Planar Hitzone", kPlanarHitzone, 2},
                             {"Scale Visual", kScaleVisual, 1},         {"Scale Hitzone", kScaleHitzone, 2}};

// Indexed by the colour's place within its axis, so there must be at least `kAxisColorsPerAxis`
// names, in the order of the stored colours. The state names below follow the same rule with
// `kStateColorsPerFamily`.
constexpr const char* kAxisColorNames[] = {"Axis Line",  "Pie Fill",       "Cursor Line",  "Delta Background",
                                           "Delta Text", "Guide Fill Out", "Guide Fill In"};
constexpr const char* kStateColorNames[] = {"standard main", "standard alt", "hover main",
                                            "hover alt",     "focus main",   "focus alt"};
// The axis colours use the first three, the state colours all four.
constexpr const char* kFamilies[] = {"X", "Y", "Z", "S"};

// A stored length of 0.004 shows as 4.000, and dragging it to 5 stores 0.005. The value is written
// back only after an edit, so merely showing it cannot make it drift through the scaling.
void slider(const Slider& entry) {
    float& value = gizmoParams().*entry.field;
    const float scale = entry.length ? kLengthScale : 1;
    float shown = value * scale;
    if (ImGui::SliderFloat(entry.label, &shown, entry.least, entry.greatest, "%.3f")) value = shown / scale;
}

/// Shows red, green and blue of a 0xAABBGGRR colour; an edit stores them with alpha 255.
void colourEditor(const std::string& label, uint32_t& colour) {
    float rgb[3];
    // Channel 0 is the lowest byte: 0xFF0080FF gives red 1, green 128 / 255 or about 0.502, and
    // blue 0.
    for (int channel = 0; channel < 3; ++channel)
        rgb[channel] = float((colour >> (8 * channel)) & 0xFF) / 255;
    // Without an edit the colour keeps every bit, its alpha included.
    if (!ImGui::ColorEdit3(label.c_str(), rgb)) return;
    uint32_t packed = 0xFF000000;
    // Clamping keeps each channel within its own byte: 1.2 would become 306, which needs nine bits
    // and would spill into the next channel. Rounding to nearest brings an unedited 128 back as
    // 128, where truncation could lose a step.
    for (int channel = 0; channel < 3; ++channel)
        packed |= uint32_t(std::lround(std::clamp(rgb[channel], 0.0f, 1.0f) * 255)) << (8 * channel);
    colour = packed;
}

// The colours lie in one flat array, axis after axis, so colour 2 of axis Y is at
// `kAxisColorsPerAxis` + 2. Axis and name together make each label, and so each ImGui ID,
// distinct.
void axisColours() {
    GizmoParams& params = gizmoParams();
    for (int axis = 0; axis < 3; ++axis)
        for (int which = 0; which < GizmoParams::kAxisColorsPerAxis; ++which)
            colourEditor(fmt::format("Color {} {}", kFamilies[axis], kAxisColorNames[which]),
                         params.axisColors[size_t(axis * GizmoParams::kAxisColorsPerAxis + which)]);
}

// Acts on the name when the button is pressed or Enter is hit in the field. The "##" names passed
// as `field` give ImGui an ID without showing a label.
void fileRow(const char* field, const char* button, std::array<char, kNameCapacity>& name, void (*act)(const char*)) {
    const bool entered = ImGui::InputText(field, name.data(), name.size(), ImGuiInputTextFlags_EnterReturnsTrue);
    ImGui::SameLine();
    // The button stands first in the condition so that it is drawn on the frame of the Enter too;
    // the other way round, the short circuit would skip it.
    if (ImGui::Button(button) || entered) act(name.data());
}

} // namespace

void guiGizmoTuning() {
    // ImGui edits these buffers in place, so they must outlast the frame. Loading and saving keep
    // separate names.
    static std::array<char, kNameCapacity> loadName = {"gizmo.yaml"}, saveName = {"gizmo.yaml"};
    // The window that the developer window host has begun under this title.
    if (ImGui::Begin("Gizmo")) {
        fileRow("##loadname", "load", loadName, [](const char* name) { loadGizmoParams(name); });
        fileRow("##savename", "save", saveName, [](const char* name) { saveGizmoParams(name); });
        ImGui::Checkbox("show hitzones", &showGizmoHitZones);
        ImGui::Spacing();
        for (const Group& group : kGroups) {
            ImGui::TextUnformatted(group.title);
            // Labels such as "radius" and "height" recur between groups; without this scope their
            // sliders would share an ID and react together.
            ImGui::PushID(group.title);
            for (const Slider& entry : group.sliders)
                slider(entry);
            // The group is recognised by the address of its table, not by its title, so renaming
            // it does not lose the axis colours.
            if (group.sliders.data() == std::data(kRotateVisual)) axisColours();
            ImGui::PopID();
            for (int spacing = 0; spacing < group.spacings; ++spacing)
                ImGui::Spacing();
        }
        for (const Slider& entry : kThresholds)
            slider(entry);
        GizmoParams& params = gizmoParams();
        for (int family = 0; family < 4; ++family)
            for (int which = 0; which < GizmoParams::kStateColorsPerFamily; ++which)
                colourEditor(fmt::format("Color {} {}", kFamilies[family], kStateColorNames[which]),
                             params.stateColors[size_t(family * GizmoParams::kStateColorsPerFamily + which)]);
    }
    // ImGui wants an End for each Begin, even when Begin returns false, hence its place outside
    // the condition.
    ImGui::End();
}

} // namespace zq
