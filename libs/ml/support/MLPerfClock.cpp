#include "libs/ml/support/MLPerfClock.h"

#include <time.h>

namespace nerisupport {
namespace {

constexpr int64_t kNanosecondsPerSecond = 1'000'000'000;

/// The system's performance counter: the monotonic clock, which ticks in nanoseconds.
int64_t readPerformanceCounter() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * kNanosecondsPerSecond + now.tv_nsec;
}

/// Ticks of the performance counter per second: the monotonic clock's readings are in nanoseconds whatever its
/// resolution.
constexpr int64_t kPerformanceFrequency = kNanosecondsPerSecond;

} // namespace

int64_t performanceCountToNanoseconds(int64_t count, int64_t frequency) {
    const int64_t seconds = count / frequency;
    const int64_t rest = count % frequency;
    return seconds * kNanosecondsPerSecond + rest * kNanosecondsPerSecond / frequency;
}

MLPerfClock::time_point MLPerfClock::now() {
    return time_point(duration(performanceCountToNanoseconds(readPerformanceCounter(), kPerformanceFrequency)));
}

} // namespace nerisupport
