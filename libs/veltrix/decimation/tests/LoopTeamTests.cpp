/*
 * Exercises LoopTeam, which spreads the indices of a loop over the calling thread and a few member
 * threads. The tests cover a loop's results, its behaviour when a call throws, and how many
 * members a team gets when a limit or other live teams compete for them.
 */
#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <tbb/global_control.h>

#include "libs/veltrix/decimation/internal/LoopTeam.h"

using veltrix::decimation::internal::LoopTeam;

TEST(LoopTeam, RunsEveryIndexOnceAndShowsTheCallerWhatTheMembersWrote) {
    LoopTeam team(3);
    // Without a member the caller would run every index itself, and the checks across threads
    // below would prove nothing.
    ASSERT_GT(team.members(), 0u);
    // Loops in quick succession, and loops after the members have fallen asleep.
    for (const auto gap : {std::chrono::microseconds(0), std::chrono::microseconds(2000)}) {
        for (const size_t n : {size_t(0), size_t(1), size_t(2), size_t(8), size_t(1000)}) {
            // Plain ints on purpose: reading them after run is only valid if run makes the
            // members' writes visible to the caller.
            std::vector<int> written(n, 0);
            std::vector<std::atomic<int>> calls(n);
            std::set<std::thread::id> threads;
            std::mutex mutex;
            team.run(n, [&](size_t i) {
                calls[i].fetch_add(1);
                written[i] = int(i) + 1;
                const std::lock_guard lock(mutex);
                threads.insert(std::this_thread::get_id());
            });
            for (size_t i = 0; i < n; ++i) {
                EXPECT_EQ(calls[i].load(), 1) << n << " indices, index " << i;
                EXPECT_EQ(written[i], int(i) + 1) << n << " indices, index " << i;
            }
            EXPECT_LE(threads.size(), team.members() + 1);
            std::this_thread::sleep_for(gap);
        }
    }
}

TEST(LoopTeam, RethrowsTheFirstErrorAfterEveryCallEndedAndKeepsWorking) {
    LoopTeam team(3);
    std::atomic<int> running{0};
    EXPECT_THROW(team.run(64,
                          [&](size_t i) {
                              running.fetch_add(1);
                              std::this_thread::sleep_for(std::chrono::microseconds(50));
                              // The count drops before the throw, so the failing call also leaves
                              // it balanced and a nonzero value can only mean a call still in
                              // progress.
                              running.fetch_sub(1);
                              if (i == 3) throw std::runtime_error("index 3");
                          }),
                 std::runtime_error);
    // No call of the failed loop still runs once it has returned.
    EXPECT_EQ(running.load(), 0);
    std::atomic<size_t> sum{0};
    team.run(100, [&](size_t i) { sum.fetch_add(i); });
    EXPECT_EQ(sum.load(), 4950u);
}

TEST(LoopTeam, TakesNoMemberBeyondTheLibrarysLimitOrTheOtherTeams) {
    {
        // The limit lasts as long as this object, hence the enclosing block. With no members, the
        // unlocked push_back below runs on the caller alone.
        const tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
        LoopTeam alone(3);
        EXPECT_EQ(alone.members(), 0u);
        EXPECT_FALSE(alone.sharing());
        std::vector<std::thread::id> threads;
        alone.run(16, [&](size_t) { threads.push_back(std::this_thread::get_id()); });
        EXPECT_EQ(threads, std::vector<std::thread::id>(16, std::this_thread::get_id()));
    }
    LoopTeam first(3);
    LoopTeam second(3);
    EXPECT_LE(first.members() + second.members(), 3u);
    const size_t taken = first.members();
    {
        LoopTeam third(1);
        // The first two teams are still alive and hold their members, so the third gets one only
        // if they left some of the three.
        EXPECT_EQ(third.members(), taken + second.members() < 3 ? 1u : 0u);
    }
}
