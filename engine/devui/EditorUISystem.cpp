/*
 * Keeps a list of registered windows and, once per update, draws a menu bar that toggles them and
 * then the windows themselves. The visible flag in each list entry is the state that both share:
 * the menu flips it, the window pass reads it and may clear it, and a change in either is written
 * back to the settings. Registration reads those settings, so a window comes back open if its id
 * was saved.
 */
#include "engine/devui/EditorUISystem.h"

#include <algorithm>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "engine/devui/UserFacingWindows.h"
#include "engine/reflect/FeatureFlags.h"
#include "engine/reflect/ShellSettings.h"

namespace morvane {

EditorUISystem::EditorUISystem() = default;
EditorUISystem::~EditorUISystem() = default;

// The home button setting alone gives Full; Restricted needs both the feature flag and the user's
// setting.
EditorUISystem::Mode EditorUISystem::mode() {
    if (settings::enableImguiHomeButton.get()) return Mode::Full;
    return feature::userFacingImgui.get() && settings::experimentalUserFacingImgui.get() ? Mode::Restricted : Mode::Off;
}

bool EditorUISystem::isFrameOpen() {
    const ImGuiContext* context = ImGui::GetCurrentContext();
    return context && context->WithinFrameScope;
}

void EditorUISystem::registerWindow(std::string id, std::string menu, std::string title, std::function<void(bool)> draw,
                                    bool windowed) {
    // Visibility comes from the saved ids, not from an entry being replaced. The lookup and the
    // removal both need id, so they come before it is moved from.
    const std::vector<std::string>& remembered = settings::visibleDeveloperWindows.get();
    const bool visible = std::ranges::find(remembered, id) != remembered.end();
    m_windows.remove_if([&](const Window& window) { return window.id == id; });
    m_windows.push_back({std::move(id), std::move(menu), std::move(title), std::move(draw), windowed, visible});
}

void EditorUISystem::registerWindow(std::string id, std::string menu, std::string title, std::function<void()> draw,
                                    bool windowed) {
    // The wrapper takes a bool, so the call below picks the other overload rather than this one
    // again.
    auto drawIfVisible = [draw = std::move(draw)](bool visible) {
        if (visible) draw();
    };
    registerWindow(std::move(id), std::move(menu), std::move(title), std::move(drawIfVisible), windowed);
}

void EditorUISystem::closeWindow(std::string_view id) {
    // An unknown id changes no window.
    if (const auto window = std::ranges::find(m_windows, id, &Window::id); window != m_windows.end())
        window->visible = false;
    saveVisibleWindows();
}

bool EditorUISystem::isVisible(std::string_view id) const {
    const auto window = std::ranges::find(m_windows, id, &Window::id);
    return window != m_windows.end() && window->visible;
}

namespace {

EditorUISystem::ScreenRectangle lastItemRectangle() {
    const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    return {{min.x, min.y}, {max.x, max.y}};
}

template <class Map>
std::optional<EditorUISystem::ScreenRectangle> rectangleOf(const Map& rectangles, std::string_view key) {
    const auto found = rectangles.find(key);
    return found == rectangles.end() ? std::nullopt : std::optional(found->second);
}

} // namespace

std::optional<EditorUISystem::ScreenRectangle> EditorUISystem::menuTitleRectangle(std::string_view menu) const {
    return rectangleOf(m_menuTitles, menu);
}

std::optional<EditorUISystem::ScreenRectangle> EditorUISystem::menuItemRectangle(std::string_view id) const {
    return rectangleOf(m_menuItems, id);
}

bool EditorUISystem::isEnabled() const {
    return settings::debugUIEnabled.get();
}

void EditorUISystem::_onUpdate(float) {
    if (m_quitting) return;
    // This clears the flag rather than just skipping the frame: when the mode comes back, the menu
    // bar stays hidden until setShown(true).
    if (mode() == Mode::Off) m_shown = false;
    if (!m_shown || !isEnabled()) return;

    // Esc closes the innermost menu or popup, else the focused window; a field being edited keeps it for itself.
    bool escape = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false) && !ImGui::IsAnyItemActive();
    if (ImGuiContext& context = *ImGui::GetCurrentContext(); escape && !context.OpenPopupStack.empty()) {
        // Popup levels count from zero, so with two open this closes level 1 and leaves the outer
        // one. Clearing escape then keeps the same key press from also closing the focused window.
        ImGui::ClosePopupToLevel(context.OpenPopupStack.Size - 1, true);
        escape = false;
    }
    // Both results are stored before they are combined; calling drawWindows inside the || would
    // skip it in a frame where a menu item was toggled.
    const bool toggled = drawMenuBar(mode());
    const bool closed = drawWindows(escape);
    if (toggled || closed) saveVisibleWindows();
}

bool EditorUISystem::_onStop() {
    m_quitting = true;
    return true;
}

