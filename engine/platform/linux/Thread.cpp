/*
 * Names, ranks and identifies threads through Linux calls, and puts threads to sleep on a 32-bit
 * word through the futex call. The main-thread flag and the cached id are thread-local, so they
 * need no lock. A waiter hands over the value it last saw, and a waker changes the word before it
 * calls wakeWaiters.
 */
#include "engine/platform/Thread.h"

#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <algorithm>
#include <string>
#include <thread>

namespace morvane {
namespace {

constexpr std::size_t kMaxThreadNameBytes = 15;
constexpr int kBelowNormalNiceness = 1;
constexpr int kLowestNiceness = 5;

// Each thread evaluates this for itself: only the process's first thread has a thread id equal to
// the process id.
thread_local bool t_isMainThread = gettid() == getpid();

} // namespace

void setCurrentThreadName(std::string_view name) {
    // The kernel refuses a name longer than 15 bytes and its terminator instead of shortening it,
    // hence the cut.
    if (name != "Main") pthread_setname_np(pthread_self(), std::string(name.substr(0, kMaxThreadNameBytes)).c_str());
}

void setCurrentThreadPriority(ThreadPriority priority) {
    if (priority == ThreadPriority::Normal) return;
    // Niceness belongs to each thread; the process id stands for the first one.
    const int base = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
    const int step = priority == ThreadPriority::Lowest ? kLowestNiceness : kBelowNormalNiceness;
    // Counting from the first thread's niceness keeps repeated calls on another thread from adding
    // up: from 0, Lowest gives 5 each time.
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), base + step);
}

std::int64_t currentThreadId() {
    thread_local const std::int64_t id = gettid();
    return id;
}

std::uint32_t hardwareThreadCount() {
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof(allowed), &allowed) == 0) return static_cast<std::uint32_t>(CPU_COUNT(&allowed));
    return std::max(1u, std::thread::hardware_concurrency());
}

bool isMainThread() {
    return t_isMainThread;
}

void markMainThread() {
    t_isMainThread = true;
}

void waitWhileEqual(const std::atomic<std::uint32_t>& word, std::uint32_t expected, std::chrono::nanoseconds timeout) {
    // Rounding down keeps the remainder between 0 and 999,999,999 ns, as timespec requires: 1.5 s
    // becomes 1 s and 500,000,000 ns.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(timeout);
    const timespec limit{.tv_sec = seconds.count(), .tv_nsec = (timeout - seconds).count()};
    // The kernel compares the word with the expected value before it sleeps, so a change made just
    // before the call is not missed. Signals end the wait too, so callers check the word again.
    syscall(SYS_futex, &word, FUTEX_WAIT_PRIVATE, expected, timeout == kWaitForever ? nullptr : &limit, nullptr, 0);
}

void wakeWaiters(const std::atomic<std::uint32_t>* word, std::uint32_t count) {
    syscall(SYS_futex, word, FUTEX_WAKE_PRIVATE, count, nullptr, nullptr, 0);
}

} // namespace morvane
