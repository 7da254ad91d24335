#pragma once

#include <deque>
#include <string>
#include <utility>

#include <fmt/format.h>
#include <imgui.h>

namespace morvane {

/// The line that a developer panel's text helpers format: most fit in the room that it keeps at hand.
using ImguiTextBuffer = fmt::basic_memory_buffer<char, 500>;

/// Whether the current window draws none of its items, being collapsed or out of view.
bool imguiSkipsItems();
/// Fills `line` with the text, or with "OOPS: " and what was wrong with the format.
void imguiFormatInto(ImguiTextBuffer& line, fmt::string_view format, fmt::format_args args);

/// Formats like `fmt::format` and shows the line without Dear ImGui's own formatting, so a "%" stays a "%". Nothing is
/// formatted while the window skips its items.
template <class... Args>
void imguiTextFmt(fmt::format_string<Args...> format, Args&&... args) {
    if (imguiSkipsItems()) return;
    ImguiTextBuffer line;
    imguiFormatInto(line, format, fmt::make_format_args(args...));
    ImGui::TextUnformatted(line.data(), line.data() + line.size());
}

/// The same line in a frame as wide as the current item width, with `label` after it up to any "##".
template <class... Args>
void imguiLabelTextFmt(const char* label, fmt::format_string<Args...> format, Args&&... args) {
    if (imguiSkipsItems()) return;
    ImguiTextBuffer line;
    imguiFormatInto(line, format, fmt::make_format_args(args...));
    line.push_back('\0');
    ImGui::LabelText(label, "%s", line.data());
}

/// Shows `text` in a tooltip while the item drawn last is hovered.
void imguiTooltip(const char* text);

struct ImguiPlotScale {
    float minimum = 0;
    float maximum = 0;
};

/// The newest value with two decimals, or "-" for an empty history.
std::string historyOverlay(const std::deque<float>& values);

/// A histogram of `values`, oldest first, labelled `label`, with the newest value over it.
void imguiHistogram(const char* label, const std::deque<float>& values, ImguiPlotScale scale, ImVec2 size);

} // namespace morvane
