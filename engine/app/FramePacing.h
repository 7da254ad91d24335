#pragma once

#include <algorithm>
#include <chrono>

namespace morvane {

/// How long to sleep after a frame that took `frameSeconds`. An override below 1 leaves the rate to the monitor.
inline std::chrono::milliseconds pacingSleep(double frameSeconds, int rateOverride, int monitorRate) {
    constexpr int kLowestMonitorRate = 120;
    const int rate = rateOverride >= 1 ? rateOverride : std::max(monitorRate, kLowestMonitorRate);
    const std::chrono::duration<double> rest(std::max(1.0 / rate - frameSeconds, 0.0));
    return std::chrono::duration_cast<std::chrono::milliseconds>(rest);
}

/// How often the loop ticks while its frames are not drawn: input wakes it at once, other work within this time.
inline constexpr std::chrono::milliseconds kRestingTickInterval{100};

/// How long to wait for input after a frame that took `frameSeconds` and was not drawn.
inline std::chrono::milliseconds restingWait(double frameSeconds) {
    const auto spent =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::duration<double>(frameSeconds));
    return std::max(kRestingTickInterval - spent, std::chrono::milliseconds(0));
}

} // namespace morvane
