#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace morvane {

/// A counting semaphore that enters the kernel only to sleep, or to wake a sleeper.
/// A thread that has taken a count may destroy it at once, even if `signal` has not returned yet.
class Semaphore {
public:
    explicit Semaphore(std::uint32_t initialCount = 0) : m_state(initialCount) {}

    void signal(std::uint32_t count = 1);
    void wait();
    /// These two return whether a count was taken.
    bool waitFor(std::chrono::nanoseconds timeout);
    bool tryWait();

private:
    const std::atomic<std::uint32_t>* countWord() const;

    /// The count in the low half and the number of sleepers in the high half, so that `signal` is a single access.
    std::atomic<std::uint64_t> m_state;
};

} // namespace morvane
