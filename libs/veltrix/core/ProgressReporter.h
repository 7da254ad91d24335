#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>

namespace veltrix {

/// Turns step counts or fractions into calls of a callback with strictly increasing fractions in [0, 1]. Any thread
/// may report; the callback is never entered by two threads at once, and a report that meets a busy callback is
/// dropped rather than waited for.
class ProgressReporter {
public:
    using Callback = std::function<void(const std::string& section, float progress)>;

    /// A step count of 0 counts as 1. A callback with a named section hears 0 at once.
    ProgressReporter(Callback callback, std::string section, size_t num_steps);

    /// Counts `n` more steps.
    void update(size_t n = 1);
    /// Reports `progress` directly, leaving the step count alone.
    void set_progress(float progress);

private:
    void report(float progress);

    Callback m_callback;
    std::string m_section;
    size_t m_num_steps;
    std::atomic<size_t> m_current_step{0};
    float m_last_progress = 0;
    std::atomic<bool> m_reporting{false};
};

} // namespace veltrix
