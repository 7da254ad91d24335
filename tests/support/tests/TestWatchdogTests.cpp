#include <gtest/gtest.h>

#include <thread>

#include "tests/support/TestWatchdog.h"

namespace morvane::test {
namespace {

[[gnu::noinline]] void hang() {
    std::this_thread::sleep_for(std::chrono::minutes(10));
}

TEST(TestWatchdog, ATestThatRunsTooLongIsAbortedWithTheStacksOfItsThreads) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            TestWatchdog watchdog(std::chrono::seconds(1));
            watchdog.OnTestStart(*testing::UnitTest::GetInstance()->current_test_info());
            hang();
        },
        "TestWatchdog.ATestThatRunsTooLongIsAbortedWithTheStacksOfItsThreads has run for 1 s.*Thread 1 .*"
        "hang.*is ended for running too long");
}

TEST(TestWatchdog, ATestThatEndsInTimeIsLeftAlone) {
    TestWatchdog watchdog(std::chrono::seconds(1));
    watchdog.OnTestStart(*testing::UnitTest::GetInstance()->current_test_info());
    watchdog.OnTestEnd(*testing::UnitTest::GetInstance()->current_test_info());
    std::this_thread::sleep_for(std::chrono::seconds(2));
}

} // namespace
} // namespace morvane::test
