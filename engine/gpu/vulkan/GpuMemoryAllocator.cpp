/*
 * Serves requests for device memory, either by cutting chunks out of shared pages or by giving one
 * resource memory of its own. A paged request walks the ranked memory types, tries the pages a
 * type already has and then adds a new one, first with the heap budget in force and then without
 * it. Results are listed in a registry by id, and freeing looks the id up to learn whether a chunk
 * or a whole memory object goes back. One mutex guards the pages, heap totals and registry; the
 * private helpers that touch these count on their caller to hold it.
 */
#include "engine/gpu/vulkan/GpuMemoryAllocator.h"

#include <algorithm>

#include "engine/core/Log.h"
#include "engine/gpu/GraphicsSettings.h"
#include "engine/gpu/vulkan/VulkanResult.h"

namespace morvane {
namespace {

// From best to worst; the order of the values is the sort order in `rankMemoryTypes`.
enum class MemoryRank { kIdeal, kPreferred, kSupported, kFallback };

MemoryRank rankOf(VkMemoryPropertyFlags flags, const GpuMemoryRequest& request) {
    // A bit both asked for and avoided is not wanted. With host-visible required, device-local
    // preferred and host-cached avoided, a type with just the first two is ideal, one that is
    // host-coherent besides is preferred, one that is host-cached besides is supported, and one
    // that is only host-visible is a fallback.
    const VkMemoryPropertyFlags wanted = (request.required | request.preferred) & ~request.avoided;
    if (flags == wanted) return MemoryRank::kIdeal;
    if ((flags & wanted) != wanted) return MemoryRank::kFallback;
    return flags & request.avoided ? MemoryRank::kSupported : MemoryRank::kPreferred;
}

/// Every buffer can be reached by its address.
constexpr VkMemoryAllocateFlagsInfo kAddressable{.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_FLAGS_INFO,
                                                 .flags = VK_MEMORY_ALLOCATE_DEVICE_ADDRESS_BIT};

} // namespace

std::vector<uint32_t> rankMemoryTypes(const VkPhysicalDeviceMemoryProperties& properties,
                                      const GpuMemoryRequest& request) {
    std::vector<uint32_t> types;
    for (uint32_t type = 0; type < properties.memoryTypeCount; ++type) {
        const bool allowed = request.requirements.memoryTypeBits & (1u << type);
        // Required bits decide whether a type is listed at all; preferred and avoided ones only
        // move it within the list.
        if (allowed && (properties.memoryTypes[type].propertyFlags & request.required) == request.required) {
            types.push_back(type);
        }
    }
    // The index breaks ties, so types of equal rank keep the driver's order although this sort is
    // not stable.
    std::ranges::sort(types, {}, [&](uint32_t type) {
        return std::pair(rankOf(properties.memoryTypes[type].propertyFlags, request), type);
    });
    return types;
}

GpuMemoryAllocator::GpuMemoryAllocator(VkDevice device, const GpuMemoryConfig& config)
    : m_device(device), m_config(config) {
    // `addPage` divides by it, so zero must not get through.
    m_config.pageMinSizeDivisor = std::max(m_config.pageMinSizeDivisor, 1u);
}

// Only pages are freed here; dedicated memory goes back through `freeMemory`. Freeing mapped
// memory also unmaps it.
GpuMemoryAllocator::~GpuMemoryAllocator() {
    for (const auto& pages : m_pagesByType) {
        for (const auto& page : pages)
            if (page) vkFreeMemory(m_device, page->memory, nullptr);
    }
}

GpuMemoryAllocation GpuMemoryAllocator::allocateMemory(const GpuMemoryRequest& request) {
    const std::vector<uint32_t> types = rankMemoryTypes(m_config.properties, request);
    // Held over the whole search, so two threads cannot each add a page where one would do.
    const std::lock_guard lock(m_mutex);
    // The budget outranks the type order: a worse type that stays within it is taken before a
    // better one that would need a page beyond it. Only when no type can serve does the second
    // round ignore the budget.
    for (const bool withinBudget : {true, false}) {
        for (const uint32_t type : types) {
            if (const GpuMemoryAllocation allocation = allocateFromType(request, type, withinBudget)) return allocation;
        }
    }
    logSevere("Gpu memory allocation failed. ({}, size = 0x{:x})", request.name, request.requirements.size);
    // The memory stays null, so the result tests false, yet it gets an id under which `freeMemory`
    // finds the listing.
    return record({}, {.name = request.name, .memoryType = kNoMemoryType});
}

GpuMemoryAllocation GpuMemoryAllocator::allocateDedicatedMemory(const GpuMemoryRequest& request, VkBuffer buffer,
                                                                VkImage image) {
    // Only a buffer has a device address, so an image goes without the address flag.
    const VkMemoryDedicatedAllocateInfo dedicated{.sType = VK_STRUCTURE_TYPE_MEMORY_DEDICATED_ALLOCATE_INFO,
                                                  .pNext = buffer ? &kAddressable : nullptr,
                                                  .image = image,
                                                  .buffer = buffer};
    const uint64_t size = request.requirements.size;
    // Neither the budget nor the heap totals take part here, and the driver is called without the
    // lock. A refusal by one type moves on to the next.
    for (const uint32_t type : rankMemoryTypes(m_config.properties, request)) {
        if (size > heapCapacity(type)) continue;
        if (const VkDeviceMemory memory = allocateDeviceMemory(size, type, &dedicated)) {
            const std::lock_guard lock(m_mutex);
            return record({.memory = memory, .size = size, .memoryTypeIndex = type},
                          {.name = request.name, .memoryType = type, .size = size});
        }
    }
    return {};
}

void GpuMemoryAllocator::freeMemory(const GpuMemoryAllocation& allocation) {
    const std::lock_guard lock(m_mutex);
    if (!allocation) {
        if (allocation.id != kNoAllocationId) m_gpuAllocationRegistry.erase(allocation.id);
        return;
    }
    // Read before the erase, which destroys the record. An id that is not listed, as on a second
    // free, makes `at` throw.
    GpuMemoryPage* const page = m_gpuAllocationRegistry.at(allocation.id).page;
    // Dropping the record also drops its block handle, which must happen before the page is
    // checked for being empty.
    m_gpuAllocationRegistry.erase(allocation.id);
    if (page) {
        releasePageIfSpare(allocation.memoryTypeIndex, *page);
    } else {
        vkFreeMemory(m_device, allocation.memory, nullptr);
    }
}

GpuMemoryAllocator::Usage GpuMemoryAllocator::pageUsage(VkMemoryPropertyFlags properties) const {
    const std::lock_guard lock(m_mutex);
    Usage usage;
    for (uint32_t type = 0; type < m_config.properties.memoryTypeCount; ++type) {
        // With `properties` zero, every type passes.
        if ((m_config.properties.memoryTypes[type].propertyFlags & properties) != properties) continue;
        for (const auto& page : m_pagesByType[type]) {
            if (!page) continue;
            usage.pageBytes += page->chunks.capacity();
            usage.usedBytes += page->chunks.usedBytes();
        }
    }
    return usage;
}

std::vector<std::string> GpuMemoryAllocator::liveAllocationNames() const {
    const std::lock_guard lock(m_mutex);
    std::vector<std::string> names;
    for (const auto& [id, live] : m_gpuAllocationRegistry)
        names.push_back(live.name);
    return names;
}

GpuMemorySnapshot GpuMemoryAllocator::snapshot() const {
    const std::lock_guard lock(m_mutex);
    GpuMemorySnapshot snapshot;
    std::map<const GpuMemoryPage*, uint32_t> slots;
    for (uint32_t type = 0; type < m_config.properties.memoryTypeCount; ++type) {
        const auto& pages = m_pagesByType[type];
        for (uint32_t slot = 0; slot < pages.size(); ++slot) {
            if (!pages[slot]) continue;
            slots.emplace(pages[slot].get(), slot);
            snapshot.pages.push_back({.memoryType = type,
                                      .slot = slot,
                                      .capacity = pages[slot]->chunks.capacity(),
                                      .usedBytes = pages[slot]->chunks.usedBytes()});
        }
    }
    snapshot.allocations.reserve(m_gpuAllocationRegistry.size());
    for (const auto& [id, live] : m_gpuAllocationRegistry) {
        GpuMemorySnapshot::Allocation& allocation = snapshot.allocations.emplace_back(GpuMemorySnapshot::Allocation{
            .id = id, .name = live.name, .memoryType = live.memoryType, .size = live.size});
        if (live.page) {
            allocation.offset = live.block->offset;
            // Found for each paged allocation, since a page is released only once none of its
            // bytes are in use.
            allocation.pageSlot = slots.at(live.page);
        }
    }
    return snapshot;
}

GpuMemoryAllocation GpuMemoryAllocator::allocateFromType(const GpuMemoryRequest& request, uint32_t type,
                                                         bool withinBudget) {
    for (const auto& page : m_pagesByType[type]) {
        // A page is mapped as a whole or not at all, so mapped and unmapped requests never share
        // one.
        if (!page || (page->mapped != nullptr) != request.mapped) continue;
        if (const GpuMemoryAllocation allocation = allocateFromPage(request, type, *page)) return allocation;
    }
    // The budget limits only new pages; room in an existing page has been used by now whatever the
    // heap's total.
    if (withinBudget && !budgetAllows(type, request.requirements.size)) {
        logInfo("Vk tried chunk {}", describeAttempt(request.requirements.size, type));
        return {};
    }
    GpuMemoryPage* const page = addPage(request, type);
    return page ? allocateFromPage(request, type, *page) : GpuMemoryAllocation{};
}

GpuMemoryAllocation GpuMemoryAllocator::allocateFromPage(const GpuMemoryRequest& request, uint32_t type,
                                                         GpuMemoryPage& page) {
    ChunkAllocator::UniqueHandle block =
        page.chunks.allocate(request.requirements.size, request.requirements.alignment);
    if (!block) return {};
    const GpuMemoryAllocation allocation{.memory = page.memory,
                                         .offset = block->offset,
                                         .size = block->size,
                                         .mappedPointer = page.mapped ? page.mapped + block->offset : nullptr,
                                         .memoryTypeIndex = type};
    // The block handle moves into the registry, so the chunk stays taken until `freeMemory` erases
    // the record.
    return record(
        allocation,
        {.name = request.name, .memoryType = type, .size = allocation.size, .page = &page, .block = std::move(block)});
}

bool GpuMemoryAllocator::budgetAllows(uint32_t type, uint64_t size) const {
    const bool deviceLocal = m_config.properties.memoryTypes[type].propertyFlags & VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
    // With 600 of 1000 MiB in pages and a ratio of 0.75, a request of 100 MiB gives 0.7 and
    // passes, while one of 150 MiB gives exactly 0.75 and does not.
    const double share =
        static_cast<double>(m_heapAllocatedBytes[heapOf(type)] + size) / static_cast<double>(heapCapacity(type));
    return (m_config.pageable && deviceLocal) || share < m_config.oversubscribeRatio;
}

GpuMemoryAllocator::GpuMemoryPage* GpuMemoryAllocator::addPage(const GpuMemoryRequest& request, uint32_t type) {
    const uint64_t usualSize =
        std::min<uint64_t>(settings::gpuMemPageSize.get(), heapCapacity(type) / m_config.pageMinSizeDivisor);
    // The alignment is added so that an aligned block fits wherever it has to start. With a page
    // setting of 128 MiB, a heap of 256 MiB and a divisor of 16, the usual page is 16 MiB, but a
    // request of 20 MiB aligned to 64 KiB gets a page of 20 MiB and 64 KiB.
    const uint64_t size = std::max(request.requirements.size + request.requirements.alignment, usualSize);
    if (size > heapCapacity(type)) return nullptr;

    const VkDeviceMemory memory = allocateDeviceMemory(size, type, &kAddressable);
    if (!memory) {
        logInfo("Vk tried both  {}", describeAttempt(request.requirements.size, type));
        return nullptr;
    }
    void* mapped = nullptr;
    if (request.mapped && !VULKAN_VERIFY(vkMapMemory(m_device, memory, 0, VK_WHOLE_SIZE, 0, &mapped))) {
        vkFreeMemory(m_device, memory, nullptr);
        return nullptr;
    }

    // Counted only now that both driver calls have succeeded, so the failure paths above have
    // nothing to take back.
    m_heapAllocatedBytes[heapOf(type)] += size;
    const std::string name = fmt::format("Vulkan Memory Page {}", s_nextPageNumber++);
    auto& pages = m_pagesByType[type];
    auto slot = std::ranges::find(pages, nullptr, &std::unique_ptr<GpuMemoryPage>::get);
    if (slot == pages.end()) slot = pages.emplace(slot);
    // The slot holds a pointer, so the page keeps its address when the vector grows; live
    // allocations refer to it by that address.
    slot->reset(new GpuMemoryPage{memory, static_cast<std::byte*>(mapped), {size, name}});
    return slot->get();
}

// One empty page of each type stays in reserve, so that freeing and allocating in turn does not reach the driver. The
// others keep their slots, and the next new page takes the first free one.
void GpuMemoryAllocator::releasePageIfSpare(uint32_t type, GpuMemoryPage& page) {
    auto& pages = m_pagesByType[type];
    const auto isEmpty = [](const auto& candidate) { return candidate && candidate->chunks.usedBytes() == 0; };
    // The page counts itself, so below two there is no other empty one to stay in reserve. Mapped
    // and unmapped pages are counted together.
    if (!isEmpty(&page) || std::ranges::count_if(pages, isEmpty) < 2) return;

    vkFreeMemory(m_device, page.memory, nullptr);
    m_heapAllocatedBytes[heapOf(type)] -= page.chunks.capacity();
    // Destroys the page, so its memory and capacity are read before this, and `page` must not be
    // used after it.
    std::ranges::find_if(pages, [&page](const auto& candidate) { return candidate.get() == &page; })->reset();
}

VkDeviceMemory GpuMemoryAllocator::allocateDeviceMemory(uint64_t size, uint32_t type, const void* chain) const {
    const VkMemoryAllocateInfo info{.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO,
                                    .pNext = chain,
                                    .allocationSize = size,
                                    .memoryTypeIndex = type};
    VkDeviceMemory memory = VK_NULL_HANDLE;
    // A failure is an ordinary answer here, since the callers go on to another type. A size above
    // the driver's stated limit is still tried and only logged.
    const bool succeeded = vkAllocateMemory(m_device, &info, nullptr, &memory) == VK_SUCCESS;
    if (size > m_config.maxAllocationSize) {
        logInfo("Vulkan allocation size {} exceeded the driver's maxMemoryAllocationSize {}, {}", size,
                m_config.maxAllocationSize,
                succeeded ? "but vkAllocateMemory() succeeded" : "and vkAllocateMemory() failed");
    }
    return succeeded ? memory : VK_NULL_HANDLE;
}

// The caller holds the lock for the registry. The id counter is atomic all the same, because
// allocators with different mutexes share it.
GpuMemoryAllocation GpuMemoryAllocator::record(GpuMemoryAllocation allocation, LiveAllocation live) {
    allocation.id = s_nextId++;
    m_gpuAllocationRegistry.emplace(allocation.id, std::move(live));
    return allocation;
}

// Reads the heap total, so it too is called with the lock held.
std::string GpuMemoryAllocator::describeAttempt(uint64_t size, uint32_t type) const {
    return fmt::format("sz=0x{:x} heap={} 0x{:08x}/{:08x}", size, heapOf(type), m_heapAllocatedBytes[heapOf(type)],
                       heapCapacity(type));
}

} // namespace morvane
