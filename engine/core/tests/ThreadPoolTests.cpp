/*
 * Tests the thread pool and the executors built on it, from queueing and helping to growth,
 * ordering and shutdown. Most tests first occupy a worker with a Blocker, which makes it certain
 * what is still queued when the checks run. The calling thread can take part through the help
 * functions, and on the main thread a wait has to serve the work that the awaited job depends on.
 * Many of these faults would show as a hang rather than a failed check.
 */
#include "engine/core/async/ConcurrencyLimitedExecutor.h"
#include "engine/core/async/MainThread.h"
#include "engine/core/async/ProcessExecutors.h"
#include "engine/platform/Semaphore.h"
#include "tests/support/LogCapture.h"

#include <algorithm>
#include <latch>
#include <numeric>

#include <gtest/gtest.h>

namespace morvane {
namespace {

using namespace std::chrono_literals;

std::shared_ptr<ThreadPool> makePool(std::uint32_t threads, std::uint32_t capacity = 8192) {
    return std::make_shared<ThreadPool>(threads, capacity, "test pool");
}

/// Keeps one worker busy until `release`.
class Blocker {
public:
    explicit Blocker(Executor& executor) {
        // Assigned in the body, when both semaphores that the function uses have been constructed.
        m_finished = via(executor, [this] {
            m_started.signal();
            m_released.wait();
        });
        // Returns once the function is running, so from then on its worker is occupied and the
        // queue no longer holds the item.
        m_started.wait();
    }
    // The function uses members of this object, so they may not go away before it has finished.
    // Releasing a second time just leaves an unused count in the semaphore.
    ~Blocker() {
        release();
        m_finished.wait();
    }
    void release() { m_released.signal(); }

private:
    Semaphore m_started;
    Semaphore m_released;
    Future<Unit> m_finished;
};

TEST(ThreadPool, RunsEachItemOfManyProducersOnce) {
    constexpr std::size_t kProducers = 8;
    constexpr std::size_t kItems = 1'000'000;
    ThreadPoolExecutor executor(makePool(4));
    // Plain bytes are enough because no two items share one; an item that ran twice would read 2
    // and be missed by the count below.
    std::vector<std::uint8_t> runs(kItems);
    {
        std::vector<std::jthread> producers;
        for (std::size_t producer = 0; producer < kProducers; ++producer) {
            producers.emplace_back([&, producer] {
                // The producers interleave: number 3 adds items 3, 11, 19 and so on, so together
                // they cover every item once.
                for (std::size_t item = producer; item < kItems; item += kProducers)
                    executor.add([&runs, item] { ++runs[item]; });
                executor.helpUntilIdle();
            });
        }
    }
    EXPECT_EQ(std::ranges::count(runs, 1), std::ssize(runs));
}

TEST(ThreadPool, AFullQueueHoldsUpOutsidersButNotItsOwnItems) {
    constexpr int kCells = 64;
    // A capacity of 10 is asked for, yet 64 items fit before an add blocks; kCells stands for that
    // real size.
    ThreadPoolExecutor executor(makePool(1, 10));
    std::atomic<int> runs = 0;
    {
        Blocker blocker(executor);
        for (int i = 0; i < kCells; ++i)
            executor.add([&] { ++runs; });
        Semaphore queued;
        const std::jthread outsider([&] {
            executor.add([&] { ++runs; });
            queued.signal();
        });
        EXPECT_FALSE(queued.waitFor(20ms));
        // Needed inside the block: the outsider is joined before the Blocker's destructor runs,
        // and its add cannot return until the worker frees a cell.
        blocker.release();
    }
    // The pool's only worker adds three times what the queue holds. If it were held up like an
    // outsider, it would wait for room that it has to make itself.
    via(executor, [&] {
        for (int i = 0; i < 3 * kCells; ++i)
            executor.add([&] { ++runs; });
    }).get();
    executor.helpUntilIdle();
    // 64 from the test thread, 1 from the outsider and 192 from the worker's own item: 257.
    EXPECT_EQ(runs, 4 * kCells + 1);
}

TEST(ThreadPool, HelpersRunItemsInOrderUnderTheIndexAfterTheWorkers) {
    ThreadPoolExecutor executor(makePool(1));
    const Blocker blocker(executor);
    std::vector<std::pair<int, std::uint32_t>> seen;
    // The only worker is blocked, so the test thread runs these items itself and `seen` needs no
    // lock. It reports index 1, the one after worker 0.
    for (int item = 0; item < 3; ++item)
        executor.addParallel([&seen, item](std::uint32_t worker) { seen.emplace_back(item, worker); });

    executor.pool()->helpUntil([&] { return seen.size() == 2; });
    EXPECT_EQ(seen.size(), 2u);
    // A condition that never holds still returns once the queue is empty.
    executor.pool()->helpUntil([] { return false; });
    EXPECT_EQ(seen, (decltype(seen){{0, 1}, {1, 1}, {2, 1}}));
}

TEST(ThreadPool, SlotsAreReusedAndLimited) {
    const auto pool = makePool(0);
    // The temporary executor gives its slot back at the end of the statement, so the loop can take
    // every slot, from the highest down.
    EXPECT_EQ(ThreadPoolExecutor(pool).slot(), 15u);
    for (std::uint32_t slot = ThreadPool::kSlotCount; slot-- > 0;)
        EXPECT_EQ(pool->acquireSlot(), slot);
    EXPECT_THROW(pool->acquireSlot(), std::length_error);
}

TEST(ThreadPool, GrowsOnTheFourthStarvedCheckInARow) {
    const test::LogCapture log;
    const auto pool = makePool(1);
    ThreadPoolExecutor executor(pool);
    const Blocker blocker(executor);
    // Stops one check short of the fourth, which would add a thread.
    const auto starveForThreeChecks = [&] {
        executor.add([] {});
        executor.add([] {});
        for (int check = 0; check < 3; ++check)
            pool->addThreadIfStarved();
    };

    starveForThreeChecks();
    // Emptying the queue lets the next check find nobody starved, which starts the count again.
    // Without that, the three checks after it would already add a thread.
    pool->helpUntil([] { return false; });
    pool->addThreadIfStarved();
    starveForThreeChecks();
    EXPECT_EQ(pool->threadCount(), 1u);
    pool->addThreadIfStarved();
    EXPECT_EQ(pool->threadCount(), 2u);
    EXPECT_TRUE(log.contains("Adding extra thread to threadpool test pool to accommodate 2 extra tasks: 2"));
    // The blocker still holds the first worker, so an answer shows that the added one takes work.
    EXPECT_EQ(via(executor, [] { return 1; }).get(), 1);
}

TEST(ThreadPool, FinishesItsQueueWhoeverDestroysIt) {
    int runs = 0;
    {
        ThreadPoolExecutor executor(makePool(1));
        for (int i = 0; i < 100; ++i)
            executor.add([&] { ++runs; });
    }
    // A plain int read right after the block: destroying the executor must have waited for the
    // queued items, not just dropped or detached them.
    EXPECT_EQ(runs, 100);

    Semaphore onlyOwnerLeft;
    auto executor = std::make_unique<ThreadPoolExecutor>(makePool(1));
    // The item keeps the pool alive after the executor is gone, so the pool's last owner is let go
    // on its own worker, where joining that same thread would be impossible.
    executor->add([&, lastOwner = executor->pool()] { onlyOwnerLeft.wait(); });
    auto queuedBehind = via(*executor, [] { return 7; });
    executor.reset();
    // Signalled after the reset, so the item is certain to be the last owner.
    onlyOwnerLeft.signal();
    EXPECT_EQ(queuedBehind.get(), 7);
}

TEST(ConcurrencyLimitedExecutor, ReachesItsLimitAndNeverPassesIt) {
    // Six workers for a limit of two, so it is the executor and not the pool that holds the
    // functions back.
    ConcurrencyLimitedExecutor executor(makePool(6), 2);
    std::latch firstTwoMeet(2);
    std::atomic<int> running = 0;
    std::atomic<int> runs = 0;
    for (int i = 0; i < 500; ++i) {
        executor.add([&, i] {
            EXPECT_LE(++running, 2);
            // The first two items wait for each other; an executor that ran just one at a time
            // would hang here.
            if (i < 2) firstTwoMeet.arrive_and_wait();
            std::this_thread::sleep_for(20us);
            --running;
            ++runs;
        });
    }
    executor.helpUntilIdle();
    EXPECT_EQ(runs, 500);
}

TEST(ConcurrencyLimitedExecutor, ASerialOneKeepsTheOrder) {
    SerialExecutor executor(makePool(4));
    std::vector<int> expected(1000);
    std::iota(expected.begin(), expected.end(), 0);
    // Filled without a lock although four workers may take turns, so each function must also see
    // what the one before it wrote.
    std::vector<int> order;
    for (const int item : expected)
        executor.add([&order, item] { order.push_back(item); });
    executor.helpUntilIdle();
    EXPECT_EQ(order, expected);
}

TEST(ConcurrencyLimitedExecutor, ClearingDropsWaitingFunctionsAndDestructionRunsThem) {
    ThreadPoolExecutor target(makePool(2));
    auto executor = std::make_unique<ConcurrencyLimitedExecutor>(target, 1);
    {
        Blocker blocker(*executor);
        // Held behind the blocker by the limit of 1. Dropping it breaks its promise, which passes
        // by the error handler and reaches onComplete.
        auto dropped = via(*executor, [] { ADD_FAILURE(); }).thenError([](auto) { ADD_FAILURE(); });
        dropped.onComplete([&](Try<Unit> outcome) {
            EXPECT_TRUE(isBrokenPromise(outcome.exception()));
            // clearAndWait() also waits for the running blocker, so the release has to come from
            // within the clearing.
            blocker.release();
        });
        executor->clearAndWait();
        EXPECT_TRUE(executor->isIdle());
    }
    const Blocker blocker(*executor);
    auto waiting = via(*executor, [] { return 3; });
    // The blocker is released at the end of the test, so the 3 arrives while it still runs:
    // destruction does not make waiting functions wait for it.
    executor.reset();
    EXPECT_EQ(waiting.get(), 3);
}

TEST(PolledExecutor, ADrainRunsOnlyWhatWasQueuedBeforeIt) {
    PolledExecutor executor;
    std::string order;
    executor.add([&] {
        order += 'a';
        // Added during a drain, so it is left for the next one; a function that queues itself
        // again cannot keep a drain going forever.
        executor.add([&] { order += 'c'; });
    });
    executor.add([&] { order += 'b'; });
    EXPECT_TRUE(executor.drain());
    EXPECT_EQ(order, "ab");
    EXPECT_TRUE(executor.drain());
    EXPECT_EQ(order, "abc");

    executor.add([] { throw std::runtime_error("no"); });
    auto lost = via(executor, [] {});
    // An exception from a plain add leaves the drain, and what was queued behind it is dropped
    // with a broken promise. Nothing remains for the next drain, which returns false.
    EXPECT_THROW(executor.drain(), std::runtime_error);
    EXPECT_THROW(lost.get(), BrokenPromise);
    EXPECT_FALSE(executor.drain());
}

TEST(MainThread, AWaitServesEverythingThatTheJobNeeds) {
    const AsyncPoolScope pool(1);
    PolledExecutor editorExecutor;
    // Lets a wait on the main thread run the functions of this executor, which it would not know
    // of otherwise.
    g_mainThreadPump = [&] { return editorExecutor.drain(); };
    int polls = 0;

    // The first job holds the only worker until the later ones have run, so the pool has to grow as well.
    Semaphore laterJobsRan;
    auto job = via(asyncExecutor(), [&] {
        laterJobsRan.wait();
        Promise<int> polled;
        auto third = polled.getFuture();
        // A waiter is polled until it returns true. This one delivers 100 on its third poll and is
        // then removed, so the extra poll after the wait leaves `polls` at 3.
        addMainThreadWaiter([&polls, polled = std::move(polled)]() mutable {
            if (++polls == 3) polled.setValue(100);
            return polls >= 3;
        });
        // The job needs three different things from the waiting main thread, 1 + 10 + 100; leaving
        // any of them unserved would hang both.
        return waitAndGet(via(mainThreadExecutor(), [] { return 1; })) + via(editorExecutor, [] { return 10; }).get() +
               third.get();
    });
    asyncExecutor().add([] {});
    asyncExecutor().add([&] { laterJobsRan.signal(); });

    EXPECT_EQ(waitAndGet(std::move(job)), 111);
    pollMainThreadWaiters();
    EXPECT_EQ(polls, 3);
    // The pump refers to the local executor, so it is removed before that goes away.
    g_mainThreadPump = nullptr;
}

TEST(MainThread, JobsRunInlineWithoutAPoolAndAScopeFinishesItsOwn) {
    std::atomic<bool> finished = false;
    {
        const AsyncPoolScope pool(2);
        EXPECT_FALSE(via(asyncExecutor(), [] { return isMainThread(); }).get());
        // The inner job is added while the scope may already be closing, and still has to run
        // before the block ends.
        asyncExecutor().add([&] { asyncExecutor().add([&] { finished = true; }); });
    }
    EXPECT_TRUE(finished);
    EXPECT_TRUE(via(asyncExecutor(), [] {}).isReady());
}

} // namespace
} // namespace morvane
