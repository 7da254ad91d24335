/*
 * Tests the scheduling layer from its parts up to the whole: queues that choose a provider, the
 * rate controller, strategies that set the number of threads, the thread pool, and the scheduler
 * that joins them. Fake providers take the place of real transfers: one counts the items it hands
 * out and gets back, the other holds each item on its worker until the test releases it. Scheduler
 * tests steer the workers through the strategy's upper limit, where 0 keeps any from starting, and
 * through the watchdog's interval. The assertion hook is shared by the process, so a test that
 * sets it collects into static storage and unregisters it at its end.
 */
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <pthread.h>

#include "libs/parvo/core/Clock.h"
#include "libs/parvo/engine/CallbackRegistry.h"
#include "libs/parvo/engine/ParvoEngineImpl.h"
#include "libs/parvo/schedule/StatsAggregator.h"
#include "libs/parvo/schedule/Strategy.h"
#include "libs/parvo/schedule/ThreadPool.h"
#include "libs/parvo/schedule/Work.h"
#include "libs/parvo/schedule/WorkProvider.h"
#include "libs/parvo/schedule/WorkQueue.h"
#include "libs/parvo/schedule/WorkScheduler.h"
#include "libs/parvo/tests/ParvoLogCapture.h"

using namespace parvo;

namespace {

/// A provider with a fixed amount of work that tells which items it handed out.
class CountingProvider : public WorkProvider, public std::enable_shared_from_this<CountingProvider> {
public:
    // Scheduler tests pass token 0, since `addWorkProvider` of the scheduler assigns the real one;
    // queue tests have no scheduler and choose their own tokens.
    CountingProvider(parvo_async_token token, int32_t priority, uint32_t work, bool serial = false)
        : m_token(token), m_priority(priority), m_work(work), m_serial(serial) {}

    // Hands out a raw pointer that the taker owns until it gives it back through `onFinish`, which
    // deletes it. Null means that no work is left.
    Work* getNextWork() override {
        if (m_work == 0) return nullptr;
        --m_work;
        ++handedOut;
        if (onHandOut) onHandOut();
        return makeItem();
    }
    // The item is deleted here, so a caller must not touch it afterwards. The result says whether
    // this was the last one.
    bool onFinish(Work* work) override {
        delete work;
        ++finished;
        return isFinished();
    }
    // Having no work left is not enough, because items may still be with their workers. With one
    // item, handing it out gives `m_work` 0, `handedOut` 1 and `finished` 0, which is not finished
    // until `onFinish` is called.
    bool isFinished() override { return m_work == 0 && finished == handedOut; }
    parvo_error cancel(bool) override {
        cancelled = true;
        return PARVO_ERROR_NONE;
    }
    // `exchange` gives back the old value, so only the first request answers true; a repeated one
    // finds the flag already set and answers false.
    bool pause(bool) override { return !pausing.exchange(true); }
    bool isCancelled() override { return cancelled; }
    bool isPausing() override { return pausing; }
    void clearPause() override { pausing = false; }
    bool shouldResumeAfterPause() override { return false; }
    bool resumeWhenDrained() override { return false; }
    uint32_t getAvailableWorkCount() override { return m_work; }
    parvo_async_token getAsyncToken() const override { return m_token; }
    void setAsyncToken(parvo_async_token token) override { m_token = token; }
    bool isSerial() const override { return m_serial; }
    int32_t getPriority() const override { return m_priority; }
    void notifyMonitor(parvo_monitor_callback_selector selector, const void* data, uint64_t length) override {
        // The data arrives as an untyped pointer, so it is copied as a fixed-threads record only
        // if both selector and length say that it is one.
        if (selector == PARVO_MONITOR_FIXED_THREADS_STRATEGY && length == sizeof(parvo_monitor_fixed_threads_strategy))
            reports.push_back(*static_cast<const parvo_monitor_fixed_threads_strategy*>(data));
    }

    std::atomic<int> handedOut = 0;
    std::atomic<bool> pausing = false;
    std::vector<parvo_monitor_fixed_threads_strategy> reports;
    std::atomic<int> finished = 0;
    /// Called as each item is handed out, under the scheduler's lock.
    std::function<void()> onHandOut;
    std::atomic<bool> cancelled = false;

protected:
    // `shared_from_this` requires that the provider is already owned by a `shared_ptr`, so tests
    // make providers with `make_shared` and never on the stack.
    virtual Work* makeItem() { return new NullWork(shared_from_this()); }

private:
    parvo_async_token m_token;
    int32_t m_priority;
    std::atomic<uint32_t> m_work;
    bool m_serial;
};

/// A provider whose items wait, each on its worker, until the test lets one end, timed out or not.
class GatedProvider : public CountingProvider {
public:
    // Token and priority are 0 and the work is chunked, as the scheduler tests that use it need no
    // more than a number of items.
    explicit GatedProvider(uint32_t work) : CountingProvider(0, 0, work) {}

    /// Lets `count` of the waiting items end, each with a time-out or not.
    void release(int count, bool timedOut) {
        {
            // The lock ends with this block, before the waiting workers are woken, so that they do
            // not wake only to block on it again.
            std::lock_guard lock(m_gateLock);
            for (int i = 0; i < count; ++i)
                m_endings.push_back(timedOut);
        }
        m_gate.notify_all();
    }

private:
    // An item keeps its provider alive through a shared pointer and takes from it how it ends.
    // Error code and time-out flag come from the same value, so they cannot disagree.
    class Item : public Work {
    public:
        explicit Item(std::shared_ptr<GatedProvider> provider) : m_provider(std::move(provider)) {}
        // Blocks the worker that runs it until the test calls `release`, which lets a test hold a
        // known number of items in flight.
        void run() override { m_timedOut = m_provider->awaitEnd(); }
        void cancel() override {}
        bool isFinished() const override { return true; }
        std::shared_ptr<WorkProvider> getWorkProvider() const override { return m_provider; }
        parvo_http_status getHttpStatus() const override { return 0; }
        parvo_error getErrorCode() const override { return m_timedOut ? PARVO_ERROR_TIMEOUT : PARVO_ERROR_NONE; }
        bool isTimedOut() const override { return m_timedOut; }

    private:
        std::shared_ptr<GatedProvider> m_provider;
        bool m_timedOut = false;
    };

    // `shared_from_this` comes from the base class and yields a `CountingProvider` pointer; the
    // cast down is right because `this` is a `GatedProvider`.
    Work* makeItem() override { return new Item(std::static_pointer_cast<GatedProvider>(shared_from_this())); }

    bool awaitEnd() {
        std::unique_lock lock(m_gateLock);
        // The predicate is tested before waiting, so an ending released before an item starts to
        // wait is not lost. It also keeps a woken worker waiting if another has taken the last
        // ending.
        m_gate.wait(lock, [&] { return !m_endings.empty(); });
        const bool timedOut = m_endings.front();
        // Each ending is used up by one item: after `release(2, true)` two items end timed out and
        // a third goes on waiting.
        m_endings.pop_front();
        return timedOut;
    }

