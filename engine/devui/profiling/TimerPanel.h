#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/core/Timers.h"
#include "engine/core/containers/OpenAddressingMap.h"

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

/// Call paths by their keys, which are hashes already.
using TimerKeySet = OpenAddressingSet<uint32_t, PrehashedKeys<uint32_t>>;

/// The colour of a statistics cell from 0 (short and steady, blue) to 1 (hot), red, green, blue and alpha.
std::array<float, 4> timerCellColor(float t);

namespace Timers {

/// The rows of a frame's records (in closing order) depth first, in order of first appearance, with the scopes of one
/// call path summed, and no rows below a collapsed one.
std::vector<TimerAggregate> foldRows(std::span<const TimerRecord> records, const TimerKeySet& collapsed);

/// The in-app timer view of the frame that has just ended, drawn into the current Dear ImGui window: the tree of its
/// call paths with each path's moving mean and deviation, or the minimum, median and maximum of its last frames, and
/// the profiler's own cost. Clicking a name folds its subtree away from the next frame on. Its switches, statistics and
/// folded paths last as long as the process. Main thread.
void drawPanel();

} // namespace Timers

} // namespace morvane
