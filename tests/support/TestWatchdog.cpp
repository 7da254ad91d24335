/*
 * A thread of its own sleeps on a condition variable until the running test's deadline. The
 * runner's start and end callbacks set and clear that deadline under the mutex and wake the
 * thread. Once a deadline passes, the thread prints this process's stacks through gdb, then prints
 * and kills each direct child, and aborts. The destructor raises the ending flag under the same
 * mutex, wakes the thread and joins it.
 */
#include "tests/support/TestWatchdog.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace morvane::test {
namespace {

using Clock = std::chrono::steady_clock;

/// The processes whose parent is this one, from their status files.
std::vector<int> childProcesses() {
    std::vector<int> children;
    std::error_code error;
    // If /proc cannot be opened, the loop has nothing to visit and the result is empty.
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream status(entry.path() / "status");
        for (std::string line; std::getline(status, line);)
            if (line.starts_with("PPid:")) {
                // The offset skips the five characters of the key, and atoi skips the blank after
                // it: "PPid:", a tab and "42" give 42.
                if (std::atoi(line.c_str() + 5) == getpid()) children.push_back(std::atoi(name.c_str()));
                break;
            }
    }
    return children;
}

} // namespace

void printStacksOf(int process) {
    // Where tracing is kept to a process's own descendants, gdb would not be let in.
    prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
    // The limit of 120 s keeps a stuck gdb from holding up the abort. If gdb fails or runs out of
    // time, the echo leaves a line in its place.
    const std::string command = fmt::format(
        "timeout 120 gdb -p {} -batch -nx -ex 'thread apply all bt' </dev/null 1>&2 || echo 'gdb could not read {}' "
        "1>&2",
        process, process);
    std::fflush(stderr);
    if (std::system(command.c_str()) == -1) std::fprintf(stderr, "No shell to start gdb\n");
}

// The thread starts in the initializer list, so m_thread must stay the last member: watch() uses
// the mutex, the condition variable and the flag at once.
TestWatchdog::TestWatchdog(std::chrono::seconds limit) : m_limit(limit), m_thread([this] { watch(); }) {}

TestWatchdog::~TestWatchdog() {
    {
        const std::lock_guard lock(m_mutex);
        m_ending = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void TestWatchdog::OnTestStart(const testing::TestInfo& test) {
    {
        const std::lock_guard lock(m_mutex);
        m_deadline = Clock::now() + m_limit;
        m_test = fmt::format("{}.{}", test.test_suite_name(), test.name());
    }
    m_changed.notify_all();
}

void TestWatchdog::OnTestEnd(const testing::TestInfo&) {
    {
        const std::lock_guard lock(m_mutex);
        // Without a deadline the thread waits with no time limit, so time between tests does not
        // count.
        m_deadline.reset();
    }
    m_changed.notify_all();
}

void TestWatchdog::watch() {
    std::unique_lock lock(m_mutex);
    // The state is looked at afresh after each wake, so a spurious wake or a deadline that has
    // moved just goes round again.
    while (!m_ending) {
        if (!m_deadline) {
            m_changed.wait(lock);
        } else if (Clock::now() < *m_deadline) {
            m_changed.wait_until(lock, *m_deadline);
        } else {
            // The name is copied while the lock is held, because gdb runs without the lock and the
            // runner may change m_test meanwhile.
            const std::string test = m_test;
            lock.unlock();
            std::fprintf(stderr,
                         "\n%s has run for %lld s, longer than any test should: the stacks of its threads, "
                         "then those of the programs that it started, follow.\n",
                         test.c_str(), static_cast<long long>(m_limit.count()));
            printStacksOf(getpid());
            // The programs go with the test, so that none is left behind holding the runner's output.
            for (const int child : childProcesses()) {
                printStacksOf(child);
                ::kill(child, SIGKILL);
            }
            std::fprintf(stderr, "%s is ended for running too long.\n", test.c_str());
            std::abort();
        }
    }
}

} // namespace morvane::test
