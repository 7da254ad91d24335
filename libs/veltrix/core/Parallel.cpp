#include "libs/veltrix/core/Parallel.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "libs/veltrix/core/internal/ParallelSort.h"

#ifdef VELTRIX_PLAIN_THREADS
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include <tbb/global_control.h>
#include <tbb/task_arena.h>
#endif

namespace veltrix {

namespace {

#ifdef VELTRIX_PLAIN_THREADS

/// The loops' workers in a build for the thread sanitizer. oneTBB's scheduler is not instrumented there, so the
/// sanitizer cannot see the hand-offs between its threads and would report every loop as a race. These threads
/// synchronise through the standard library, which it sees, so that a report names a real fault of the loop's body.
/// They take the indices in the same way as any scheduler may, and honour oneTBB's limits on parallelism.
class PlainWorkers {
public:
    static PlainWorkers& instance() {
        static PlainWorkers workers;
        return workers;
    }

    /// Runs the loop on the caller and up to `helpers` workers. Returns false, having run nothing, when another
    /// thread's loop holds the workers.
    bool run(size_t n, size_t helpers, function_ref<void(size_t)> body) {
        const std::unique_lock busy(m_busy, std::try_to_lock);
        if (!busy.owns_lock()) return false;

        Loop loop{.body = body, .n = n};
        {
            const std::lock_guard lock(m_mutex);
            while (m_threads.size() < helpers)
                m_threads.emplace_back([this, index = m_threads.size()] { serve(index); });
            m_loop = &loop;
            m_helpers = helpers;
            m_pending = helpers;
            ++m_generation;
        }
        m_wake.notify_all();

        t_on_worker = true;
        work(loop);
        t_on_worker = false;

        std::unique_lock lock(m_mutex);
        m_done.wait(lock, [&] { return m_pending == 0; });
        m_loop = nullptr;
        if (loop.error) std::rethrow_exception(loop.error);
        return true;
    }

    /// True on a worker, and on a caller while its loop runs: a loop started there runs on that thread alone.
    static bool on_worker() { return t_on_worker; }

private:
    struct Loop {
        function_ref<void(size_t)> body;
        size_t n = 0;
        std::atomic<size_t> next{0};
        std::atomic<bool> failed{false};
        std::mutex error_mutex;
        std::exception_ptr error;
    };

    PlainWorkers() = default;

    ~PlainWorkers() {
        {
            const std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        for (std::thread& thread : m_threads)
            thread.join();
    }

    static void work(Loop& loop) {
        for (size_t i = loop.next++; i < loop.n && !loop.failed.load(); i = loop.next++) {
            try {
                loop.body(i);
            } catch (...) {
                const std::lock_guard lock(loop.error_mutex);
                if (!loop.error) loop.error = std::current_exception();
                loop.failed = true;
            }
        }
    }

    void serve(size_t index) {
        t_on_worker = true;
        uint64_t seen = 0;
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [&] { return m_stopping || (m_generation != seen && index < m_helpers); });
            if (m_stopping) return;
            seen = m_generation;
            Loop& loop = *m_loop;
            lock.unlock();
            work(loop);
            lock.lock();
            if (--m_pending == 0) m_done.notify_one();
        }
    }

    static thread_local bool t_on_worker;

    std::mutex m_busy;  ///< held by the caller whose loop the workers run
    std::mutex m_mutex; ///< guards everything below
    std::condition_variable m_wake;
    std::condition_variable m_done;
    std::vector<std::thread> m_threads;
    Loop* m_loop = nullptr;
    size_t m_helpers = 0;
    size_t m_pending = 0;
    uint64_t m_generation = 0;
    bool m_stopping = false;
};

thread_local bool PlainWorkers::t_on_worker = false;

/// The threads that a loop may use, the caller's included, under oneTBB's global limit and the caller's arena.
size_t allowed_threads() {
    const size_t global = tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism);
    const size_t arena = size_t(std::max(tbb::this_task_arena::max_concurrency(), 1));
    return std::min(global, arena);
}

void run_inline(size_t n, function_ref<void(size_t)> body) {
    for (size_t i = 0; i < n; ++i)
        body(i);
}

#endif

} // namespace

void parallel_for(size_t n, function_ref<void(size_t)> body) {
    if (n == 0) return;
#ifdef VELTRIX_PLAIN_THREADS
    const size_t threads = std::min(n, allowed_threads());
    if (threads <= 1 || PlainWorkers::on_worker() || !PlainWorkers::instance().run(n, threads - 1, body))
        run_inline(n, body);
#else
    tbb::parallel_for(
        tbb::blocked_range<size_t>(0, n, 1),
        [&](const tbb::blocked_range<size_t>& range) {
            for (size_t i = range.begin(); i != range.end(); ++i)
                body(i);
        },
        tbb::auto_partitioner());
#endif
}

} // namespace veltrix
