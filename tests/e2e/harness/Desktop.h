#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/Path.h"
#include "engine/platform/ChildProcess.h"
#include "tests/e2e/harness/Screenshot.h"

struct _XDisplay;

namespace morvane::test {

using WindowId = unsigned long;

/// An X server and a window manager that belong to one test. Both end with the test's process, however that ends.
class Desktop {
public:
    explicit Desktop(Vec2i screenSize = {1920, 1080});
    ~Desktop();

    /// Such as ":12".
    const std::string& displayName() const { return m_displayName; }

    /// Real input, as in {"key", "ctrl+z"} or {"mousemove", "10", "20", "click", "1"}. It returns when the server has
    /// it, which may be before the application has.
    void xdotool(std::vector<std::string> arguments) const;

    /// The managed windows, oldest first.
    std::vector<WindowId> windows() const;
    std::optional<WindowId> windowOfProcess(int processId) const;
    /// The window that gets the keys.
    WindowId focusedWindow() const;

    std::string title(WindowId window) const;
    /// Of the area inside the border.
    Vec2i position(WindowId window) const;
    Vec2i size(WindowId window) const;
    /// As in "_NET_WM_STATE_FULLSCREEN".
    bool hasState(WindowId window, const char* state) const;
    /// The window must lie within the screen.
    Screenshot screenshot(WindowId window) const;

    /// Leaves the maximised state if need be, and waits until the window has the size.
    void resize(WindowId window, Vec2i size) const;
    /// Presses the close button.
    void close(WindowId window) const;

private:
    template <class Item>
    std::vector<Item> property(WindowId window, const char* name) const;
    void askWindowManager(WindowId window, const char* request, std::vector<long> data = {}) const;
    void waitForWindowManager() const;

    std::unique_ptr<platform::ChildProcess> m_server;
    std::string m_displayName;
    _XDisplay* m_display = nullptr;
    Path m_configurationFolder;
    std::unique_ptr<platform::ChildProcess> m_windowManager;
};

/// Throws when the program cannot be started.
std::unique_ptr<platform::ChildProcess> startProgram(const platform::ChildProcess::Command& command);

} // namespace morvane::test
