#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "engine/core/async/Function.h"

namespace morvane {

/// Jobs on their way from any thread to the one that runs them. Jobs are run and destroyed outside the lock.
class LockedFifoQueue {
public:
    using Job = Function<void()>;

    /// A closed queue destroys the job at once.
    void push(Job job);

    /// Runs the oldest job, waiting up to `patience` for one. False when there was none or the queue is closed.
    /// An exception from the job is logged.
    bool runNext(std::chrono::milliseconds patience = {});

    /// From now on no job is accepted or run.
    void close();
    bool isClosed() const { return m_closed; }
    /// Destroys the waiting jobs.
    void discardAll();

    /// The jobs that wait or run. A job counts until what it captured has been destroyed.
    int pendingCount() const { return m_pending; }

private:
    Job pop(std::chrono::milliseconds patience);

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Job> m_jobs;
    std::atomic<int> m_pending = 0;
    std::atomic<bool> m_closed = false;
};

} // namespace morvane
