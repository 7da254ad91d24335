/*
 * Checks when the memory watch, the watchdog and the deadlock watchdog speak up and when they stay
 * quiet. Each test takes its watch through a short history and then looks at what came out: log
 * lines, scripted dialog boxes, callback calls or the exit of a child process.
 */
#include <gmock/gmock.h>

#include "engine/app/DeadLockWatchDog.h"
#include "engine/app/MemoryWatch.h"
#include "engine/app/Watchdog.h"
#include "engine/core/async/MainThread.h"
#include "engine/window/testing/ScriptedDialogs.h"
#include "tests/support/LogCapture.h"

namespace morvane {
namespace {

using namespace std::chrono_literals;

TEST(MemoryWatch, ReportsAnEpisodeOnceAndAgainForEachFurtherGibibyte) {
    const auto gibibytes = [](double count) { return static_cast<uint64_t>(count * (1 << 30)); };
    // The rows are one history for a single watch, so their order matters: 60 opens the episode,
    // 60.5 adds too little to report, and 61.5 is 1.5 above the reported 60.
    const struct {
        double used;
        bool low;
        const char* news;
    } checks[] = {{50, false, nullptr},      {60, true, "detected"},    {60.5, true, nullptr},
                  {61.5, true, "got worse"}, {50, false, "alleviated"}, {50, false, nullptr}};

    MemoryWatch watch;
    for (const auto& [used, low, news] : checks) {
        const test::LogCapture log;
        EXPECT_EQ(
            watch.check({.committed = gibibytes(500), .physicalUsed = gibibytes(used), .physicalTotal = gibibytes(64)}),
            low);
        // Without news the search is for the bare prefix, so such a row demands that no low-memory
        // line was logged at all.
        EXPECT_EQ(log.count(fmt::format("Low memory {}", news ? news : "")), news ? 1 : 0) << used;
    }
}

TEST(Watchdog, ShowsItsBoxOnlyWhenNobodyCancelsIt) {
    test::ScriptedDialogs dialogs;
    Watchdog::start(3600, "@cancelled", "@").cancel();
    const Watchdog overdue = Watchdog::start(0, "@overdue", "@");
    pumpMainThreadUntil([&] { return !dialogs.errors().empty(); });
    EXPECT_THAT(dialogs.errors(), testing::ElementsAre("overdue"));
}

TEST(DeadLockWatchDog, ReportsAHangAndItsEnd) {
    Semaphore reported, recovered;
    std::atomic<int> allClears = 0;
    std::atomic<bool> firstReport = true;
    DeadLockWatchDog watchdog(
        [&](bool hanging) {
            if (!hanging) {
                ++allClears;
            } else if (firstReport.exchange(false)) {
                reported.signal();
                recovered.wait();
            }
        },
        200ms);
    reported.wait();
    // One all-clear came before the first hang report, which is still held in the callback here;
    // the two frames together add just one more.
    EXPECT_EQ(allClears, 1);
    watchdog.reportFrame();
    watchdog.reportFrame();
    EXPECT_EQ(allClears, 2);
    recovered.signal();
}

TEST(DeadLockWatchDogDeathTest, EndsAProcessThatStaysStuck) {
    const auto stayStuck = [] {
        const test::ScriptedDialogs dialogs;
        const DeadLockWatchDog watchdog([](bool) {}, 1ms);
        Semaphore().wait();
    };
    EXPECT_EXIT(stayStuck(), testing::ExitedWithCode(255), "Deadlock detected on Main Thread!");
}

} // namespace
} // namespace morvane
