/*
 * Gathers what the driver and the engine's allocator know about device memory and turns it into
 * plain structs and short texts. GpuMemoryReport::of joins the driver's heaps and types with a
 * snapshot of the allocator, while queryMemoryBudget asks the driver anew at each call. The Vulkan
 * flag values pass through unchanged, so describeMemoryProperties can read them with the engine's
 * own enum.
 */
#include "engine/gpu/GpuMemoryReport.h"

#include <span>

#include <fmt/format.h>

#include "engine/gpu/RenderDevice.h"
#include "engine/gpu/vulkan/GpuMemoryAllocator.h"
#include "engine/gpu/vulkan/PlatformDeviceVulkan.h"

namespace morvane {
namespace {

// The header repeats these values so that it needs no Vulkan include. Raw propertyFlags are tested
// against them, so a mismatch would give wrong texts without any other error.
static_assert(uint32_t(MemoryPropertyBit::DeviceLocal) == VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
static_assert(uint32_t(MemoryPropertyBit::HostVisible) == VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT);
static_assert(uint32_t(MemoryPropertyBit::HostCoherent) == VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
static_assert(uint32_t(MemoryPropertyBit::HostCached) == VK_MEMORY_PROPERTY_HOST_CACHED_BIT);
static_assert(uint32_t(MemoryPropertyBit::LazilyAllocated) == VK_MEMORY_PROPERTY_LAZILY_ALLOCATED_BIT);
static_assert(uint32_t(MemoryPropertyBit::Protected) == VK_MEMORY_PROPERTY_PROTECTED_BIT);

// The order here is the order in the text. DeviceLocal is absent because it chooses the first word
// instead.
constexpr struct {
    MemoryPropertyBit bit;
    const char* text;
} kPropertyTexts[] = {{MemoryPropertyBit::HostVisible, " + HostVisible"},
                      {MemoryPropertyBit::HostCoherent, " + HostCoherent"},
                      {MemoryPropertyBit::HostCached, " + HostCached"},
                      {MemoryPropertyBit::LazilyAllocated, " + LazilyAllocated"},
                      {MemoryPropertyBit::Protected, " + Protected"}};

VkPhysicalDeviceMemoryProperties memoryProperties(const RenderDevice& device) {
    VkPhysicalDeviceMemoryProperties properties{};
    vkGetPhysicalDeviceMemoryProperties(device.platform().physicalDevice(), &properties);
    return properties;
}

} // namespace

// Flags 0x07 give "Device + HostVisible + HostCoherent", and 0 gives plain "Host". A bit that the
// table lacks adds nothing.
std::string describeMemoryProperties(uint32_t flags) {
    std::string text = flags & uint32_t(MemoryPropertyBit::DeviceLocal) ? "Device" : "Host";
    for (const auto& [bit, suffix] : kPropertyTexts) {
        if (flags & uint32_t(bit)) text += suffix;
    }
    return text;
}

GpuMemoryReport GpuMemoryReport::of(const RenderDevice& device) {
    const VkPhysicalDeviceMemoryProperties properties = memoryProperties(device);
    GpuMemoryReport report;
    // Vulkan fills fixed-size arrays, of which the first memoryHeapCount and memoryTypeCount
    // entries count. Their order is kept, because a type's heapIndex is a position in the heap
    // list.
    for (const VkMemoryHeap& heap : std::span(properties.memoryHeaps, properties.memoryHeapCount))
        report.heaps.push_back({.size = heap.size, .deviceLocal = bool(heap.flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT)});
    for (const VkMemoryType& type : std::span(properties.memoryTypes, properties.memoryTypeCount))
        report.types.push_back({.propertyFlags = type.propertyFlags, .heapIndex = type.heapIndex});
    report.allocator = device.platform().memory().snapshot();
    return report;
}

std::optional<std::vector<GpuHeapBudget>> queryMemoryBudget(const RenderDevice& device) {
    if (!device.capabilities().supportsMemoryBudget) return std::nullopt;
    // The driver fills this struct through the pNext chain, which is allowed only with the
    // extension; hence the check before it.
    VkPhysicalDeviceMemoryBudgetPropertiesEXT budget{
        .sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MEMORY_BUDGET_PROPERTIES_EXT};
    VkPhysicalDeviceMemoryProperties2 properties{.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MEMORY_PROPERTIES_2,
                                                 .pNext = &budget};
    vkGetPhysicalDeviceMemoryProperties2(device.platform().physicalDevice(), &properties);
    std::vector<GpuHeapBudget> heaps;
    for (uint32_t heap = 0; heap < properties.memoryProperties.memoryHeapCount; ++heap) {
        const VkMemoryHeap& described = properties.memoryProperties.memoryHeaps[heap];
        heaps.push_back({.size = described.size,
                         .budget = budget.heapBudget[heap],
                         .usage = budget.heapUsage[heap],
                         .deviceLocal = bool(described.flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT)});
    }
    return heaps;
}

// The shift drops the remainder before the division: 1,610,612,736 bytes are 1536 MiB and give
// "1.5 GB". One byte less than 1 GiB still takes the MB branch and prints "1024.0 MB".
std::string formatHeapBytes(uint64_t bytes) {
    constexpr uint64_t kGiB = uint64_t{1} << 30;
    if (bytes >= kGiB) return fmt::format("{:.1f} GB", double(bytes >> 20) / 1024.0);
    return fmt::format("{:.1f} MB", double(bytes >> 10) / 1024.0);
}

} // namespace morvane
