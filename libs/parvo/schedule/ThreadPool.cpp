/*
 * Runs a work function once per submission on a bounded set of threads, and a second function on a
 * separate timer thread. A submission raises `m_pendingRuns` and wakes a worker, which takes one
 * run under `m_mutex` and calls the function with the mutex released. Both functions may therefore
 * submit work or arm the timer from inside. Methods ending in `Locked` expect the caller to hold
 * `m_mutex`, which is not recursive.
 */
#include "libs/parvo/schedule/ThreadPool.h"

#include <algorithm>
#include <string>
#include <system_error>

#include "engine/platform/Thread.h"
#include "libs/parvo/core/Error.h"
#include "libs/parvo/core/Log.h"

namespace parvo {

namespace {

// Set at the start of each pool thread, worker or timer, and null on other threads.
thread_local const WinThreadPool* t_pool = nullptr;

} // namespace

// The maximum is raised to the minimum and to at least 1, so a minimum of 4 with a maximum of 2
// allows 4 threads.
WinThreadPool::WinThreadPool(std::function<void()> workFunction, std::function<void()> timerFunction,
                             uint32_t minimumThreads, uint32_t maximumThreads, std::chrono::milliseconds timerDelay)
    : m_workFunction(std::move(workFunction)),
      m_timerFunction(std::move(timerFunction)),
      m_minimumThreads(minimumThreads),
      m_maximumThreads(std::max(1u, std::max(minimumThreads, maximumThreads))),
      m_timerDelay(timerDelay) {
    std::lock_guard lock(m_mutex);
    for (uint32_t i = 0; i < m_minimumThreads && i < m_maximumThreads; ++i) {
        if (const int error = startThreadLocked(); error != 0) {
            // The pool goes on with the threads it has; each submission tries for one more.
            PARVO_LOG(PARVO_LOG_WARN, "%s",
                      WindowsPARVOUtils::getErrorString(
                          "Failed to set Thread Pool Minimum: " + std::to_string(m_minimumThreads), error)
                          .c_str());
            break;
        }
    }
    startTimerThreadLocked();
}

WinThreadPool::~WinThreadPool() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_pendingRuns = 0;
        m_timerArmed = false;
    }
    // The workers need the mutex to leave their wait, so it is released before the joins. A pool
    // thread must not run this destructor, as it would then join itself.
    m_workAvailable.notify_all();
    m_timerChanged.notify_all();
    for (std::thread& worker : m_workers) {
        if (worker.joinable()) worker.join();
    }
    if (m_timerThread.joinable()) m_timerThread.join();
}

int WinThreadPool::startThreadLocked() {
    // A thread that left on its own is joined here, before its slot is reused.
    for (auto it = m_workers.begin(); it != m_workers.end();) {
        if (std::find(m_finishedWorkers.begin(), m_finishedWorkers.end(), it->get_id()) != m_finishedWorkers.end()) {
            // The leaving thread put its id on the list as its last step under the mutex, so
            // joining it with the mutex held does not deadlock.
            it->join();
            it = m_workers.erase(it);
        } else {
            ++it;
        }
    }
    m_finishedWorkers.clear();
    try {
        m_workers.emplace_back([this] { workerCallback(); });
    } catch (const std::system_error& failure) {
        return failure.code().value();
    }
    ++m_threads;
    return 0;
}

void WinThreadPool::startTimerThreadLocked() {
    if (m_timerThread.joinable()) return;
    try {
        m_timerThread = std::thread([this] { timerCallback(); });
    } catch (const std::system_error&) {
        // Arming the timer tries again.
        PARVO_ASSERT_TEXT(false, "_tpTimer");
    }
}

void WinThreadPool::submitWork() {
    std::lock_guard lock(m_mutex);
    if (m_stopping) return;
    ++m_pendingRuns;
    startThreadForPendingRunsLocked();
    m_workAvailable.notify_one();
}

// With one idle thread and two pending runs one more thread starts; with two idle threads none
// does.
void WinThreadPool::startThreadForPendingRunsLocked() {
    // A thread that cannot start leaves the runs to the threads there are, or to the next submission or arming.
    if (m_idleThreads < m_pendingRuns && m_threads < m_maximumThreads) startThreadLocked();
}

void WinThreadPool::armTimer() {
    std::lock_guard lock(m_mutex);
    if (m_stopping) return;
    startTimerThreadLocked();
    // Runs that found no thread when they were submitted would otherwise wait for a submission that may not come.
    startThreadForPendingRunsLocked();
    if (m_timerArmed) return;
    m_timerArmed = true;
    m_timerDue = std::chrono::steady_clock::now() + m_timerDelay;
    m_timerChanged.notify_all();
}

bool WinThreadPool::isPoolThread() const {
    return t_pool == this;
}

bool WinThreadPool::onAnyPoolThread() {
    return t_pool != nullptr;
}

void WinThreadPool::workerCallback() {
    t_pool = this;
    morvane::setCurrentThreadName("parvo worker");
    std::unique_lock lock(m_mutex);
    while (true) {
        ++m_idleThreads;
        // False only when the idle time passed with no run pending and no stop asked for.
        const bool woken = m_workAvailable.wait_for(lock, kIdleExit, [&] { return m_stopping || m_pendingRuns > 0; });
        --m_idleThreads;
        if (m_stopping) break;
        if (!woken) {
            // With a minimum of 2 and three idle threads, the first to time out leaves; the others
            // then see 2 and wait on.
            if (m_threads > m_minimumThreads) break;
            continue;
        }
        --m_pendingRuns;
        lock.unlock();
        PARVO_LOG(PARVO_LOG_TRACE, "WinThreadPool.workerCallback-in");
        // Exceptions never leave a callback: they are logged, and the pool stays usable.
        try {
            m_workFunction();
            PARVO_LOG(PARVO_LOG_TRACE, "WinThreadPool.workerCallback-out ");
        } catch (...) {
            PARVO_LOG(PARVO_LOG_ERROR, "WinThreadPool.workerCallback Worker Thread Exiting With Exception");
        }
        lock.lock();
    }
    --m_threads;
    // The destructor joins whatever is in `m_workers`, so the id is needed only while the pool
    // lives on.
    if (!m_stopping) m_finishedWorkers.push_back(std::this_thread::get_id());
}

void WinThreadPool::timerCallback() {
    t_pool = this;
    morvane::setCurrentThreadName("parvo timer");
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        if (!m_timerArmed) {
            m_timerChanged.wait(lock, [&] { return m_stopping || m_timerArmed; });
            continue;
        }
        // True means a stop or a disarming, so the state is looked at afresh; false means that the
        // due time was reached.
        if (m_timerChanged.wait_until(lock, m_timerDue, [&] { return m_stopping || !m_timerArmed; })) continue;
        // Disarmed before the call, so that the timer function can arm the next firing itself.
        m_timerArmed = false;
        lock.unlock();
        PARVO_LOG(PARVO_LOG_TRACE, "WinThreadPool.timerCallback-in");
        try {
            m_timerFunction();
            PARVO_LOG(PARVO_LOG_TRACE, "WinThreadPool.timerCallback-out ");
        } catch (...) {
            PARVO_LOG(PARVO_LOG_ERROR, "WinThreadPool.timerCallback Worker Thread Exiting With Exception");
        }
        lock.lock();
    }
}

} // namespace parvo
