#pragma once

#include <array>
#include <functional>

#include "engine/math/Aabb.h"
#include "engine/math/Color.h"
#include "engine/math/Pose.h"
#include "engine/math/Sphere.h"

namespace morvane {

/// Draws a line in world space for one frame.
using DebugLineSink = std::function<void(Vec3 from, Vec3 to, color4 color)>;

/// Two corners share an edge when their indices differ in one bit.
void drawDebugBox(const DebugLineSink& sink, const std::array<Vec3, 8>& corners, color4 color);
void drawDebugBox(const DebugLineSink& sink, const Mat4& transform, const Aabb3f& box, color4 color);
/// Three great circles, one around each axis.
void drawDebugSphere(const DebugLineSink& sink, const Sphere& sphere, color4 color);
/// A spot light's reach: from its apex at the pose's origin along the pose's +Z, as far as `range`, within
/// `halfAngle` of the axis. The rim, the lines from the apex to it, and the cap across it.
void drawDebugSpotCone(const DebugLineSink& sink, const Pose& pose, float range, float halfAngle, color4 color);

} // namespace morvane
