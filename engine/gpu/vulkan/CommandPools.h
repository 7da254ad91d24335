#pragma once

#include <mutex>
#include <vector>

#include "engine/gpu/vulkan/VulkanLoader.h"

namespace morvane {

/// The command buffers of one command list. With a pool to itself, a list can be recorded and retired on any thread.
struct CommandPool {
    VkCommandPool pool = VK_NULL_HANDLE;
    VkCommandBuffer commands = VK_NULL_HANDLE;
    /// Runs first, when images are not in the layouts that `commands` expects.
    VkCommandBuffer fixUp = VK_NULL_HANDLE;
};

/// Lends command pools and descriptor pools to command lists, and resets them when they come back. Any thread may call.
class CommandPools {
public:
    CommandPools(VkDevice device, uint32_t queueFamily) : m_device(device), m_queueFamily(queueFamily) {}
    ~CommandPools();

    CommandPool acquireCommandPool();
    void releaseCommandPool(const CommandPool& pool);

    VkDescriptorPool acquireDescriptorPool();
    void releaseDescriptorPool(VkDescriptorPool pool);

    /// How many pools of both kinds are waiting to be lent.
    size_t freeCount() const;

private:
    CommandPool createCommandPool() const;
    VkDescriptorPool createDescriptorPool() const;

    VkDevice m_device;
    uint32_t m_queueFamily;
    mutable std::mutex m_mutex;
    std::vector<CommandPool> m_commandPools;
    std::vector<VkDescriptorPool> m_descriptorPools;
};

} // namespace morvane
