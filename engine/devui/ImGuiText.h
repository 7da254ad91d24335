#pragma once

#include <deque>
#include <string>
#include <utility>

#include <fmt/format.h>
#include <imgui.h>

namespace morvane {

/// Formats like `fmt::format` and shows the line without Dear ImGui's own formatting, so a "%" stays a "%".
template <class... Args>
void imguiTextFmt(fmt::format_string<Args...> format, Args&&... args) {
    const std::string text = fmt::format(format, std::forward<Args>(args)...);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
}

struct ImguiPlotScale {
    float minimum = 0;
    float maximum = 0;
};

/// The newest value with two decimals, or "-" for an empty history.
std::string historyOverlay(const std::deque<float>& values);

/// A histogram of `values`, oldest first, labelled `label`, with the newest value over it.
void imguiHistogram(const char* label, const std::deque<float>& values, ImguiPlotScale scale, ImVec2 size);

} // namespace morvane
