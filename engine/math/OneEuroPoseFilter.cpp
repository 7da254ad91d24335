/*
 * Each sample moves the stored pose by a share that grows with the speed of turning. A call first
 * measures the turn against the previous output, then derives the cutoff, and only then advances
 * that output.
 */
#include "engine/math/OneEuroPoseFilter.h"

#include "engine/math/PoseLog.h"

namespace morvane {
namespace {

constexpr float kGrabMinCutoff = 0.591f;
constexpr float kGrabBeta = 100;

float smoothingFactor(float cutoff, float seconds) {
    return seconds / (seconds + 1 / (kTwoPi * cutoff));
}

} // namespace

Pose OneEuroPoseFilter::filter(const Pose& sample, float seconds) {
    const float cutoff = minCutoff + beta * smoothedTurn(sample, seconds);
    return interpolateSimilarityLog(m_value, sample, smoothingFactor(cutoff, seconds));
}

void OneEuroPoseFilter::reset() {
    minCutoff = kGrabMinCutoff;
    beta = kGrabBeta;
    clearHistory();
}

void OneEuroPoseFilter::clearHistory() {
    m_value.reset();
    m_change.reset();
}

float OneEuroPoseFilter::smoothedTurn(const Pose& sample, float seconds) {
    Pose step = sample * m_value.value_or(sample).inverse();
    step.rotation = alignHemisphere(step.rotation, Quat::identity());
    const SimilarityLog log = sim3Log(step);

    Vec4 change(log.rotation, log.logScale);
    // A step that reverses is flipped before blending, so turning back and forth still counts as
    // speed instead of cancelling out.
    if (m_change)
        change = lerp(*m_change, change * signNotZero(dot(change, *m_change)), smoothingFactor(dCutoff, seconds));
    m_change = change;
    return length(change.xyz());
}

} // namespace morvane
