#pragma once

#include "engine/core/Namespaces.h"
#include "engine/math/Pose.h"

namespace zq {

/// Normalises, with a warning, a rotation whose length is not 1. The zero quaternion stays as it is, and one that is
/// not finite becomes the identity.
[[nodiscard]] Quat sanitizeQuat(Quat rotation);

/// Zeroes coordinates that are not finite, resets such a scale to 1 and sanitises the rotation.
[[nodiscard]] Pose repairPose(const Pose& pose);

/// `repairPose`, with a stack trace and an assertion for a pose that needs it. Guards what enters a document.
[[nodiscard]] Pose sanitizePose(const Pose& pose);

} // namespace zq
