#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace morvane {

/// The window that the device presents to. The application fills this in, and keeps it for the device's life.
class SurfaceSource {
public:
    struct Size {
        int width = 0;
        int height = 0;
    };

    virtual ~SurfaceSource() = default;

    /// The Vulkan instance extensions that `createSurface` needs.
    virtual std::vector<std::string> requiredInstanceExtensions() const = 0;

    /// Makes a `VkSurfaceKHR` for the `VkInstance`, or returns 0. The device destroys it.
    virtual uint64_t createSurface(void* instance) = 0;

    /// In pixels.
    virtual Size framebufferSize() const = 0;
};

} // namespace morvane
