/*
 * Count and sleepers share one atomic, so a free count is taken by compare-and-swap, and a thread
 * that finds none registers and sleeps on the low half.
 */
#include "engine/platform/Semaphore.h"

#include "engine/platform/Thread.h"

#include <bit>

namespace morvane {
namespace {

constexpr std::uint64_t kOneSleeper = std::uint64_t{1} << 32;
constexpr std::uint64_t kCountMask = kOneSleeper - 1;

} // namespace

const std::atomic<std::uint32_t>* Semaphore::countWord() const {
    static_assert(std::endian::native == std::endian::little, "The kernel reads the count at the state's address");
    return reinterpret_cast<const std::atomic<std::uint32_t>*>(&m_state);
}

void Semaphore::signal(std::uint32_t count) {
    // Taken before the add, since a waiter that takes the count may destroy the semaphore at once;
    // after that only this address is used.
    const auto* word = countWord();
    if (count > 0 && m_state.fetch_add(count) >= kOneSleeper) wakeWaiters(word, count);
}

bool Semaphore::tryWait() {
    std::uint64_t state = m_state.load(std::memory_order_relaxed);
    while ((state & kCountMask) != 0) {
        if (m_state.compare_exchange_weak(state, state - 1)) return true;
    }
    return false;
}

void Semaphore::wait() {
    while (!tryWait()) {
        // Registered before sleeping, so a later signal sees a sleeper; an earlier one left the
        // count non-zero, which ends the sleep at once.
        m_state += kOneSleeper;
        waitWhileEqual(*countWord(), 0);
        m_state -= kOneSleeper;
    }
}

bool Semaphore::waitFor(std::chrono::nanoseconds timeout) {
    const auto start = std::chrono::steady_clock::now();
    while (!tryWait()) {
        const auto elapsed = std::chrono::steady_clock::now() - start;
        if (elapsed >= timeout) return false;
        m_state += kOneSleeper;
        waitWhileEqual(*countWord(), 0, timeout - elapsed);
        m_state -= kOneSleeper;
    }
    return true;
}

} // namespace morvane
