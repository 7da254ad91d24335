#pragma once

#include <chrono>
#include <cstdint>
#include <ratio>

namespace nerisupport {

/// A monotonic clock in nanoseconds for timing inference steps; only differences between its readings mean anything.
struct MLPerfClock {
    using rep = long long;
    using period = std::nano;
    using duration = std::chrono::duration<rep, period>;
    using time_point = std::chrono::time_point<MLPerfClock, duration>;
    static constexpr bool is_steady = true;

    static time_point now();
};

} // namespace nerisupport
