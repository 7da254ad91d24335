#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "libs/parvo/parvo.h"
#include "libs/parvo/schedule/WorkQueue.h"

namespace parvo {

class CallbackRegistry;
class PARVOStrategy;
class Work;
class WinThreadPool;

/// Decides which transfer runs next and on how many workers. Serial transfers wait in the first queue, chunked ones in
/// the second; the two take turns. Lock order: the engine's lock, then `m_workLock`, then `m_stateLock`.
class WorkScheduler {
public:
    virtual ~WorkScheduler() = default;
    /// The new transfer's token, or 0 while shutting down.
    virtual parvo_async_token addWorkProvider(const ProviderPtr& provider) = 0;
    virtual parvo_error cancelWorkProvider(const ProviderPtr& provider) = 0;
    virtual parvo_error suspendWorkProvider(const ProviderPtr& provider, bool resumeWhenIdle) = 0;
    virtual parvo_async_token resumeWorkProvider(const ProviderPtr& provider) = 0;
    virtual Work* getNextWork() = 0;
    /// False tells the calling worker to stop.
    virtual bool onFinish(Work* work) = 0;
    virtual ProviderPtr findWorkProvider(parvo_async_token token) = 0;
    virtual ProviderPtr findSuspendedWorkProvider(parvo_async_token token) = 0;
    virtual void onTimerCallback() = 0;
    virtual void workerCallback() = 0;
};

class WorkSchedulerImpl : public WorkScheduler {
public:
    WorkSchedulerImpl(std::weak_ptr<PARVOStrategy> strategy, const parvo_configuration& configuration,
                      std::weak_ptr<CallbackRegistry> callbackRegistry,
                      std::chrono::milliseconds timerDelay = std::chrono::seconds(60));
    /// Cancels every provider, then waits for the running workers.
    ~WorkSchedulerImpl() override;
    WorkSchedulerImpl(const WorkSchedulerImpl&) = delete;
    WorkSchedulerImpl& operator=(const WorkSchedulerImpl&) = delete;

    parvo_async_token addWorkProvider(const ProviderPtr& provider) override;
    parvo_error cancelWorkProvider(const ProviderPtr& provider) override;
    parvo_error suspendWorkProvider(const ProviderPtr& provider, bool resumeWhenIdle) override;
    parvo_async_token resumeWorkProvider(const ProviderPtr& provider) override;
    Work* getNextWork() override;
    bool onFinish(Work* work) override;
    ProviderPtr findWorkProvider(parvo_async_token token) override;
    ProviderPtr findSuspendedWorkProvider(parvo_async_token token) override;
    void onTimerCallback() override;
    void workerCallback() override;

    /// Cancels every transfer as its client would and waits, up to `limit`, until each has ended with its callback
    /// (a cancellation, or the completion or error of one too far along to cancel). The engine runs this before it
    /// lets go of its callbacks, so that no transfer ends unheard.
    void endEveryTransfer(std::chrono::milliseconds limit);
    bool isRunning();
    uint32_t workerCount() const { return m_workerCount.load(); }
    uint64_t getWorkProviderCount();
    const WinThreadPool& threadPool() const { return *m_threadPool; }
    /// Only for tests of the token sequence.
    void setLastAsyncToken(parvo_async_token token);

private:
    parvo_async_token submit(const ProviderPtr& provider);
    void cancelForShutdown(const ProviderPtr& provider);
    void removeWorkProvider(const ProviderPtr& provider);
    void performInflightMonitoring(const ProviderPtr& provider);
    void addWorker();
    void decrementWorkerCount();
    void adjustWorkerCountOnStart();
    bool adjustWorkerCountOnFinish(bool endedWithTimeout);
    void topUp(uint32_t current, uint32_t target);
    uint32_t targetWorkerCount(PARVOStrategy& strategy);
    ProviderPtr nextWorkProvider();
    parvo_async_token nextAsyncToken();
    WorkQueue& queueForProvider(const ProviderPtr& provider);
    ProviderPtr findQueuedWorkProvider(parvo_async_token token);
    void removeFromQueue(const ProviderPtr& provider);
    ProviderPtr lookupSuspended(parvo_async_token token);
    uint32_t getAvailableWorkCount();

    std::weak_ptr<PARVOStrategy> m_strategy;
    const parvo_configuration& m_configuration;
    std::weak_ptr<CallbackRegistry> m_callbackRegistry;
    std::unique_ptr<WinThreadPool> m_threadPool;
    std::recursive_mutex m_stateLock;
    std::recursive_mutex m_workLock;
    std::vector<std::unique_ptr<WorkQueue>> m_queues;
    size_t m_roundRobin = 0;
    std::atomic<uint32_t> m_workerCount{0};
    bool m_shuttingDown = false;
    parvo_async_token m_lastAsyncToken = 0;
    std::map<parvo_async_token, ProviderPtr> m_suspended;
};

} // namespace parvo
