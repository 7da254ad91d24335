/*
 * Shares a limited number of workers among the transfers. A submitted provider gets a token and a
 * queue, and workers are added towards the strategy's target; each loops in `workerCallback`,
 * taking an item, running it and handing it back, until no work is left or the count should fall.
 * `m_stateLock` guards the queues, the suspended map and the shutdown flag; methods that hold it
 * call others that take it again, so it has to be recursive. Where `m_workLock` is needed too, it
 * is taken first. A timer restarts a worker when providers are queued but none runs.
 */
#include "libs/parvo/schedule/WorkScheduler.h"

#include <algorithm>
#include <thread>

#include "libs/parvo/core/Log.h"
#include "libs/parvo/engine/CallbackRegistry.h"
#include "libs/parvo/schedule/Strategy.h"
#include "libs/parvo/schedule/ThreadPool.h"
#include "libs/parvo/schedule/Work.h"
#include "libs/parvo/schedule/WorkProvider.h"

namespace parvo {

// The pool's threads start here but call back only after a submission or an armed timer, so the
// queues made below are in place by then.
WorkSchedulerImpl::WorkSchedulerImpl(std::weak_ptr<PARVOStrategy> strategy, const parvo_configuration& configuration,
                                     std::weak_ptr<CallbackRegistry> callbackRegistry,
                                     std::chrono::milliseconds timerDelay)
    : m_strategy(std::move(strategy)), m_configuration(configuration), m_callbackRegistry(std::move(callbackRegistry)) {
    m_threadPool = std::make_unique<WinThreadPool>([this] { workerCallback(); }, [this] { onTimerCallback(); },
                                                   configuration.workerPoolLowerLimit,
                                                   configuration.workerPoolUpperLimit, timerDelay);
    for (int i = 0; i < 2; ++i) {
        if (auto queue = makeWorkQueue(configuration.policy, configuration.activeQueueLimit))
            m_queues.push_back(std::move(queue));
    }
}

WorkSchedulerImpl::~WorkSchedulerImpl() {
    PARVO_LOG(PARVO_LOG_TRACE, "{");
    {
        std::lock_guard lock(m_stateLock);
        // From here on no worker gets a provider, a finished item ends its worker, and the timer
        // no longer touches the pool.
        m_shuttingDown = true;
        for (auto& queue : m_queues)
            queue->cancelAll();
    }
    // Waits for running items with the state lock released, because they need it to finish; the
    // queues go only after the threads that use them.
    m_threadPool.reset();
    while (!m_queues.empty())
        m_queues.pop_back();
    PARVO_LOG(PARVO_LOG_TRACE, "}");
    m_suspended.clear();
}

void WorkSchedulerImpl::cancelForShutdown(const ProviderPtr& provider) {
    // One that is too far along for a user's cancel, such as an upload whose reply has begun, would otherwise run on
    // past the engine; it fails instead.
    if (provider->cancel(false) == PARVO_ERROR_TOO_LATE_TO_CANCEL)
        provider->abandon(PARVO_ERROR_INSTANCE_RELEASED, "The engine was destroyed before the transfer ended");
}

// Cancels everything first, then polls until the queues and the suspended map are empty or the
// limit is over. A limit of 100 ms gives at most about 20 looks; a limit of 0 gives none and goes
// straight to the warning.
void WorkSchedulerImpl::endEveryTransfer(std::chrono::milliseconds limit) {
    constexpr auto kPoll = std::chrono::milliseconds(5);
    {
        std::lock_guard lock(m_stateLock);
        if (m_shuttingDown) return;
        for (auto& queue : m_queues) {
            for (const ProviderPtr& provider : queue->providers())
                cancelForShutdown(provider);
        }
        // A suspended transfer ends only from a queue; one whose pause still waits for work in flight goes back by
        // itself when that work is done.
        const auto suspended = m_suspended;
        // Walks the copy, because the loop erases from the map itself.
        for (const auto& [token, provider] : suspended) {
            cancelForShutdown(provider);
            if (!provider->resumeWhenDrained()) {
                m_suspended.erase(token);
                queueForProvider(provider).addWorkProvider(provider);
            }
        }
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        {
            std::lock_guard lock(m_stateLock);
            if (getWorkProviderCount() == 0 && m_suspended.empty()) return;
            // A cancelled transfer with nothing in flight ends on the next worker that asks it for work.
            if (m_workerCount.load() == 0) addWorker();
        }
        std::this_thread::sleep_for(kPoll);
    }
    PARVO_LOG(PARVO_LOG_WARN, "WorkSchedulerImpl.endEveryTransfer: transfers still running after %lld ms",
              static_cast<long long>(limit.count()));
}

bool WorkSchedulerImpl::isRunning() {
    std::lock_guard lock(m_stateLock);
    return !m_shuttingDown;
}

void WorkSchedulerImpl::setLastAsyncToken(parvo_async_token token) {
    std::lock_guard lock(m_stateLock);
    m_lastAsyncToken = token;
}

// Where the token is 32 bits wide, 0xFFFFFFFF plus 2 wraps to 1, so 0 is stepped over.
parvo_async_token WorkSchedulerImpl::nextAsyncToken() {
    std::lock_guard lock(m_stateLock);
    m_lastAsyncToken += m_lastAsyncToken == 0xFFFFFFFFu ? 2 : 1;
    return m_lastAsyncToken;
}

// The lock is held over the check and the submission, so a shutdown cannot begin between them.
// Once it has begun, the provider is not queued and gets no token.
parvo_async_token WorkSchedulerImpl::addWorkProvider(const ProviderPtr& provider) {
    std::lock_guard lock(m_stateLock);
    return isRunning() ? submit(provider) : NOTHING_ASYNC_TOKEN;
}

// Needs the state lock held. A provider that comes back from a pause keeps its token, so it is
// still found under the same number.
parvo_async_token WorkSchedulerImpl::submit(const ProviderPtr& provider) {
    parvo_async_token token = provider->getAsyncToken();
    if (token == NOTHING_ASYNC_TOKEN) {
        token = nextAsyncToken();
        provider->setAsyncToken(token);
    }
    if (token == NOTHING_ASYNC_TOKEN) {
        PARVO_LOG(PARVO_LOG_WARN, "WorkSchedulerImpl.submit failed to create an async token");
        PARVO_ASSERT_TEXT(false, "false");
        return NOTHING_ASYNC_TOKEN;
    }
    // The token must be set by now, as the queue is keyed by it, and the provider must be queued
    // before workers are added, as their number is limited by the queued work.
    queueForProvider(provider).addWorkProvider(provider);
    adjustWorkerCountOnStart();
    m_threadPool->armTimer();
    return token;
}

parvo_error WorkSchedulerImpl::cancelWorkProvider(const ProviderPtr& provider) {
    return provider->cancel(false);
}

// Only the call that starts the pause moves the provider from its queue to the suspended map,
// where no worker looks for it. A repeated call moves nothing and still returns no error.
parvo_error WorkSchedulerImpl::suspendWorkProvider(const ProviderPtr& provider, bool resumeWhenIdle) {
    if (provider->isCancelled()) return PARVO_ERROR_CANCELLED;
    std::lock_guard lock(m_stateLock);
    if (provider->pause(resumeWhenIdle)) {
        removeWorkProvider(provider);
        m_suspended[provider->getAsyncToken()] = provider;
    }
    return PARVO_ERROR_NONE;
}

parvo_async_token WorkSchedulerImpl::resumeWorkProvider(const ProviderPtr& provider) {
    std::lock_guard lock(m_stateLock);
    // The queues take only providers with work to hand out: one whose pause still waits for work in flight stays
    // among the suspended until that work is back, and then resumes by itself.
    if (provider->resumeWhenDrained()) return provider->getAsyncToken();
    // Taken out of wherever it is first, because the queue refuses a second entry with the same
    // token.
    removeWorkProvider(provider);
    return addWorkProvider(provider);
}

// One run of this method is one worker in `m_workerCount`: `addWorker` counted it before it
// started, and it takes itself off at the end.
void WorkSchedulerImpl::workerCallback() {
    while (Work* work = getNextWork()) {
        work->run();
        if (!onFinish(work)) {
            PARVO_LOG(PARVO_LOG_DEBUG, "WorkScheduler.workerCallback-out (onFinish returned false to terminate)");
            break;
        }
    }
    decrementWorkerCount();
}

// Exchanges in a loop, as a plain subtraction would let 0 wrap; a failed exchange reloads `count`,
// so the check for zero is repeated.
void WorkSchedulerImpl::decrementWorkerCount() {
    uint32_t count = m_workerCount.load();
    while (true) {
        if (count == 0) {
            PARVO_LOG(PARVO_LOG_ERROR, "decrementWorkerCount called with zero worker count");
            PARVO_ASSERT_TEXT(false, "false");
            return;
        }
        if (m_workerCount.compare_exchange_weak(count, count - 1)) return;
    }
}

// The work lock covers the choice of the provider and the fetch of its item, so two workers cannot
// ask one provider at once. A null result ends the calling worker.
Work* WorkSchedulerImpl::getNextWork() {
    PARVO_LOG(PARVO_LOG_TRACE, "WorkSchedulerImpl.getNextWork-in");
    std::lock_guard work(m_workLock);
    Work* item = nullptr;
    if (ProviderPtr provider = nextWorkProvider()) {
        item = provider->getNextWork();
        if (item) performInflightMonitoring(provider);
    }
    if (parvoLogIsEnabled(PARVO_LOG_TRACE)) {
        std::lock_guard state(m_stateLock);
        PARVO_LOG(PARVO_LOG_TRACE, "WorkSchedulerImpl.getNextWork-out %lu",
                  static_cast<unsigned long>(getWorkProviderCount()));
    }
    return item;
}

// Starts at the queue after the one served last. With work in both queues the order is 0, 1, 0, 1;
// if queue 1 has nothing, queue 0 is found on the second step and served again.
ProviderPtr WorkSchedulerImpl::nextWorkProvider() {
    std::lock_guard lock(m_stateLock);
    if (m_shuttingDown || m_queues.empty()) return nullptr;
    const size_t count = m_queues.size();
    for (size_t i = 0; i < count; ++i) {
        const size_t index = (i + m_roundRobin) % count;
        if (ProviderPtr provider = m_queues[index]->getNextWorkProvider()) {
            m_roundRobin = (index + 1) % count;
            return provider;
        }
    }
    return nullptr;
}

bool WorkSchedulerImpl::onFinish(Work* work) {
    // The provider and the timeout are read before the provider's `onFinish`, which disposes of
    // the item.
    ProviderPtr provider = work->getWorkProvider();
    PARVO_ASSERT_TEXT(provider.get(), "workProvider.get()");
    const bool endedWithTimeout = work->isTimedOut();
    if (provider) {
        std::lock_guard lock(m_workLock);
        if (provider->onFinish(work)) {
            // A finished provider leaves the scheduler, and during shutdown a paused one does too.
            // Otherwise the pause has drained, and the provider stays suspended unless a resume
            // was asked for.
            if (!isRunning() || provider->isFinished()) {
                removeWorkProvider(provider);
            } else {
                // A resume that comes meanwhile takes the scheduler's state lock as well, so it is either seen in the
                // flag here or comes after the pause has ended and queues the provider itself.
                std::lock_guard state(m_stateLock);
                const bool resume = provider->shouldResumeAfterPause();
                provider->clearPause();
                if (resume) resumeWorkProvider(provider);
            }
        }
    } else {
        PARVO_LOG(PARVO_LOG_ERROR, "WorkSchedulerImpl.onFinish called for work with no parent provider");
        PARVO_ASSERT_TEXT(false, "false");
    }
    std::lock_guard lock(m_stateLock);
    PARVO_ASSERT_TEXT(m_workerCount.load() > 0, "_workerCount > 0");
    if (m_shuttingDown) return false;
    return adjustWorkerCountOnFinish(endedWithTimeout);
}

// Adds nothing at the upper limit, such as a fifth worker when the limit is 4. The callers hold
// the state lock, so two of them cannot both take the last place.
void WorkSchedulerImpl::addWorker() {
    auto strategy = m_strategy.lock();
    if (!strategy) {
        PARVO_LOG(PARVO_LOG_WARN, "statPtr NULL");
        return;
    }
    if (m_workerCount.load() >= strategy->getUpperLimit()) return;
    // Counted before the submission, since the new worker may end and take itself off at once.
    if (m_workerCount.fetch_add(1) + 1 == 0) {
        PARVO_LOG(PARVO_LOG_ERROR, "incrementWorkerCount wrapped the count");
        PARVO_ASSERT_TEXT(false, "false");
        m_workerCount.fetch_sub(1);
        return;
    }
    m_threadPool->submitWork();
}

// The adaptive strategy takes a decision on each call, so an adjustment calls this once and keeps
// the result.
uint32_t WorkSchedulerImpl::targetWorkerCount(PARVOStrategy& strategy) {
    return std::min(strategy.getUpperLimit(), strategy.updateThreadCount());
}

// Adds the smaller of the free places and the queued work. From 2 workers to a target of 5, one
// queued item adds 1 and ten add 3; a target below the current count adds none.
void WorkSchedulerImpl::topUp(uint32_t current, uint32_t target) {
    const uint32_t room = target > current ? target - current : 0;
    const uint32_t count = std::min(getAvailableWorkCount(), room);
    PARVO_LOG(PARVO_LOG_DEBUG, "Adjust Worker Count: current: %u target %u adjusted: %u", current, target,
              current + count);
    for (uint32_t i = 0; i < count; ++i)
        addWorker();
}

void WorkSchedulerImpl::adjustWorkerCountOnStart() {
    auto strategy = m_strategy.lock();
    if (!strategy) {
        PARVO_LOG(PARVO_LOG_WARN, "statPtr NULL");
        return;
    }
    const uint32_t target = targetWorkerCount(*strategy);
    const uint32_t current = m_workerCount.load();
    // A surplus is left alone here; `adjustWorkerCountOnFinish` reduces it as workers finish their
    // items.
    if (current >= 2 && target < current) {
        PARVO_LOG(PARVO_LOG_DEBUG, "Adjust Worker Count: current: %u target %u adjusted: %u", current, target,
                  current - 1);
        return;
    }
    topUp(current, target);
}

bool WorkSchedulerImpl::adjustWorkerCountOnFinish(bool endedWithTimeout) {
    auto strategy = m_strategy.lock();
    if (!strategy) {
        PARVO_LOG(PARVO_LOG_WARN, "statPtr NULL");
        return false;
    }
    strategy->workFinished(endedWithTimeout);
    const uint32_t target = targetWorkerCount(*strategy);
    const uint32_t current = m_workerCount.load();
    // False sends the calling worker away. With a lower limit of 2, five workers and a target of
    // 4, it leaves; with two workers and a target of 1 it stays. Above the lower limit a timeout
    // ends it whatever the target is.
    if (current > m_configuration.workerPoolLowerLimit && (endedWithTimeout || target < current)) {
        PARVO_LOG(PARVO_LOG_DEBUG, "Adjust Worker Count: current: %u target %u adjusted: %u", current, target,
                  current - 1);
        return false;
    }
    topUp(current, target);
    return true;
}

// Runs on the worker that fetched the item, before the item runs and with the work lock held. The
// record lives on this stack, so it is valid only until this method returns.
void WorkSchedulerImpl::performInflightMonitoring(const ProviderPtr& provider) {
    PARVO_ASSERT_TEXT(provider.get(), "workProvider.get()");
    auto registry = m_callbackRegistry.lock();
    if (!registry) {
        PARVO_LOG(PARVO_LOG_WARN, "cbRegPtr NULL");
        return;
    }
    auto strategy = m_strategy.lock();
    if (!strategy) {
        PARVO_LOG(PARVO_LOG_WARN, "statPtr NULL");
        return;
    }
    if (!registry->get<CallbackSlot::monitor>()) return;
    const parvo_monitor_callback_selector mode = strategy->getMonitorSelector();
    parvo_monitor_adaptive_strategy adaptive{};
    parvo_monitor_fixed_threads_strategy fixed{};
    void* record = nullptr;
    uint64_t size = 0;
    if (mode == PARVO_MONITOR_ADAPTIVE_STRATEGY) {
        record = &adaptive;
        size = sizeof adaptive;
    } else if (mode == PARVO_MONITOR_FIXED_THREADS_STRATEGY) {
        record = &fixed;
        size = sizeof fixed;
    } else {
        return;
    }
    strategy->fillMonitorRecord(record, size);
    // Both records begin with the same fields.
    auto* common = static_cast<parvo_monitor_fixed_threads_strategy*>(record);
    // Set after the fill, because the strategy is not given the scheduler's counts.
    common->workerCount = m_workerCount.load();
    {
        std::lock_guard lock(m_stateLock);
        common->workProviderCount = static_cast<uint32_t>(getWorkProviderCount());
    }
    provider->notifyMonitor(mode, record, size);
}

// Catches queued providers that no worker serves. The timer is armed again only while providers
// are queued; after the last one has gone, the next submission arms it.
void WorkSchedulerImpl::onTimerCallback() {
    std::lock_guard lock(m_stateLock);
    if (m_shuttingDown) return;
    const uint64_t providers = getWorkProviderCount();
    if (providers == 0) return;
    if (m_workerCount.load() == 0) {
        PARVO_LOG(PARVO_LOG_ERROR,
                  "WorkSchedulerImpl.onTimerCallback No worker threads running, but work provider count is: %llu",
                  static_cast<unsigned long long>(providers));
        addWorker();
    }
    m_threadPool->armTimer();
}

// Looks in the queues first and the suspended map second, and takes the provider out of one of
// them only. An unknown token is logged and changes nothing.
void WorkSchedulerImpl::removeWorkProvider(const ProviderPtr& provider) {
    std::lock_guard lock(m_stateLock);
    const parvo_async_token token = provider->getAsyncToken();
    if (findQueuedWorkProvider(token)) {
        removeFromQueue(provider);
    } else if (m_suspended.count(token)) {
        m_suspended.erase(token);
    } else {
        PARVO_LOG(PARVO_LOG_WARN,
                  "WorkSchedulerImpl.removeWorkProvider Work Provider with token %lu could not be found",
                  static_cast<unsigned long>(token));
    }
}

ProviderPtr WorkSchedulerImpl::findWorkProvider(parvo_async_token token) {
    std::lock_guard lock(m_stateLock);
    if (ProviderPtr provider = findQueuedWorkProvider(token)) return provider;
    return lookupSuspended(token);
}

ProviderPtr WorkSchedulerImpl::findSuspendedWorkProvider(parvo_async_token token) {
    std::lock_guard lock(m_stateLock);
    return lookupSuspended(token);
}

// Takes no lock: the caller holds the state lock. Suspended providers are not counted.
uint64_t WorkSchedulerImpl::getWorkProviderCount() {
    uint64_t count = 0;
    for (auto& queue : m_queues)
        count += queue->getWorkProviderCount();
    return count;
}

// Adding and removing both go through this choice, so `isSerial` must not change while a provider
// is queued.
WorkQueue& WorkSchedulerImpl::queueForProvider(const ProviderPtr& provider) {
    return provider->isSerial() ? *m_queues.front() : *m_queues.back();
}

void WorkSchedulerImpl::removeFromQueue(const ProviderPtr& provider) {
    queueForProvider(provider).removeWorkProvider(provider);
}

ProviderPtr WorkSchedulerImpl::findQueuedWorkProvider(parvo_async_token token) {
    for (auto& queue : m_queues) {
        if (ProviderPtr provider = queue->findWorkProvider(token)) return provider;
    }
    return nullptr;
}

ProviderPtr WorkSchedulerImpl::lookupSuspended(parvo_async_token token) {
    const auto found = m_suspended.find(token);
    return found == m_suspended.end() ? nullptr : found->second;
}

uint32_t WorkSchedulerImpl::getAvailableWorkCount() {
    std::lock_guard lock(m_stateLock);
    uint32_t total = 0;
    for (auto& queue : m_queues)
        total += queue->getTotalAvailableWork();
    return total;
}

} // namespace parvo
