#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/core/memory/ChunkAllocator.h"
#include "engine/gpu/GpuMemoryReport.h"
#include "engine/gpu/vulkan/VulkanLoader.h"

namespace morvane {

struct GpuMemoryConfig {
    VkPhysicalDeviceMemoryProperties properties{};
    uint64_t maxAllocationSize = 0;
    float oversubscribeRatio = 1;
    uint32_t pageMinSizeDivisor = 1;
    /// The driver pages device-local memory out by itself, so that needs no budget.
    bool pageable = false;
};

struct GpuMemoryRequest {
    std::string name;
    VkMemoryRequirements requirements{};
    bool mapped = false;
    VkMemoryPropertyFlags required = 0;
    VkMemoryPropertyFlags preferred = 0;
    VkMemoryPropertyFlags avoided = 0;
};

/// The id of an allocation that was never listed.
inline constexpr uint32_t kNoAllocationId = ~0u;

struct GpuMemoryAllocation {
    /// Null when the allocation failed.
    VkDeviceMemory memory = VK_NULL_HANDLE;
    uint64_t offset = 0;
    uint64_t size = 0;
    std::byte* mappedPointer = nullptr;
    uint32_t memoryTypeIndex = kNoMemoryType;
    /// A failed sub-allocation has one too, and stays listed until it is freed; a failed dedicated one has none.
    uint32_t id = kNoAllocationId;

    explicit operator bool() const { return memory != VK_NULL_HANDLE; }
};

/// The memory types that can serve a request, the best first.
std::vector<uint32_t> rankMemoryTypes(const VkPhysicalDeviceMemoryProperties& properties,
                                      const GpuMemoryRequest& request);

/// Cuts allocations out of large pages of device memory, or gives a resource memory of its own. Any thread may call.
class GpuMemoryAllocator {
public:
    struct Usage {
        uint64_t pageBytes = 0;
        uint64_t usedBytes = 0;
    };

    GpuMemoryAllocator(VkDevice device, const GpuMemoryConfig& config);
    ~GpuMemoryAllocator();

    /// Keeps each heap's pages within the oversubscribe ratio for as long as some other type can serve. What it
    /// returns, also when it failed, goes back through `freeMemory`.
    GpuMemoryAllocation allocateMemory(const GpuMemoryRequest& request);
    /// For one buffer or one image. Never mapped.
    GpuMemoryAllocation allocateDedicatedMemory(const GpuMemoryRequest& request, VkBuffer buffer, VkImage image);
    /// Of a failed allocation only its listing goes.
    void freeMemory(const GpuMemoryAllocation& allocation);

    /// Of the pages whose type has all of `properties`. Dedicated allocations are not counted.
    Usage pageUsage(VkMemoryPropertyFlags properties) const;
    std::vector<std::string> liveAllocationNames() const;
    /// Pages in type and slot order.
    GpuMemorySnapshot snapshot() const;

private:
    struct GpuMemoryPage {
        VkDeviceMemory memory;
        std::byte* mapped;
        ChunkAllocator chunks;
    };

    struct LiveAllocation {
        std::string name;
        uint32_t memoryType = 0;
        uint64_t size = 0;
        /// Both null for a dedicated allocation.
        GpuMemoryPage* page = nullptr;
        ChunkAllocator::UniqueHandle block;
    };

    GpuMemoryAllocation allocateFromType(const GpuMemoryRequest& request, uint32_t type, bool withinBudget);
    GpuMemoryAllocation allocateFromPage(const GpuMemoryRequest& request, uint32_t type, GpuMemoryPage& page);
    bool budgetAllows(uint32_t type, uint64_t size) const;
    GpuMemoryPage* addPage(const GpuMemoryRequest& request, uint32_t type);
    void releasePageIfSpare(uint32_t type, GpuMemoryPage& page);
    VkDeviceMemory allocateDeviceMemory(uint64_t size, uint32_t type, const void* chain) const;
    GpuMemoryAllocation record(GpuMemoryAllocation allocation, LiveAllocation live);

    uint32_t heapOf(uint32_t type) const { return m_config.properties.memoryTypes[type].heapIndex; }
    uint64_t heapCapacity(uint32_t type) const { return m_config.properties.memoryHeaps[heapOf(type)].size; }
    std::string describeAttempt(uint64_t size, uint32_t type) const;

    VkDevice m_device;
    GpuMemoryConfig m_config;

    mutable std::mutex m_mutex;
    /// By slot; a released page leaves its slot empty.
    std::array<std::vector<std::unique_ptr<GpuMemoryPage>>, VK_MAX_MEMORY_TYPES> m_pagesByType;
    std::array<uint64_t, VK_MAX_MEMORY_HEAPS> m_heapAllocatedBytes{};
    /// Every live allocation by id, and each failed sub-allocation until it is freed.
    std::map<uint32_t, LiveAllocation> m_gpuAllocationRegistry;
    /// For the whole process, so that no id or page name is ever given twice.
    static inline std::atomic<uint32_t> s_nextId = 0;
    static inline std::atomic<uint64_t> s_nextPageNumber = 0;
};

} // namespace morvane
