#include "engine/devui/testing/DeveloperWindowDriver.h"

#include <string>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

namespace morvane::test {

DeveloperWindowDriver::DeveloperWindowDriver(EditorUISystem& host, Hooks hooks)
    : m_host(host), m_hooks(std::move(hooks)) {}

void DeveloperWindowDriver::toggleWindow(std::string_view menu, std::string_view id) {
    m_hooks.frames(1);
    const auto title = m_host.menuTitleRectangle(menu);
    ASSERT_TRUE(title) << "No menu " << menu;
    m_hooks.click(title->centre());
    m_hooks.frames(1);
    const auto item = m_host.menuItemRectangle(id);
    ASSERT_TRUE(item) << "No item " << id << " in " << menu;
    m_hooks.click(item->centre());
    m_hooks.frames(1);
}

void DeveloperWindowDriver::openWindow(std::string_view menu, std::string_view id) {
    if (!m_host.isVisible(id)) toggleWindow(menu, id);
}

unsigned DeveloperWindowDriver::controlId(std::string_view window, std::initializer_list<std::string_view> path) {
    const ImGuiWindow* found = ImGui::FindWindowByName(std::string(window).c_str());
    if (!found) return 0;
    ImGuiID id = found->ID;
    for (const std::string_view piece : path)
        id = ImHashStr(piece.data(), piece.size(), id);
    return id;
}

void DeveloperWindowDriver::activate(std::string_view window, std::initializer_list<std::string_view> path) {
    const ImGuiID id = controlId(window, path);
    ASSERT_NE(id, 0u) << "No window " << window;
    ImGui::ActivateItem(id);
    m_hooks.frames(2);
}

} // namespace morvane::test
