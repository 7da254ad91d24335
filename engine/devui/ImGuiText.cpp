#include "engine/devui/ImGuiText.h"

namespace morvane {

std::string historyOverlay(const std::deque<float>& values) {
    return values.empty() ? "-" : fmt::format("{:.2f}", values.back());
}

void imguiHistogram(const char* label, const std::deque<float>& values, ImguiPlotScale scale, ImVec2 size) {
    const std::string overlay = historyOverlay(values);
    const auto valueAt = [](void* data, int index) { return (*static_cast<const std::deque<float>*>(data))[index]; };
    ImGui::PlotHistogram(label, valueAt, const_cast<std::deque<float>*>(&values), int(values.size()), 0,
                         overlay.c_str(), scale.minimum, scale.maximum, size);
}

} // namespace morvane
