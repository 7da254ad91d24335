#pragma once

#include "engine/math/Pose.h"

#include <optional>

namespace morvane {

/// The logarithm of a rigid motion. Scaling it by t gives the fraction t of the same screw motion.
struct RigidLog {
    Vec3 rotation; ///< The axis times half the angle.
    Vec3 translation;
};

/// The logarithm of a rigid motion with uniform scaling.
struct SimilarityLog {
    Vec3 translation;
    Vec3 rotation; ///< The axis times the whole angle.
    float logScale = 0;

    constexpr SimilarityLog operator*(float factor) const {
        return {translation * factor, rotation * factor, logScale * factor};
    }
};

constexpr RigidLog scaleRigidMotionLog(const RigidLog& log, float factor) {
    return {log.rotation * factor, log.translation * factor};
}

/// Ignores the scale.
RigidLog rigidLog(const Pose& pose);
Pose rigidExp(const RigidLog& log);

/// Needs a positive scale.
SimilarityLog sim3Log(const Pose& pose);
Pose sim3Exp(const SimilarityLog& log);

/// The screw motion from `a` towards `b`, the short way round, at the scale of `a`.
Pose interpolatePose(const Pose& a, Pose b, float t);

/// Moves `state` the fraction `t` of the way to `target`, at scale 1, and returns it. An empty state starts at the
/// target. A target of scale 0 is a tangent vector, not a placement, and is blended linearly.
Pose interpolateRotationLog(std::optional<Pose>& state, Pose target, float t);
/// The same, but the scale follows the target too.
Pose interpolateSimilarityLog(std::optional<Pose>& state, Pose target, float t);

/// A rigid motion as the unit dual quaternion real + ε·dual, in which the rotation q and the position p give the real
/// part q and the dual part ½·(0, p)·q.
struct DualQuat {
    Quat real;
    Quat dual = Quat(0, 0, 0, 0);
};

/// The dual quaternion of the rotation and the position; the scale is ignored.
DualQuat dualQuatFromPose(const Pose& pose);
/// `a` after `b`, as for poses.
DualQuat dualQuatMultiply(const DualQuat& a, const DualQuat& b);
/// The length of the vector part of `rotation`. For a `RigidLog` kept in pose form, with its rotation in the vector
/// part of `rotation`, this is the speed of turning.
float dualQuatNorm(const Pose& pose);

/// A rigid motion as a turn about a line and a slide along it.
struct Screw {
    Vec3 point; ///< The point of the line that is nearest the origin.
    Vec3 axis;
    float angle = 0;
    float pitch = 0; ///< The length of the slide.
};

Screw dualQuatToScrew(const Pose& pose);

} // namespace morvane
