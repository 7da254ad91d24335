/*
 * Passes item pointers between threads through atomic cells in which null means empty. A producer
 * takes a unit of `m_freeCells`, stores, then signals `m_items`; a consumer does the reverse.
 * Items that find no room go to a locked side list, which `take` checks before the ring.
 */
#include "engine/core/async/WorkRing.h"

#include "engine/core/async/SpinLock.h"

#include <algorithm>
#include <bit>

namespace morvane {
namespace {

constexpr std::uint32_t kMinCapacity = 64;

} // namespace

WorkRing::WorkRing(std::uint32_t requestedCapacity)
    : m_cells(std::bit_ceil(std::max(requestedCapacity, kMinCapacity))),
      m_freeCells(static_cast<std::uint32_t>(m_cells.size())) {}

void WorkRing::push(Item* item) {
    m_freeCells.wait();
    store(item);
    m_items.signal();
}

void WorkRing::pushOrSpill(Item* item) {
    if (tryPush(item, 1) == 1) return;
    {
        const std::lock_guard lock(m_spillMutex);
        m_spilled.push_back(item);
        ++m_spilledCount;
    }
    // `tryPush` signals for itself, so one unit of `m_items` stands for one item in either place.
    m_items.signal();
}

std::uint32_t WorkRing::tryPush(Item* item, std::uint32_t copies) {
    std::uint32_t pushed = 0;
    for (; pushed < copies && m_freeCells.tryWait(); ++pushed)
        store(item);
    m_items.signal(pushed);
    return pushed;
}

WorkRing::Item* WorkRing::pop() {
    // The loops of one brush dab follow each other within microseconds, far sooner than a sleeping worker wakes.
    if (!spinBriefly([this] { return m_items.tryWait(); })) m_items.wait();
    return take();
}

WorkRing::Item* WorkRing::tryPop() {
    return m_items.tryWait() ? take() : nullptr;
}

std::uint64_t WorkRing::size() const {
    // Read first, since the counts move meanwhile: enqueued 5 followed by a later dequeued 6 would
    // wrap to a huge size.
    const std::uint64_t dequeued = m_dequeueCount;
    return m_enqueueCount - dequeued + m_spilledCount;
}

void WorkRing::store(Item* item) {
    // A thread that stalls with its ticket can be lapped, so two producers may meet at one cell.
    std::atomic<Item*>& cell = cellOf(m_enqueueCount++);
    SpinBackoff backoff;
    // A failed exchange writes the cell's content into `empty`, so it is set back to null.
    for (Item* empty = nullptr; !cell.compare_exchange_strong(empty, item); empty = nullptr)
        backoff.pause();
}

WorkRing::Item* WorkRing::take() {
    // A spilled item never took a free cell, so none is signalled.
    if (Item* spilled = takeSpilled()) return spilled;
    std::atomic<Item*>& cell = cellOf(m_dequeueCount++);
    // The unit from `m_items` may stem from a later ticket whose producer was faster, so this cell
    // can still be empty.
    for (SpinBackoff backoff;; backoff.pause()) {
        if (Item* item = cell.exchange(nullptr)) {
            m_freeCells.signal();
            return item;
        }
    }
}

WorkRing::Item* WorkRing::takeSpilled() {
    if (m_spilledCount == 0) return nullptr;
    const std::lock_guard lock(m_spillMutex);
    // Another consumer may have taken the last item since the unlocked check.
    if (m_spilled.empty()) return nullptr;
    Item* item = m_spilled.front();
    m_spilled.pop_front();
    --m_spilledCount;
    return item;
}

} // namespace morvane
