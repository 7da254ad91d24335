/*
 * Passes commands through a ring with two counters that only grow. Each side stores to its own
 * counter alone, and a counter modulo `kSlots` gives the slot.
 */
#include "sculpt/volume/runtime/SculptUpdateQueue.h"

#include <thread>

namespace morvane {

void SculptUpdateQueue::push(std::unique_ptr<Command> command) {
    while (size() == kCapacity)
        std::this_thread::yield();
    const uint64_t index = m_writeIndex.load(std::memory_order_relaxed);
    m_slots[index % kSlots] = std::move(command);
    // Stored after the slot is filled: a consumer that sees the new index also sees the command.
    m_writeIndex.store(index + 1, std::memory_order_release);
}

std::unique_ptr<SculptUpdateQueue::Command> SculptUpdateQueue::pop() {
    if (empty()) return nullptr;
    const uint64_t index = m_readIndex.load(std::memory_order_relaxed);
    std::unique_ptr<Command> command = std::move(m_slots[index % kSlots]);
    m_readIndex.store(index + 1, std::memory_order_release);
    return command;
}

size_t SculptUpdateQueue::size() const {
    // The read index comes first: loaded second, it could have passed the older write index, and
    // the unsigned difference would wrap.
    const uint64_t read = m_readIndex.load(std::memory_order_acquire);
    return m_writeIndex.load(std::memory_order_acquire) - read;
}

} // namespace morvane
