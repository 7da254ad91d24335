/*
 * Turns the pointer's pose into a steadier brush pose, one call per frame. Each filter blends its
 * stored pose towards the new input and keeps the result for the next call, so calls must come in
 * frame order. The lazy and steady followers return the input unchanged while disabled and start
 * afresh from it when enabled again.
 */
#include "editor/tools/shared/BrushDynamics.h"

#include <cmath>

#include "engine/core/PoseValidation.h"

namespace zq {
namespace {

Quat normalizedInDouble(Quat q) {
    const double length = std::sqrt(double(q.w) * q.w + double(q.x) * q.x + double(q.y) * q.y + double(q.z) * q.z);
    // The negated test also catches a NaN length; such a quaternion, like a zero one, comes back
    // undivided.
    if (!(length > 0)) return q;
    return Quat(float(q.w / length), float(q.x / length), float(q.y / length), float(q.z / length));
}

} // namespace

Quat nlerpRotation(Quat from, Quat to, float t) {
    // A quaternion and its negation are the same rotation, so flipping the sign keeps the blend on
    // the shorter arc.
    const Quat near = dot(from, to) < 0 ? -to : to;
    return sanitizeQuat(normalizedInDouble(from + (near - from) * t));
}

Pose StrokeSmoother::apply(const Pose& input, const Pose& reference, float amount, int32_t mode, float dt) {
    Pose output = input;
    Pose remembered = reference;
    if (mode == 1 && amount > 0) {
        Pose motion = reference * lastReference.inverse();
        // At amount 0.25 three quarters of the reference's step gets through; at 1 the output
        // stays at its last pose.
        motion.position *= 1 - amount;
        motion.rotation = slerp(motion.rotation, Quat(), amount);
        motion.scale = 1;
        output = motion * lastOutput;
    } else if (mode >= 2) {
        constexpr float kRetentionPerSecond = 0.001f;
        const float kept = std::pow(kRetentionPerSecond, dt);
        // With amount 0 and dt 1/60, kept is about 0.89 and follow 0.11; amount 1 gives follow 1,
        // so no lag.
        const float follow = (1 - kept) + kept * amount * amount;
        remembered.position = lerp(lastReference.position, reference.position, follow);
        remembered.rotation = nlerpRotation(lastReference.rotation, reference.rotation, follow);
        remembered.scale = reference.scale;
        output = remembered * lastReference.inverse() * lastOutput;
    }
    // Recorded in pass-through too, so a later mode change continues from the current pose.
    lastOutput = output;
    lastReference = remembered;
    return output;
}

Pose LazyFollower::apply(const Parameters& parameters, const Pose& input) {
    if (!parameters.enabled) {
        restart = true;
        return input;
    }
    if (restart) {
        pose = input;
        direction = {};
        restart = false;
    }
    const Vec3 pull = input.position - pose.position;
    const float distance = length(pull);
    const Vec3 along = distance > 0 ? pull / distance : Vec3();
    if (distance > parameters.radius) {
        // With radius 2 and distance 5 the pose moves 3, which leaves it exactly 2 behind.
        pose.position += (distance - parameters.radius) * along;
        if (parameters.orient && direction != Vec3())
            pose.rotation = normalizedInDouble(quatFromTo(direction, along) * pose.rotation);
    }
    if (!parameters.orient) pose.rotation = input.rotation;
    pose.scale = input.scale;
    direction = along;
    return pose;
}

Pose SteadyFollower::apply(const Parameters& parameters, const Pose& input) {
    if (!parameters.enabled) {
        restart = true;
        return input;
    }
    if (restart) {
        pose = input;
        restart = false;
    }
    constexpr float kRetentionPerSecond = 0.004f;
    // At dt 1/60, amount 1 gives follow of about 0.09 and amount 0.5 about 0.24.
    const float follow = 1 - std::pow(kRetentionPerSecond * std::pow(parameters.amount, 16.f), parameters.dt);
    const float g = parameters.viewScale;
    pose.position = ((input.position / g - pose.position / g) * follow + pose.position / g) * g;
    pose.rotation = nlerpRotation(pose.rotation, input.rotation, follow);
    pose.scale = input.scale;
    return pose;
}

Pose PoseFollower::apply(const Pose& target, float dt, bool jump) {
    if (jump) return pose = target;
    // At rate 50 and dt 0.02 the gap halves, and two steps of 0.01 give the same result for a
    // still target.
    const float follow = 1 - std::exp2(-rate * dt);
    pose.position += (target.position - pose.position) * follow;
    pose.scale += (target.scale - pose.scale) * follow;
    pose.rotation = nlerpRotation(pose.rotation, target.rotation, follow);
    return pose;
}

} // namespace zq
