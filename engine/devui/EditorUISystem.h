#pragma once

#include <functional>
#include <list>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "engine/entity/System.h"
#include "engine/math/Vec.h"

struct ImGuiWindow;

namespace morvane {

/// Hosts the developer windows: lists them in Dear ImGui's menu bar, draws the open ones, and remembers those for the
/// next start. Main thread, and `_onUpdate` inside a Dear ImGui frame.
class EditorUISystem : public System<EditorUISystem> {
public:
    enum class Mode {
        Off,
        Restricted, ///< The menus offer only the windows that are meant for users.
        Full,
    };

    /// In window pixels.
    struct ScreenRectangle {
        Vec2 min, max;
        Vec2 centre() const { return (min + max) * 0.5f; }
    };

    EditorUISystem();
    ~EditorUISystem() override;

    static Mode mode();
    /// Whether a Dear ImGui frame has begun and not ended, so that windows may be drawn.
    static bool isFrameOpen();

    /// Whether the menu bar and the windows show. It falls back to false while the mode is `Off`.
    bool isShown() const { return m_shown; }
    void setShown(bool shown) { m_shown = shown; }

    /// `draw` runs in every frame of the host, and learns whether its window is visible. With `windowed` the host opens
    /// a Dear ImGui window around it. Registering an id again replaces the window, and moves it to the end of its menu.
    void registerWindow(std::string id, std::string menu, std::string title, std::function<void(bool visible)> draw,
                        bool windowed = true);
    /// The same with a `draw` that runs only while the window is visible.
    void registerWindow(std::string id, std::string menu, std::string title, std::function<void()> draw,
                        bool windowed = true);

    void closeWindow(std::string_view id);
    bool isVisible(std::string_view id) const;

    /// Where the last frame that showed the menu bar drew a menu's title, and the items of the menu that was open
    /// then, by window id; for tests, which press them as a developer does.
    std::optional<ScreenRectangle> menuTitleRectangle(std::string_view menu) const;
    std::optional<ScreenRectangle> menuItemRectangle(std::string_view id) const;

    bool isEnabled() const override;
    void _onUpdate(float seconds) override;
    bool _onStop() override;

private:
    struct Window {
        std::string id;
        std::string menu;
        std::string title;
        std::function<void(bool)> draw;
        bool windowed;
        bool visible;
    };

    // Both tell whether a window was opened or closed.
    bool drawMenuBar(Mode mode);
    /// With `closeFocused` the focused window closes.
    bool drawWindows(bool closeFocused);
    void saveVisibleWindows() const;
    /// Moves, and if need be shrinks, the current window into the display, where it runs outside it.
    static void keepWithinDisplay(ImGuiWindow& window);

    /// In the order of registration. A window's `draw` may register others.
    std::list<Window> m_windows;
    std::map<std::string, ScreenRectangle, std::less<>> m_menuTitles;
    std::map<std::string, ScreenRectangle, std::less<>> m_menuItems;
    bool m_shown = false;
    bool m_quitting = false;
};

} // namespace morvane
