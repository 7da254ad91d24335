/*
 * Wraps one OpenXR swapchain whose images are Vulkan images. `create` makes the handle, lists the
 * images and gives the render target list one empty slot per image. `acquire` and `release` form a
 * pair: a non-negative `m_acquiredIndex` marks the image held between them, and -1 means that none
 * is held. Both run their runtime call under the queue lock that the caller's function hands out.
 */
#include "engine/xr/VrSwapchain.h"

#include "engine/core/Log.h"
#include "engine/gpu/RenderTarget.h"
#include "engine/xr/XrCalls.h"

namespace morvane {

VrSwapchain::~VrSwapchain() {
    // The targets lie over images that the swapchain owns, so they are let go before the handle is
    // destroyed.
    m_renderTargets.clear();
    if (m_handle) xrDestroySwapchain(m_handle);
}

bool VrSwapchain::create(XrSession session, const XrSwapchainCreateInfo& info) {
    if (XR_FAILED(logXrResultIfFailed(xrCreateSwapchain(session, &info, &m_handle)))) {
        m_handle = XR_NULL_HANDLE;
        return false;
    }
    m_width = static_cast<int32_t>(info.width);
    m_height = static_cast<int32_t>(info.height);
    const bool listed = enumerateXr<XrSwapchainImageVulkanKHR>(
        [&](uint32_t capacity, uint32_t* count, XrSwapchainImageVulkanKHR* images) {
            return xrEnumerateSwapchainImages(m_handle, capacity, count,
                                              reinterpret_cast<XrSwapchainImageBaseHeader*>(images));
        },
        m_images, {XR_TYPE_SWAPCHAIN_IMAGE_VULKAN_KHR});
    if (!listed || m_images.empty()) {
        // Nulling the handle keeps the destructor from destroying it a second time.
        xrDestroySwapchain(std::exchange(m_handle, XR_NULL_HANDLE));
        m_images.clear();
        return false;
    }
    m_imageCount = static_cast<uint32_t>(m_images.size());
    m_renderTargets.assign(m_imageCount, nullptr);
    return true;
}

bool VrSwapchain::acquire(const std::function<std::unique_lock<std::mutex>()>& lockQueue) {
    uint32_t index = 0;
    XrResult result;
    {
        // The runtime may use the Vulkan queue during this call. The lock ends with the block,
        // because the wait below has no time limit and would keep other threads off the queue.
        const auto lock = lockQueue();
        const XrSwapchainImageAcquireInfo info{XR_TYPE_SWAPCHAIN_IMAGE_ACQUIRE_INFO};
        result = xrAcquireSwapchainImage(m_handle, &info, &index);
    }
    if (XR_FAILED(result) || index >= m_imageCount) {
        logXrResult(result);
        m_acquiredIndex = -1;
        return false;
    }
    const XrSwapchainImageWaitInfo wait{XR_TYPE_SWAPCHAIN_IMAGE_WAIT_INFO, nullptr, XR_INFINITE_DURATION};
    result = xrWaitSwapchainImage(m_handle, &wait);
    if (XR_FAILED(result)) {
        // An image that was acquired but not waited for cannot be released; the swapchain is stuck until recreated.
        logXrResult(result);
        m_acquiredIndex = -1;
        return false;
    }
    m_acquiredIndex = static_cast<int32_t>(index);
    return true;
}

void VrSwapchain::release(const std::function<std::unique_lock<std::mutex>()>& lockQueue) {
    if (m_acquiredIndex < 0) return;
    const auto lock = lockQueue();
    const XrSwapchainImageReleaseInfo info{XR_TYPE_SWAPCHAIN_IMAGE_RELEASE_INFO};
    logXrResultIfFailed(xrReleaseSwapchainImage(m_handle, &info));
    m_acquiredIndex = -1;
}

} // namespace morvane
