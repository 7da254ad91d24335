#pragma once

// OpenXR is Y-up with -Z forward; the engine is Z-up with +Y forward. A position (x, y, z) of OpenXR is (x, -z, y) in
// the engine, and its rotation (x, y, z, w) the engine's (w, x, -z, y).

#include "engine/gpu/vulkan/OpenXr.h"
#include "engine/math/Pose.h"

namespace morvane {

Vec3 toEngineVector(const XrVector3f& v);
XrVector3f toXrVector(Vec3 v);
/// With scale 1.
Pose toEnginePose(const XrPosef& pose);
/// The scale is dropped.
XrPosef toXrPose(const Pose& pose);

/// What a runtime reports may be anything: a pose counts as located only when every component is finite, the
/// rotation has a length near 1 and the position lies within a few kilometres.
bool isPlausiblePose(const XrPosef& pose);

} // namespace morvane
