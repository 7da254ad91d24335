#pragma once

#include "engine/platform/Thread.h"

#include <atomic>
#include <thread>

namespace morvane {

/// Paces a wait for another thread that is a few instructions from done, unless it has just lost its processor.
class SpinBackoff {
public:
    void pause() {
        if (m_spins < kSpinsBeforeYielding) {
            ++m_spins;
            spinPause();
        } else {
            std::this_thread::yield();
        }
    }

private:
    static constexpr int kSpinsBeforeYielding = 128;
    int m_spins = 0;
};

/// Polls `done` for about as long as it costs to sleep and be woken, and returns whether it held.
template <class Condition>
bool spinBriefly(Condition done) {
    constexpr std::chrono::microseconds kBudget{40};
    constexpr int kPollsPerClockRead = 32;
    if (done()) return true;
    const auto deadline = std::chrono::steady_clock::now() + kBudget;
    do {
        for (int poll = 0; poll < kPollsPerClockRead; ++poll) {
            spinPause();
            if (done()) return true;
        }
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

/// A one-byte lock for sections of a few instructions. Not recursive.
class SpinLock {
public:
    void lock() {
        for (SpinBackoff backoff; m_held.exchange(true, std::memory_order_acquire);) {
            while (m_held.load(std::memory_order_relaxed))
                backoff.pause();
        }
    }
    void unlock() { m_held.store(false, std::memory_order_release); }

private:
    std::atomic<bool> m_held = false;
};

} // namespace morvane
