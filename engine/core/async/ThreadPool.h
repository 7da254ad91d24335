#pragma once

#include "engine/core/async/Function.h"
#include "engine/platform/Thread.h"

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace morvane {

/// Named worker threads over one bounded first-in, first-out queue. Every item counts against a slot, so that a caller
/// can wait for the work of one executor. Work is normally queued through a `ThreadPoolExecutor`.
class ThreadPool {
public:
    static constexpr std::uint32_t kSlotCount = 16;
    static constexpr std::uint32_t kDefaultQueueCapacity = 8192;

    class WorkItem {
    public:
        virtual ~WorkItem() = default;
        /// Does the work and then disposes of the item. An exception ends the process.
        virtual void run(std::uint32_t worker) noexcept = 0;

        std::uint32_t slot = 0;
    };

    /// The capacity is rounded up to a power of two, at least 64.
    ThreadPool(std::uint32_t threadCount, std::uint32_t queueCapacity, std::string name,
               ThreadPriority priorityMode = ThreadPriority::Normal);
    /// Runs what is still queued, then stops the workers.
    ~ThreadPool();

    /// Throws `std::length_error` when all slots are held.
    std::uint32_t acquireSlot();
    void releaseSlot(std::uint32_t slot);

    /// Queues `item`, waiting while the queue is full. The pool's own items never wait: they could all wait for one
    /// another.
    void submit(WorkItem* item);
    /// Queues `item` up to `copies` times, as far as there is room, and returns how often.
    std::uint32_t trySubmit(WorkItem* item, std::uint32_t copies);

    /// Also the worker index that items get when a helping thread runs them.
    std::uint32_t threadCount() const { return m_threadCount.load(); }

    /// Runs queued items on the calling thread until `done` holds or the queue is empty. One thread helps at a time.
    void helpUntil(const Function<bool()>& done);
    /// Returns when every item of `slot` has finished, running queued items meanwhile. Not from an item of that slot.
    void helpUntilSlotIdle(std::uint32_t slot);
    /// The same for all slots at once.
    void helpUntilIdle();

    /// Main thread, once a frame: adds a worker when the queue has outrun the workers for four checks in a row.
    void addThreadIfStarved();

private:
    struct Shared;

    void startWorker();
    void stopWorkers();

    /// Workers share in it, because the last reference to the pool may be dropped by one of its own items.
    std::shared_ptr<Shared> m_shared;
    std::vector<std::thread> m_workers;
    std::atomic<std::uint32_t> m_threadCount = 0;
    int m_starvedChecks = 0;
};

} // namespace morvane
