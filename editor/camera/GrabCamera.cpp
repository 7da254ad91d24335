/*
 * Lets tracked hands move, turn and scale the scene, which coasts on after they let go. update
 * gathers the input for step, which picks the next GrabState and runs its handler. A handler that
 * enters a grab only records the hands; later steps apply the hands' change since the last step to
 * m_scenePose. That motion also feeds m_coast, whose velocity coastStep plays out. With
 * m_keepUpright set, hand-driven changes pass through constrainUpright before they are stored.
 */
#include "editor/camera/GrabCamera.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

#include "editor/input/InputBinder.h"
#include "editor/settings/VrSettings.h"
#include "engine/audio/SoundEvent.h"
#include "engine/core/Assert.h"
#include "engine/math/ControllerGestures.h"
#include "engine/math/Scalar.h"

namespace zq {
namespace {

using enum NamedInput;

constexpr float kSmallestSceneScale = 0.001f;
/// After a two-hand grab ends, the hand still held waits this long before it carries the scene alone.
constexpr float kTwoHandCooldownSeconds = 0.03f;
/// Time constants of the coast filter, in seconds: how fast a grab's motion is taken up, and how fast a coast fades.
constexpr float kCoastFollowSeconds = 0.1f;
constexpr float kCoastDecaySeconds = 0.15f;
/// Below this speed (turn counted three times) a coast stops.
constexpr float kCoastStopSpeed = 0.0003f;
/// The mirror's vertical half-angle gives a 45-degree field of view.
constexpr float kMirrorHalfAngle = 0.39269908f;

bool grabs(GrabState state) {
    using enum GrabState;
    return state == Primary || state == Support || state == Both;
}

SimilarityLog frameMotion(const Pose& next, const Pose& previous) {
    Pose step = next * previous.inverse();
    // q and -q are the same rotation, so the step is brought to the identity's hemisphere;
    // otherwise the logarithm could describe the long way round.
    step.rotation = alignHemisphere(normalize(step.rotation), Quat::identity());
    return sim3Log(step);
}

/// Rounding must not let a long series of grabs drift the scene's rotation away from unit length.
Quat normalizedInDouble(Quat q) {
    const double size = std::sqrt(double(q.w) * q.w + double(q.x) * q.x + double(q.y) * q.y + double(q.z) * q.z);
    if (!(size > 0)) return Quat::identity();
    return Quat(float(q.w / size), float(q.x / size), float(q.y / size), float(q.z / size));
}

/// Keeps only the turn about the vertical axis.
Quat levelled(Quat q) {
    // Dropping x and y and rescaling leaves a pure turn about z. A half turn about a horizontal
    // axis has neither w nor z, so it becomes the identity.
    const float size = std::hypot(q.w, q.z);
    return size > 0 ? Quat(q.w / size, 0, 0, q.z / size) : Quat::identity();
}

/// The factors that keep a scene of `scale` between the smallest scene scale and the largest float.
GrabLimits scaleFactorLimits(float scale) {
    const float magnitude = std::abs(scale);
    // A scale of zero or NaN allows no change. Otherwise 1 stays within the limits: a scale of
    // 0.01 may shrink by a factor of 0.1, while 0.0005 gets a minimum of 1 and can only grow.
    if (!(magnitude > 0)) return {.minScaleRatio = 1, .maxScaleRatio = 1};
    return {.minScaleRatio = std::min(kSmallestSceneScale / magnitude, 1.f),
            .maxScaleRatio = std::max(std::numeric_limits<float>::max() / magnitude, 1.f)};
}

} // namespace

const SimilarityLog& CoastFilter::filter(const SimilarityLog& sample, double x) {
    // At x equal to timeConstant the old velocity keeps about 37% and the sample adds 63%. Two
    // steps of half the length weigh the old velocity as one whole step does.
    const auto a = static_cast<float>(std::exp(-x / timeConstant));
    velocity.translation = velocity.translation * a + sample.translation * (1 - a);
    velocity.rotation = velocity.rotation * a + sample.rotation * (1 - a);
    velocity.logScale = velocity.logScale * a + sample.logScale * (1 - a);
    return velocity;
}

Vec3 quatUpAxis(Quat q) {
    return {2 * (q.w * q.y + q.x * q.z), 2 * (q.y * q.z - q.w * q.x), q.w * q.w - q.x * q.x - q.y * q.y + q.z * q.z};
}

float clampScaleFactor(float factor, float scale) {
    const GrabLimits limits = scaleFactorLimits(scale);
    return std::clamp(factor, limits.minScaleRatio, limits.maxScaleRatio);
}

Pose constrainUpright(const Pose& pose, Vec3 pivot, bool warn) {
    const Vec3 up = pose.zAxis();
    if (up.x == 0 && up.y == 0 && up.z > 0) return pose;
    // Shared by all callers, so the failure is reported at most once per run; calls with warn
    // false do not use it up.
    static std::atomic<bool> warned = false;
    if (warn && !warned.exchange(true)) MORVANE_FAIL("Unexpected: Up constraint was violated");

    const Quat turn = quatFromTo(normalizeOr(up, Vec3::unitZ()), Vec3::unitZ());
    // Turning about pivot leaves that point where it is, so the scene does not slide away from the
    // hand.
    const Pose aboutPivot = Pose::fromPosition(pivot) * Pose::fromRotation(turn) * Pose::fromPosition(-pivot);
    Pose result = aboutPivot * pose;
    result.rotation = levelled(result.rotation);
    return result;
}

void GrabCamera::update(const InputBinder& input) {
    const Vec2 extent = input.vector(WindowExtent);
    step({.primaryHeld = input.isDown(CameraModifierVR),
          .supportHeld = input.isDown(CameraModifierVR2),
          .primary = input.state(RugFromPrimaryDevice).pose,
          .support = input.state(RugFromSupportDevice).pose,
          .headset = input.state(RugFromHeadset).pose,
          .seconds = input.frameDeltaSeconds(),
          .aspect = extent.y > 0 ? extent.x / extent.y : 1});
}

void GrabCamera::step(const GrabInput& input) {
    using enum GrabState;
    // A heavier grab smooths the hands more.
    const float cutoff = 1 + 9 * (1 - std::clamp(morvane::settings::grabWeight.get(), 0.f, 1.f));
    // A weight of 0 gives a cutoff of 10, a weight of 1 a cutoff of 1. With beta at 0 the cutoff
    // does not rise with the hand's speed.
    for (OneEuroPoseFilter* filter : {&m_primaryFilter, &m_supportFilter}) {
        filter->minCutoff = cutoff;
        filter->beta = 0;
    }

    const bool upright = morvane::settings::spatialKeepSceneUpright.get();
    // The setting is stored on each step, but the scene is straightened only when it has just been
    // switched on, about its own position so that it stays in place.
    if (std::exchange(m_keepUpright, upright) != upright && upright)
        m_scenePose = constrainUpright(m_scenePose, m_scenePose.position, false);
    m_cooldown = std::max(0.f, m_cooldown - input.seconds);

    GrabState next = m_state == Idle ? Idle : Coasting;
    if (input.primaryHeld && input.supportHeld)
        next = Both;
    else if (input.primaryHeld && m_cooldown <= 0)
        next = Primary;
    else if (input.supportHeld && !input.primaryHeld && m_cooldown <= 0)
        next = Support;

    // The first step of a grab feeds no motion, so without this a grab released at once would
    // resume the old coast.
    if (m_state == Coasting && next != Coasting) m_coast.velocity = {};
    if (m_state == Both && next != Both) m_cooldown = kTwoHandCooldownSeconds;
    // Going from one hand to two makes no sound. The comparison needs the previous state, so it
    // comes before the handlers overwrite m_state.
    if (grabs(m_state) != grabs(next))
        playSoundEvent(grabs(next) ? SoundEvent::MISC_MANIPULATE_GRAB : SoundEvent::MISC_MANIPULATE_RELEASE);

    switch (next) {
        case Idle: m_state = Idle; break;
        case Primary: oneHandStep(Primary, input.primary, input.seconds); break;
        case Support: oneHandStep(Support, input.support, input.seconds); break;
        case Both: twoHandStep(input.primary, input.support, input.seconds); break;
        case Coasting: coastStep(input.seconds); break;
    }

    m_scenePose.rotation = normalizedInDouble(m_scenePose.rotation);
    m_mirror = makePerspectiveCamera(input.headset, 2 * kMirrorHalfAngle, input.aspect > 0 ? input.aspect : 1);
}

void GrabCamera::oneHandStep(GrabState hand, const Pose& raw, float seconds) {
    OneEuroPoseFilter& filter = hand == GrabState::Primary ? m_primaryFilter : m_supportFilter;
    if (m_state != hand) {
        // The grab starts: only the hand is recorded.
        m_lastHandPose = raw;
        filter.clearHistory();
        m_state = hand;
        return;
    }
    const Pose filtered = filter.filter(raw, seconds);
    // Carries the last hand pose onto the new one, so the scene stays fixed to the hand: a hand
    // that moves 0.1 along x without turning moves the scene by 0.1.
    Pose delta = filtered * m_lastHandPose.inverse();
    if (m_keepUpright) delta = constrainUpright(delta, filtered.position, false);
    Pose next = delta * m_scenePose;
    if (m_keepUpright) next = constrainUpright(next, filtered.position, true);
    // Must come before m_scenePose is replaced, because feedCoast measures the motion from the old
    // pose.
    feedCoast(next, seconds);
    m_scenePose = next;
    m_lastHandPose = filtered;
}

void GrabCamera::twoHandStep(const Pose& primary, const Pose& support, float seconds) {
    if (m_state != GrabState::Both) {
        m_lastPrimaryPose = primary;
        m_lastSupportPose = support;
        m_primaryFilter.clearHistory();
        m_supportFilter.clearHistory();
        m_state = GrabState::Both;
        return;
    }
    const Pose newPrimary = m_primaryFilter.filter(primary, seconds);
    const Pose newSupport = m_supportFilter.filter(support, seconds);

    GrabLimits limits = scaleFactorLimits(m_scenePose.scale);
    // Kept upright, the hands turn the scene only about the vertical.
    if (m_keepUpright) limits.twistAxis = Vec3::unitZ();
    Pose move = twoHandedGrabDelta({m_lastPrimaryPose, m_lastSupportPose}, {newPrimary, newSupport}, limits);
    // The point midway between the hands is the pivot, so straightening favours neither hand.
    const Vec3 newMiddle = (newPrimary.position + newSupport.position) * 0.5f;
    if (m_keepUpright) move = constrainUpright(move, newMiddle, true);
    Pose next = move * m_scenePose;
    if (m_keepUpright) next = constrainUpright(next, newMiddle, true);

    feedCoast(next, seconds);
    m_scenePose = next;
    m_lastPrimaryPose = newPrimary;
    m_lastSupportPose = newSupport;
}

void GrabCamera::coastStep(float seconds) {
    m_state = GrabState::Coasting;
    const SimilarityLog& velocity = m_coast.velocity;
    const float speed = 3 * length(velocity.rotation) + length(velocity.translation) + std::abs(velocity.logScale);
    if (speed > kCoastStopSpeed) {
        // The velocity is the motion of one step, not of one second, so it is applied whole. The
        // empty sample then makes it fade.
        m_scenePose = sim3Exp(velocity) * m_scenePose;
        m_coast.filter({}, seconds / kCoastDecaySeconds);
    } else {
        m_state = GrabState::Idle;
        m_coast.velocity = {};
    }
}

void GrabCamera::feedCoast(const Pose& next, float seconds) {
    m_coast.filter(frameMotion(next, m_scenePose), seconds / kCoastFollowSeconds);
}

} // namespace zq
