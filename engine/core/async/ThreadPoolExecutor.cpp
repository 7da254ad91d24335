/*
 * Wraps each function in a heap-allocated work item and hands it to the pool under the slot taken
 * at construction. Both ways of adding work meet in `submit`, which queues the item or, without
 * workers, runs it on the spot.
 */
#include "engine/core/async/ThreadPoolExecutor.h"

namespace morvane {
namespace {

template <class... WorkerIndex>
class FunctionItem final : public ThreadPool::WorkItem {
public:
    explicit FunctionItem(Function<void(WorkerIndex...)> function) : m_function(std::move(function)) {}

    void run([[maybe_unused]] std::uint32_t worker) noexcept override {
        // The pack holds no type or one, so this expands to `m_function()` or
        // `m_function(worker)`.
        m_function(WorkerIndex{worker}...);
        // Nothing may touch an item after its `run`.
        delete this;
    }

private:
    Function<void(WorkerIndex...)> m_function;
};

/// Holds a function without arguments.
using WorkItem = FunctionItem<>;
/// Holds a function that receives the index of the worker that runs it.
using ThreadedWorkItem = FunctionItem<std::uint32_t>;

} // namespace

ThreadPoolExecutor::ThreadPoolExecutor(std::shared_ptr<ThreadPool> pool)
    : m_pool(std::move(pool)), m_slot(m_pool->acquireSlot()) {}

ThreadPoolExecutor::~ThreadPoolExecutor() {
    m_pool->releaseSlot(m_slot);
}

void ThreadPoolExecutor::add(Function<void()> function) {
    submit(new WorkItem(std::move(function)));
}

void ThreadPoolExecutor::addParallel(Function<void(std::uint32_t)> function) {
    submit(new ThreadedWorkItem(std::move(function)));
}

void ThreadPoolExecutor::submit(ThreadPool::WorkItem* item) {
    // No slot is set, as the item is finished and gone on return.
    if (threadCount() == 0) return item->run(0);
    item->slot = m_slot;
    m_pool->submit(item);
}

} // namespace morvane