bool EditorUISystem::drawMenuBar(Mode mode) {
    if (!ImGui::BeginMainMenuBar()) return false;

    const auto isOffered = [&](const Window& window) { return mode == Mode::Full || isUserFacingWindow(window.id); };
    // Menus stand in the order of their first offered window, and one with nothing to offer is
    // left out.
    std::vector<std::string> menus;
    for (const Window& window : m_windows) {
        if (isOffered(window) && std::ranges::find(menus, window.menu) == menus.end()) menus.push_back(window.menu);
    }

    bool toggled = false;
    // Item rectangles last for one drawn menu bar, so those of a menu that has since closed are
    // not found.
    m_menuItems.clear();
    for (const std::string& menu : menus) {
        const bool open = ImGui::BeginMenu(menu.c_str());
        m_menuTitles[menu] = lastItemRectangle();
        if (!open) continue;
        std::vector<Window*> items;
        for (Window& window : m_windows) {
            if (window.menu == menu && isOffered(window)) items.push_back(&window);
        }
        // A menu taller than the display stands in columns side by side, each as tall as the display allows.
        const float room =
            ImGui::GetIO().DisplaySize.y - ImGui::GetFrameHeight() - 2 * ImGui::GetStyle().WindowPadding.y;
        // At least one row, so that a very low display does not lead to a division by zero below.
        const int rows = std::max(1, static_cast<int>(room / ImGui::GetTextLineHeightWithSpacing()));
        // Rounds up: 45 items at 20 rows give (45 + 19) / 20 = 3 columns, which start at items 0,
        // 20 and 40.
        const int columns = (static_cast<int>(items.size()) + rows - 1) / rows;
        // False also when BeginTable declines, as EndTable may only follow a BeginTable that
        // returned true.
        const bool inColumns = columns > 1 && ImGui::BeginTable("##columns", columns);
        for (size_t item = 0; item < items.size(); ++item) {
            if (inColumns && item % rows == 0) ImGui::TableNextColumn();
            Window& window = *items[item];
            toggled |= ImGui::MenuItem(window.title.c_str(), nullptr, &window.visible);
            m_menuItems[window.id] = lastItemRectangle();
        }
        if (inColumns) ImGui::EndTable();
        ImGui::EndMenu();
    }
    ImGui::EndMainMenuBar();
    return toggled;
}

bool EditorUISystem::drawWindows(bool closeFocused) {
    // A window that fills its space with a scrolling region would otherwise open a few pixels wide.
    const ImVec2 firstSize{640, 360};

    bool closed = false;
    // A draw may register another window during this loop: appending to a std::list leaves the
    // iterator valid, and the new window is reached in the same pass.
    for (Window& window : m_windows) {
        if (!window.visible || !window.windowed) {
            window.draw(window.visible);
            continue;
        }
        ImGui::SetNextWindowSize(firstSize, ImGuiCond_FirstUseEver);
        // Begin clears visible when the close button is pressed, and returns false for a collapsed
        // window, so draw can get false while the window is open. End is due in either case.
        window.draw(ImGui::Begin(window.title.c_str(), &window.visible));
        // The focus test refers to the current window, so it has to come before End. Counting
        // child windows lets Esc work when the focus is in a scrolling region inside.
        if (closeFocused && ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows)) window.visible = false;
        keepWithinDisplay(*ImGui::GetCurrentWindow());
        ImGui::End();
        closed |= !window.visible;
    }
    return closed;
}

void EditorUISystem::keepWithinDisplay(ImGuiWindow& window) {
    // Below the menu bar, and no larger than the room that it leaves; from the next frame on.
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    const ImVec2 corner{0, ImGui::GetFrameHeight()};
    const ImVec2 room{std::max(display.x - corner.x, 1.f), std::max(display.y - corner.y, 1.f)};
    const ImVec2 size{std::min(window.SizeFull.x, room.x), std::min(window.SizeFull.y, room.y)};
    // Size never exceeds room, so the upper bounds never fall below the lower ones, as std::clamp
    // requires. With a 1280 by 720 display and a bar of 20, a 640 by 360 window at (1000, 500)
    // moves to (640, 360).
    const ImVec2 position{std::clamp(window.Pos.x, corner.x, corner.x + room.x - size.x),
                          std::clamp(window.Pos.y, corner.y, corner.y + room.y - size.y)};
    if (size.x != window.SizeFull.x || size.y != window.SizeFull.y) ImGui::SetWindowSize(size);
    if (position.x != window.Pos.x || position.y != window.Pos.y) ImGui::SetWindowPos(position);
}

// Saved ids that are not registered are carried over. With a and b saved, a registered but closed,
// c open and b unregistered, the new list is c, b.
void EditorUISystem::saveVisibleWindows() const {
    std::vector<std::string> ids;
    for (const Window& window : m_windows) {
        if (window.visible) ids.push_back(window.id);
    }
    // The windows of systems that are absent from this run keep their state.
    for (const std::string& id : settings::visibleDeveloperWindows.get()) {
        if (std::ranges::find(m_windows, id, &Window::id) == m_windows.end()) ids.push_back(id);
    }
    settings::visibleDeveloperWindows.set(std::move(ids));
}

} // namespace morvane
