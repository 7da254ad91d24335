#pragma once

#include <chrono>
#include <cstdint>

namespace morvane {

/// The one clock behind timed behaviour: debouncing, double clicks, toasts, autosave. It is steady, may be read from
/// any thread, and stands still under a `ManualClock`.
struct Clock {
    using duration = std::chrono::nanoseconds;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<Clock>;
    static constexpr bool is_steady = true;

    static constexpr double kSecondsPerTick = 1e-9;

    static time_point now();

    /// `now` as a number, from an arbitrary start; always above 0.
    static int64_t ticks() { return now().time_since_epoch().count(); }
    static double seconds() { return static_cast<double>(ticks()) * kSecondsPerTick; }

    static double secondsSince(time_point start) { return std::chrono::duration<double>(now() - start).count(); }

    /// The calendar time, which a `ManualClock` holds and advances as well.
    static std::chrono::system_clock::time_point wallTime();
};

/// While it lives, `Clock` moves only through `advance`. Afterwards it runs on from where it was left. One at a time.
class ManualClock {
public:
    ManualClock();
    ~ManualClock();
    ManualClock(const ManualClock&) = delete;
    ManualClock& operator=(const ManualClock&) = delete;

    void advance(std::chrono::duration<double> step);
    void advance(double seconds) { advance(std::chrono::duration<double>(seconds)); }
};

/// The time between the frames of what calls it once a frame, on `Clock`.
class FrameClock {
public:
    /// Seconds since the step before; 0 at the first.
    float step() {
        const int64_t now = Clock::ticks();
        const float seconds = m_lastTicks ? float(double(now - m_lastTicks) * Clock::kSecondsPerTick) : 0;
        m_lastTicks = now;
        return seconds;
    }

private:
    int64_t m_lastTicks = 0;
};

/// Measures how long work takes, for logs and time budgets. It always runs on real time.
class Stopwatch {
public:
    void restart() { *this = {}; }
    double seconds() const { return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count(); }
    double milliseconds() const { return seconds() * 1000; }

private:
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
};

} // namespace morvane
