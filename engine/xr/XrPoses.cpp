/*
 * Converts vectors and poses between OpenXR's axes and the engine's, and judges whether a reported
 * pose is usable. The two directions undo each other, so a sign changed in one must change in the
 * other.
 */
#include "engine/xr/XrPoses.h"

#include <cmath>

namespace morvane {
namespace {

/// Beyond this distance from the origin, in metres, no tracked device can be.
constexpr float kFarthestTrackedPosition = 10'000;
constexpr float kRotationLengthTolerance = 0.01f;

} // namespace

Vec3 toEngineVector(const XrVector3f& v) {
    return {v.x, -v.z, v.y};
}

// (1, 2, 3) becomes (1, -3, 2) in toEngineVector and (1, 2, 3) again here.
XrVector3f toXrVector(Vec3 v) {
    return {v.x, v.z, -v.y};
}

Pose toEnginePose(const XrPosef& pose) {
    const XrQuaternionf& q = pose.orientation;
    return {Quat(q.w, q.x, -q.z, q.y), toEngineVector(pose.position), 1};
}

XrPosef toXrPose(const Pose& pose) {
    const Quat& q = pose.rotation;
    return {{q.x, q.z, -q.y, q.w}, toXrVector(pose.position)};
}

bool isPlausiblePose(const XrPosef& pose) {
    const XrQuaternionf& q = pose.orientation;
    const XrVector3f& p = pose.position;
    for (const float value : {q.x, q.y, q.z, q.w, p.x, p.y, p.z})
        if (!std::isfinite(value)) return false;
    // Huge finite components may overflow to infinity here; the comparisons below then reject the
    // pose.
    const float rotationLength = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    const float distance = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
    return std::fabs(rotationLength - 1) < kRotationLengthTolerance && distance < kFarthestTrackedPosition;
}

} // namespace morvane
