/*
 * Moves a manual clock by a quarter second and an hour, and checks that both kinds of time follow
 * exactly.
 */
#include "engine/core/Clock.h"

#include <gtest/gtest.h>

namespace morvane {

using namespace std::chrono_literals;

TEST(Clock, AManualClockMovesExactlyAndTimeNeverRunsBackAfterIt) {
    Clock::time_point left;
    {
        ManualClock clock;
        const auto start = Clock::now();
        const auto wallStart = Clock::wallTime();
        clock.advance(0.25);
        clock.advance(1h);
        left = Clock::now();
        EXPECT_EQ(left - start, 1h + 250ms);
        EXPECT_EQ(Clock::wallTime() - wallStart, 1h + 250ms);
    }
    // The manual clock is gone, but time must not fall back by the hour it added.
    EXPECT_GE(Clock::now(), left);
}

} // namespace morvane
