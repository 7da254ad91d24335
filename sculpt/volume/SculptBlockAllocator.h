#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "engine/core/Assert.h"
#include "engine/platform/VirtualMemory.h"

namespace morvane {

/// A pool has reached its limit, or the system has no memory left for it.
class SculptPoolExhausted : public std::runtime_error {
public:
    using runtime_error::runtime_error;
};

/// A pool of equal elements in one reserved range of addresses, so that they never move. It hands out the index that
/// was freed last, and fresh ones in ascending order. It takes no lock and initialises no element.
class SculptBlockAllocator {
public:
    /// `name` is for the log and must outlive the pool.
    SculptBlockAllocator(const char* name, uint32_t elementSize, uint32_t initialCapacity, uint32_t maxCapacity);

    /// Throws `SculptPoolExhausted`.
    uint32_t allocate();
    void free(uint32_t index) noexcept {
        m_freed.push_back(index);
        publishUse();
    }

    /// After this the next `allocate` cannot fail. The pool doubles up to 1 GiB and then grows by that much.
    void growIfFull();
    /// Commits memory for `capacity` elements. A pool never shrinks.
    void setCapacity(uint32_t capacity);

    uint32_t capacity() const { return m_capacity; }
    /// Zero, with an assertion, when more was freed than was ever handed out.
    uint32_t usedCount() const {
        const auto freed = static_cast<uint32_t>(m_freed.size());
        if (!MORVANE_VERIFY(freed <= m_firstFresh, "unexpected")) return 0;
        return m_firstFresh - freed;
    }
    size_t usedBytes() const { return size_t{usedCount()} * m_elementSize; }
    bool hasFreedElements() const { return !m_freed.empty(); }

    /// What the pool holds, for display on another thread; a moment stale at most.
    struct Occupancy {
        uint32_t used = 0;
        uint32_t capacity = 0;
        uint32_t elementSize = 0;
    };
    Occupancy occupancy() const {
        return {m_shownUse.load(std::memory_order_relaxed), m_shownCapacity.load(std::memory_order_relaxed),
                m_elementSize};
    }

protected:
    std::byte* data() const { return m_data; }

private:
    [[noreturn]] void failToGrow() const;
    void publishUse() noexcept { m_shownUse.store(usedCount(), std::memory_order_relaxed); }

    const char* m_name;
    uint32_t m_elementSize;
    uint32_t m_maxCapacity;
    VirtualMemory m_reservation;
    std::byte* m_data;

    /// On a cache line of its own, as readers of the elements use `m_data` all the while.
    alignas(64) uint32_t m_capacity = 0;
    /// Elements from here on have never been handed out.
    uint32_t m_firstFresh = 0;
    /// Has room for every index, so that freeing cannot fail.
    std::vector<uint32_t> m_freed;
    std::atomic<uint32_t> m_shownUse = 0;
    std::atomic<uint32_t> m_shownCapacity = 0;
};

template <class Element>
class BlockPool : public SculptBlockAllocator {
public:
    BlockPool(const char* name, uint32_t initialCapacity, uint32_t maxCapacity)
        : SculptBlockAllocator(name, sizeof(Element), initialCapacity, maxCapacity) {}

    Element& operator[](uint32_t index) { return reinterpret_cast<Element*>(data())[index]; }
    const Element& operator[](uint32_t index) const { return reinterpret_cast<const Element*>(data())[index]; }
};

} // namespace morvane
