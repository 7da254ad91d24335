#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "engine/gpu/Fence.h"
#include "engine/gpu/vulkan/GraphicsResource.h"
#include "engine/gpu/vulkan/VulkanLoader.h"

namespace morvane {

/// Recycles fences. Any thread may call.
class FencePool {
public:
    explicit FencePool(VkDevice device) : m_device(device) {}
    ~FencePool();

    /// An unsignalled fence.
    VkFence acquire();
    void release(VkFence fence);
    /// Resets the returned fences together, with one call, and frees them for reuse.
    void resetReturned();

    /// How many have been created.
    size_t size() const;
    /// How many were returned and are not reset yet.
    size_t waitingForReset() const;

private:
    void resetReturnedLocked();

    VkDevice m_device;
    mutable std::mutex m_mutex;
    std::vector<VkFence> m_free;
    /// Reset together once a frame, and when the free ones run out before that.
    std::vector<VkFence> m_returned;
    size_t m_created = 0;
};

class PlatformFenceVulkan final : public Fence, public GraphicsResource {
public:
    explicit PlatformFenceVulkan(PlatformDeviceVulkan& device);
    ~PlatformFenceVulkan() override;

    VkFence handle() const { return m_fence; }

    void markSubmitted() { leaveRecording(State::Submitted); }
    /// Unless it was submitted, the work will never run, and nobody is left waiting for it.
    void markAbandoned() { leaveRecording(State::Abandoned); }

    FenceStatus poll(std::chrono::nanoseconds timeout) const override;

private:
    enum class State { Recording, Submitted, Abandoned };

    void leaveRecording(State state);

    VkFence m_fence;
    std::atomic<State> m_state = State::Recording;
};

} // namespace morvane
