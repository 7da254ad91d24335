/*
 * Submits command lists to the graphics queue and holds each submitted one until its fence
 * signals. Lists wait in `m_inFlight`, under the submitting thread's own entry if it has begun one
 * and under a shared entry otherwise, until a retire call takes them out and destroys them. One
 * lock orders use of the queue, the other guards the map. Fences are waited for only after the
 * map's lock is released.
 */
#include "engine/gpu/vulkan/QueueVulkan.h"

#include "engine/gpu/vulkan/PlatformCommandListVulkan.h"
#include "engine/gpu/vulkan/PlatformDeviceVulkan.h"
#include "engine/gpu/vulkan/PlatformFenceVulkan.h"
#include "engine/gpu/vulkan/VulkanResult.h"

namespace morvane {

QueueVulkan::QueueVulkan(PlatformDeviceVulkan& device) : m_pools(device.handle(), device.queueFamily()) {
    vkGetDeviceQueue(device.handle(), device.queueFamily(), 0, &m_queue);
}

QueueVulkan::~QueueVulkan() {
    waitIdle();
}

std::shared_ptr<Fence> QueueVulkan::submit(std::unique_ptr<PlatformCommandListVulkan> list, VkSemaphore signal) {
    // Taken first because the list is moved away or destroyed before the caller uses the fence,
    // which is returned even when closing or submitting fails.
    const std::shared_ptr<PlatformFenceVulkan> fence = list->fence();
    if (!list->close()) return fence;

    const std::lock_guard submitLock(m_submitLock);
    // The submit lock is held from here past `publishLayouts`, so no other submission can change
    // the submitted layouts in between.
    const std::vector<VkCommandBuffer> commandBuffers = list->reconcileLayouts();
    const VkSubmitInfo info{.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO,
                            .commandBufferCount = static_cast<uint32_t>(commandBuffers.size()),
                            .pCommandBuffers = commandBuffers.data(),
                            .signalSemaphoreCount = signal ? 1u : 0u,
                            .pSignalSemaphores = &signal};
    if (!VULKAN_VERIFY(vkQueueSubmit(m_queue, 1, &info, fence->handle()))) return fence;
    list->publishLayouts();
    fence->markSubmitted();

    const std::lock_guard inFlightLock(m_inFlightMutex);
    // The shared entry is made on first use. Its key is a default thread id, which no running
    // thread has.
    const auto own = m_inFlight.find(std::this_thread::get_id());
    (own != m_inFlight.end() ? own->second : m_inFlight[kNoThread]).push_back(std::move(list));
    return fence;
}

VkResult QueueVulkan::present(const VkPresentInfoKHR& info) {
    const std::lock_guard lock(m_submitLock);
    return vkQueuePresentKHR(m_queue, &info);
}

void QueueVulkan::waitForSubmissions() const {
    std::vector<std::shared_ptr<Fence>> fences;
    {
        // Holding the fences themselves keeps them valid even if another thread retires their
        // lists during the wait.
        const std::lock_guard lock(m_inFlightMutex);
        for (const auto& [owner, lists] : m_inFlight) {
            for (const auto& list : lists)
                fences.push_back(list->fence());
        }
    }
    for (const auto& fence : fences)
        fence->wait();
}

void QueueVulkan::waitIdle() {
    // Most of the wait is spent here, where it does not keep other threads from submitting.
    waitForSubmissions();
    const std::lock_guard lock(m_submitLock);
    VULKAN_VERIFY(vkQueueWaitIdle(m_queue));
}

void QueueVulkan::beginThreadInFlightList() {
    const std::lock_guard lock(m_inFlightMutex);
    // Leaves an existing list as it is, so a second call drops nothing.
    m_inFlight.try_emplace(std::this_thread::get_id());
}

void QueueVulkan::endThreadInFlightList() {
    const std::thread::id owner = std::this_thread::get_id();
    // Retired as a frame retires them, so that a list whose fence poll fails is kept until it signals.
    for (;;) {
        std::shared_ptr<Fence> oldest;
        {
            const std::lock_guard lock(m_inFlightMutex);
            const auto own = m_inFlight.find(owner);
            if (own == m_inFlight.end()) return;
            if (own->second.empty()) {
                m_inFlight.erase(own);
                return;
            }
            oldest = own->second.front()->fence();
        }
        // Waits without the lock, so that other threads can still submit and retire.
        oldest->wait();
        retireFinished(owner);
    }
}

void QueueVulkan::retireAll() {
    // The keys are copied first because `retireFinished` locks the same mutex, which is not
    // recursive.
    std::vector<std::thread::id> owners;
    {
        const std::lock_guard lock(m_inFlightMutex);
        for (const auto& [owner, lists] : m_inFlight)
            owners.push_back(owner);
    }
    for (const std::thread::id owner : owners)
        retireFinished(owner);
}

void QueueVulkan::retireFinished(std::thread::id owner) {
    // Declared before the lock and so destroyed after it: what the lists release may submit work of its own.
    std::vector<std::unique_ptr<PlatformCommandListVulkan>> finished;
    const std::lock_guard lock(m_inFlightMutex);
    const auto found = m_inFlight.find(owner);
    if (found == m_inFlight.end()) return;
    // Stops at the first list that is still running. With fences signalled, pending and signalled,
    // only the first list is taken, and the third waits behind the second.
    for (InFlightList& lists = found->second; !lists.empty() && lists.front()->fence()->isSignaled();
         lists.pop_front()) {
        finished.push_back(std::move(lists.front()));
    }
}

} // namespace morvane
