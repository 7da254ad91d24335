#include "engine/core/async/ThreadPool.h"

#include "engine/core/Log.h"
#include "engine/core/async/WorkRing.h"
#include "engine/platform/CrashCapture.h"

#include <algorithm>
#include <array>
#include <numeric>
#include <stdexcept>

namespace morvane {
namespace {

constexpr int kStarvedChecksBeforeGrowing = 4;

// A thread that waits for a slot looks this often for new items to help with, in case every worker is blocked.
constexpr std::chrono::milliseconds kHelpRetryInterval{2};

/// Queued in place of an item; the worker that takes it stops.
struct StopMarker final : ThreadPool::WorkItem {
    void run(std::uint32_t) noexcept override {}
};

/// The unfinished items queued through one executor, which threads can sleep on until there are none.
class alignas(kCacheLineBytes) ExecutorSlot {
public:
    void add(std::uint32_t items) { m_outstanding += items; }
    /// Every finish wakes the sleepers, so that a waiter can help with what its items left in the queue.
    void finish(std::uint32_t items) {
        m_outstanding -= items;
        if (m_sleepers > 0) wakeWaiters(&m_outstanding);
    }
    bool isIdle() const { return m_outstanding == 0; }

    void sleepUnlessIdle(std::chrono::nanoseconds timeout) {
        ++m_sleepers;
        if (const std::uint32_t count = m_outstanding) waitWhileEqual(m_outstanding, count, timeout);
        --m_sleepers;
    }

private:
    std::atomic<std::uint32_t> m_outstanding = 0;
    std::atomic<std::uint32_t> m_sleepers = 0;
};

/// The queue whose item the calling thread is running, if any.
thread_local const WorkRing* t_servedRing = nullptr;

} // namespace

struct ThreadPool::Shared {
    Shared(std::uint32_t queueCapacity, std::string poolName, ThreadPriority workerPriority)
        : name(std::move(poolName)), priorityMode(workerPriority), ring(queueCapacity) {
        std::iota(freeSlots.begin(), freeSlots.end(), 0u);
    }

    void workerMain(std::uint32_t worker) {
        setCurrentThreadName(fmt::format("{}_{}", name, worker));
        platform::addAlternateSignalStack();
        setCurrentThreadPriority(priorityMode);
        for (WorkItem* item = ring.pop(); item != &stopMarker; item = ring.pop())
            runItem(item, worker);
    }

    void stop(std::vector<std::thread>& workers) {
        for (std::size_t i = 0; i < workers.size(); ++i)
            ring.push(&stopMarker);
        for (std::thread& worker : workers)
            worker.join();
    }

    void runItem(WorkItem* item, std::uint32_t worker) {
        const std::uint32_t slot = item->slot;
        const WorkRing* outer = std::exchange(t_servedRing, &ring);
        item->run(worker);
        t_servedRing = outer;
        finish(slot, 1);
        ++completedSinceCheck;
    }

    void add(std::uint32_t slot, std::uint32_t items) {
        all.add(items);
        slots[slot].add(items);
    }

    void finish(std::uint32_t slot, std::uint32_t items) {
        slots[slot].finish(items);
        all.finish(items);
    }

    bool tryHelp(std::uint32_t worker) {
        const std::unique_lock lock(helpLock, std::try_to_lock);
        WorkItem* item = lock ? ring.tryPop() : nullptr;
        if (item) runItem(item, worker);
        return item != nullptr;
    }

    void helpUntilIdle(ExecutorSlot& items, const ThreadPool& pool) {
        while (!items.isIdle()) {
            if (!tryHelp(pool.threadCount())) items.sleepUnlessIdle(kHelpRetryInterval);
        }
    }

    const std::string name;
    const ThreadPriority priorityMode;
    WorkRing ring;
    StopMarker stopMarker;
    std::array<ExecutorSlot, kSlotCount> slots;
    /// Counts the items of every slot together.
    ExecutorSlot all;
    alignas(kCacheLineBytes) std::atomic<std::uint32_t> completedSinceCheck = 0;
    /// All helping threads pass the same worker index, so only one may help at a time.
    alignas(kCacheLineBytes) std::recursive_mutex helpLock;
    std::mutex freeSlotLock;
    std::vector<std::uint32_t> freeSlots = std::vector<std::uint32_t>(kSlotCount);
};

ThreadPool::ThreadPool(std::uint32_t threadCount, std::uint32_t queueCapacity, std::string name,
                       ThreadPriority priorityMode)
    : m_shared(std::make_shared<Shared>(queueCapacity, std::move(name), priorityMode)) {
    try {
        while (m_workers.size() < threadCount)
            startWorker();
    } catch (...) {
        stopWorkers();
        throw;
    }
}

ThreadPool::~ThreadPool() {
    stopWorkers();
}

void ThreadPool::startWorker() {
    m_workers.emplace_back([shared = m_shared, worker = threadCount()] { shared->workerMain(worker); });
    ++m_threadCount;
}

void ThreadPool::stopWorkers() {
    const auto isCaller = [](const std::thread& worker) { return worker.get_id() == std::this_thread::get_id(); };
    if (std::ranges::any_of(m_workers, isCaller)) {
        // A worker can neither join itself nor wait for room in the queue, so the wind-down gets a thread of its own.
        std::thread([shared = m_shared, workers = std::move(m_workers)]() mutable { shared->stop(workers); }).detach();
    } else {
        m_shared->stop(m_workers);
    }
}

std::uint32_t ThreadPool::acquireSlot() {
    const std::lock_guard lock(m_shared->freeSlotLock);
    if (m_shared->freeSlots.empty())
        throw std::length_error(fmt::format("Thread pool {} has no free executor slot", m_shared->name));
    const std::uint32_t slot = m_shared->freeSlots.back();
    m_shared->freeSlots.pop_back();
    return slot;
}

void ThreadPool::releaseSlot(std::uint32_t slot) {
    const std::lock_guard lock(m_shared->freeSlotLock);
    m_shared->freeSlots.push_back(slot);
}

void ThreadPool::submit(WorkItem* item) {
    m_shared->add(item->slot, 1);
    if (t_servedRing == &m_shared->ring)
        m_shared->ring.pushOrSpill(item);
    else
        m_shared->ring.push(item);
}

std::uint32_t ThreadPool::trySubmit(WorkItem* item, std::uint32_t copies) {
    const std::uint32_t slot = item->slot;
    m_shared->add(slot, copies);
    const std::uint32_t queued = m_shared->ring.tryPush(item, copies);
    if (queued < copies) m_shared->finish(slot, copies - queued);
    return queued;
}

void ThreadPool::helpUntil(const Function<bool()>& done) {
    const std::lock_guard lock(m_shared->helpLock);
    while (!done() && m_shared->tryHelp(threadCount())) {
    }
}

void ThreadPool::helpUntilSlotIdle(std::uint32_t slot) {
    m_shared->helpUntilIdle(m_shared->slots[slot], *this);
}

void ThreadPool::helpUntilIdle() {
    m_shared->helpUntilIdle(m_shared->all, *this);
}

void ThreadPool::addThreadIfStarved() {
    const std::uint64_t queued = m_shared->ring.size();
    const std::uint64_t completed = m_shared->completedSinceCheck.exchange(0);
    m_starvedChecks = queued > completed + 1 ? m_starvedChecks + 1 : 0;
    if (m_starvedChecks < kStarvedChecksBeforeGrowing) return;
    m_starvedChecks = 0;
    logInfo("Adding extra thread to threadpool {} to accommodate {} extra tasks: {}", m_shared->name, queued,
            threadCount() + 1);
    startWorker();
}

} // namespace morvane
