#pragma once

#include <chrono>
#include <cstdint>
#include <ratio>

namespace nerisupport {

/// A monotonic clock in nanoseconds for timing inference steps; only differences between its readings mean anything.
/// It reads the system's performance counter and converts the count by the counter's rate, read once at start.
struct MLPerfClock {
    using rep = long long;
    using period = std::nano;
    using duration = std::chrono::duration<rep, period>;
    using time_point = std::chrono::time_point<MLPerfClock, duration>;
    static constexpr bool is_steady = true;

    static time_point now();
};

/// `count` ticks of a counter that makes `frequency` ticks a second, in nanoseconds. Whole seconds and the rest are
/// converted apart, so that a count whose product with 10^9 would not fit in 64 bits still converts exactly.
int64_t performanceCountToNanoseconds(int64_t count, int64_t frequency);

} // namespace nerisupport
