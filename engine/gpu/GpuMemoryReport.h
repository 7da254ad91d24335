#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace morvane {

class RenderDevice;

/// The property bits of a memory type, with the driver's values.
enum class MemoryPropertyBit : uint32_t {
    DeviceLocal = 0x01,
    HostVisible = 0x02,
    HostCoherent = 0x04,
    HostCached = 0x08,
    LazilyAllocated = 0x10,
    Protected = 0x20,
};

/// "Device" or "Host", then " + HostVisible" and so on for each further bit that is set.
std::string describeMemoryProperties(uint32_t flags);

/// The memory type of an allocation that no type could serve.
inline constexpr uint32_t kNoMemoryType = ~0u;

/// What the memory allocator holds at one moment.
struct GpuMemorySnapshot {
    struct Page {
        uint32_t memoryType = 0;
        /// The page's place in its type's list.
        uint32_t slot = 0;
        uint64_t capacity = 0;
        uint64_t usedBytes = 0;
    };
    struct Allocation {
        uint32_t id = 0;
        std::string name;
        /// `kNoMemoryType` for a request that failed and has not been freed yet.
        uint32_t memoryType = 0;
        uint64_t offset = 0;
        uint64_t size = 0;
        /// The slot of the page it was cut from; none for a dedicated allocation.
        std::optional<uint32_t> pageSlot;

        bool failed() const { return memoryType == kNoMemoryType; }
        bool dedicated() const { return !pageSlot && !failed(); }
    };

    /// In type and slot order.
    std::vector<Page> pages;
    /// By id.
    std::vector<Allocation> allocations;
};

struct GpuMemoryHeap {
    uint64_t size = 0;
    bool deviceLocal = false;
};

struct GpuMemoryType {
    uint32_t propertyFlags = 0;
    uint32_t heapIndex = 0;
};

/// The device's memory as the developer windows show it. Taking one holds the allocator's lock only while it copies.
struct GpuMemoryReport {
    std::vector<GpuMemoryHeap> heaps;
    std::vector<GpuMemoryType> types;
    GpuMemorySnapshot allocator;

    static GpuMemoryReport of(const RenderDevice& device);
};

/// One heap as the driver reports it now, in bytes.
struct GpuHeapBudget {
    uint64_t size = 0;
    uint64_t budget = 0;
    uint64_t usage = 0;
    bool deviceLocal = false;
};

/// A fresh query of the driver; none when the device lacks the memory-budget extension.
std::optional<std::vector<GpuHeapBudget>> queryMemoryBudget(const RenderDevice& device);

/// "{:.1f} GB" from 1 GiB on, else "{:.1f} MB", both rounded down to whole MiB or KiB first.
std::string formatHeapBytes(uint64_t bytes);

} // namespace morvane
