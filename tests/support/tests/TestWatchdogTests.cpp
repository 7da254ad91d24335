/*
 * Drives a watchdog with a limit of 1 s by calling its callbacks by hand, once with a test that
 * hangs and once with one that ends in time.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

#include "tests/support/TestWatchdog.h"

namespace morvane::test {
namespace {

// Without inlining the function keeps a frame of its own, whose name the expected output looks
// for.
[[gnu::noinline]] void hang() {
    std::this_thread::sleep_for(std::chrono::minutes(10));
}

TEST(TestWatchdog, ATestThatRunsTooLongIsAbortedWithTheStacksOfItsThreads) {
    // This style runs the test program anew for the death test instead of going on in a bare fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A program that the test started is shown too: its one thread bears its name.
    EXPECT_DEATH(
        {
            static_cast<void>(popen("exec sleep 600 2>/dev/null", "r"));
            TestWatchdog watchdog(std::chrono::seconds(1));
            watchdog.OnTestStart(*testing::UnitTest::GetInstance()->current_test_info());
            hang();
        },
        "TestWatchdog.ATestThatRunsTooLongIsAbortedWithTheStacksOfItsThreads has run for 1 s.*Thread 1 .*"
        "hang.*Thread 1 [^\n]*\"sleep\".*is ended for running too long");
}

TEST(TestWatchdog, ATestThatEndsInTimeIsLeftAlone) {
    TestWatchdog watchdog(std::chrono::seconds(1));
    watchdog.OnTestStart(*testing::UnitTest::GetInstance()->current_test_info());
    watchdog.OnTestEnd(*testing::UnitTest::GetInstance()->current_test_info());
    // Sleeps past the limit of 1 s: a deadline still set would abort the process here.
    std::this_thread::sleep_for(std::chrono::seconds(2));
}

} // namespace
} // namespace morvane::test
