#pragma once

#include <memory>
#include <optional>

#include "engine/core/Result.h"
#include "engine/window/Window.h"
#include "engine/window/input/InputQueue.h"
#include "engine/window/input/InternalKeyboardWrangler.h"
#include "engine/window/input/MouseInputWrangler.h"
#include "engine/window/input/TabletInputWrangler.h"

namespace morvane {

/// Owns the process's window and its input. Main thread only, except for the error boxes.
class PlatformWindowManager {
public:
    PlatformWindowManager();
    ~PlatformWindowManager();
    PlatformWindowManager(const PlatformWindowManager&) = delete;
    PlatformWindowManager& operator=(const PlatformWindowManager&) = delete;

    /// Reports an assertion, and is null, unless one `exists`.
    static PlatformWindowManager* instance();
    static bool exists();

    Result createWindow(const std::string& title);
    void createHeadlessWindow(Vec2i size);

    /// Only after one of the two has been created.
    Window& window() const { return *m_window; }
    bool hasDesktopWindow() const { return m_window && m_window->nativeHandle() != 0; }

    /// In pixels. A minimised window keeps its last one.
    Vec2i clientSize() const;
    /// Whether the window was last seen with an empty framebuffer: its client area measures nothing.
    bool isMinimised() const { return m_minimised; }
    void setFullscreen(bool on);
    /// Of the client area. Outside full screen it is kept in the settings for the next start.
    void setWindowSize(Vec2i size);
    /// What the window's close button does.
    void requestClose() const;

    /// Once a frame, as it begins: ends the devices' last frame and gives them the input that has come since.
    void pumpMessages();
    /// Rests until the window's events come, the pen or the touch screen changes, or `timeout` passes.
    void waitForInput(std::chrono::milliseconds timeout);
    /// Whether input has come, from the pen and the touch screen too, or the window has changed, since the last call;
    /// also while input waits for the next frames.
    bool takeActivity();

    InputQueue& input() { return m_input; }
    const MouseInputWrangler& mouse() const { return m_mouse; }
    InternalKeyboardWrangler& keyboard() { return m_keyboard; }
    /// The pen and the touch screen; a test injects their state into it.
    TabletInputWrangler& tablet() { return m_tablet; }
    const TabletInputWrangler& tablet() const { return m_tablet; }

    /// Keeps the window answering and drawn until a modal dialog is `closed`, which may block briefly. What the user
    /// does to the window meanwhile has no effect. A dialog that the process `dialogProcess` shows is made the
    /// window's own, so that it stays in front of the window.
    void waitForDialog(const std::function<bool()>& closed, std::optional<int> dialogProcess = std::nullopt);

    /// These two write to the log and to standard error, and wait for the user to close the box. True for OK.
    static bool showErrorBox(const std::string& text, const std::string& caption);
    static bool showLocalizedErrorBox(const LocId& message, const LocId& caption);

    /// Draws the last frame again, while a dialog of another process holds the frames back; a window that the dialog
    /// uncovers would otherwise stay black where it was covered.
    std::function<void()> redrawHandler;
    /// With the framebuffer's size, which is (0, 0) while the window is minimised.
    std::function<void(Vec2i)> resizeHandler;
    /// The window stays open; the handler decides whether the application quits.
    std::function<void()> closeHandler;

private:
    Window::Listener listener();
    bool windowInputCame() const;
    void onResized(Vec2i size);

    InputQueue m_input;
    MouseInputWrangler m_mouse;
    InternalKeyboardWrangler m_keyboard;
    Vec2i m_clientSize;
    bool m_minimised = false;
    bool m_dialogIsOpen = false;
    uint64_t m_inputSeen = 0;
    bool m_windowChanged = true;
    std::unique_ptr<Window> m_window;
    /// Reads the window's events on a connection of its own, so it goes before the window.
    TabletInputWrangler m_tablet;
};

/// For an error that ends the program. It goes to the log and to standard error, and into a box that stays on the
/// desktop by itself: the exit never waits for a user who may not be there. Any thread.
void showFatalError(const std::string& message);

} // namespace morvane
