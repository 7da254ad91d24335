/*
 * Maps the current stage and the progress within it onto one overall fraction, and logs how long
 * stages took. Stage, fraction and child form one position, copied or swapped whole under
 * `m_mutex`, so a polling thread cannot pair one stage with the child of another.
 */
#include "engine/core/progress/StagedProgressTracker.h"

#include "engine/core/Assert.h"
#include "engine/core/Log.h"
#include "engine/core/TypeName.h"

namespace morvane {

StagedProgressTracker::StagedProgressTracker(const std::vector<float>& weights, std::vector<LocId> messages,
                                             std::vector<std::string> names)
    : m_stageMessages(std::move(messages)), m_stageNames(std::move(names)) {
    setWeights(weights);
    // `stageCount()` is the size of this list, so it must match the weights. Surplus messages are
    // cut.
    m_stageMessages.resize(weights.size(), m_stageMessages.empty() ? LocId() : LocId("Error.Internal"));
    // The log also names the completed stage, so two weights need names 0 to 2.
    while (m_stageNames.size() <= weights.size())
        m_stageNames.push_back(fmt::format("Stage {}", m_stageNames.size()));
}

void StagedProgressTracker::setWeights(const std::vector<float>& weights) {
    std::vector<float> sums{0};
    for (const float weight : weights)
        sums.push_back(sums.back() + (MORVANE_VERIFY(weight >= 0, "Weights must be >= 0") ? weight : 0));
    const float total = sums.back();
    // Weights 1 and 3 give sums 0, 1, 4 and so starts 0, 0.25, 1. A total of 0 sets each start to
    // 1, which reads as complete.
    for (float& sum : sums)
        sum = total == 0 ? 1 : sum / total;
    m_cumulativeWeights = std::move(sums);
}

LocId StagedProgressTracker::message() const {
    const int stage = currentStage();
    return stage < stageCount() ? m_stageMessages[stage] : LocId();
}

float StagedProgressTracker::progress() const {
    const auto [stage, fraction, child] = position();
    // The completed stage has no `stage + 1` entry to read below.
    if (stage == stageCount()) return 1;
    const float start = m_cumulativeWeights[stage];
    // With starts 0, 0.25, 1, stage 1 at half gives 0.25 + 0.75 * 0.5 = 0.625. The child is asked
    // without the lock, and the copied pointer keeps it alive meanwhile.
    return start + (m_cumulativeWeights[stage + 1] - start) * (child ? child->progress() : fraction);
}

void StagedProgressTracker::beginStage(int stage, std::shared_ptr<ProgressTracker> child) {
    if (!MORVANE_VERIFY(stage >= 0 && stage <= stageCount(), "Bad stage {}", stage))
        stage = stage < 0 ? 0 : stageCount();
    if (stage == stageCount() && child) {
        logWarning("It doesn't make sense to use a child tracker for stage 'completed'");
        child = nullptr;
    }

    const Position old = exchangePosition({.stage = stage, .fraction = 0, .child = child});
    // Comes after the swap, so that a handle set in between still reaches the child through
    // `onCancellableSet`.
    if (child) shareCancellableWith(*child);

    // The stage's time runs on, but its fraction has already gone back to 0.
    if (old.stage == stage && old.child == child) {
        logInfo("[{}] Redundant switch to stage {}({}).", typeName(typeid(*this)), m_stageNames[stage], stage);
        return;
    }
    logInfo("[{}] Stage {}({}) finished after {}ms; Switching to stage {}({}).", typeName(typeid(*this)),
            m_stageNames[old.stage], old.stage, stageMilliseconds(), m_stageNames[stage], stage);
    m_stageTime.restart();
}

void StagedProgressTracker::setStageProgress(float fraction) {
    const std::lock_guard lock(m_mutex);
    m_position.fraction = fraction;
}

void StagedProgressTracker::finish() {
    const int last = exchangePosition({.stage = stageCount(), .fraction = 1, .child = nullptr}).stage;
    logInfo("[{}] Stage {}({}) finished after {}ms.", typeName(typeid(*this)), m_stageNames[last], last,
            stageMilliseconds());
}

void StagedProgressTracker::restart() {
    exchangePosition({});
    m_stageTime.restart();
}

void StagedProgressTracker::onCancellableSet(const Cancellable& cancellable) {
    if (const auto child = position().child) child->setCancellable(cancellable);
}

StagedProgressTracker::Position StagedProgressTracker::position() const {
    const std::lock_guard lock(m_mutex);
    return m_position;
}

StagedProgressTracker::Position StagedProgressTracker::exchangePosition(Position next) {
    const std::lock_guard lock(m_mutex);
    // The caller receives the old position, so a child that dies with it is destroyed after the
    // lock is released.
    return std::exchange(m_position, std::move(next));
}

} // namespace morvane
