/*
 * Formats and shows text and plots for developer panels, with text passed to Dear ImGui as data
 * and not as a format.
 */
#include "engine/devui/ImGuiText.h"

#include <imgui_internal.h>

namespace morvane {

bool imguiSkipsItems() {
    const ImGuiWindow* window = ImGui::GetCurrentWindowRead();
    return window && window->SkipItems;
}

void imguiFormatInto(ImguiTextBuffer& line, fmt::string_view format, fmt::format_args args) {
    try {
        fmt::vformat_to(fmt::appender(line), format, args);
    } catch (const fmt::format_error& error) {
        // The failed call may have appended part of the text already.
        line.clear();
        fmt::format_to(fmt::appender(line), "OOPS: {}", error.what());
    }
}

void imguiTooltip(const char* text) {
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", text);
}

std::string historyOverlay(const std::deque<float>& values) {
    return values.empty() ? "-" : fmt::format("{:.2f}", values.back());
}

void imguiHistogram(const char* label, const std::deque<float>& values, ImguiPlotScale scale, ImVec2 size) {
    const std::string overlay = historyOverlay(values);
    // Captures nothing, since the library takes a plain function pointer; the deque travels
    // through `data`, its const cast away only for the call.
    const auto valueAt = [](void* data, int index) { return (*static_cast<const std::deque<float>*>(data))[index]; };
    ImGui::PlotHistogram(label, valueAt, const_cast<std::deque<float>*>(&values), int(values.size()), 0,
                         overlay.c_str(), scale.minimum, scale.maximum, size);
}

} // namespace morvane
