/*
 * Shares the batches of a loop between the calling thread and the realtime pool. One
 * heap-allocated loop is queued several times, and each thread that runs it claims batches from an
 * atomic counter until none are left. A count of unfinished batches lets the caller go on, while a
 * separate count of references decides who deletes the loop. If no helper is invited, the caller
 * runs the batches in order itself.
 */
#include "engine/core/async/ParallelFor.h"

#include "engine/core/async/ProcessExecutors.h"
#include "engine/core/async/SpinLock.h"
#include "engine/math/Scalar.h"
#include "engine/platform/Semaphore.h"

#include <algorithm>
#include <exception>

namespace morvane {
namespace {

constexpr std::size_t kBatchesPerWorker = 3;

struct Batches {
    Batches(std::size_t indices, std::size_t wanted, detail::BatchBody batchBody, StopFlag stopFlag)
        : indexCount(indices),
          size(divideRoundingUp(indices, wanted)),
          count(divideRoundingUp(indices, size)),
          body(batchBody),
          stop(stopFlag) {}

    void run(std::size_t batch, std::uint32_t worker) const {
        if (!stop || !stop->load(std::memory_order_relaxed))
            body.run(body.context, batch * size, std::min(indexCount, (batch + 1) * size), worker);
    }

    std::size_t indexCount;
    // Must be declared before `count`, whose initialiser reads it. For 10 indices and 6 wanted
    // batches the size is 2, which leaves 5 batches.
    std::size_t size;
    std::size_t count;
    detail::BatchBody body;
    StopFlag stop;
};

/// One loop, queued once for each worker that is invited to it. The caller waits for the batches and not for the
/// invitations: a worker that comes late finds nothing to claim, and the last to leave deletes the loop.
class SharedLoop final : public ThreadPool::WorkItem {
public:
    SharedLoop(const Batches& batches, std::uint32_t references)
        : m_batches(batches), m_references(references), m_unfinished(batches.count) {}

    void run(std::uint32_t) noexcept override {
        // Not the pool's index: that one repeats when a thread inside the loop helps the pool.
        work(m_nextWorker++);
        // May delete the loop, so nothing may touch it afterwards; the pool copies the slot before
        // it calls `run`.
        release(1);
    }

    void work(std::uint32_t worker) {
        std::size_t finished = 0;
        for (std::size_t batch; (batch = m_nextBatch++) < m_batches.count; ++finished)
            runGuarded(batch, worker);
        // Skipped batches count too, or the caller would never wake. This thread's reference keeps
        // the semaphore alive until `signal` has returned.
        if (finished > 0 && m_unfinished.fetch_sub(finished) == finished) m_done.signal();
    }

    /// Returns the first exception, if any.
    std::exception_ptr waitForBatches() {
        if (!spinBriefly([this] { return m_done.tryWait(); })) m_done.wait();
        return std::move(m_exception);
    }

    void release(std::uint32_t references) {
        if (m_references.fetch_sub(references) == references) delete this;
    }

private:
    void runGuarded(std::size_t batch, std::uint32_t worker) {
        if (m_failed.load(std::memory_order_relaxed)) return;
        try {
            m_batches.run(batch, worker);
        } catch (...) {
            // Only the first thrower writes the exception, and the caller reads it after the last
            // batch is counted off, so it needs no lock.
            if (!m_failed.exchange(true)) m_exception = std::current_exception();
        }
    }

    const Batches m_batches;
    std::atomic<bool> m_failed = false;
    std::exception_ptr m_exception;
    std::atomic<std::uint32_t> m_references;
    std::atomic<std::uint32_t> m_nextWorker = 0;
    std::atomic<std::size_t> m_nextBatch = 0;
    std::atomic<std::size_t> m_unfinished;
    Semaphore m_done;
};

} // namespace

std::uint32_t parallelWorkerCount() {
    return realtimeExecutor().threadCount() + 1;
}

std::size_t defaultBatchCount() {
    return kBatchesPerWorker * parallelWorkerCount();
}

void detail::runBatches(std::size_t count, std::size_t wantedBatches, std::uint32_t threads, BatchBody body,
                        StopFlag stop) {
    if (count == 0 || wantedBatches == 0) return;
    const Batches batches(count, wantedBatches, body, stop);
    ThreadPoolExecutor& executor = realtimeExecutor();
    // Lies above every index drawn from `m_nextWorker`, since no more than this many invitations
    // go out.
    const std::uint32_t caller = executor.threadCount();
    // The caller fills one place itself: 8 threads and 4 batches give min(7, 3) = 3 helpers.
    const std::size_t helpers = std::min<std::size_t>(std::max<std::uint32_t>(threads, 1) - 1, batches.count - 1);
    const auto invitations = static_cast<std::uint32_t>(std::min<std::size_t>(caller, helpers));
    if (invitations == 0) {
        for (std::size_t batch = 0; batch < batches.count; ++batch)
            batches.run(batch, caller);
        return;
    }

    auto* loop = new SharedLoop(batches, invitations + 1);
    loop->slot = executor.slot();
    const std::uint32_t unsent = invitations - executor.pool()->trySubmit(loop, invitations);
    loop->work(caller);
    const std::exception_ptr exception = loop->waitForBatches();
    // A full queue may take fewer copies than asked. With 2 of 3 queued, the caller drops 2 of the
    // 4 references and the workers one each.
    loop->release(unsent + 1);
    if (exception) std::rethrow_exception(exception);
}

} // namespace morvane
