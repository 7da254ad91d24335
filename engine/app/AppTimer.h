#pragma once

#include <chrono>
#include <functional>

#include "engine/core/Clock.h"

namespace morvane {

/// Calls back in the first frame that comes at least its duration after its start. Main thread only.
class AppTimer {
public:
    enum class Mode { Once, Repeat };

    AppTimer(std::chrono::milliseconds duration, Mode mode, std::function<void()> callback);
    ~AppTimer();
    AppTimer(const AppTimer&) = delete;
    AppTimer& operator=(const AppTimer&) = delete;

    void start();
    void stop() { m_running = false; }
    bool isRunning() const { return m_running; }
    /// As of the last frame.
    std::chrono::milliseconds elapsed() const { return m_elapsed; }

    /// Once a frame. A timer fires at most once in it, and a callback may create and destroy timers, its own included.
    /// A repeating timer starts again once its callback has returned, and so is not running while the callback runs.
    static void advanceAll();

private:
    /// Updates the elapsed time; true once it has reached the duration.
    bool due(Clock::time_point now);

    std::chrono::milliseconds m_duration;
    std::chrono::milliseconds m_elapsed{};
    Mode m_mode;
    bool m_running = false;
    Clock::time_point m_start;
    std::function<void()> m_callback;
};

} // namespace morvane
