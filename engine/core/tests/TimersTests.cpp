/*
 * Drives the frame timers with a hand-moved clock, so elapsed times are exact and do not depend on
 * the machine. Nested scopes are folded into a tree by call path, and newFrame() closes one
 * frame's books: it drops open scopes and works out the smoothing. The timers are static and
 * shared by the tests, so a changed setting has to be put back.
 */
#include "engine/core/Clock.h"
#include "engine/core/Timers.h"
#include "tests/support/ExpectAssertion.h"

#include <cmath>
#include <thread>

#include <fmt/core.h>
#include <gtest/gtest.h>

namespace morvane {
namespace {

// Checked at compile time, so a change to the name hash stops the build.
static_assert(TimerName("Frame").hash == 0x0D31E1B0);

TEST(Timers, ScopesFoldByCallPath) {
    ManualClock clock;
    const auto spend = [&](TimerName name) {
        const ScopedTimer timer(name);
        clock.advance(std::chrono::milliseconds(2));
    };
    Timers::newFrame();
    {
        const ScopedTimer frame("Frame");
        spend("A");
        {
            const ScopedTimer b("B");
            spend("A");
        }
        spend("A");
        // Stays open to the end of the block, so C lands beneath it. It folds with the two A
        // scopes before it: 2 + 2 + 2 = 6 ms.
        const ScopedTimer a("A");
        spend("C");
        // A scope on another thread must not show up in this frame's tree.
        std::thread([] { const ScopedTimer ignored("Worker"); }).join();
    }

    std::string tree;
    for (const TimerRecord& node : Timers::foldFrame())
        tree += fmt::format("{}{}={:.0f} ", std::string(node.depth, '-'), node.name, node.elapsed * 1e-6);
    // The A inside B has another path and keeps its own node, so B's 2 ms are not part of the 6.
    EXPECT_EQ(tree, "Frame=8 -A=6 --C=2 -B=2 --A=2 ");
}

TEST(Timers, ANewFrameDropsOpenScopes) {
    const test::ExpectAssertion expected{"underflow", 1};
    Timers::push("Left open");
    Timers::newFrame();
    // The scope pushed above is already gone, which makes this pop the one expected underflow.
    Timers::pop();
    EXPECT_TRUE(Timers::records().empty());
}

TEST(Timers, TheAveragesKeepTheShareThatTheFrameTimeLeavesOfTheWindow) {
    ManualClock clock;
    // Until a frame has been reset once there is no frame time: the first samples are taken whole.
    Timers::newFrame();
    const double window = Timers::averagingWindow();
    const struct {
        double frameSeconds, windowSeconds;
    } cases[] = {{0.5, 1.0}, {0.016, 1.0}, {0.1, 0.25}};
    for (const auto& [frameSeconds, windowSeconds] : cases) {
        Timers::setAveragingWindow(windowSeconds);
        clock.advance(frameSeconds);
        Timers::newFrame();
        // For a frame of 0.1 s and a window of 0.25 s, exp(-0.4) keeps about 0.67 of the old
        // average.
        EXPECT_NEAR(Timers::smoothing(), std::exp(-frameSeconds / windowSeconds), 1e-6) << frameSeconds;
    }
    Timers::setAveragingWindow(window);
}

TEST(Timers, TheProfilersOwnCostIsCountedAndStartsAgainEachFrame) {
    ManualClock clock;
    Timers::newFrame();
    const int64_t reset = Timers::overhead();
    Timers::push("A");
    // Only the profiler's own calls count, not the time inside the scope.
    clock.advance(1.0);
    Timers::pop();
    // The manual clock stands still during push and pop, so a rise here could come only from the
    // second spent inside the scope.
    EXPECT_EQ(Timers::overhead(), reset);
    EXPECT_GE(reset, 0);
    Timers::newFrame();
    EXPECT_EQ(Timers::overhead(), 0);
}

} // namespace
} // namespace morvane
