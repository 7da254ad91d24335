/*
 * Hands out Vulkan fences, takes them back, and tells whether the work behind one has finished. A
 * returned fence may still be signalled, so it waits in one list until a reset moves it to the
 * list that acquire draws from. The fence object holds a handle for its lifetime, beside an atomic
 * state that leaves Recording once.
 */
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
    // A thread that opens many contexts between two frames would otherwise make a fence for each.
    if (m_free.empty()) resetReturnedLocked();

    // Stays null when creation fails; the count then does not rise, and release ignores the null.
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

void FencePool::resetReturned() {
    const std::lock_guard lock(m_mutex);
    resetReturnedLocked();
}

void FencePool::resetReturnedLocked() {
    if (m_returned.empty()) return;
    VULKAN_VERIFY(vkResetFences(m_device, static_cast<uint32_t>(m_returned.size()), m_returned.data()));
    m_free.insert(m_free.end(), m_returned.begin(), m_returned.end());
    m_returned.clear();
}

size_t FencePool::size() const {
    const std::lock_guard lock(m_mutex);
    return m_created;
}

size_t FencePool::waitingForReset() const {
    const std::lock_guard lock(m_mutex);
    return m_returned.size();
}

PlatformFenceVulkan::PlatformFenceVulkan(PlatformDeviceVulkan& device)
    : GraphicsResource(device), m_fence(device.fences().acquire()) {}

// The pool resets the fence later, which Vulkan forbids while a submission still uses it, so that
// work must have ended by now.
PlatformFenceVulkan::~PlatformFenceVulkan() {
    device().fences().release(m_fence);
}

// Only an unlimited wait sleeps while the state is Recording; a finite one returns Pending at
// once.
FenceStatus PlatformFenceVulkan::poll(std::chrono::nanoseconds timeout) const {
    // Vulkan forbids waiting on a fence that another thread is just submitting.
    if (timeout == std::chrono::nanoseconds::max()) m_state.wait(State::Recording);
    switch (m_state.load()) {
        case State::Recording: return FenceStatus::Pending;
        case State::Abandoned: return FenceStatus::Failed;
        case State::Submitted: break;
    }
    // A negative timeout becomes 0, since Vulkan's unsigned parameter would turn -1 into a nearly
    // endless wait.
    const VkResult result =
        vkWaitForFences(device().handle(), 1, &m_fence, VK_TRUE, std::max<int64_t>(timeout.count(), 0));
    if (result == VK_TIMEOUT) return FenceStatus::Pending;
    return VULKAN_VERIFY(result) ? FenceStatus::Signaled : FenceStatus::Failed;
}

// The first change wins: markAbandoned after markSubmitted finds Submitted, changes nothing and
// wakes nobody.
void PlatformFenceVulkan::leaveRecording(State state) {
    State expected = State::Recording;
    if (m_state.compare_exchange_strong(expected, state)) m_state.notify_all();
}

} // namespace morvane
