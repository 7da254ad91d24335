/*
 * Stands in for a desktop window by answering from its own fields or with fixed values. Sizes go
 * straight to the listener, with no event in between, and another thread can end a wait through
 * `wake`.
 */
#pragma once

#include <condition_variable>
#include <mutex>

#include "engine/window/Window.h"

namespace morvane {

/// A window that needs no display. The pointer is always over it, and a size of (0, 0) minimises it.
class HeadlessWindow final : public Window {
public:
    explicit HeadlessWindow(Listener listener) : m_listener(std::move(listener)) {}

    void pollEvents() override {}
    void waitEvents(std::chrono::milliseconds timeout) override {
        std::unique_lock lock(m_mutex);
        // The flag outlives the notification, so a `wake` that comes before the wait ends it at
        // once. It also keeps a spurious wake-up from ending it early. Several wakes before one
        // wait count as one.
        m_woken.wait_for(lock, timeout, [this] { return m_wakePending; });
        m_wakePending = false;
    }
    void wake() override {
        {
            const std::lock_guard lock(m_mutex);
            m_wakePending = true;
        }
        m_woken.notify_all();
    }

    void setSize(Vec2i size) override { m_listener.resized(size); }
    // No size comes back, so the caller has none to apply.
    std::optional<Vec2i> setFullscreen(bool) override { return std::nullopt; }
    void setTitle(const std::string&) override {}
    void focus() override {}

    Vec2 contentScale() const override { return Vec2(1.f); }
    int refreshRate() const override { return 0; }
    bool isHovered() const override { return true; }

    CursorMode cursorMode() const override { return m_cursorMode; }
    void setCursorMode(CursorMode mode) override { m_cursorMode = mode; }

    std::string clipboardText() const override { return m_clipboard; }
    void setClipboardText(const std::string& text) override { m_clipboard = text; }

    uint64_t nativeHandle() const override { return 0; }
    std::vector<std::string> vulkanInstanceExtensions() const override { return {}; }
    uint64_t createVulkanSurface(void*) override { return 0; }

private:
    Listener m_listener;
    CursorMode m_cursorMode = CursorMode::Normal;
    std::string m_clipboard;
    // Guards `m_wakePending` alone; the cursor mode and the clipboard are used without a lock.
    std::mutex m_mutex;
    std::condition_variable m_woken;
    bool m_wakePending = false;
};

} // namespace morvane
