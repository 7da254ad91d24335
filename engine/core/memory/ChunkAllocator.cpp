/*
 * Tracks the free ranges in two trees that hold the same set, one by offset for merging and one by
 * size for best fit. Allocating takes a range out of both, cuts the aligned piece from it and adds
 * the leftovers back; freeing and growing add a range, which merges with its neighbours. Tree
 * nodes and handles come from one pool, and m_mutex guards the trees and the pool together.
 */
#include "engine/core/memory/ChunkAllocator.h"

#include "engine/core/memory/PoolAllocator.h"

#include <map>
#include <optional>
#include <set>

namespace morvane {
namespace {

constexpr std::size_t kNodeBytes = 48;
constexpr std::size_t kNodeAlignment = 8;
constexpr std::size_t kNodeBlockBytes = 16384;

/// Lets a standard tree take its nodes from a pool.
template <class T>
struct NodeAllocator {
    using value_type = T;

    explicit NodeAllocator(PoolAllocator& nodePool) : pool(&nodePool) {}
    template <class U>
    NodeAllocator(const NodeAllocator<U>& other) : pool(other.pool) {}

    // Trees ask for one node at a time, so the count is ignored. The assert stops the build where
    // a library's node outgrows a pool element.
    T* allocate(std::size_t) {
        static_assert(sizeof(T) <= kNodeBytes && alignof(T) <= kNodeAlignment);
        return static_cast<T*>(pool->allocate());
    }
    void deallocate(T* node, std::size_t) { pool->release(node); }
    bool operator==(const NodeAllocator&) const = default;

    PoolAllocator* pool;
};

} // namespace

/// No two of the ranges touch.
class ChunkAllocator::FreeRanges {
public:
    explicit FreeRanges(PoolAllocator& pool)
        : m_freeByOffset(NodeAllocator<int>(pool)), m_freeBySize(NodeAllocator<int>(pool)) {}

    std::optional<Handle> takeSmallestOfAtLeast(std::uint64_t size) {
        const auto best = m_freeBySize.lower_bound({size, 0});
        if (best == m_freeBySize.end()) return std::nullopt;
        return take(m_freeByOffset.find(best->second));
    }

    // With {0, 64} and {128, 64} free, adding {64, 64} first absorbs the range after it to become
    // {64, 128}, then the one before it to become {0, 192}.
    void add(Handle range) {
        if (range.size == 0) return;
        if (const auto after = m_freeByOffset.find(range.offset + range.size); after != m_freeByOffset.end())
            range.size += take(after).size;
        if (auto before = m_freeByOffset.lower_bound(range.offset); before != m_freeByOffset.begin()) {
            --before;
            if (before->first + before->second == range.offset) {
                const Handle merged = take(before);
                range = {merged.offset, merged.size + range.size};
            }
        }
        m_freeByOffset.emplace(range.offset, range.size);
        m_freeBySize.emplace(range.size, range.offset);
    }

private:
    using SizeAndOffset = std::pair<std::uint64_t, std::uint64_t>;
    using SizeByOffset = std::map<std::uint64_t, std::uint64_t, std::less<>,
                                  NodeAllocator<std::pair<const std::uint64_t, std::uint64_t>>>;

    Handle take(SizeByOffset::iterator position) {
        // Copied first: erasing invalidates the iterator, and the size is needed to find the twin
        // entry.
        const Handle range{position->first, position->second};
        m_freeByOffset.erase(position);
        m_freeBySize.erase({range.size, range.offset});
        return range;
    }

    SizeByOffset m_freeByOffset;
    std::set<SizeAndOffset, std::less<>, NodeAllocator<SizeAndOffset>> m_freeBySize;
};

ChunkAllocator::ChunkAllocator(std::uint64_t capacity, std::string name)
    : m_name(std::move(name)),
      m_nodePool(
          std::make_unique<PoolAllocator>("ChunkAllocator (refine?)", kNodeBytes, kNodeAlignment, kNodeBlockBytes)),
      m_free(std::make_unique<FreeRanges>(*m_nodePool)) {
    grow(capacity);
}

// m_free is declared after m_nodePool and so destroyed before it, while its nodes can still go
// back to the pool.
ChunkAllocator::~ChunkAllocator() = default;

ChunkAllocator::UniqueHandle ChunkAllocator::allocate(std::uint64_t size, std::uint64_t alignment) {
    // The second test keeps size + alignment from wrapping to a small number.
    if (size == 0 || alignment > UINT64_MAX - size) return nullptr;
    const std::lock_guard lock(m_mutex);
    const std::optional<Handle> range = m_free->takeSmallestOfAtLeast(size + alignment);
    if (!range) return nullptr;
    // The gap is at most alignment - 1, so it fits in the extra space asked for. In {100, 200}, 64
    // bytes aligned to 48 get a gap of 44: the handle is {144, 64}, and {100, 44} and {208, 92} go
    // back.
    const std::uint64_t gap = alignment == 0 ? 0 : (alignment - range->offset % alignment) % alignment;
    m_free->add({range->offset, gap});
    m_free->add({range->offset + gap + size, range->size - gap - size});
    m_usedBytes += size;
    return {new (m_nodePool->allocate()) Handle{range->offset + gap, size}, HandleDeleter{this}};
}

void ChunkAllocator::free(const Handle* handle) {
    if (!handle) return;
    const std::lock_guard lock(m_mutex);
    // Copied before its memory returns to the pool, which writes a list link into it.
    const Handle range = *handle;
    m_nodePool->release(const_cast<Handle*>(handle));
    m_usedBytes -= range.size;
    m_free->add(range);
}

void ChunkAllocator::grow(std::uint64_t newCapacity) {
    const std::lock_guard lock(m_mutex);
    if (newCapacity <= m_capacity) return;
    // Merges with a free range that ends at the old capacity.
    m_free->add({m_capacity, newCapacity - m_capacity});
    m_capacity = newCapacity;
}

} // namespace morvane
