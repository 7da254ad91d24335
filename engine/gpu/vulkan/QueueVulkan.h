#pragma once

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "engine/gpu/vulkan/CommandPools.h"

namespace morvane {

class Fence;
class PlatformCommandListVulkan;
class PlatformDeviceVulkan;

/// The device's graphics queue, and the command lists that are running on it. Any thread may call, and none waits for a
/// fence while it holds a lock.
class QueueVulkan {
public:
    explicit QueueVulkan(PlatformDeviceVulkan& device);
    /// Waits for all work.
    ~QueueVulkan();

    CommandPools& pools() { return m_pools; }

    std::shared_ptr<Fence> submit(std::unique_ptr<PlatformCommandListVulkan> list, VkSemaphore signal = VK_NULL_HANDLE);
    VkResult present(const VkPresentInfoKHR& info);
    /// For a runtime that submits to the queue itself; the layouts of images stay as the device's submissions left
    /// them.
    std::unique_lock<std::mutex> lockForRuntime() { return std::unique_lock(m_submitLock); }
    /// Owns nothing while another thread holds the lock.
    std::unique_lock<std::mutex> tryLockForRuntime() { return std::unique_lock(m_submitLock, std::try_to_lock); }

    /// Waits for the lists that any thread has submitted so far.
    void waitForSubmissions() const;
    /// Also waits for presentation.
    void waitIdle();

    void beginThreadInFlightList();
    void endThreadInFlightList();

    /// Destroy the lists that have run: the calling thread's own, and those of threads without an in-flight list.
    void retireOwn() { retireFinished(std::this_thread::get_id()); }
    void retireShared() { retireFinished(kNoThread); }
    /// Whoever submitted them.
    void retireAll();

private:
    /// Oldest first.
    using InFlightList = std::deque<std::unique_ptr<PlatformCommandListVulkan>>;

    static inline const std::thread::id kNoThread;

    void retireFinished(std::thread::id owner);

    VkQueue m_queue = VK_NULL_HANDLE;
    CommandPools m_pools;
    /// Guards the queue, and the submitted layouts of all images.
    std::mutex m_submitLock;
    /// Taken after `m_submitLock`.
    mutable std::mutex m_inFlightMutex;
    std::map<std::thread::id, InFlightList> m_inFlight;
};

} // namespace morvane
