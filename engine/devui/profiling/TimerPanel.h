#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/core/Timers.h"

namespace morvane {

/// Exponential moving averages of a duration x in milliseconds and of its powers x^2, x^3 and x^4.
struct TimerMoments {
    std::array<float, 4> m{};

    /// `smoothing` is the share of the old average that stays: 0 makes the averages jump to the sample.
    void add(float milliseconds, float smoothing);

    float mean() const { return m[0]; }
    /// NaN when rounding leaves the variance below 0.
    float deviation() const;
    float skewness() const;
    /// The excess kurtosis: 0 for a normal distribution.
    float kurtosis() const;
};

/// The statistics of one call path, kept across frames.
struct TimerStats {
    static constexpr size_t kSampleCount = 128;

    TimerMoments moments;
    /// The newest durations in milliseconds, a ring written at `count` mod `kSampleCount`.
    std::array<float, kSampleCount> samples{};
    uint32_t count = 0;

    void add(float milliseconds, float smoothing);
    /// Over the samples written so far, at most the last `kSampleCount`: the median is the value of rank n / 2, so the
    /// upper of the two middle ones for an even n.
    struct Spread {
        float min = 0, median = 0, max = 0;
    };
    Spread spread() const;
};

/// One row of the timer tree: the summed time of the scopes of one call path in one frame.
struct TimerAggregate {
    const char* name = nullptr;
    int64_t total = 0;
    uint32_t key = 0;
    uint32_t depth = 0;
    uint32_t calls = 0;
    bool collapsed = false;
};

/// The rows of a frame's records (in closing order) depth first, in order of first appearance, with the scopes of one
/// call path summed, and no rows below a collapsed one.
std::vector<TimerAggregate> foldTimerRows(std::span<const TimerRecord> records,
                                          const std::unordered_set<uint32_t>& collapsed);

/// The colour of a statistics cell from 0 (short and steady, blue) to 1 (hot), red, green, blue and alpha.
std::array<float, 4> timerCellColor(float t);

/// The in-app timer view of the frame that has just ended, drawn into the current Dear ImGui window: the tree of its
/// call paths with each path's moving mean and deviation, or the minimum, median and maximum of its last frames, and
/// the profiler's own cost. Clicking a name folds its subtree away from the next frame on. Main thread.
class TimerPanel {
public:
    void draw();

    const std::unordered_set<uint32_t>& collapsed() const { return m_collapsed; }
    const TimerStats* stats(uint32_t key) const;

private:
    void drawTree();
    void drawStatsCell(uint32_t depth, const TimerStats& stats) const;

    bool m_showOverhead = true;
    bool m_colorByVariance = false;
    bool m_minMax = false;
    TimerMoments m_overhead, m_gui;
    std::unordered_map<uint32_t, TimerStats> m_stats;
    std::unordered_set<uint32_t> m_collapsed;
};

} // namespace morvane
