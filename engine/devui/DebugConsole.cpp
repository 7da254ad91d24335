/*
 * Collects log lines and draws them as a coloured, scrolling list. The lines and the scroll flag
 * are shared under m_mutex, which each method that touches them locks for itself; draw calls clear
 * and drawLines without holding it, since one thread cannot lock a std::mutex twice.
 */
#include "engine/devui/DebugConsole.h"

#include <utility>

#include <imgui.h>

namespace morvane {

namespace {

const ImVec2 kLineSpacing{4, 1};

// The first match wins: "# [error] x" comes out red, not grey, because [error] is sought anywhere
// in the line.
ImVec4 lineColour(std::string_view line) {
    if (line.find("[error]") != line.npos) return {1, 0.4f, 0.4f, 1};
    if (line.starts_with("# ")) return {0.5f, 0.5f, 0.5f, 1};
    if (line.starts_with("[W]")) return {1, 0.5f, 0, 1};
    if (line.starts_with("[S]")) return {1, 0, 0, 1};
    return {1, 1, 1, 1};
}

} // namespace

void DebugConsole::write(LogLevel, char* text, int length, int) {
    std::string line(text, length);
    const std::scoped_lock lock(m_mutex);
    m_lines.push_back(std::move(line));
    if (m_lines.size() > kMaxLines) m_lines.pop_front();
    m_scrollToBottom = true;
}

void DebugConsole::clear() {
    const std::scoped_lock lock(m_mutex);
    m_lines.clear();
    m_scrollToBottom = true;
}

std::vector<std::string> DebugConsole::lines() const {
    const std::scoped_lock lock(m_mutex);
    return {m_lines.begin(), m_lines.end()};
}

void DebugConsole::draw() {
    if (ImGui::SmallButton("Clear")) clear();
    ImGui::Separator();

    ImGui::BeginChild("ScrollingRegion", {0, -ImGui::GetFrameHeightWithSpacing()});
    if (ImGui::BeginPopupContextWindow()) {
        if (ImGui::Selectable("Clear")) clear();
        ImGui::EndPopup();
    }
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, kLineSpacing);
    drawLines();
    ImGui::PopStyleVar();
    ImGui::EndChild();
}

void DebugConsole::drawLines() {
    const std::scoped_lock lock(m_mutex);
    for (const std::string& line : m_lines) {
        ImGui::PushStyleColor(ImGuiCol_Text, lineColour(line));
        ImGui::TextUnformatted(line.data(), line.data() + line.size());
        ImGui::PopStyleColor();
    }
    // Resetting the flag lets the reader scroll up until the next write or clear.
    if (std::exchange(m_scrollToBottom, false)) ImGui::SetScrollHereY();
}

} // namespace morvane
