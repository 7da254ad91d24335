#include "engine/gpu/vulkan/PlatformFenceVulkan.h"

#include <algorithm>

#include "engine/gpu/vulkan/PlatformDeviceVulkan.h"
#include "engine/gpu/vulkan/VulkanResult.h"

namespace morvane {

FencePool::~FencePool() {
    for (const auto* fences : {&m_free, &m_returned}) {
        for (const VkFence fence : *fences)
            vkDestroyFence(m_device, fence, nullptr);
    }
}

VkFence FencePool::acquire() {
    const std::lock_guard lock(m_mutex);
    if (m_free.empty() && !m_returned.empty()) {
        VULKAN_VERIFY(vkResetFences(m_device, static_cast<uint32_t>(m_returned.size()), m_returned.data()));
        m_free.swap(m_returned);
    }

    VkFence fence = VK_NULL_HANDLE;
    if (m_free.empty()) {
        const VkFenceCreateInfo info{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
        if (VULKAN_VERIFY(vkCreateFence(m_device, &info, nullptr, &fence))) ++m_created;
    } else {
        fence = m_free.back();
        m_free.pop_back();
    }
    return fence;
}

void FencePool::release(VkFence fence) {
    const std::lock_guard lock(m_mutex);
    if (fence) m_returned.push_back(fence);
}

size_t FencePool::size() const {
    const std::lock_guard lock(m_mutex);
    return m_created;
}

PlatformFenceVulkan::PlatformFenceVulkan(PlatformDeviceVulkan& device)
    : GraphicsResource(device), m_fence(device.fences().acquire()) {}

PlatformFenceVulkan::~PlatformFenceVulkan() {
    device().fences().release(m_fence);
}

bool PlatformFenceVulkan::waitFor(std::chrono::nanoseconds timeout) const {
    // Vulkan forbids waiting on a fence that another thread is just submitting.
    if (timeout == std::chrono::nanoseconds::max()) m_state.wait(State::Recording);
    if (const State state = m_state; state != State::Submitted) return state == State::Abandoned;

    const VkResult result =
        vkWaitForFences(device().handle(), 1, &m_fence, VK_TRUE, std::max<int64_t>(timeout.count(), 0));
    return result != VK_TIMEOUT && VULKAN_VERIFY(result);
}

void PlatformFenceVulkan::leaveRecording(State state) {
    State expected = State::Recording;
    if (m_state.compare_exchange_strong(expected, state)) m_state.notify_all();
}

} // namespace morvane
