/*
 * Keeps a set of presentable images matched to the window and passes one at a time to the
 * renderer. A frame acquires an image, draws to it through the back buffer and presents it, which
 * gives up the index again. Resizes and unfavourable Vulkan results only mark the swapchain as
 * outdated; the rebuild waits for the next acquire, when no image is held. The rebuild asks the
 * surface for its limits, picks format, mode, count and extent, and wraps each image in a render
 * target with its own semaphore.
 */
#include "engine/gpu/vulkan/SwapchainVulkan.h"

#include <algorithm>

#include "engine/gpu/RenderDevice.h"
#include "engine/gpu/SurfaceSource.h"
#include "engine/gpu/vulkan/PlatformCommandListVulkan.h"
#include "engine/gpu/vulkan/PlatformDeviceVulkan.h"
#include "engine/gpu/vulkan/PlatformFenceVulkan.h"
#include "engine/gpu/vulkan/PlatformTextureVulkan.h"
#include "engine/gpu/vulkan/QueueVulkan.h"
#include "engine/gpu/vulkan/VulkanFormats.h"
#include "engine/gpu/vulkan/VulkanResult.h"

namespace morvane {
namespace {

/// With three images, acquiring the next does not wait for the display.
constexpr uint32_t kWantedImageCount = 3;
/// The current extent of a surface that takes its size from the swapchain.
constexpr uint32_t kExtentFollowsSwapchain = UINT32_MAX;

// A fixed surface extent wins over the window's size, since the swapchain has to match it.
// Otherwise the window's size is clamped to the surface's range: 5000 x 600 with a largest extent
// of 4096 x 4096 gives 4096 x 600.
VkExtent2D chooseExtent(const VkSurfaceCapabilitiesKHR& capabilities, SurfaceSource::Size window) {
    if (capabilities.currentExtent.width != kExtentFollowsSwapchain) return capabilities.currentExtent;
    // A zero extent tells rebuild() to make no swapchain for now. The check also keeps negative
    // sizes from turning into huge unsigned ones in the clamp.
    if (window.width <= 0 || window.height <= 0) return {};
    const VkExtent2D smallest = capabilities.minImageExtent;
    const VkExtent2D largest = capabilities.maxImageExtent;
    return {std::clamp<uint32_t>(window.width, smallest.width, largest.width),
            std::clamp<uint32_t>(window.height, smallest.height, largest.height)};
}

} // namespace

// Falls back to the wanted format even when nothing offered is known, so the result always has an
// entry in the engine's format table.
VkFormat chooseSurfaceFormat(std::span<const VkSurfaceFormatKHR> offered) {
    constexpr VkFormat kWanted = VK_FORMAT_B8G8R8A8_SRGB;
    if (std::ranges::find(offered, kWanted, &VkSurfaceFormatKHR::format) != offered.end()) return kWanted;
    const auto known = std::ranges::find_if(
        offered, [](const auto& entry) { return toPixelFormat(entry.format) != PixelFormat::None; });
    return known != offered.end() ? known->format : kWanted;
}

// Between immediate and mailbox the order of the offered list decides: FIFO, mailbox, immediate
// gives mailbox. Vulkan requires every presentable surface to support FIFO, so the fallback needs
// no search.
VkPresentModeKHR choosePresentMode(std::span<const VkPresentModeKHR> offered) {
    const auto found = std::ranges::find_if(offered, [](VkPresentModeKHR mode) {
        return mode == VK_PRESENT_MODE_IMMEDIATE_KHR || mode == VK_PRESENT_MODE_MAILBOX_KHR;
    });
    return found != offered.end() ? *found : VK_PRESENT_MODE_FIFO_KHR;
}

// A maximum of 0 means that the surface sets no upper limit. A range of 2 to 2 gives 2, while a
// minimum of 4 without a limit gives 4.
uint32_t chooseImageCount(const VkSurfaceCapabilitiesKHR& capabilities) {
    const uint32_t count = std::max(kWantedImageCount, capabilities.minImageCount);
    return capabilities.maxImageCount == 0 ? count : std::min(count, capabilities.maxImageCount);
}

ResultOf<std::unique_ptr<SwapchainVulkan>> SwapchainVulkan::create(RenderDevice& device, SurfaceSource& source) {
    const PlatformDeviceVulkan& platform = device.platform();
    const auto surface = reinterpret_cast<VkSurfaceKHR>(source.createSurface(platform.instance()));
    if (!surface) return Result::internalError("Failed to create the window's Vulkan surface").logSevere();
    // From here on the object owns the surface, so the early return below destroys it through the
    // destructor.
    auto swapchain = std::make_unique<SwapchainVulkan>(device, source, surface);

    VkBool32 canPresent = VK_FALSE;
    vkGetPhysicalDeviceSurfaceSupportKHR(platform.physicalDevice(), platform.queueFamily(), surface, &canPresent);
    if (!canPresent) {
        return Result::internalErrorFmt("{} cannot present to the window", device.capabilities().deviceName)
            .logSevere();
    }
    swapchain->rebuild();
    return swapchain;
}

SwapchainVulkan::SwapchainVulkan(RenderDevice& device, SurfaceSource& source, VkSurfaceKHR ownedSurface)
    : m_device(device),
      m_source(source),
      m_surface(ownedSurface),
      m_acquireFence(device.platform().fences().acquire()) {}

// Vulkan wants a surface to outlive its swapchains, so the surface goes last.
SwapchainVulkan::~SwapchainVulkan() {
    destroySwapchain();
    m_device.platform().fences().release(m_acquireFence);
    vkDestroySurfaceKHR(m_device.platform().instance(), m_surface, nullptr);
}

// Returns the image already held if there is one, so repeated calls within a frame neither acquire
// twice nor rebuild under the renderer. Null while presenting is disabled and no image is held, or
// when both attempts fail.
RenderTarget* SwapchainVulkan::acquireNextImage() {
    // Only trying tells that the window has changed, so a frame that finds this out gets a second try.
    for (int attempt = 0; attempt < 2 && m_presentEnabled && !m_currentImageIndex; ++attempt) {
        if (m_outdated) rebuild();
        // There is still no swapchain here if the rebuild failed or the window has no area.
        if (m_swapchain) tryAcquire();
    }
    return backBuffer();
}

RenderTarget* SwapchainVulkan::backBuffer() {
    return m_currentImageIndex ? &m_swapchainTargets[*m_currentImageIndex].target : nullptr;
}

void SwapchainVulkan::present() {
    if (!m_currentImageIndex) return;
    // Clears the index first, so backBuffer() is null from here until the next successful acquire.
    const uint32_t index = *std::exchange(m_currentImageIndex, std::nullopt);
    const Image& image = m_swapchainTargets[index];
    const PlatformTextureVulkan& texture = *image.target.colorTexture()->platform();

    QueueVulkan& queue = m_device.queue();
    // Vulkan can only present an image that is in the present layout. This last list makes the
    // transition and signals the semaphore that the presentation waits for, so the image is not
    // shown before its rendering has finished.
    auto list = std::make_unique<PlatformCommandListVulkan>(m_device.platform(), queue.pools(), "EndFrame");
    list->transitionImage(texture, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR, texture.mips());
    queue.submit(std::move(list), image.rendered);
    // The return value is not needed: a swapchain that no longer fits is marked as outdated, and
    // the next acquire replaces it.
    checkResult(queue.present({.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR,
                               .waitSemaphoreCount = 1,
                               .pWaitSemaphores = &image.rendered,
                               .swapchainCount = 1,
                               .pSwapchains = &m_swapchain,
                               .pImageIndices = &index}));
}

// A window without area, such as a minimised one, stops acquiring but leaves the old swapchain in
// place. The next size with an area turns it on again and forces a rebuild.
void SwapchainVulkan::resize(int width, int height) {
    m_presentEnabled = width > 0 && height > 0;
    if (m_presentEnabled) m_outdated = true;
}

// Stays outdated when no swapchain comes out of it, so that a later acquire tries again.
void SwapchainVulkan::rebuild() {
    destroySwapchain();
    VkSurfaceCapabilitiesKHR capabilities{};
    const VkPhysicalDevice physicalDevice = m_device.platform().physicalDevice();
    if (!checkResult(vkGetPhysicalDeviceSurfaceCapabilitiesKHR(physicalDevice, m_surface, &capabilities))) return;
    const VkExtent2D extent = chooseExtent(capabilities, m_source.framebufferSize());
    if (extent.width != 0 && extent.height != 0) createSwapchain(capabilities, extent);
    m_outdated = !m_swapchain;
}

void SwapchainVulkan::createSwapchain(const VkSurfaceCapabilitiesKHR& capabilities, VkExtent2D extent) {
    const PlatformDeviceVulkan& platform = m_device.platform();
    const VkFormat format = chooseSurfaceFormat(enumerateVulkan<VkSurfaceFormatKHR>(
        vkGetPhysicalDeviceSurfaceFormatsKHR, platform.physicalDevice(), m_surface));
    const VkPresentModeKHR mode = choosePresentMode(enumerateVulkan<VkPresentModeKHR>(
        vkGetPhysicalDeviceSurfacePresentModesKHR, platform.physicalDevice(), m_surface));
    // Without the identity transform the surface's current one is used, as preTransform has to be
    // one that the surface supports.
    const bool canStayUpright = capabilities.supportedTransforms & VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR;
    // Copying out of the images is optional: the mask keeps the transfer source bit only if the
    // surface supports it, and the texture description below follows suit.
    const VkSwapchainCreateInfoKHR info{
        .sType = VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR,
        .surface = m_surface,
        .minImageCount = chooseImageCount(capabilities),
        .imageFormat = format,
        .imageColorSpace = VK_COLOR_SPACE_SRGB_NONLINEAR_KHR,
        .imageExtent = extent,
        .imageArrayLayers = 1,
        .imageUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
                      (capabilities.supportedUsageFlags & VK_IMAGE_USAGE_TRANSFER_SRC_BIT),
        .preTransform = canStayUpright ? VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR : capabilities.currentTransform,
        .compositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR,
        .presentMode = mode,
        .clipped = VK_TRUE};
    VkSwapchainKHR swapchain = VK_NULL_HANDLE;
    if (!checkResult(vkCreateSwapchainKHR(platform.handle(), &info, nullptr, &swapchain))) return;
    m_swapchain = swapchain;

    const bool copiesOut = (info.imageUsage & VK_IMAGE_USAGE_TRANSFER_SRC_BIT) != 0;
    const TextureDesc desc{.width = extent.width,
                           .height = extent.height,
                           .format = toPixelFormat(format),
                           .usage = TextureUsage::Attachment | TextureUsage::CopyDest |
                                    (copiesOut ? TextureUsage::CopySource : TextureUsage::None)};
    // The driver may make more images than the minimum asked for, so the real list is fetched. Its
    // order has to be kept, because the index that an acquire returns also indexes
    // m_swapchainTargets.
    for (const VkImage image : enumerateVulkan<VkImage>(vkGetSwapchainImagesKHR, platform.handle(), m_swapchain)) {
        addImage(image, desc);
    }
}

void SwapchainVulkan::addImage(VkImage handle, const TextureDesc& desc) {
    PlatformDeviceVulkan& platform = m_device.platform();
    // The swapchain owns the image and frees it when it is destroyed, hence the external
    // ownership.
    auto image =
        std::make_shared<PlatformImageVulkan>(platform, handle, desc, PlatformImageVulkan::Ownership::External);
    auto texture = std::make_shared<Texture>(std::make_shared<PlatformTextureVulkan>(std::move(image), desc), desc);

    const VkSemaphoreCreateInfo info{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
    // One semaphore per image, not per frame: once the same image is acquired again, its earlier
    // presentation no longer needs the semaphore.
    VkSemaphore rendered = VK_NULL_HANDLE;
    VULKAN_VERIFY(vkCreateSemaphore(platform.handle(), &info, nullptr, &rendered));
    m_swapchainTargets.push_back({RenderTarget(m_device, {std::move(texture)}, nullptr), rendered});
}

void SwapchainVulkan::destroySwapchain() {
    if (!m_swapchain) return;
    // The GPU may still be using the images and semaphores, so its work has to end before they are
    // destroyed.
    m_device.queue().waitIdle();
    m_device.reclaimFinished();

    const VkDevice device = m_device.platform().handle();
    for (const Image& image : m_swapchainTargets)
        vkDestroySemaphore(device, image.rendered, nullptr);
    // The targets refer to the swapchain's images, and so go before it. A held index would point
    // into the emptied list.
    m_swapchainTargets.clear();
    m_currentImageIndex.reset();
    vkDestroySwapchainKHR(device, std::exchange(m_swapchain, VK_NULL_HANDLE), nullptr);
}

void SwapchainVulkan::tryAcquire() {
    const VkDevice device = m_device.platform().handle();
    uint32_t index = 0;
    // A suboptimal swapchain still delivers an image, and passes. On failure the fence is left
    // unsignalled, so returning without a reset is right.
    if (!checkResult(vkAcquireNextImageKHR(device, m_swapchain, UINT64_MAX, VK_NULL_HANDLE, m_acquireFence, &index)))
        return;
    // Waiting here on the CPU means that the frame's submissions need no semaphore for the
    // acquire. The fence has to be reset before it can serve the next one.
    VULKAN_VERIFY(vkWaitForFences(device, 1, &m_acquireFence, VK_TRUE, UINT64_MAX));
    VULKAN_VERIFY(vkResetFences(device, 1, &m_acquireFence));
    m_currentImageIndex = index;
}

// Anything but plain success marks the swapchain as outdated. Suboptimal still counts as usable;
// out of date is an expected failure and skips VULKAN_VERIFY, which handles the remaining errors.
bool SwapchainVulkan::checkResult(VkResult result) {
    if (result == VK_SUCCESS) return true;
    m_outdated = true;
    if (result == VK_SUBOPTIMAL_KHR) return true;
    return result != VK_ERROR_OUT_OF_DATE_KHR && VULKAN_VERIFY(result);
}

} // namespace morvane
