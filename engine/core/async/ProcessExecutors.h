#pragma once

#include "engine/core/async/PolledExecutor.h"
#include "engine/core/async/ThreadPoolExecutor.h"

namespace morvane {

/// Drained by the main loop once a frame.
PolledExecutor& mainThreadExecutor();

/// Background jobs: loading, saving, compiling. They run inline while no `AsyncPoolScope` lives.
ThreadPoolExecutor& asyncExecutor();
const std::shared_ptr<ThreadPool>& asyncPool();

/// Work that someone is waiting for, above all the parallel loops. It runs inline while no `RealtimePoolScope` lives.
ThreadPoolExecutor& realtimeExecutor();

/// Owns a process-wide pool. Scopes may nest, and the innermost one serves.
class PoolScope {
protected:
    PoolScope(std::atomic<ThreadPoolExecutor*>& current, std::shared_ptr<ThreadPool> pool);
    /// Finishes all the pool's work first.
    ~PoolScope();

private:
    ThreadPoolExecutor m_executor;
    std::atomic<ThreadPoolExecutor*>& m_current;
    ThreadPoolExecutor* m_previous;
};

class AsyncPoolScope : PoolScope {
public:
    static constexpr std::uint32_t kDefaultThreadCount = 8;

    explicit AsyncPoolScope(std::uint32_t threadCount = kDefaultThreadCount);
};

class RealtimePoolScope : PoolScope {
public:
    /// Leaves a processor each to the main thread and the sculpt thread.
    static std::uint32_t defaultThreadCount();

    explicit RealtimePoolScope(std::uint32_t threadCount = defaultThreadCount());
};

} // namespace morvane
