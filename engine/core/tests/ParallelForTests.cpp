/*
 * Checks how the parallel loops divide a range, number their workers and end early. The fixture
 * repeats its tests with pools of 0, 1 and 4 threads; the calling thread works as well, so there
 * is one worker more than the pool has threads. Bodies write to slots chosen by worker or item, or
 * take a mutex, and the results are read once the loop has returned.
 */
#include "engine/core/async/ParallelFor.h"
#include "engine/core/async/ProcessExecutors.h"
#include "engine/platform/Semaphore.h"

#include <algorithm>
#include <latch>
#include <mutex>
#include <numeric>
#include <set>
#include <thread>

#include <gtest/gtest.h>

namespace morvane {
namespace {

/// The parameter is the pool's thread count.
class ParallelLoops : public testing::TestWithParam<std::uint32_t> {
    RealtimePoolScope m_pool{GetParam()};
};

INSTANTIATE_TEST_SUITE_P(Pools, ParallelLoops, testing::Values(0u, 1u, 4u));

TEST_P(ParallelLoops, CutTheRangeIntoEqualBatches) {
    using Ranges = std::set<std::pair<std::size_t, std::size_t>>;
    // The batch size is the count divided by the batches, rounded up: 10 in 3 gives 4, 4 and the
    // remaining 2. Rounding can yield fewer batches than asked for, as 6 in 4 gives three of 2. A
    // zero on either side runs nothing.
    const struct {
        std::size_t count, batches;
        Ranges expected;
    } cases[] = {{10, 3, {{0, 4}, {4, 8}, {8, 10}}},
                 {6, 4, {{0, 2}, {2, 4}, {4, 6}}},
                 {2, 9, {{0, 1}, {1, 2}}},
                 {0, 3, {}},
                 {3, 0, {}}};
    for (const auto& [count, batches, expected] : cases) {
        std::mutex mutex;
        Ranges ranges;
        parallelForBatch(count, batches, [&](std::size_t begin, std::size_t end) {
            const std::lock_guard lock(mutex);
            // The insertion fails when the same range is handed out twice, which comparing the
            // sets alone would not show.
            EXPECT_TRUE(ranges.emplace(begin, end).second);
        });
        EXPECT_EQ(ranges, expected) << count << " in " << batches;
    }
}

TEST_P(ParallelLoops, GiveEveryThreadAWorkerIndexOfItsOwn) {
    // Nobody passes the latch until all workers are inside, so no thread can take two items. With
    // 4 pool threads that gives five slots, each used once; a shared index would leave one slot at
    // 2 and another at 0.
    std::latch allInside(parallelWorkerCount());
    std::vector<int> uses(parallelWorkerCount());
    parallelForRange(uses.size(), [&](std::size_t, std::uint32_t worker) {
        allInside.arrive_and_wait();
        ++uses.at(worker);
    });
    EXPECT_EQ(uses, std::vector<int>(GetParam() + 1, 1));
}

TEST_P(ParallelLoops, KeepToTheThreadsTheyAreGivenAndRunEveryBatch) {
    // The caller's worker index comes after those of the pool threads, so it equals their number.
    const std::uint32_t callerIndex = realtimeExecutor().threadCount();
    for (const std::uint32_t threads : {1u, 2u}) {
        // Keeps the largest group seen in 200 loops, since a single loop may finish before an
        // invited worker joins.
        std::set<std::uint32_t> mostWorkers;
        for (int loop = 0; loop < 200; ++loop) {
            std::mutex mutex;
            std::set<std::uint32_t> workers;
            std::vector<int> runs(64);
            parallelForBatchOnThreads(runs.size(), runs.size(), threads,
                                      [&](std::size_t begin, std::size_t end, std::uint32_t worker) {
                                          // Long enough for every invited worker to join in.
                                          for (int pass = 0; pass < 20; ++pass)
                                              std::this_thread::yield();
                                          const std::lock_guard lock(mutex);
                                          workers.insert(worker);
                                          for (std::size_t index = begin; index < end; ++index)
                                              ++runs[index];
                                      });
            ASSERT_EQ(runs, std::vector<int>(runs.size(), 1));
            if (workers.size() > mostWorkers.size()) mostWorkers = workers;
        }
        EXPECT_LE(mostWorkers.size(), threads);
        if (threads == 1) EXPECT_EQ(mostWorkers, std::set{callerIndex});
    }
}

TEST_P(ParallelLoops, NestAndRunFromSeveralThreadsAtOnce) {
    const auto sumRows = [] {
        std::vector<std::size_t> rows(200);
        parallelFor(rows, [](std::size_t& row) {
            std::vector<std::size_t> sums(parallelWorkerCount());
            // Each worker adds to its own slot, so no lock is needed, and the slots are summed
            // afterwards. 0 to 99 adds up to 4950 for each row.
            parallelForRange(100, [&](std::size_t i, std::uint32_t worker) { sums[worker] += i; });
            row = std::reduce(sums.begin(), sums.end());
        });
        EXPECT_EQ(std::ranges::count(rows, 4950u), 200);
    };
    realtimeExecutor().add(sumRows);
    const std::jthread other(sumRows);
    sumRows();
}

TEST_P(ParallelLoops, SkipLaterBatchesAfterAStopOrAnException) {
    std::atomic<bool> stop = false;
    std::atomic<std::uint32_t> started = 0;
    const auto stopAtOnce = [&](std::size_t) {
        stop = true;
        ++started;
    };
    // A worker that has finished a batch has also set the flag, so it starts no other. At most one
    // batch per worker can begin out of 1000.
    parallelForRange(1000, 1000, stopAtOnce, &stop);
    EXPECT_GE(started, 1u);
    EXPECT_LE(started, parallelWorkerCount());

    started = 0;
    std::atomic<int> inside = 0;
    const auto fail = [&](std::size_t) {
        ++started;
        ++inside;
        // Keeps bodies overlapping, so that the check of `inside` after the throw shows whether
        // the loop waited for all of them before passing the exception on.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        --inside;
        throw std::out_of_range("no");
    };
    EXPECT_THROW(parallelForRange(1000, 1000, fail), std::out_of_range);
    EXPECT_EQ(inside, 0);
    EXPECT_LE(started, parallelWorkerCount());
}

TEST(ParallelFor, FinishesAloneWhileThePoolIsBusyAndItsQueueFull) {
    Semaphore started;
    Semaphore released;
    // Declared after the semaphores and so destroyed before them, as its thread uses both.
    const RealtimePoolScope pool(1);
    realtimeExecutor().add([&] {
        started.signal();
        released.wait();
    });
    // Once this returns, the only pool thread is stuck in the task until `released` is signalled.
    started.wait();

    std::size_t runs = 0;
    // Ten more loops than the queue has room for, so some cannot queue a helper. `runs` is a plain
    // counter because the caller does all the work.
    const std::size_t loops = ThreadPool::kDefaultQueueCapacity + 10;
    for (std::size_t loop = 0; loop < loops; ++loop)
        parallelForRange(2, [&](std::size_t) { ++runs; });
    released.signal();
    EXPECT_EQ(runs, 2 * loops);
}

} // namespace
} // namespace morvane
