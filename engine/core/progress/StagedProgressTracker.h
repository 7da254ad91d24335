#pragma once

#include "engine/core/Clock.h"
#include "engine/core/progress/ProgressTracker.h"

#include <string>

namespace morvane {

/// Progress through weighted stages, each with a message for the user and a name for the log.
/// One thread at a time switches stages. The stage numbered `stageCount()` means "completed".
class StagedProgressTracker : public ProgressTracker {
public:
    explicit StagedProgressTracker(const std::vector<float>& weights, std::vector<LocId> messages = {},
                                   std::vector<std::string> names = {});

    LocId message() const override;
    float progress() const override;

    /// Moves to any stage, also an earlier one. A child reports the progress within it, in place of `setStageProgress`.
    void beginStage(int stage, std::shared_ptr<ProgressTracker> child = nullptr);
    void setStageProgress(float fraction);
    void finish();
    /// Back to the first stage with no progress and no child, its timing begun afresh, without a log line.
    void restart();

    int stageCount() const { return static_cast<int>(m_stageMessages.size()); }
    int currentStage() const { return position().stage; }
    /// What reports the progress within the current stage, if anything does.
    std::shared_ptr<ProgressTracker> currentChild() const { return position().child; }

protected:
    void onCancellableSet(const Cancellable& cancellable) override;

private:
    struct Position {
        int stage = 0;
        float fraction = 0;
        std::shared_ptr<ProgressTracker> child;
    };

    /// Where each stage starts, followed by 1.
    void setWeights(const std::vector<float>& weights);
    Position position() const;
    Position exchangePosition(Position next);
    std::int64_t stageMilliseconds() const { return static_cast<std::int64_t>(m_stageTime.milliseconds()); }

    std::vector<float> m_cumulativeWeights;
    std::vector<LocId> m_stageMessages;
    std::vector<std::string> m_stageNames;
    Position m_position;
    Stopwatch m_stageTime;
};

} // namespace morvane
