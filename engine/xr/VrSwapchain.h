#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/gpu/vulkan/OpenXr.h"

namespace morvane {

class RenderTarget;

/// One swapchain of the runtime and the render targets over its images. Main thread.
class VrSwapchain {
public:
    VrSwapchain() = default;
    /// Destroys the swapchain.
    ~VrSwapchain();
    VrSwapchain(const VrSwapchain&) = delete;
    VrSwapchain& operator=(const VrSwapchain&) = delete;

    /// Creates the swapchain and lists its images; false, with nothing made, when the runtime refuses either.
    bool create(XrSession session, const XrSwapchainCreateInfo& info);
    /// Acquires and waits for the next image. False when the runtime refuses, and no image is acquired.
    bool acquire(const std::function<std::unique_lock<std::mutex>()>& lockQueue);
    /// Releases the acquired image, if any.
    void release(const std::function<std::unique_lock<std::mutex>()>& lockQueue);

    XrSwapchain m_handle = XR_NULL_HANDLE;
    int32_t m_width = 0;
    int32_t m_height = 0;
    uint32_t m_imageCount = 0;
    std::vector<std::shared_ptr<RenderTarget>> m_renderTargets;
    int32_t m_acquiredIndex = -1;
    std::vector<XrSwapchainImageVulkanKHR> m_images;
};

} // namespace morvane
