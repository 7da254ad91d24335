/*
 * Turns a test's requests into Dear ImGui input. Menus are clicked at the rectangles that the host
 * reports, while controls are activated by ids rebuilt from the window's id and the labels on the
 * way to them. Whether an activation arrived is read from the context's last active id, which is
 * cleared before each request and compared after the hooks have run the frames.
 */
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
    // A failed ASSERT returns from this function, so the rectangle is dereferenced only when there
    // is one.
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

// Each piece is hashed with the id so far as its seed, as the library's id stack does: for the
// path "A", "B" the result is hash("B", hash("A", window id)). The result is 0 if no such window
// exists yet.
unsigned DeveloperWindowDriver::controlId(std::string_view window, std::initializer_list<std::string_view> path) {
    const ImGuiWindow* found = ImGui::FindWindowByName(std::string(window).c_str());
    if (!found) return 0;
    ImGuiID id = found->ID;
    for (const std::string_view piece : path)
        id = ImHashStr(piece.data(), piece.size(), id);
    return id;
}

namespace {

std::string controlName(std::string_view window, std::initializer_list<std::string_view> path) {
    std::string name(window);
    for (const std::string_view piece : path)
        name.append(" > ").append(piece);
    return name;
}

} // namespace

bool DeveloperWindowDriver::press(std::string_view window, std::initializer_list<std::string_view> path) {
    const ImGuiID id = controlId(window, path);
    // EXPECT records the failure without leaving, so a window that does not exist fails
    // activateAbsent too, although press then returns the false it hopes for.
    EXPECT_NE(id, 0u) << "No window " << window;
    if (id == 0) return false;
    // A control that takes the activation becomes the active one, if only for a frame.
    ImGuiContext& context = *ImGui::GetCurrentContext();
    // Cleared so that an id left by an earlier press cannot pass for this one.
    context.LastActiveId = 0;
    ImGui::ActivateItem(id);
    m_hooks.frames(2);
    return context.LastActiveId == id;
}

void DeveloperWindowDriver::activate(std::string_view window, std::initializer_list<std::string_view> path) {
    EXPECT_TRUE(press(window, path)) << "The press reached no control " << controlName(window, path)
                                     << ": the window did not draw it, or drew it out of its view";
}

void DeveloperWindowDriver::choose(std::string_view window, std::initializer_list<std::string_view> path, int index,
                                   std::string_view label) {
    activate(window, path);
    // The list is a popup named for its depth among the open popups; each item stands under its index.
    const ImGuiWindow* list = ImGui::FindWindowByName("##Combo_00");
    ASSERT_NE(list, nullptr) << "The combo " << controlName(window, path) << " opened no list";
    // The index is hashed over the list's id and the label over that, so two items with the same
    // label still have different ids.
    const ImGuiID id = ImHashStr(label.data(), label.size(), ImHashData(&index, sizeof(index), list->ID));
    ImGuiContext& context = *ImGui::GetCurrentContext();
    context.LastActiveId = 0;
    ImGui::ActivateItem(id);
    m_hooks.frames(2);
    EXPECT_EQ(context.LastActiveId, id) << "The list of " << controlName(window, path) << " offered no item " << label;
}

void DeveloperWindowDriver::activateAbsent(std::string_view window, std::initializer_list<std::string_view> path) {
    EXPECT_FALSE(press(window, path)) << "The control " << controlName(window, path) << " took the press";
}

} // namespace morvane::test
