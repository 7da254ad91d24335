#pragma once

#include <functional>
#include <initializer_list>
#include <string_view>

#include "engine/devui/EditorUISystem.h"

namespace morvane::test {

/// Works the developer windows for a test as a developer does: menus by pressing where the host drew them, and the
/// controls of a window through their ids, which Dear ImGui activates as a press of the navigation keys would: a
/// button is pressed, a checkbox toggled, a tree node or a collapsing header opened.
class DeveloperWindowDriver {
public:
    struct Hooks {
        /// Presses and releases the primary button at a point of the window, with the frames that this takes.
        std::function<void(Vec2 point)> click;
        /// Runs frames of the application, each with a Dear ImGui frame.
        std::function<void(int count)> frames;
    };

    DeveloperWindowDriver(EditorUISystem& host, Hooks hooks);

    /// Opens or closes a window through its menu. Fails the test when the menu bar does not offer it.
    void toggleWindow(std::string_view menu, std::string_view id);
    /// Opens the window unless it is open.
    void openWindow(std::string_view menu, std::string_view id);

    /// The id that a control has inside a window, under the ids that the window pushed before it.
    static unsigned controlId(std::string_view window, std::initializer_list<std::string_view> path);
    /// Activates the control in the next frame, and runs that frame and one more. Fails the test, naming the control,
    /// when the window has never been drawn or the press reached no control: one that the window did not draw, or drew
    /// below its fold or scrolled out of its view, where a control takes no activation.
    void activate(std::string_view window, std::initializer_list<std::string_view> path);
    /// Opens the combo at `path` and chooses its item `index`, whose text is `label`, from the list that it opens.
    void choose(std::string_view window, std::initializer_list<std::string_view> path, int index,
                std::string_view label);
    /// Presses a control that the window should not offer now, as `activate` does, and fails the test when a control
    /// took the press.
    void activateAbsent(std::string_view window, std::initializer_list<std::string_view> path);

private:
    /// Presses the control and tells whether it took the press.
    bool press(std::string_view window, std::initializer_list<std::string_view> path);

    EditorUISystem& m_host;
    Hooks m_hooks;
};

} // namespace morvane::test
