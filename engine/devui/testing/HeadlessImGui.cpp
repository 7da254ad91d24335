/*
 * Creates a Dear ImGui context, makes it current and destroys it with the object.
 */
#include "engine/devui/testing/HeadlessImGui.h"

namespace morvane::test {

HeadlessImGui::HeadlessImGui(ImVec2 displaySize) : m_context(ImGui::CreateContext()) {
    ImGui::SetCurrentContext(m_context);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = displaySize;
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    // Asking for the pixels builds the atlas, which a frame needs; the pixels themselves go
    // unused.
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
}

HeadlessImGui::~HeadlessImGui() {
    ImGui::DestroyContext(m_context);
}

} // namespace morvane::test
