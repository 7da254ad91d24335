/*
 * Turns controller input into a thumbstick reading limited to one axis and into the motion of a
 * world gripped by two hands. The stick filter keeps its state in the caller's lock, so the same
 * lock must come back with each sample. The grab keeps no state and compares two hand pairs.
 */
#include "engine/math/ControllerGestures.h"

#include <algorithm>

namespace morvane {
namespace {

constexpr float kDeadZone = 0.3f;

// Takes absolute deflections. Both must fall below the dead zone to release a lock, and vertical
// wins if both leave it in one sample.
ThumbstickAxisLock nextLock(ThumbstickAxisLock lock, Vec2 deflection) {
    if (lock != ThumbstickAxisLock::Free) return maxComponent(deflection) < kDeadZone ? ThumbstickAxisLock::Free : lock;
    if (deflection.y > kDeadZone) return ThumbstickAxisLock::Vertical;
    return deflection.x > kDeadZone ? ThumbstickAxisLock::Horizontal : ThumbstickAxisLock::Free;
}

// For example, -0.65 gives -(0.65 - 0.3) / 0.7 = -0.5.
float beyondDeadZone(float value) {
    return signNotZero(value) * saturate(inverseLerp(kDeadZone, 1.0f, std::abs(value)));
}

Vec3 span(const HandPair& hands) {
    return hands.second.position - hands.first.position;
}
Vec3 midpoint(const HandPair& hands) {
    return lerp(hands.first.position, hands.second.position, 0.5f);
}

Quat grabRotation(const HandPair& previous, const HandPair& current) {
    const Vec3 before = span(previous);
    const Vec3 after = span(current);
    const Quat twist = slerp(twistAbout(previous.first.rotation, current.first.rotation, before),
                             twistAbout(previous.second.rotation, current.second.rotation, before), 0.5f);
    // Coinciding hands give no direction to normalize, so only the roll remains.
    if (length(before) == 0 || length(after) == 0) return twist;
    // The roll is about the old span, so it must act before the swing to the new one.
    return quatFromTo(normalize(before), normalize(after)) * twist;
}

} // namespace

Vec2 filterThumbstickAxes(ThumbstickAxisLock& lock, Vec2 stick) {
    lock = nextLock(lock, abs(stick));
    return {lock == ThumbstickAxisLock::Horizontal ? beyondDeadZone(stick.x) : 0,
            lock == ThumbstickAxisLock::Vertical ? beyondDeadZone(stick.y) : 0};
}

Pose twoHandedGrabDelta(const HandPair& previous, const HandPair& current, const GrabLimits& limits) {
    Quat rotation = grabRotation(previous, current);
    if (limits.twistAxis) rotation = twistAbout(Quat::identity(), rotation, *limits.twistAxis);

    const float spread = length(span(previous));
    const float scale =
        spread != 0 ? std::clamp(length(span(current)) / spread, limits.minScaleRatio, limits.maxScaleRatio) : 1;
    // Turning and scaling happen with the old midpoint at the origin, so that point lands on the
    // new midpoint.
    return Pose{normalize(rotation), midpoint(current), scale} * Pose::fromPosition(-midpoint(previous));
}

} // namespace morvane
