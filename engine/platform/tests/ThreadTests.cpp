/*
 * Checks that a thread's name, priority and main-thread mark stay its own, and that the semaphore
 * counts, times out and hands control between two threads. Names and niceness are read back from
 * the kernel.
 */
#include "engine/platform/Semaphore.h"
#include "engine/platform/Thread.h"

#include <sys/resource.h>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

namespace morvane {
namespace {

using namespace std::chrono_literals;

std::string currentThreadName() {
    std::string name;
    std::getline(std::ifstream("/proc/thread-self/comm"), name);
    return name;
}

TEST(Threads, NamesPrioritiesAndTheMainMarkBelongToOneThread) {
    const std::string processName = currentThreadName();
    const int niceness = getpriority(PRIO_PROCESS, 0);
    std::thread([&] {
        EXPECT_FALSE(isMainThread());
        setCurrentThreadName("a name of more than fifteen bytes");
        // Linux keeps 15 bytes of a thread name, here up to and including the space after "more".
        EXPECT_EQ(currentThreadName(), "a name of more ");
        setCurrentThreadPriority(ThreadPriority::Lowest);
        // PRIO_MAX - 1 is the highest niceness, so a run that already starts there still passes.
        EXPECT_GE(getpriority(PRIO_PROCESS, 0), std::min(niceness + 1, PRIO_MAX - 1));
    }).join();

    setCurrentThreadName("Main");
    EXPECT_TRUE(isMainThread());
    EXPECT_EQ(currentThreadName(), processName);
    EXPECT_EQ(getpriority(PRIO_PROCESS, 0), niceness);
}

TEST(Semaphore, CountsAndTimesOut) {
    Semaphore semaphore(1);
    // One from the constructor and two here make three, which the next three waits use up.
    semaphore.signal(2);
    EXPECT_TRUE(semaphore.tryWait());
    EXPECT_TRUE(semaphore.waitFor(0ms));
    semaphore.wait();
    EXPECT_FALSE(semaphore.tryWait());
    EXPECT_FALSE(semaphore.waitFor(2ms));
}

TEST(Semaphore, LosesNoWakeUp) {
    constexpr int kRounds = 2000;
    Semaphore ping;
    Semaphore pong;
    int ball = 0;
    const std::jthread other([&] {
        for (int round = 0; round < kRounds; ++round) {
            ping.wait();
            ++ball;
            pong.signal();
        }
    });
    for (int round = 1; round <= kRounds; ++round) {
        ping.signal();
        EXPECT_TRUE(pong.waitFor(1h));
        // No lock guards ball: each thread touches it only after the other's signal.
        EXPECT_EQ(ball, round);
    }
}

} // namespace
} // namespace morvane
