#pragma once

#include <array>
#include <string>

#include "engine/core/Namespaces.h"
#include "engine/math/MathFwd.h"
#include "sculpt/ops/brush/OpStatsHistory.h"

namespace morvane {
class PrimitiveDraw;
}

namespace zq {

/// The figures of the "Boolean Op Stats" window over the records of a history, as the window prints them: 0 while
/// there is no record to take a mean or an extreme of.
struct OpStatsSummary {
    std::string averageDuration;
    std::string minimumDuration;
    std::string maximumDuration;
    std::string averageBlocks;
    std::string averageFullEvaluations;
    std::string averageSingleEvaluations;
    std::string averageDiscarded;
    std::string averageWasted;
    /// Newest first: each record's duration in milliseconds (0 beyond the records), and per exit stage its share of the
    /// record's blocks (not a number for a record of no blocks and beyond the records).
    std::array<float, OpStatsHistory::kCapacity> durations{};
    std::array<std::array<float, OpStatsHistory::kCapacity>, 5> stageShares{};
};

/// Call under the history's lock.
OpStatsSummary summarizeOpStats(const OpStatsHistory& history);

/// The content of the "Boolean Op Stats" window: the last boolean operations' durations and exit stages, and the
/// switches of the stages to draw. Main thread.
void drawOpStatsPanel();

/// While some exit stages are chosen in the window, a wire box in the stage's colour around the voxels of each block of
/// the latest boolean operation that left it at one of them; `sceneFromLayer` places the layer's units.
void drawExitStageBlocks(PrimitiveDraw& primitives, const Mat4& sceneFromLayer);

} // namespace zq
