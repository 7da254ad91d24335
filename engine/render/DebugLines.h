#pragma once

#include <array>
#include <functional>

#include "engine/math/Aabb.h"
#include "engine/math/Color.h"

namespace morvane {

/// Draws a line in world space for one frame.
using DebugLineSink = std::function<void(Vec3 from, Vec3 to, color4 color)>;

/// Two corners share an edge when their indices differ in one bit.
void drawDebugBox(const DebugLineSink& sink, const std::array<Vec3, 8>& corners, color4 color);
void drawDebugBox(const DebugLineSink& sink, const Mat4& transform, const Aabb3f& box, color4 color);

} // namespace morvane
