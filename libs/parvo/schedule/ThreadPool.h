#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace parvo {

/// The engine's private pool: each `submitWork` queues one more run of the work function on a thread between the
/// minimum and the maximum; threads above the minimum leave when idle for a few seconds. One re-armable one-shot
/// timer runs the timer function on a thread of its own.
class ThreadPool {
public:
    virtual ~ThreadPool() = default;
    virtual void submitWork() = 0;
    virtual void armTimer() = 0;
};

class WinThreadPool : public ThreadPool {
public:
    static constexpr std::chrono::seconds kTimerDelay{60};
    static constexpr std::chrono::seconds kIdleExit{5};

    WinThreadPool(std::function<void()> workFunction, std::function<void()> timerFunction, uint32_t minimumThreads,
                  uint32_t maximumThreads, std::chrono::milliseconds timerDelay = kTimerDelay);
    /// Cancels the runs not yet started and waits for the running ones and for the timer.
    ~WinThreadPool() override;
    WinThreadPool(const WinThreadPool&) = delete;
    WinThreadPool& operator=(const WinThreadPool&) = delete;

    void submitWork() override;
    /// Fires once, the delay after the first call since the last firing; later calls do not push it back.
    void armTimer() override;

    /// Whether the calling thread is one of this pool's, running the work or the timer function.
    bool isPoolThread() const;
    /// Whether the calling thread belongs to any engine's pool.
    static bool onAnyPoolThread();

private:
    /// A thread of the pool: it runs the work function once for each submission that it takes.
    void workerCallback();
    /// The timer's thread: it runs the timer function each time the armed timer comes due.
    void timerCallback();
    /// 0, or the system's error number when no thread could be made.
    int startThreadLocked();
    /// The timer's thread, if it is not running yet.
    void startTimerThreadLocked();
    /// One more thread, when runs wait that the idle threads cannot take and the maximum allows.
    void startThreadForPendingRunsLocked();

    std::function<void()> m_workFunction;
    std::function<void()> m_timerFunction;
    const uint32_t m_minimumThreads;
    const uint32_t m_maximumThreads;
    const std::chrono::milliseconds m_timerDelay;

    std::mutex m_mutex;
    std::condition_variable m_workAvailable;
    std::condition_variable m_timerChanged;
    uint64_t m_pendingRuns = 0;
    uint32_t m_threads = 0;
    uint32_t m_idleThreads = 0;
    bool m_stopping = false;
    bool m_timerArmed = false;
    std::chrono::steady_clock::time_point m_timerDue;
    std::vector<std::thread> m_workers;
    std::vector<std::thread::id> m_finishedWorkers;
    std::thread m_timerThread;
};

} // namespace parvo
