#include "engine/devui/ImGuiSlider.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include <imgui.h>
#include <imgui_internal.h>

namespace morvane {

float powerSliderPosition(float value, float minimum, float maximum, float power) {
    if (!(maximum > minimum) || !(power > 0)) return 0;
    const float share = std::clamp((value - minimum) / (maximum - minimum), 0.0f, 1.0f);
    return std::pow(share, 1 / power);
}

float powerSliderValue(float position, float minimum, float maximum, float power) {
    if (!(maximum > minimum) || !(power > 0)) return minimum;
    return minimum + (maximum - minimum) * std::pow(std::clamp(position, 0.0f, 1.0f), power);
}

bool imguiSliderFloatPower(const char* label, float* value, float minimum, float maximum, const char* format,
                           float power) {
    const ImGuiContext& context = *ImGui::GetCurrentContext();
    const ImGuiID id = ImGui::GetID(label);
    // A value being typed is the value itself, from the frame of the Ctrl+click or the key that starts the typing.
    const bool typing =
        ImGui::TempInputIsActive(id) || context.NavActivateInputId == id ||
        (context.HoveredIdPreviousFrame == id && context.IO.KeyCtrl && ImGui::IsMouseClicked(ImGuiMouseButton_Left));
    if (typing) return ImGui::SliderFloat(label, value, minimum, maximum, format);

    // The library's slider moves the position; what it shows is the value's text, each "%" doubled to stay one.
    char text[64];
    std::snprintf(text, sizeof text, format, double(*value));
    std::string shown;
    for (const char* c = text; *c; ++c) {
        shown.push_back(*c);
        if (*c == '%') shown.push_back('%');
    }
    float position = powerSliderPosition(*value, minimum, maximum, power);
    if (!ImGui::SliderFloat(label, &position, 0, 1, shown.c_str(), ImGuiSliderFlags_NoRoundToFormat)) return false;
    const float moved = powerSliderValue(position, minimum, maximum, power);
    if (moved == *value) return false;
    *value = moved;
    return true;
}

} // namespace morvane
