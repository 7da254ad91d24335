/*
 * Draws a memory pool as two overlaid ImGui buttons, the used size over the capacity, with an
 * optional line of text above. The bars take their height from the last item drawn, so a caller of
 * drawCpuPoolBar or drawGpuPoolBar must have drawn one just before.
 */
#include "engine/devui/profiling/PoolBars.h"

#include <algorithm>

#include <fmt/format.h>
#include <imgui.h>

namespace morvane {
namespace {

constexpr double kPixelsPerByte = 1.0 / double(1 << 22);

struct BarColors {
    ImVec4 capacity;
    ImVec4 size;
};

const BarColors kCpuColors{{0, 0.5f, 0, 1}, {0, 1, 0, 1}}, kGpuColors{{0, 0, 0.5f, 1}, {0, 0, 1, 1}};

// The same colour for all three button states keeps the bar from reacting to the mouse.
void bar(const char* id, float width, float height, const ImVec4& color) {
    ImGui::PushStyleColor(ImGuiCol_Button, color);
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, color);
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, color);
    ImGui::Button(id, {width, height});
    ImGui::PopStyleColor(3);
}

} // namespace

float poolBarWidth(uint64_t bytes) {
    return float(double(bytes) * kPixelsPerByte);
}

namespace {

void drawPoolBar(const BarColors& colors, uint64_t size, uint64_t capacity) {
    const float height = ImGui::GetItemRectSize().y;
    // Both bars start here. The cursor then returns to below the first, so the overlay takes no
    // line of its own.
    const ImVec2 start = ImGui::GetCursorPos();
    // An empty capacity still takes its line, one pixel wide.
    bar("##capacity", std::max(poolBarWidth(capacity), 1.0f), height, colors.capacity);
    if (size == 0) return;
    const ImVec2 after = ImGui::GetCursorPos();
    ImGui::SetCursorPos(start);
    bar("##size", std::max(poolBarWidth(size), 1.0f), height, colors.size);
    ImGui::SetCursorPos(after);
}

} // namespace

void drawCpuPoolBar(uint64_t size, uint64_t capacity) {
    drawPoolBar(kCpuColors, size, capacity);
}

void drawGpuPoolBar(uint64_t size, uint64_t capacity) {
    drawPoolBar(kGpuColors, size, capacity);
}

void drawPoolRow(std::string_view label, PoolBarKind kind, uint64_t size, uint64_t capacity) {
    const std::string text = fmt::format(fmt::runtime(label), size >> 20, capacity >> 20);
    ImGui::TextUnformatted(text.c_str());
    // The buttons have the same ids in every row, so the label is pushed to tell rows apart.
    ImGui::PushID(label.data(), label.data() + label.size());
    if (kind == PoolBarKind::Cpu)
        drawCpuPoolBar(size, capacity);
    else
        drawGpuPoolBar(size, capacity);
    ImGui::PopID();
}

} // namespace morvane
