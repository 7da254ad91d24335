#pragma once

#include "engine/core/async/ThreadPool.h"
#include "engine/platform/Semaphore.h"

#include <deque>
#include <mutex>

namespace morvane {

/// The queue of a `ThreadPool`: a ring of cells that producers and consumers claim by ticket, without a lock.
/// The two semaphores make sure that a ticket is drawn only when its cell is ready or about to be.
class WorkRing {
public:
    using Item = ThreadPool::WorkItem;

    explicit WorkRing(std::uint32_t requestedCapacity);

    /// Waits while the ring is full.
    void push(Item* item);
    /// Never waits: an item that finds the ring full goes to a side list, which consumers empty first.
    void pushOrSpill(Item* item);
    /// Pushes up to `copies` times, as far as there is room, and returns how often.
    std::uint32_t tryPush(Item* item, std::uint32_t copies);

    Item* pop();
    /// Null when nothing is queued.
    Item* tryPop();

    std::uint64_t size() const;

private:
    void store(Item* item);
    Item* take();
    Item* takeSpilled();
    std::atomic<Item*>& cellOf(std::uint64_t ticket) { return m_cells[ticket & (m_cells.size() - 1)]; }

    std::vector<std::atomic<Item*>> m_cells;
    std::mutex m_spillMutex;
    std::deque<Item*> m_spilled;
    std::atomic<std::size_t> m_spilledCount = 0;
    alignas(kCacheLineBytes) std::atomic<std::uint64_t> m_enqueueCount = 0;
    alignas(kCacheLineBytes) std::atomic<std::uint64_t> m_dequeueCount = 0;
    alignas(kCacheLineBytes) Semaphore m_freeCells;
    alignas(kCacheLineBytes) Semaphore m_items;
};

} // namespace morvane
