/*
 * Keeps returned command pools and descriptor pools in two free lists behind one mutex, so that
 * later command lists reuse them. An acquire takes the last pool of its list, or creates one when
 * the list is empty; a release resets the pool and puts it back. No pool is destroyed before the
 * destructor runs.
 */
#include "engine/gpu/vulkan/CommandPools.h"

#include <iterator>

#include "engine/gpu/vulkan/VulkanResult.h"

namespace morvane {
namespace {

constexpr uint32_t kSetsPerPool = 1024;
// Counts for each of the four types, so a full pool averages 4096 / 1024 = 4 descriptors of a type
// per set. Sets with 8 uniform buffers each use up that type after 512 sets.
constexpr uint32_t kDescriptorsPerType = 4096;

/// Gives `create()` when there is none to take.
template <class Pool, class Create>
Pool takeLast(std::mutex& mutex, std::vector<Pool>& pools, Create create) {
    std::unique_lock lock(mutex);
    if (pools.empty()) {
        // Creation touches neither list, so other threads need not wait for the driver.
        lock.unlock();
        return create();
    }
    const Pool pool = pools.back();
    pools.pop_back();
    return pool;
}

} // namespace

// Destroys what is in the free lists, so lent pools must be released first, and the device must
// still exist. A command pool takes its two buffers with it.
CommandPools::~CommandPools() {
    for (const CommandPool& pool : m_commandPools)
        vkDestroyCommandPool(m_device, pool.pool, nullptr);
    for (const VkDescriptorPool pool : m_descriptorPools)
        vkDestroyDescriptorPool(m_device, pool, nullptr);
}

CommandPool CommandPools::acquireCommandPool() {
    return takeLast(m_mutex, m_commandPools, [this] { return createCommandPool(); });
}

void CommandPools::releaseCommandPool(const CommandPool& pool) {
    // Vulkan forbids this reset while the GPU may still run the pool's commands, so release only
    // after they finish. It needs no lock, because the pool is the caller's until it is pushed;
    // after that, another thread may take it.
    VULKAN_VERIFY(vkResetCommandPool(m_device, pool.pool, 0));
    const std::lock_guard lock(m_mutex);
    m_commandPools.push_back(pool);
}

VkDescriptorPool CommandPools::acquireDescriptorPool() {
    return takeLast(m_mutex, m_descriptorPools, [this] { return createDescriptorPool(); });
}

void CommandPools::releaseDescriptorPool(VkDescriptorPool pool) {
    VULKAN_VERIFY(vkResetDescriptorPool(m_device, pool, 0));
    const std::lock_guard lock(m_mutex);
    m_descriptorPools.push_back(pool);
}

size_t CommandPools::freeCount() const {
    const std::lock_guard lock(m_mutex);
    return m_commandPools.size() + m_descriptorPools.size();
}

CommandPool CommandPools::createCommandPool() const {
    const VkCommandPoolCreateInfo poolInfo{.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO,
                                           .flags = VK_COMMAND_POOL_CREATE_TRANSIENT_BIT,
                                           .queueFamilyIndex = m_queueFamily};
    VkCommandBuffer buffers[2] = {};
    VkCommandBufferAllocateInfo bufferInfo{.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO,
                                           .level = VK_COMMAND_BUFFER_LEVEL_PRIMARY,
                                           .commandBufferCount = std::size(buffers)};
    // The first call writes the new pool's handle into `bufferInfo`, where the second call reads
    // it. `||` keeps that order and skips the allocation when creation fails.
    if (!VULKAN_VERIFY(vkCreateCommandPool(m_device, &poolInfo, nullptr, &bufferInfo.commandPool)) ||
        !VULKAN_VERIFY(vkAllocateCommandBuffers(m_device, &bufferInfo, buffers))) {
        MORVANE_FATAL("ERROR: Unable to create graphics command pool");
    }
    return {bufferInfo.commandPool, buffers[0], buffers[1]};
}

VkDescriptorPool CommandPools::createDescriptorPool() const {
    constexpr VkDescriptorPoolSize kSizes[] = {{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, kDescriptorsPerType},
                                               {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, kDescriptorsPerType},
                                               {VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, kDescriptorsPerType},
                                               {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, kDescriptorsPerType}};
    // Without the flag for freeing single sets, the sets go back together, when the pool is reset.
    const VkDescriptorPoolCreateInfo info{.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO,
                                          .maxSets = kSetsPerPool,
                                          .poolSizeCount = std::size(kSizes),
                                          .pPoolSizes = kSizes};
    VkDescriptorPool pool = VK_NULL_HANDLE;
    if (!VULKAN_VERIFY(vkCreateDescriptorPool(m_device, &info, nullptr, &pool))) {
        MORVANE_FATAL("Unable to create a descriptor pool");
    }
    return pool;
}

} // namespace morvane
