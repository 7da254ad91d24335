#pragma once

#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "engine/gpu/RenderTarget.h"
#include "engine/gpu/vulkan/VulkanLoader.h"

namespace morvane {

class SurfaceSource;

/// sRGB BGRA if it is offered, else the first format that the engine knows.
VkFormat chooseSurfaceFormat(std::span<const VkSurfaceFormatKHR> offered);
/// The first mode that does not wait for the display, else FIFO.
VkPresentModeKHR choosePresentMode(std::span<const VkPresentModeKHR> offered);
uint32_t chooseImageCount(const VkSurfaceCapabilitiesKHR& capabilities);

/// The window's images. They are made anew, before the next one is acquired, whenever they no longer fit the window.
/// Main thread only.
class SwapchainVulkan {
public:
    static ResultOf<std::unique_ptr<SwapchainVulkan>> create(RenderDevice& device, SurfaceSource& source);

    SwapchainVulkan(RenderDevice& device, SurfaceSource& source, VkSurfaceKHR ownedSurface);
    ~SwapchainVulkan();

    RenderTarget* acquireNextImage();
    RenderTarget* backBuffer();
    void present();
    void resize(int width, int height);

private:
    struct Image {
        RenderTarget target;
        /// Signalled when the image may be shown.
        VkSemaphore rendered;
    };

    void rebuild();
    void createSwapchain(const VkSurfaceCapabilitiesKHR& capabilities, VkExtent2D extent);
    void addImage(VkImage handle, const TextureDesc& desc);
    void destroySwapchain();
    void tryAcquire();
    /// Whether the image can be used. Notes a swapchain that no longer fits.
    bool checkResult(VkResult result);

    RenderDevice& m_device;
    SurfaceSource& m_source;
    VkSurfaceKHR m_surface;
    VkSwapchainKHR m_swapchain = VK_NULL_HANDLE;
    VkFence m_acquireFence;
    std::vector<Image> m_swapchainTargets;
    std::optional<uint32_t> m_currentImageIndex;
    bool m_presentEnabled = true;
    bool m_outdated = true;
};

} // namespace morvane
