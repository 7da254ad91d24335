#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/math/Vec.h"

namespace morvane {

enum class CursorMode { Normal, Hidden, Disabled };

/// The application's window, on the desktop or only in memory. Main thread only.
class Window {
public:
    struct Listener {
        /// With the framebuffer's size, which is (0, 0) while the window is minimised.
        std::function<void(Vec2i)> resized;
        std::function<void()> closeRequested;
        /// The window was uncovered, moved, focused or left, or the pointer entered it: what it shows may be stale.
        std::function<void()> changed;
    };

    virtual ~Window() = default;

    /// Queues the input that has come, and tells the listener what happened to the window.
    virtual void pollEvents() = 0;
    /// The same, after waiting up to `timeout` for something to come, or for `wake`.
    virtual void waitEvents(std::chrono::milliseconds timeout) = 0;
    /// Ends the main thread's `waitEvents`, or the next one if it is not waiting. Any thread.
    virtual void wake() = 0;

    virtual void setSize(Vec2i size) = 0;
    /// Switching it off returns to the size and position in the settings. The size the window takes, unless it has no
    /// screen to cover.
    virtual std::optional<Vec2i> setFullscreen(bool on) = 0;
    virtual void setTitle(const std::string& title) = 0;
    /// Brings the window to the front.
    virtual void focus() = 0;

    virtual Vec2 contentScale() const = 0;
    /// Of the window's monitor, in hertz; 0 when unknown.
    virtual int refreshRate() const = 0;
    virtual bool isHovered() const = 0;

    virtual CursorMode cursorMode() const = 0;
    virtual void setCursorMode(CursorMode mode) = 0;

    virtual std::string clipboardText() const = 0;
    virtual void setClipboardText(const std::string& text) = 0;

    /// Makes the windows that the process `processId` shows this window's dialogs, which stay in front of it; whether
    /// it shows any yet. A window in memory has none.
    virtual bool adoptDialogsOf(int /*processId*/) { return false; }

    /// The window system's id; 0 for a window in memory, which cannot be presented to.
    virtual uint64_t nativeHandle() const = 0;
    virtual std::vector<std::string> vulkanInstanceExtensions() const = 0;
    /// A `VkSurfaceKHR` for the `VkInstance`, which the caller destroys; 0 on failure.
    virtual uint64_t createVulkanSurface(void* instance) = 0;
};

} // namespace morvane
