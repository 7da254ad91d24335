#include "engine/app/AppTimer.h"

#include <algorithm>
#include <vector>

namespace morvane {

namespace {

/// A destroyed timer leaves a gap until the next frame, so that the others keep their places while callbacks run.
std::vector<AppTimer*>& timers() {
    static std::vector<AppTimer*> list;
    return list;
}

} // namespace

AppTimer::AppTimer(std::chrono::milliseconds duration, Mode mode, std::function<void()> callback)
    : m_duration(duration), m_mode(mode), m_callback(std::move(callback)) {
    timers().push_back(this);
}

AppTimer::~AppTimer() {
    *std::ranges::find(timers(), this) = nullptr;
}

void AppTimer::start() {
    m_start = Clock::now();
    m_elapsed = {};
    m_running = true;
}

void AppTimer::advanceAll() {
    std::erase(timers(), nullptr);
    const Clock::time_point now = Clock::now();
    for (size_t index = 0, count = timers().size(); index < count; ++index) {
        AppTimer* timer = timers()[index];
        if (!timer || !timer->m_running || !timer->due(now)) continue;
        timer->stop();
        // The callback may destroy the timer, which empties its place in the list.
        if (const auto callback = timer->m_callback) callback();
        // A repeating timer counts again from the end of its callback.
        if (timers()[index] == timer && timer->m_mode == Mode::Repeat) timer->start();
    }
}

bool AppTimer::due(Clock::time_point now) {
    m_elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - m_start);
    return m_elapsed >= m_duration;
}

} // namespace morvane