    std::mutex m_gateLock;
    std::condition_variable m_gate;
    std::deque<bool> m_endings;
};

// Asks the queue for a provider but takes no work from it, so the amounts of work stay as they
// were and only the queue's choice shows. A 0 in the result marks a call that got no provider.
std::vector<parvo_async_token> serve(WorkQueue& queue, int calls) {
    std::vector<parvo_async_token> order;
    for (int i = 0; i < calls; ++i) {
        ProviderPtr provider = queue.getNextWorkProvider();
        order.push_back(provider ? provider->getAsyncToken() : 0);
    }
    return order;
}

/// Polls until the condition holds, for as long as a busy machine may take; answers whether it came to hold.
bool eventually(const std::function<bool()>& condition) {
    // The limit only bounds a failing test. A condition that comes to hold ends the wait within
    // about 10 ms, so the length costs nothing when all goes well.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

TEST(WorkQueues, WaitingProvidersLeaveByPriorityThenArrival) {
    auto waiting = makePriorityQueue();
    for (auto [token, priority] : {std::pair{1u, 5}, {2u, 9}, {3u, 5}})
        waiting->addWorkProvider(std::make_shared<CountingProvider>(token, priority, 1));
    // Refused because token 1 is already queued, even though priority 7 is higher than the stored
    // 5. The next one is refused for having no work, so the count stays at 3.
    waiting->addWorkProvider(std::make_shared<CountingProvider>(1, 7, 1));
    waiting->addWorkProvider(std::make_shared<CountingProvider>(4, 7, 0));
    EXPECT_EQ(waiting->getWorkProviderCount(), 3u);
    std::vector<parvo_async_token> popped;
    while (ProviderPtr provider = waiting->popWorkProvider())
        popped.push_back(provider->getAsyncToken());
    // Token 2 leads with priority 9. Tokens 1 and 3 share priority 5 and keep the order in which
    // they arrived.
    EXPECT_EQ(popped, (std::vector<parvo_async_token>{2, 1, 3}));
}

TEST(WorkQueues, TheUserPolicyServesTheFirstAdmittedWhileItHasWork) {
    // Two providers can be active at once, so the third one added has to wait.
    auto queue = makeWorkQueue(POLICY_USER, 2);
    auto first = std::make_shared<CountingProvider>(1, 0, 2);
    queue->addWorkProvider(first);
    queue->addWorkProvider(std::make_shared<CountingProvider>(2, 0, 5));
    queue->addWorkProvider(std::make_shared<CountingProvider>(3, 0, 5));
    std::vector<parvo_async_token> order;
    for (int i = 0; i < 4; ++i) {
        ProviderPtr provider = queue->getNextWorkProvider();
        order.push_back(provider->getAsyncToken());
        // Takes one item so that the provider runs dry, and deletes it directly as no worker is
        // there to finish it. Provider 1 has two items, which gives 1, 1 before the queue moves on
        // to 2.
        delete provider->getNextWork();
    }
    // The third waits until an active provider is removed.
    EXPECT_EQ(order, (std::vector<parvo_async_token>{1, 1, 2, 2}));
    // Frees an active place. The third provider must be found under its token wherever it now
    // stands, waiting or active.
    queue->removeWorkProvider(first);
    EXPECT_EQ(queue->findWorkProvider(3)->getAsyncToken(), 3u);
    EXPECT_EQ(queue->findWorkProvider(99), nullptr);
}

TEST(WorkQueues, TheBulkPolicyRotatesAndAdmitsNewcomersFirst) {
    auto queue = makeWorkQueue(POLICY_BULK, 3);
    queue->addWorkProvider(std::make_shared<CountingProvider>(1, 0, 100));
    EXPECT_EQ(serve(*queue, 1), (std::vector<parvo_async_token>{1}));
    queue->addWorkProvider(std::make_shared<CountingProvider>(2, 0, 100));
    queue->addWorkProvider(std::make_shared<CountingProvider>(3, 0, 100));
    // The two newcomers are admitted and served before the rotation comes back to 1: 2, 3, then 1,
    // 2, 3 in turn.
    EXPECT_EQ(serve(*queue, 5), (std::vector<parvo_async_token>{2, 3, 1, 2, 3}));
}

TEST(WorkQueues, RemovingFromTheBulkPolicyTakesAWaitingProviderOutAndKeepsTheRotation) {
    auto queue = makeWorkQueue(POLICY_BULK, 3);
    std::vector<ProviderPtr> providers;
    for (parvo_async_token token : {1u, 2u, 3u}) {
        providers.push_back(std::make_shared<CountingProvider>(token, 0, 100));
        queue->addWorkProvider(providers.back());
    }
    // Admitted in turn: the active list reads 1, 2, 3 and the rotation stands before 1 again.
    EXPECT_EQ(serve(*queue, 3), (std::vector<parvo_async_token>{1, 2, 3}));
    // All three active places are taken, so this provider can only wait.
    auto waiting = std::make_shared<CountingProvider>(4, 0, 100);
    queue->addWorkProvider(waiting);
    // Cancelled before it was ever served, it leaves the queue and is never handed work.
    queue->removeWorkProvider(waiting);
    EXPECT_EQ(queue->getWorkProviderCount(), 3u);
    EXPECT_EQ(queue->findWorkProvider(4), nullptr);
    EXPECT_EQ(serve(*queue, 1), (std::vector<parvo_async_token>{1}));
    // The rotation stands on 2: removing it moves on to the one after.
    queue->removeWorkProvider(providers[1]);
    // With 2 removed the active list reads 1, 3 and the next in turn is 3, so the calls give 3, 1,
    // 3. A rotation thrown back to the start would give 1 first.
    EXPECT_EQ(serve(*queue, 3), (std::vector<parvo_async_token>{3, 1, 3}));
}

TEST(WorkQueues, AnUnknownPolicyMakesNoQueue) {
    // A policy without a queue yields null and does not throw, so a caller has to test the result.
    EXPECT_EQ(makeWorkQueue(7, 2), nullptr);
}

/// The checks of the work queues that fail, in the order the assertion hook heard them.
std::vector<std::string> s_failedChecks;

TEST(WorkQueues, ChecksThatFailTellTheAssertionHookAndLeaveTheQueuesAsTheyWere) {
    parvoRegisterAssertCallback([](bool holds, const char* text) {
        if (!holds) s_failedChecks.emplace_back(text);
    });
    // The hook receives the text of the failed condition, with its message inside, so these
    // strings must match the checks in the queues character for character.
    const std::string duplicate = "ok && \"We already have a provider with this token!\"";
    const std::string noWork = "ok && \"Trying to add a provider with zero work!\"";
    const std::string absent = "count > 0 && \"Item wasn't in the queue!\"";
    const std::string notOnce = "count == 1 && \"Item with this token in the queue several times!\"";
    // Shared by all cases. None of them takes work from it, so its three items are there for each
    // new queue.
    const ProviderPtr stored = std::make_shared<CountingProvider>(1, 0, 3);
    const struct {
        const char* name;
        std::function<void(WorkQueue&)> call;
        // The checks expected to fail, in order. One call can fail more than one: the duplicate
        // token is heard as two, and so is a removal that finds nothing.
        std::vector<std::string> failed;
    } cases[] = {
        {"a second provider under a stored token",
         [](WorkQueue& queue) { queue.addWorkProvider(std::make_shared<CountingProvider>(1, 9, 5)); },
         {duplicate, noWork}},
        {"a provider without work",
         [](WorkQueue& queue) { queue.addWorkProvider(std::make_shared<CountingProvider>(2, 0, 0)); },
         {noWork}},
        {"no provider",
         [](WorkQueue& queue) { queue.addWorkProvider(nullptr); },
         {"wp && \"PriorityQueueImpl: Adding NULL WorkProvider\""}},
        {"removing a provider that neither queue holds",
         [](WorkQueue& queue) { queue.removeWorkProvider(std::make_shared<CountingProvider>(9, 0, 1)); },
         {absent, notOnce}},
        {"removing no provider",
         [](WorkQueue& queue) { queue.removeWorkProvider(nullptr); },
         {"wp && \"Was asked to remove a NULL work provider!\""}},
    };
    for (const parvo_policy policy : {POLICY_USER, POLICY_BULK}) {
        for (const auto& [name, call, failed] : cases) {
            // Each case gets a new queue that holds only `stored`, so whatever a failing call left
            // behind would show in the counts below.
            auto queue = makeWorkQueue(policy, 2);
            queue->addWorkProvider(stored);
            s_failedChecks.clear();
            call(*queue);
            EXPECT_EQ(s_failedChecks, failed) << name;
            // The stored provider alone stays, with its work, and is served.
            EXPECT_EQ(queue->getWorkProviderCount(), 1u) << name;
            EXPECT_EQ(queue->getTotalAvailableWork(), 3u) << name;
            // Being served is checked last, because asking for the next provider may move it from
            // waiting to active.
            EXPECT_EQ(queue->getNextWorkProvider(), stored) << name;
        }
    }
    auto waiting = makePriorityQueue();
    s_failedChecks.clear();
    // The waiting queue on its own also says by its result that nothing was removed; the active
    // queues are checked above through the hook alone.
    EXPECT_FALSE(waiting->removeWorkProvider(stored));
    EXPECT_EQ(s_failedChecks, (std::vector<std::string>{absent, notOnce}));
    s_failedChecks.clear();
    EXPECT_EQ(makeWorkQueue(7, 2), nullptr);
    EXPECT_EQ(s_failedChecks,
              (std::vector<std::string>{"aq && \"Didn't construct an active queue, new policy added?\""}));
    // The hook outlives the test, so it is taken off here; otherwise failed checks in later tests
    // would still be added to this list.
    parvoRegisterAssertCallback(nullptr);
}

TEST(StatsAggregator, ThePauseFollowsTheController) {
    // Rates are in bytes a second, pauses in milliseconds. Above the target the pause grows, by 30
    // at twice the target and by 60 at ten times; at half the target it shrinks from 100 to 50; a
    // target of 0 leaves it at 40.
    const struct {
        double average;
        uint64_t target;
        int64_t sleepBefore;
        int64_t expected;
    } cases[] = {{2000, 1000, 0, 30}, {10000, 1000, 0, 60}, {500, 1000, 100, 50}, {1000, 0, 40, 40}};
    for (const auto& [average, target, sleepBefore, expected] : cases) {
        StatsSample sample(0);
        sample.averageRate = average;
        sample.targetRate = target;
        sample.sleepMs = sleepBefore;
        // 1500 ms later the average becomes the measured speed.
        EXPECT_EQ(sample.recordChunk(static_cast<uint64_t>(average * 1.5), 1500), expected) << average;
    }
    StatsSample capped(0);
    capped.averageRate = 1e9;
    capped.targetRate = 1;
    capped.sleepMs = 14000;
    // A rate far over the target would lengthen the pause of 14000 ms, but 15000 ms is the
    // ceiling.
    EXPECT_EQ(capped.recordChunk(1'000'000'000, 1500), 15000);
    StatsSample early(0);
    early.sleepMs = 25;
    // After 99 ms it is too early for a new sample: the pause stays as it was and the 1000 bytes
    // are kept for the sample to come.
    EXPECT_EQ(early.recordChunk(1000, 99), 25);
    EXPECT_EQ(early.bytesSinceSample, 1000u);
}

TEST(StatsAggregator, TargetsAreKibibytesAndCancelledSleepsReturnAtOnce) {
    PARVOStatsAggregatorImpl stats;
    // The upload target comes first, the download target second: 100 * 1024 is 102400 and 4 * 1024
    // is 4096.
    stats.setTargetDataRates(100, 4);
    EXPECT_EQ(stats.getUploadTarget(), 102400u);
    EXPECT_EQ(stats.getDownloadTarget(), 4096u);
    // Without this each megabyte at 4 KiB a second would call for a pause of seconds. The loop
    // itself sleeps about 200 ms in all, so two seconds leave ample room for a slow machine.
    stats.cancelSleeps();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 20; ++i) {
        stats.recordChunk(1 << 20, false);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST(StatsAggregator, BytesOwedAtAnOldTargetAreNotPaidForAtANewOne) {
    // A megabyte reported at 1 KiB a second is owed for many minutes; once the client lifts the limit, the next
    // report pauses for what the new target asks of it, not for the rest of the old debt.
    PARVOStatsAggregatorImpl stats;
    // With sleeps cancelled the test does not wait, but each pause is still logged, and the log is
    // where its length is read.
    stats.cancelSleeps();
    test::ParvoLogCapture log;
    const std::string pause = "StatsAggregator sleeping for ";
    const auto lastPause = [&] {
        long milliseconds = 0;
        for (const auto& line : log.lines())
            if (line.starts_with(pause)) milliseconds = std::stol(line.substr(pause.size()));
        // Gives the pause logged last, or 0 if none was logged since the log was cleared. `stol`
        // reads the digits after the prefix and ignores what follows them.
        return milliseconds;
    };
    for (const bool upload : {false, true}) {
        SCOPED_TRACE(upload ? "upload" : "download");
        log.clear();
        stats.setTargetDataRates(1, 1);
        // A mebibyte at 1 KiB a second takes 1024 seconds, far more than the ceiling, so the pause
        // is cut to 15000 ms.
        stats.recordChunk(1 << 20, upload);
        EXPECT_EQ(lastPause(), 15000) << "the old target's debt";
        log.clear();
        // The targets are in KiB, so 1 << 20 is a gibibyte a second, and a kibibyte takes about a
        // microsecond. Any debt carried over from the old target would push the pause back to the
        // ceiling.
        stats.setTargetDataRates(1 << 20, 1 << 20);
        stats.recordChunk(1024, upload);
        EXPECT_LT(lastPause(), 1000) << "a kibibyte at a gibibyte a second";
    }
}

TEST(Strategies, TheFixedStrategyStepsDownOnTimeoutsAndBackUp) {
    parvo_configuration configuration = effectiveConfiguration(nullptr);
    PARVOStatsAggregatorImpl stats;
    PARVOFixedThreadsStrategy strategy(configuration, stats);
    // The default configuration starts at two threads. The endings of the workers follow one at a
    // time, each with a new count taken after it.
    std::vector<uint32_t> counts = {strategy.updateThreadCount()};
    for (bool timedOut : {true, true, false, false}) {
        strategy.workFinished(timedOut);
        counts.push_back(strategy.updateThreadCount());
    }
    // Two at the start, one after the first time-out, and still one after the second, as that is
    // the floor. The first clean ending brings it back to two, and the next cannot exceed the
    // upper limit.
    EXPECT_EQ(counts, (std::vector<uint32_t>{2, 1, 1, 2, 2}));
    strategy.setUpperLimit(4);
    // A new upper limit is taken over at once in both directions, without steps through the counts
    // between.
    EXPECT_EQ(strategy.updateThreadCount(), 4u);
    strategy.setUpperLimit(1);
    EXPECT_EQ(strategy.updateThreadCount(), 1u);
    // A size of 0 stands for no choice and gives the 2 MiB limit. 1 MiB is below it and kept, 3
    // MiB is cut to 2 MiB.
    EXPECT_EQ(strategy.clampChunkSize(0), 2u << 20);
    EXPECT_EQ(strategy.clampChunkSize(1u << 20), 1u << 20);
    EXPECT_EQ(strategy.clampChunkSize(3u << 20), 2u << 20);
}

TEST(Strategies, TheAdaptiveStrategyWaitsForAStableHistoryThenRepeatsWhatPaidOff) {
    parvo_configuration configuration = effectiveConfiguration(nullptr);
    PARVOStatsAggregatorImpl stats;
    PARVOAdaptiveStrategy strategy(configuration, stats);
    // A strategy without enough recorded speeds answers neutral and gives the unstable history as
    // its reason, here for seven calls in a row.
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(strategy.getNextMove(), PARVO_ADAPTIVE_DECISION_NEUTRAL);
        EXPECT_EQ(strategy.lastReason(), PARVO_REASON_UNSTABLE);
    }
    // Sets the last decision, the time of the last change, the speeds so far, the last speed and
    // the thread count directly. Eight equal speeds make a stable history without waiting for real
    // samples.
    strategy.restoreState(PARVO_ADAPTIVE_DECISION_INCREASE, 0, 0, std::deque<uint64_t>(8, 1000), 1000, 2);
    strategy.recordSpeed(1000);
    EXPECT_TRUE(strategy.isStable());
    // The old speed comes first, the new one second. A loss of 5 percent still counts as no
    // change; a loss or gain of 10 percent counts as an outcome.
    EXPECT_TRUE(PARVOAdaptiveStrategy::isNeutralOutcome(1000, 950));
    EXPECT_TRUE(PARVOAdaptiveStrategy::isNegativeOutcome(1000, 900));
    EXPECT_TRUE(PARVOAdaptiveStrategy::isPositiveOutcome(1000, 1100));
}

/// Rates that the test sets: the adaptive strategy's speed is their sum.
class SetRates : public PARVOStatsAggregator {
public:
    void recordChunk(uint64_t, bool) override {}
    uint64_t getUploadSpeed() override { return 0; }
    // The whole speed is reported as download and upload stays 0, so the sum that the strategy
    // sees is exactly the number the test sets.
    uint64_t getDownloadSpeed() override { return speed; }
    uint64_t getUploadTarget() override { return 0; }
    uint64_t getDownloadTarget() override { return 0; }
    int32_t setTargetDataRates(uint64_t, uint64_t) override { return 0; }
    void cancelSleeps() override {}

    uint64_t speed = 0;
};

TEST(Strategies, TheAdaptiveStrategyRepeatsAMoveThatPaidOffReversesOneThatHurtAndProbesWhenNothingChanges) {
    parvo_configuration configuration = effectiveConfiguration(nullptr);
    // With a floor of one thread, a count of two can still go down, and a count of one shows what
    // happens at the minimum.
    configuration.workerPoolLowerLimit = 1;
    // Read once before the cases, so that a change time set by the strategy itself can be told
    // apart: it is never earlier than this.
    const uint64_t now = PARVOUtils::nowMs();
    const std::deque<uint64_t> steady(8, 1000);
    // Each row gives the state before a move, the speed now, and the move expected. For example,
    // 1000 falling to 900 after an increase from two threads is a loss of 10 percent, so the move
    // is reversed and one thread is left.
    const struct {
        const char* name;
        PARVOAdaptiveDecision lastDecision;
        // 3 seconds are too soon for any move, 5 are enough to compare speeds but not to probe,
        // and 11 are enough for a probe.
        uint64_t secondsSinceChange;
        // A last speed of 0 makes any current speed a gain, which is how the first case comes to
        // increase.
        uint64_t lastSpeed;
        uint32_t threads;
        uint64_t speed;
        PARVOAdaptiveDecision decision;
        int32_t reason;
        uint32_t threadsAfter;
    } cases[] = {
        {"a first gain after the start", PARVO_ADAPTIVE_DECISION_NEUTRAL, 5, 0, 2, 1000,
         PARVO_ADAPTIVE_DECISION_INCREASE, PARVO_REASON_COMPARED, 3},
        {"too soon after a change", PARVO_ADAPTIVE_DECISION_INCREASE, 3, 0, 2, 1000, PARVO_ADAPTIVE_DECISION_NEUTRAL,
         PARVO_REASON_TOO_SOON, 2},
        {"an increase that changed nothing, too soon for a probe", PARVO_ADAPTIVE_DECISION_INCREASE, 5, 1000, 2, 950,
         PARVO_ADAPTIVE_DECISION_NEUTRAL, PARVO_REASON_COMPARED, 2},
        {"an increase that hurt", PARVO_ADAPTIVE_DECISION_INCREASE, 5, 1000, 2, 900, PARVO_ADAPTIVE_DECISION_DECREASE,
         PARVO_REASON_COMPARED, 1},
        {"an increase that paid off", PARVO_ADAPTIVE_DECISION_INCREASE, 5, 1000, 2, 1100,
         PARVO_ADAPTIVE_DECISION_INCREASE, PARVO_REASON_COMPARED, 3},
        {"a decrease that paid off", PARVO_ADAPTIVE_DECISION_DECREASE, 5, 1000, 3, 1100,
         PARVO_ADAPTIVE_DECISION_DECREASE, PARVO_REASON_COMPARED, 2},
        {"a decrease that hurt", PARVO_ADAPTIVE_DECISION_DECREASE, 5, 1000, 3, 900, PARVO_ADAPTIVE_DECISION_INCREASE,
         PARVO_REASON_COMPARED, 4},
        {"at the minimum, a decrease wanted, too soon for a probe", PARVO_ADAPTIVE_DECISION_INCREASE, 5, 1000, 1, 900,
         PARVO_ADAPTIVE_DECISION_NEUTRAL, PARVO_REASON_AT_MINIMUM, 1},
        {"nothing changed for long: a probe, down first", PARVO_ADAPTIVE_DECISION_INCREASE, 11, 1000, 2, 1000,
         PARVO_ADAPTIVE_DECISION_DECREASE, PARVO_REASON_PROBE, 1},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        SetRates rates;
        rates.speed = test.speed;
        PARVOAdaptiveStrategy strategy(configuration, rates);
        const uint64_t changed = now - test.secondsSinceChange * 1000;
        // The history is steady in each case, so the unstable reason cannot get in first and the
        // row's own values decide.
        strategy.restoreState(test.lastDecision, changed, 0, steady, test.lastSpeed, test.threads);
        // The call decides and applies at once: the thread count read below is already the new
        // one.
        EXPECT_EQ(strategy.getNextMove(), test.decision);
        EXPECT_EQ(strategy.lastReason(), test.reason);
        EXPECT_EQ(strategy.getCurrentThreadCount(), test.threadsAfter);
        // A move, and a neutral outcome above the minimum, starts the wait again; nothing else does.
        const bool applied = test.reason == PARVO_REASON_COMPARED || test.reason == PARVO_REASON_PROBE;
        // At the minimum and too soon after a change the old time stays, so the waiting time goes
        // on counting toward the next move or probe.
        if (applied) {
            EXPECT_GE(strategy.lastChangeTime(), now);
            EXPECT_EQ(strategy.lastSpeed(), test.speed);
        } else {
            EXPECT_EQ(strategy.lastChangeTime(), changed);
        }
    }

    // Successive probes alternate, down first, each moving the count by one.
    SetRates rates;
    rates.speed = 1000;
    PARVOAdaptiveStrategy strategy(configuration, rates);
    strategy.restoreState(PARVO_ADAPTIVE_DECISION_NEUTRAL, now - 11000, 0, steady, 1000, 3);
    std::vector<std::pair<PARVOAdaptiveDecision, uint32_t>> probes;
    for (int i = 0; i < 3; ++i) {
        // A probe starts the wait anew, so the last change is moved back by 11 seconds before each
        // call. The clock is read again because the loop itself takes time.
        strategy.setLastChangeTime(PARVOUtils::nowMs() - 11000);
        probes.emplace_back(strategy.getNextMove(), strategy.getCurrentThreadCount());
        EXPECT_EQ(strategy.lastReason(), PARVO_REASON_PROBE);
    }
    // From three threads the probes go to 2, back to 3 and to 2 again, so a speed that stays the
    // same never drives the count far in one direction.
    EXPECT_EQ(probes, (std::vector<std::pair<PARVOAdaptiveDecision, uint32_t>>{{PARVO_ADAPTIVE_DECISION_DECREASE, 2},
                                                                               {PARVO_ADAPTIVE_DECISION_INCREASE, 3},
                                                                               {PARVO_ADAPTIVE_DECISION_DECREASE, 2}}));
}

TEST(Strategies, MonitorRecordsAreDueOncePerInterval) {
    parvo_configuration configuration = effectiveConfiguration(nullptr);
    PARVOStatsAggregatorImpl stats;
    PARVOFixedThreadsStrategy strategy(configuration, stats);
    // Asking for the selector uses up the interval: the first call names the record, the second,
    // made right after it, gets 0 for nothing due.
    EXPECT_EQ(strategy.getMonitorSelector(), PARVO_MONITOR_FIXED_THREADS_STRATEGY);
    EXPECT_EQ(strategy.getMonitorSelector(), 0);
    parvo_monitor_fixed_threads_strategy record{};
    // The strategy fills in only its own fields. The worker count belongs to the caller, so the 77
    // has to come back unchanged.
    record.workerCount = 77;
    strategy.fillMonitorRecord(&record, sizeof record);
    EXPECT_EQ(record.threadCount, 2u);
    EXPECT_EQ(record.workerCount, 77u);
    EXPECT_GT(record.privateBytes, 0u);
    // An interval of 0 turns the records off altogether: even the first call gets 0.
    configuration.strategyIntervalMs = 0;
    PARVOFixedThreadsStrategy silent(configuration, stats);
    EXPECT_EQ(silent.getMonitorSelector(), 0);
}

TEST(Strategies, AMonitorRecordOfAnotherSizeOrNoneIsReportedAndLeftUntouched) {
    parvo_configuration configuration = effectiveConfiguration(nullptr);
    PARVOStatsAggregatorImpl stats;
    PARVOFixedThreadsStrategy fixed(configuration, stats);
    PARVOAdaptiveStrategy adaptive(configuration, stats);
    // Static because the hook is a lambda without captures and can reach only variables of static
    // storage.
    static std::vector<std::string> failed;
    parvoRegisterAssertCallback([](bool holds, const char* text) {
        if (!holds) failed.emplace_back(text);
    });
    const struct {
        const char* name;
        PARVOStrategy& strategy;
        uint64_t length;
        // The text of the check that must fail, or null where the length fits and the record is
        // filled in.
        const char* check;
    } cases[] = {
        {"the fixed strategy's record", fixed, sizeof(parvo_monitor_fixed_threads_strategy), nullptr},
        {"the adaptive record to the fixed strategy", fixed, sizeof(parvo_monitor_adaptive_strategy),
         "sizeof(parvo_monitor_fixed_threads_strategy) == dataLength"},
        {"the fixed record to the adaptive strategy", adaptive, sizeof(parvo_monitor_fixed_threads_strategy),
         "sizeof(parvo_monitor_adaptive_strategy) == dataLength"},
        {"an empty record", adaptive, 0, "sizeof(parvo_monitor_adaptive_strategy) == dataLength"},
        {"the adaptive strategy's record", adaptive, sizeof(parvo_monitor_adaptive_strategy), nullptr},
    };
    for (const auto& [name, strategy, length, check] : cases) {
        // The buffer is larger than either record and filled with a marker byte, so that bytes
        // which change show where the strategy wrote.
        std::array<unsigned char, 64> record;
        record.fill(0xab);
        failed.clear();
        strategy.fillMonitorRecord(record.data(), length);
        EXPECT_EQ(failed, check ? std::vector<std::string>{check} : std::vector<std::string>{}) << name;
        // Nothing is written beyond the record's own length, and nothing at all into a record of another size.
        const auto written = std::ranges::count_if(record, [](unsigned char byte) { return byte != 0xab; });
        if (check) {
            EXPECT_EQ(written, 0) << name;
        } else {
            // Only some change is asked for, not one in each byte, as a written byte may happen to
            // equal the marker and padding may be left alone.
            EXPECT_GT(written, 0) << name;
        }
        EXPECT_TRUE(std::all_of(record.begin() + static_cast<std::ptrdiff_t>(length), record.end(),
                                [](unsigned char byte) { return byte == 0xab; }))
            << name;
    }
    failed.clear();
    // The length is right here, so the null pointer alone fails the check, and the strategy must
    // return before it writes.
    fixed.fillMonitorRecord(nullptr, sizeof(parvo_monitor_fixed_threads_strategy));
    EXPECT_EQ(failed, std::vector<std::string>{"data"});
    parvoRegisterAssertCallback(nullptr);
}

TEST(ThreadPool, EverySubmissionRunsOnceAndTheTimerFiresOnce) {
    constexpr std::chrono::milliseconds kDelay{200};
    using Clock = std::chrono::steady_clock;
    std::atomic<int> runs = 0;
    std::atomic<int> timers = 0;
    std::atomic<Clock::time_point> firstFiring{};
    {
        // The arguments are the worker function, the timer function, the least and the most
        // threads, and the timer's delay. The counters live outside this block, so they outlast
        // the pool's threads.
        WinThreadPool pool([&] { ++runs; },
                           [&] {
                               if (timers++ == 0) firstFiring = Clock::now();
                           },
                           1, 3, kDelay);
        for (int i = 0; i < 3; ++i)
            pool.submitWork();
        // Read before the timer is armed, so the measured time cannot come out shorter than the
        // real delay.
        const Clock::time_point armed = Clock::now();
        pool.armTimer();
        // Arming a timer that is already armed adds no second firing; the wait below is long
        // enough for one to show.
        pool.armTimer();
        EXPECT_TRUE(eventually([&] { return runs == 3 && timers == 1; }));
        EXPECT_GE(firstFiring.load() - armed, kDelay);

        // A firing for the second call would come a delay after the first.
        std::this_thread::sleep_for(2 * kDelay);
        EXPECT_EQ(runs, 3);
        EXPECT_EQ(timers, 1);

        // Once it has fired, the timer can be armed again.
        pool.armTimer();
        EXPECT_TRUE(eventually([&] { return timers == 2; }));
    }

    std::atomic<int> afterThrow = 0;
    WinThreadPool throwing(
        [&] {
            // The pool has one thread and the first run throws on it. The second submission must
            // still run, so the exception may not end the process or use up the pool's only place.
            if (afterThrow++ == 0) throw std::runtime_error("a worker that throws");
        },
        [] {}, 1, 1);
    throwing.submitWork();
    throwing.submitWork();
    EXPECT_TRUE(eventually([&] { return afterThrow == 2; }));
    EXPECT_EQ(afterThrow, 2);
}

TEST(ThreadPool, TheTimerFunctionCanArmTheNextRunAndDestructionCancelsAnArmedTimer) {
    std::atomic<int> timers = 0;
    {
        // The timer function needs the pool, which does not exist yet when the lambda is written.
        // The pointer is set before the timer is first armed, so the function never sees it null.
        WinThreadPool* self = nullptr;
        WinThreadPool pool([] {},
                           [&] {
                               // Armed from inside its own firing, the timer must accept a new run
                               // although the current one has not returned. The first and second
                               // firings arm another, the third does not.
                               if (++timers < 3) self->armTimer();
                           },
                           1, 1, std::chrono::milliseconds(10));
        self = &pool;
        pool.armTimer();
        EXPECT_TRUE(eventually([&] { return timers == 3; }));
    }
    EXPECT_EQ(timers, 3);

    std::atomic<int> late = 0;
    const auto before = std::chrono::steady_clock::now();
    {
        // The delay of an hour makes sure that the timer is still armed when the pool is destroyed
        // at the end of the block.
        WinThreadPool pool([] {}, [&] { ++late; }, 1, 1, std::chrono::hours(1));
        pool.armTimer();
    }
    EXPECT_EQ(late, 0);
    // Destruction does not wait for the due time.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::minutes(1));
}

TEST(ThreadPool, WhatACallbackThrowsIsLoggedUnderTheCallbacksName) {
    test::ParvoLogCapture log;
    {
        std::atomic<int> runs = 0;
        std::atomic<int> timers = 0;
        WinThreadPool pool(
            [&] {
                ++runs;
                throw std::runtime_error("a worker that throws");
            },
            [&] {
                ++timers;
                // Throws an `int`, which a handler for `std::exception` would not catch, while the
                // worker throws a standard exception. Both have to end in a log line.
                throw 7;
            },
            1, 1, std::chrono::milliseconds(10));
        pool.submitWork();
        pool.armTimer();
        // Waits for the log lines and not for the counters, since each callback counts before it
        // throws and the line is written after that.
        EXPECT_TRUE(eventually([&] {
            return log.contains("WinThreadPool.workerCallback Worker Thread Exiting With Exception") &&
                   log.contains("WinThreadPool.timerCallback Worker Thread Exiting With Exception");
        }));
    }
    const struct {
        const char* line;
        const char* tag;
    } lines[] = {
        {"WinThreadPool.workerCallback-in", "parvo::WinThreadPool::workerCallback"},
        {"WinThreadPool.workerCallback Worker Thread Exiting With Exception", "parvo::WinThreadPool::workerCallback"},
        {"WinThreadPool.timerCallback-in", "parvo::WinThreadPool::timerCallback"},
        {"WinThreadPool.timerCallback Worker Thread Exiting With Exception", "parvo::WinThreadPool::timerCallback"},
    };
    // The tag names the member function that wrote the line, so a worker's exception is not put
    // down to the timer or the other way round.
    for (const auto& [line, tag] : lines)
        EXPECT_EQ(log.tagOf(line), tag) << line;
}

/// While it lives, no new thread of the process can get a stack.
class NoNewThreads {
public:
    // Changes the default thread attributes of the process, a glibc extension, after saving the
    // old ones. Threads made without attributes of their own then ask for a stack of half the
    // address range, which cannot be mapped, so creating them fails. Threads already running are
    // not touched.
    NoNewThreads() {
        pthread_getattr_default_np(&m_saved);
        pthread_attr_t refusing;
        pthread_attr_init(&refusing);
        pthread_attr_setstacksize(&refusing, std::numeric_limits<size_t>::max() / 2);
        pthread_setattr_default_np(&refusing);
        pthread_attr_destroy(&refusing);
    }
    // The defaults are put back before the saved copy is destroyed. From then on threads start
    // again as before.
    ~NoNewThreads() {
        pthread_setattr_default_np(&m_saved);
        pthread_attr_destroy(&m_saved);
    }
    // A copy would restore the defaults too early and destroy the saved attributes twice.
    NoNewThreads(const NoNewThreads&) = delete;
    NoNewThreads& operator=(const NoNewThreads&) = delete;

private:
    pthread_attr_t m_saved;
};

TEST(ThreadPool, APoolWhoseThreadsCannotStartYetIsMadeAndRunsItsWorkOnceTheyCan) {
    test::ParvoLogCapture log;
    std::atomic<int> runs = 0;
    std::atomic<int> timers = 0;
    // An optional lets the pool be built inside the block where threads are refused and live on
    // after it.
    std::optional<WinThreadPool> pool;
    {
        const NoNewThreads refused;
        pool.emplace([&] { ++runs; }, [&] { ++timers; }, 2, 4, std::chrono::milliseconds(10));
        // A run asked for while no thread can start waits for one that can.
        pool->submitWork();
        pool->armTimer();
    }
    // The pool is made in spite of the failure; the missing minimum of two threads is only logged,
    // and once for the pool, not once per thread.
    EXPECT_EQ(log.count("Failed to set Thread Pool Minimum: 2"), 1);
    EXPECT_EQ(log.tagOf("Failed to set Thread Pool Minimum: 2"), "parvo::WinThreadPool::WinThreadPool");
    EXPECT_EQ(runs, 0);
    // The run asked for earlier has been kept, so this submission leads to two runs and not to
    // one.
    pool->submitWork();
    EXPECT_TRUE(eventually([&] { return runs == 2; }));
    pool->armTimer();
    EXPECT_TRUE(eventually([&] { return timers == 1; }));
    pool.reset();
}

TEST(ThreadPool, ARunThatFoundNoThreadIsTakenUpWhenTheTimerIsNextArmed) {
    // A scheduler at its one worker asks the pool for no more runs: the timer, armed after every transfer, is what
    // comes next, and it finds the run a thread.
    test::ParvoLogCapture log;
    std::atomic<int> runs = 0;
    std::atomic<int> timers = 0;
    std::optional<WinThreadPool> pool;
    {
        const NoNewThreads refused;
        // One thread at most, and none could be started, so the run submitted next has nobody to
        // take it.
        pool.emplace([&] { ++runs; }, [&] { ++timers; }, 1, 1, std::chrono::milliseconds(10));
        pool->submitWork();
    }
    EXPECT_EQ(runs, 0);
    // No work is submitted here: arming the timer alone must find a thread for the run that is
    // waiting, besides firing as usual.
    pool->armTimer();
    EXPECT_TRUE(eventually([&] { return runs == 1 && timers == 1; }));
    pool.reset();
}

TEST(WorkScheduler, TokensNeverRepeatZeroAndSerialAndChunkedWorkTakeTurns) {
    parvo_configuration configuration = effectiveConfiguration(nullptr);
    PARVOStatsAggregatorImpl stats;
    auto strategy = std::make_shared<PARVOFixedThreadsStrategy>(configuration, stats);
    WorkSchedulerImpl scheduler(strategy, configuration, std::shared_ptr<CallbackRegistry>(),
                                std::chrono::milliseconds(20));
    // Two below the point where the 32-bit counter wraps. The first provider gets 0xFFFFFFFF and
    // the next one 1, since 0 is left out: the callers here take it as a refusal.
    scheduler.setLastAsyncToken(0xFFFFFFFEu);
    // Both kinds queue before a worker runs, so that each turn finds work of both.
    strategy->setUpperLimit(0);
    // Needs no lock of its own, because `onHandOut` is called under the scheduler's lock.
    std::string order;
    auto serial = std::make_shared<CountingProvider>(0, 0, 50, true);
    auto chunked = std::make_shared<CountingProvider>(0, 0, 50, false);
    serial->onHandOut = [&] { order += 'S'; };
    chunked->onHandOut = [&] { order += 'C'; };
    EXPECT_EQ(scheduler.addWorkProvider(serial), 0xFFFFFFFFu);
    EXPECT_EQ(scheduler.addWorkProvider(chunked), 1u);
    // The new limit by itself starts nobody. The watchdog, which here runs every 20 ms, finds the
    // queued work and starts the one worker.
    strategy->setUpperLimit(1);
    // The result is not used; the two expectations below tell which provider failed to finish.
    eventually([&] { return serial->isFinished() && chunked->isFinished(); });
    EXPECT_TRUE(serial->isFinished());
    EXPECT_TRUE(chunked->isFinished());
    EXPECT_EQ(scheduler.findWorkProvider(1), nullptr);

    // 50 items of each kind. The size is asserted first so that a lost or doubled item is reported
    // as such.
    ASSERT_EQ(order.size(), 100u);
    // With equal amounts of both kinds no two neighbours may be the same, right to the last item.
    for (size_t item = 1; item < order.size(); ++item)
        ASSERT_NE(order[item], order[item - 1]) << "item " << item << " of " << order;
}

TEST(WorkScheduler, TheWatchdogStartsAWorkerForQueuedWorkThatHasNone) {
    parvo_configuration configuration = effectiveConfiguration(nullptr);
    PARVOStatsAggregatorImpl stats;
    auto strategy = std::make_shared<PARVOFixedThreadsStrategy>(configuration, stats);
    WorkSchedulerImpl scheduler(strategy, configuration, std::shared_ptr<CallbackRegistry>(),
                                std::chrono::milliseconds(100));
    strategy->setUpperLimit(0);
    auto provider = std::make_shared<CountingProvider>(0, 0, 3);
    ASSERT_NE(scheduler.addWorkProvider(provider), 0u);
    // Time for a worker to take an item if one had been started against the limit of 0.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(provider->handedOut, 0);
    // No call to the scheduler follows the new limit, so only the watchdog can notice that there
    // is work and a free place.
    strategy->setUpperLimit(2);
    eventually([&] { return provider->isFinished(); });
    EXPECT_TRUE(provider->isFinished());
}

TEST(WorkScheduler, WorkersRetireOnTimeoutsAndALowerTargetButNeverBelowTheLowerLimit) {
    struct Case {
        const char* name;
        uint32_t lowerLimit;
        bool lowerTheTarget; // else the items end with time-outs
        // The worker count after the first, second, third and fourth ending, counted down from
        // four.
        std::vector<uint32_t> countsAfterEachEnding;
    };
    // Four workers start on ten items; one item ends at a time. Each time-out above the lower limit, or each ending
    // while the target (lowered to 1) is below the count, retires its worker; at the lower limit the worker goes on.
    const Case cases[] = {
        {"time-outs", 1, false, {3, 2, 1, 1}},
        {"lower target", 2, true, {3, 2, 2, 2}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        parvo_configuration configuration = effectiveConfiguration(nullptr);
        configuration.workerPoolUpperLimit = 4;
        configuration.workerPoolLowerLimit = test.lowerLimit;
        PARVOStatsAggregatorImpl stats;
        auto strategy = std::make_shared<PARVOFixedThreadsStrategy>(configuration, stats);
        // Ten items are enough for the four that end one by one and for each worker that goes on
        // to take another.
        auto provider = std::make_shared<GatedProvider>(10);
        {
            // The watchdog would start a worker for one that left wrongly: it is kept out of the run.
            WorkSchedulerImpl scheduler(strategy, configuration, std::shared_ptr<CallbackRegistry>(),
                                        std::chrono::hours(24));
            ASSERT_NE(scheduler.addWorkProvider(provider), 0u);
            EXPECT_EQ(scheduler.workerCount(), 4u);
            // The workers are counted as soon as they are asked for, but they take their items on
            // their own threads, so the test waits until four items are really held.
            ASSERT_TRUE(eventually([&] { return provider->handedOut == 4; }));
            if (test.lowerTheTarget) {
                strategy->setUpperLimit(1);
                // A submission while the target is below the count starts nobody.
                auto other = std::make_shared<GatedProvider>(0);
                ASSERT_NE(scheduler.addWorkProvider(other), 0u);
                EXPECT_EQ(scheduler.workerCount(), 4u);
            }
            int ended = 0;
            for (const uint32_t expected : test.countsAfterEachEnding) {
                // The items end with time-outs in the first case and normally in the second, where
                // the lowered target alone sends workers away.
                provider->release(1, !test.lowerTheTarget);
                ++ended;
                // A worker that goes on takes the next item, so as many items are in flight as workers run.
                const int inFlight = static_cast<int>(expected);
                // The worker count alone could be right while a worker is between two items. After
                // the fourth time-out five items were handed out and four have ended, so one is in
                // flight on the one worker left.
                const bool settled = eventually([&] {
                    return provider->finished == ended && scheduler.workerCount() == expected &&
                           provider->handedOut - provider->finished == inFlight;
                });
                EXPECT_TRUE(settled) << "after " << ended << " endings: " << scheduler.workerCount() << " workers, "
                                     << provider->handedOut - provider->finished << " items in flight";
            }
            // Six items have yet to end, and ten endings cover them all; the endings left over are
            // not used. Once nothing is queued the workers leave, down to none.
            provider->release(10, false);
            EXPECT_TRUE(eventually([&] { return provider->isFinished() && scheduler.workerCount() == 0; }));
        }
    }
}

TEST(WorkScheduler, ASuspendedProviderLeavesTheQueuesUnderItsTokenAndComesBackOnce) {
    parvo_configuration configuration = effectiveConfiguration(nullptr);
    PARVOStatsAggregatorImpl stats;
    auto strategy = std::make_shared<PARVOFixedThreadsStrategy>(configuration, stats);
    WorkSchedulerImpl scheduler(strategy, configuration, std::shared_ptr<CallbackRegistry>(), std::chrono::hours(24));
    // No worker runs: the providers stay where the scheduler puts them.
    strategy->setUpperLimit(0);

    auto cancelled = std::make_shared<CountingProvider>(0, 0, 1);
    ASSERT_NE(scheduler.addWorkProvider(cancelled), 0u);
    ASSERT_EQ(scheduler.cancelWorkProvider(cancelled), PARVO_ERROR_NONE);
    // A cancelled provider is refused with the cancel error and not put among the suspended ones.
    // It stays queued, which is why the count below is 2 and not 1.
    EXPECT_EQ(scheduler.suspendWorkProvider(cancelled, false), PARVO_ERROR_CANCELLED);
    EXPECT_EQ(scheduler.findSuspendedWorkProvider(cancelled->getAsyncToken()), nullptr);

    auto provider = std::make_shared<CountingProvider>(0, 0, 3);
    const parvo_async_token token = scheduler.addWorkProvider(provider);
    ASSERT_NE(token, 0u);
    EXPECT_EQ(scheduler.getWorkProviderCount(), 2u);
    // The second request finds the provider suspended already and must succeed without changing
    // anything, although its `pause` answers false this time.
    for (int request = 0; request < 2; ++request)
        EXPECT_EQ(scheduler.suspendWorkProvider(provider, false), PARVO_ERROR_NONE) << request;
    EXPECT_EQ(scheduler.getWorkProviderCount(), 1u);
    EXPECT_EQ(scheduler.findSuspendedWorkProvider(token), provider);
    EXPECT_EQ(scheduler.findWorkProvider(token), provider) << "a suspended provider is found by its token";

    // Resuming gives back the same token, so a client's handle stays good over a pause.
    EXPECT_EQ(scheduler.resumeWorkProvider(provider), token);
    EXPECT_EQ(scheduler.findSuspendedWorkProvider(token), nullptr);
    EXPECT_EQ(scheduler.resumeWorkProvider(provider), token) << "resuming a provider that is queued";
    EXPECT_EQ(scheduler.getWorkProviderCount(), 2u) << "it is queued once";

    // Puts the provider's flag back to false, so that the next `pause` answers true as it does for
    // a first request.
    provider->clearPause();
    ASSERT_EQ(scheduler.suspendWorkProvider(provider, false), PARVO_ERROR_NONE);
    // Cancelling a suspended provider marks it but leaves it among the suspended, where its token
    // still finds it.
    EXPECT_EQ(scheduler.cancelWorkProvider(provider), PARVO_ERROR_NONE);
    EXPECT_TRUE(provider->isCancelled());
    EXPECT_EQ(scheduler.getWorkProviderCount(), 1u) << "a cancel does not queue a suspended provider again";
    EXPECT_EQ(scheduler.findSuspendedWorkProvider(token), provider);
}

TEST(WorkScheduler, MonitoringReachesOnlyARegisteredCallbackWithTheSchedulersCounts) {
    parvo_configuration configuration = effectiveConfiguration(nullptr);
    // Far longer than the test takes on any machine: the items taken after the first report are within its interval.
    configuration.strategyIntervalMs = 60'000;
    PARVOStatsAggregatorImpl stats;
    auto strategy = std::make_shared<PARVOFixedThreadsStrategy>(configuration, stats);
    auto registry = std::make_shared<CallbackRegistry>();
    WorkSchedulerImpl scheduler(strategy, configuration, registry, std::chrono::hours(24));
    // No worker may start, as the test takes the items itself and expects a worker count of 0 in
    // the report.
    strategy->setUpperLimit(0);
    auto first = std::make_shared<CountingProvider>(0, 0, 4, true);
    auto second = std::make_shared<CountingProvider>(0, 0, 4, false);
    ASSERT_NE(scheduler.addWorkProvider(first), 0u);
    ASSERT_NE(scheduler.addWorkProvider(second), 0u);

    // The items are taken here, on the test's thread, as a worker would take them.
    const auto take = [&] {
        Work* work = scheduler.getNextWork();
        ASSERT_NE(work, nullptr);
        // The shared pointer returned by `getWorkProvider` keeps the provider alive during the
        // call, while `onFinish` deletes the item through which it was reached.
        work->getWorkProvider()->onFinish(work);
    };
    take();
    EXPECT_TRUE(first->reports.empty() && second->reports.empty()) << "no monitor callback is registered";

    // The callback does nothing: being registered is what turns reporting on. The reports
    // themselves are seen in the provider's `notifyMonitor`.
    registry->set<CallbackSlot::monitor>(
        [](parvo_handle, parvo_monitor_callback_selector, const void*, uint64_t, void*) {});
    take();
    take();
    // Serial and chunked work take turns, so the test does not fix which of the two providers gets
    // the report. The size is asserted before the first entry is read.
    const auto& reports = first->reports.empty() ? second->reports : first->reports;
    ASSERT_EQ(first->reports.size() + second->reports.size(), 1u) << "one report per decision interval";
    EXPECT_EQ(reports.front().workProviderCount, 2u);
    // The counts come from the scheduler and the memory figure from the strategy, so the record
    // has to pass through both before it is reported.
    EXPECT_EQ(reports.front().workerCount, 0u);
    EXPECT_GT(reports.front().privateBytes, 0u) << "the strategy fills the rest";
}

} // namespace
