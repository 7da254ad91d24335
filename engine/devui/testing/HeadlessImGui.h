#pragma once

#include <imgui.h>

namespace morvane::test {

/// A Dear ImGui context of its own, current while it lives, with its fonts built and no device: items are laid out, and
/// nothing is drawn. It saves no settings.
class HeadlessImGui {
public:
    explicit HeadlessImGui(ImVec2 displaySize);
    HeadlessImGui(const HeadlessImGui&) = delete;
    HeadlessImGui& operator=(const HeadlessImGui&) = delete;
    ~HeadlessImGui();

private:
    ImGuiContext* m_context;
};

} // namespace morvane::test
