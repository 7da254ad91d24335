#pragma once

#include "engine/core/Namespaces.h"
#include "engine/gpu/SurfaceSource.h"
#include "engine/window/PlatformWindowManager.h"

namespace zq {

/// Lets the render device present to the application's window. It lives as long as the window manager.
class WindowSurface : public SurfaceSource {
public:
    explicit WindowSurface(PlatformWindowManager& windows) : m_windows(windows) {}

    std::vector<std::string> requiredInstanceExtensions() const override {
        return m_windows.window().vulkanInstanceExtensions();
    }
    uint64_t createSurface(void* instance) override { return m_windows.window().createVulkanSurface(instance); }
    Size framebufferSize() const override {
        const Vec2i size = m_windows.clientSize();
        return {size.x, size.y};
    }

private:
    PlatformWindowManager& m_windows;
};

} // namespace zq
