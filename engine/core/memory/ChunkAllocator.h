#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace morvane {

class PoolAllocator;

/// Keeps the books of a heap that lives elsewhere: hands out ranges of [0, capacity) by best fit, the lowest offset
/// breaking ties, and merges free neighbours. Any thread may call it. It must outlive its handles.
class ChunkAllocator {
public:
    struct Handle {
        std::uint64_t offset = 0;
        std::uint64_t size = 0;
    };

    struct HandleDeleter {
        void operator()(const Handle* handle) const { allocator->free(handle); }

        ChunkAllocator* allocator = nullptr;
    };

    /// Frees its range when it is destroyed; converts to `std::shared_ptr<const Handle>`.
    using UniqueHandle = std::unique_ptr<const Handle, HandleDeleter>;

    ChunkAllocator(std::uint64_t capacity, std::string name);
    ~ChunkAllocator();

    /// Null when `size` is 0, or when no free range has `size + alignment`. An alignment of 0 means none, and is the
    /// only way to fill a range exactly; others need not be powers of two.
    [[nodiscard]] UniqueHandle allocate(std::uint64_t size, std::uint64_t alignment = 0);

    /// Adds free space at the end. It never shrinks.
    void grow(std::uint64_t newCapacity);

    const std::string& name() const { return m_name; }
    std::uint64_t capacity() const { return m_capacity; }
    /// Without the gaps that alignment leaves, which stay free.
    std::uint64_t usedBytes() const { return m_usedBytes; }

private:
    class FreeRanges;

    void free(const Handle* handle);

    const std::string m_name;
    std::mutex m_mutex;
    std::atomic<std::uint64_t> m_capacity = 0;
    std::atomic<std::uint64_t> m_usedBytes = 0;
    const std::unique_ptr<PoolAllocator> m_nodePool;
    const std::unique_ptr<FreeRanges> m_free;
};

} // namespace morvane
