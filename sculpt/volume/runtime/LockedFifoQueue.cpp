/*
 * Passes jobs through a deque under a mutex, while running and destroying them is left until the
 * lock is released. An accepted job raises the pending count, which falls again only once the job
 * is destroyed, whether it ran or was discarded. Closing by itself leaves the waiting jobs in
 * place and counted until `discardAll`.
 */
#include "sculpt/volume/runtime/LockedFifoQueue.h"

#include "engine/core/Log.h"
#include "engine/core/async/Future.h"

namespace morvane {

void LockedFifoQueue::push(Job job) {
    {
        const std::lock_guard lock(m_mutex);
        if (m_closed || !job) return;
        m_jobs.push_back(std::move(job));
        ++m_pending;
    }
    m_changed.notify_one();
}

bool LockedFifoQueue::runNext(std::chrono::milliseconds patience) {
    Job job = pop(patience);
    if (!job) return false;
    try {
        job();
    } catch (...) {
        logSevere("Sculpt job failed: {}", describeException(std::current_exception()));
    }
    // Destroys the captures before the count falls, since their destructors may still do work that
    // a waiter relies on.
    job = {};
    --m_pending;
    return true;
}

LockedFifoQueue::Job LockedFifoQueue::pop(std::chrono::milliseconds patience) {
    std::unique_lock lock(m_mutex);
    const auto hasNews = [this] { return m_closed || !m_jobs.empty(); };
    if (patience.count() > 0) m_changed.wait_for(lock, patience, hasNews);
    // Closing wins over jobs that still wait.
    if (m_closed || m_jobs.empty()) return {};
    Job job = std::move(m_jobs.front());
    m_jobs.pop_front();
    return job;
}

void LockedFifoQueue::close() {
    {
        const std::lock_guard lock(m_mutex);
        m_closed = true;
    }
    m_changed.notify_all();
}

void LockedFifoQueue::discardAll() {
    std::deque<Job> jobs;
    {
        const std::lock_guard lock(m_mutex);
        jobs.swap(m_jobs);
    }
    for (; !jobs.empty(); --m_pending)
        jobs.pop_front();
}

} // namespace morvane
