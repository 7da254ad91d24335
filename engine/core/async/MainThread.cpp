/*
 * Lets the main thread wait without stalling the work it owes to others, by alternating passes
 * over that work with naps that lengthen while nothing runs. Waiters may come from other threads,
 * so their list is locked; the time stamp of the growth check has no lock and relies on a single
 * pumping thread.
 */
#include "engine/core/async/MainThread.h"

#include "engine/core/async/ProcessExecutors.h"

#include <algorithm>
#include <iterator>

namespace morvane {
namespace {

using namespace std::chrono_literals;

constexpr std::chrono::microseconds kShortestNap = 50us;
constexpr std::chrono::microseconds kLongestNap = 1ms;

// The growth check counts calls. At the pace of a waiting loop it would start a thread for every queued job.
constexpr auto kGrowthCheckInterval = 16ms;

std::mutex g_waiterMutex;
std::vector<Function<bool()>> g_waiters;

void growAsyncPoolAtFramePace() {
    static std::chrono::steady_clock::time_point lastCheck;
    const auto now = std::chrono::steady_clock::now();
    if (now - lastCheck < kGrowthCheckInterval) return;
    lastCheck = now;
    asyncPool()->addThreadIfStarved();
}

} // namespace

Function<bool()> g_mainThreadPump;

void addMainThreadWaiter(Function<bool()> waiter) {
    const std::lock_guard lock(g_waiterMutex);
    g_waiters.push_back(std::move(waiter));
}

bool pollMainThreadWaiters() {
    std::unique_lock lock(g_waiterMutex);
    // Taken out of the shared list so that waiters run without the lock and may add others. The
    // unfinished ones go back ahead of those newcomers.
    auto waiters = std::exchange(g_waiters, {});
    lock.unlock();
    const size_t finished = std::erase_if(waiters, [](const Function<bool()>& waiter) { return waiter(); });
    lock.lock();
    g_waiters.insert(g_waiters.begin(), std::move_iterator(waiters.begin()), std::move_iterator(waiters.end()));
    return finished > 0;
}

bool pumpMainThread() {
    pollMainThreadWaiters();
    const bool pumped = g_mainThreadPump && g_mainThreadPump();
    growAsyncPoolAtFramePace();
    // `drain` stands first because `||` would skip it whenever the pump had done something.
    return mainThreadExecutor().drain() || pumped;
}

void pumpMainThreadUntil(const Function<bool()>& done) {
    for (auto nap = kShortestNap; !done();) {
        if (pumpMainThread()) {
            nap = kShortestNap;
        } else {
            std::this_thread::sleep_for(nap);
            // From 50us this gives 100, 200, 400, 800 and then 1000us, where the cap holds.
            nap = std::min(2 * nap, kLongestNap);
        }
    }
}

} // namespace morvane
