/*
 * Keeps one current executor for background jobs and one for realtime work, each behind an atomic
 * pointer. A scope builds a pool, puts its executor in the pointer and restores the previous one
 * at its end. While a pointer is null, callers get a shared executor whose pool has no threads.
 */
#include "engine/core/async/ProcessExecutors.h"

#include <algorithm>

namespace morvane {
namespace {

std::atomic<ThreadPoolExecutor*> g_asyncExecutor = nullptr;
std::atomic<ThreadPoolExecutor*> g_realtimeExecutor = nullptr;

ThreadPoolExecutor& orInline(ThreadPoolExecutor* executor) {
    if (executor) return *executor;
    // Never destroyed, like the main thread's executor: the destructors of other statics may still add work.
    static auto* const inlineExecutor = new ThreadPoolExecutor(std::make_shared<ThreadPool>(0, 0, "inline"));
    return *inlineExecutor;
}

std::shared_ptr<ThreadPool> makePool(std::uint32_t threadCount, const char* name, ThreadPriority priority) {
    return std::make_shared<ThreadPool>(threadCount, ThreadPool::kDefaultQueueCapacity, name, priority);
}

} // namespace

PolledExecutor& mainThreadExecutor() {
    static auto* const executor = new PolledExecutor;
    return *executor;
}

ThreadPoolExecutor& asyncExecutor() {
    return orInline(g_asyncExecutor);
}

const std::shared_ptr<ThreadPool>& asyncPool() {
    return asyncExecutor().pool();
}

ThreadPoolExecutor& realtimeExecutor() {
    return orInline(g_realtimeExecutor);
}

// The executor is built before its address is published. Because each scope remembers its
// predecessor, nested scopes must end in reverse order.
PoolScope::PoolScope(std::atomic<ThreadPoolExecutor*>& current, std::shared_ptr<ThreadPool> pool)
    : m_executor(std::move(pool)), m_current(current), m_previous(current.exchange(&m_executor)) {}

PoolScope::~PoolScope() {
    // Comes before the pointer is restored, so work that the remaining items add through the
    // accessor still reaches this pool.
    m_executor.pool()->helpUntilIdle();
    m_current = m_previous;
}

AsyncPoolScope::AsyncPoolScope(std::uint32_t threadCount)
    : PoolScope(g_asyncExecutor, makePool(threadCount, "async pool", ThreadPriority::Lowest)) {}

std::uint32_t RealtimePoolScope::defaultThreadCount() {
    constexpr std::uint32_t kReservedThreads = 2;
    // Raising the count to 3 first keeps the unsigned subtraction from wrapping: 8 processors give
    // 6 threads, 2 give 1.
    return std::max(hardwareThreadCount(), kReservedThreads + 1) - kReservedThreads;
}

RealtimePoolScope::RealtimePoolScope(std::uint32_t threadCount)
    : PoolScope(g_realtimeExecutor, makePool(threadCount, "realtime pool", ThreadPriority::BelowNormal)) {}

} // namespace morvane
