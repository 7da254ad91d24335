/*
 * Checks parallel_for under a capped number of TBB threads: which indices run and on which thread,
 * what a throwing call does to the loop, and whether loops can nest or be started by several
 * threads at once. A tbb::global_control holds its cap only while it lives, so each test creates
 * one ahead of its loops. Loop bodies write either to a slot that belongs to their index or to an
 * atomic, so they need no lock.
 */
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <numeric>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include "libs/veltrix/core/Parallel.h"

using namespace veltrix;

TEST(ParallelFor, RunsEveryIndexOnceAndTheCallerSeesItsWrites) {
    for (const size_t threads : {1, 2, 8}) {
        const tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
        for (const size_t n : {0, 1, 3, 5000}) {
            // Plain writes: the caller reads them only after the loop, which must order them before its return.
            std::vector<uint32_t> runs(n, 0);
            std::vector<std::thread::id> runner(n);
            parallel_for(n, [&](size_t i) {
                ++runs[i];
                runner[i] = std::this_thread::get_id();
            });
            // Counting the ones catches both errors: a skipped index leaves 0 and a repeated one
            // leaves 2 or more.
            EXPECT_EQ(std::count(runs.begin(), runs.end(), 1u), ptrdiff_t(n)) << threads << " threads, " << n;
            if (threads == 1)
                EXPECT_EQ(std::count(runner.begin(), runner.end(), std::this_thread::get_id()), ptrdiff_t(n))
                    << "one thread allowed: the loop runs on its caller";
        }
    }
}

TEST(ParallelFor, AnExceptionStopsTheLoopAndReachesTheCaller) {
    const tbb::global_control limit(tbb::global_control::max_allowed_parallelism, 4);
    constexpr size_t kCount = 100'000;
    std::atomic<size_t> calls{0};
    EXPECT_THROW(parallel_for(kCount,
                              [&](size_t i) {
                                  ++calls;
                                  if (i == 10) throw std::runtime_error("fault in one call");
                              }),
                 std::runtime_error);
    // How many calls ran before the cancellation depends on scheduling, so only an upper bound can
    // be tested.
    EXPECT_LT(calls.load(), kCount) << "the calls after the fault are cancelled";

    // The workers are free again for the next loop.
    std::atomic<size_t> after{0};
    parallel_for(kCount, [&](size_t) { ++after; });
    EXPECT_EQ(after.load(), kCount);
}

TEST(ParallelFor, NestedLoopsAndLoopsOfSeveralCallersAllFinish) {
    const tbb::global_control limit(tbb::global_control::max_allowed_parallelism, 4);
    constexpr size_t kOuter = 16;
    constexpr size_t kInner = 300;
    // Outer call i fills its terms with i * 300 + j, so the 16 calls together produce the numbers
    // 0 to 4799 once each. Their sum is 4800 * 4799 / 2 = 11517600.
    const auto nested_sum = [&] {
        std::vector<uint64_t> sums(kOuter, 0);
        parallel_for(kOuter, [&](size_t i) {
            std::vector<uint64_t> terms(kInner);
            parallel_for(kInner, [&](size_t j) { terms[j] = i * kInner + j; });
            sums[i] = std::accumulate(terms.begin(), terms.end(), uint64_t(0));
        });
        return std::accumulate(sums.begin(), sums.end(), uint64_t(0));
    };
    constexpr uint64_t kTerms = kOuter * kInner;
    constexpr uint64_t kExpected = kTerms * (kTerms - 1) / 2;

    std::vector<uint64_t> results(4, 0);
    std::vector<std::thread> callers;
    // The results vector has its final size before a thread starts. Each thread writes one slot,
    // and the joins order those writes before the comparison.
    for (size_t c = 0; c < results.size(); ++c)
        callers.emplace_back([&, c] { results[c] = nested_sum(); });
    for (std::thread& caller : callers)
        caller.join();
    for (const uint64_t result : results)
        EXPECT_EQ(result, kExpected);
}
