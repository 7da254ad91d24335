#pragma once

#include "engine/core/async/Executor.h"
#include "engine/core/async/ThreadPool.h"

namespace morvane {

/// Runs functions on a pool, counted against a slot of its own. On a pool without workers they run inside `add`.
/// A function that throws ends the process; `via` catches for its caller.
class ThreadPoolExecutor final : public Executor {
public:
    explicit ThreadPoolExecutor(std::shared_ptr<ThreadPool> pool);
    /// Does not wait: functions already queued still run.
    ~ThreadPoolExecutor() override;

    void add(Function<void()> function) override;
    /// The function receives the index of the worker that runs it, at most `threadCount()`.
    void addParallel(Function<void(std::uint32_t)> function);

    /// Returns when everything added here has finished, helping the pool meanwhile.
    void helpUntilIdle() { m_pool->helpUntilSlotIdle(m_slot); }

    const std::shared_ptr<ThreadPool>& pool() const { return m_pool; }
    std::uint32_t slot() const { return m_slot; }
    std::uint32_t threadCount() const { return m_pool->threadCount(); }

private:
    void submit(ThreadPool::WorkItem* item);

    std::shared_ptr<ThreadPool> m_pool;
    std::uint32_t m_slot;
};

} // namespace morvane
