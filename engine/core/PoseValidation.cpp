/*
 * Checks rotations and poses for unit length and finite values and mends what fails.
 * `sanitizePose` lets a good pose through untouched, else reports it and hands it to `repairPose`,
 * which mends each part separately, the rotation through `sanitizeQuat`.
 */
#include "engine/core/PoseValidation.h"

#include "engine/core/Assert.h"
#include "engine/core/Diagnostics.h"
#include "engine/core/Log.h"

namespace zq {
namespace {

constexpr float kLengthTolerance = 5e-4f;
constexpr float kShortestDivisor = 1e-7f;

bool hasUnitLength(Quat rotation) {
    // A NaN length fails this comparison too, so it is not taken for a good one. A length of
    // 1.0004 passes, 1.001 does not.
    return std::abs(length(rotation) - 1) <= kLengthTolerance;
}

float finiteOr(float value, float fallback) {
    return std::isfinite(value) ? value : fallback;
}

} // namespace

Quat sanitizeQuat(Quat rotation) {
    if (hasUnitLength(rotation)) return rotation;
    const float size = length(rotation);
    logWarning("Bad quat ({}, {} {} {}), len {}", rotation.w, rotation.x, rotation.y, rotation.z, size);
    // Must come before the division, which cannot turn NaN or infinite components into a usable
    // rotation.
    if (!isFinite(rotation)) return Quat::identity();
    return size > kShortestDivisor ? normalize(rotation) : rotation;
}

Pose repairPose(const Pose& pose) {
    return {sanitizeQuat(pose.rotation), mapComponents(pose.position, [](float v) { return finiteOr(v, 0); }),
            finiteOr(pose.scale, 1)};
}

Pose sanitizePose(const Pose& pose) {
    if (pose.isFinite() && hasUnitLength(pose.rotation)) return pose;
    const auto& [q, p, scale] = pose;
    logWarning("Bad pose:\np = ({}, {}, {})\nq = ({}, {}, {}, {}) |{}|\ns = {}\nStack:\n{}\n", p.x, p.y, p.z, q.w, q.x,
               q.y, q.z, length(q), scale, captureStackTrace());
    MORVANE_FAIL("ZqW: NaN Pose Detected");
    return repairPose(pose);
}

} // namespace zq
