#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace morvane::test {

/// Ends a test that has run far longer than any should, so that the log of a run that hangs shows where it stood: it
/// prints the stacks of every thread of this process and of the programs that it started, through gdb, ends those
/// programs and aborts.
/// Listens to the runner from the start of each test to its end, fixture included.
class TestWatchdog final : public testing::EmptyTestEventListener {
public:
    /// A minute before the runner's own timeout of 900 s, which would end the process without a word: the slowest
    /// tests of the desktop take over 500 s on a loaded machine, and a slower machine takes twice as long.
    static constexpr std::chrono::seconds kLongestTest{840};

    explicit TestWatchdog(std::chrono::seconds limit = kLongestTest);
    ~TestWatchdog() override;
    TestWatchdog(const TestWatchdog&) = delete;
    TestWatchdog& operator=(const TestWatchdog&) = delete;

    void OnTestStart(const testing::TestInfo& test) override;
    void OnTestEnd(const testing::TestInfo& test) override;

private:
    void watch();

    const std::chrono::seconds m_limit;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::optional<std::chrono::steady_clock::time_point> m_deadline;
    std::string m_test;
    bool m_ending = false;
    std::thread m_thread;
};

/// Prints the stacks of every thread of the process, through gdb, on standard error.
void printStacksOf(int process);

} // namespace morvane::test
