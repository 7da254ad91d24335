#include "engine/render/DebugLines.h"

#include <cmath>

#include "engine/math/Mat.h"
#include "engine/math/Scalar.h"

namespace morvane {

void drawDebugBox(const DebugLineSink& sink, const std::array<Vec3, 8>& corners, color4 color) {
    if (!sink) return;
    for (size_t corner = 0; corner < corners.size(); ++corner) {
        for (const size_t axisBit : {1, 2, 4}) {
            if (!(corner & axisBit)) sink(corners[corner], corners[corner | axisBit], color);
        }
    }
}

void drawDebugBox(const DebugLineSink& sink, const Mat4& transform, const Aabb3f& box, color4 color) {
    if (box.isEmpty()) return;
    std::array<Vec3, 8> corners;
    for (int i = 0; i < Aabb3f::kCornerCount; ++i)
        corners[i] = transformPoint(transform, box.corner(i));
    drawDebugBox(sink, corners, color);
}

namespace {

/// The segments of a whole circle, and the lines from a cone's apex to its rim.
constexpr int kCircleSegments = 32;
constexpr int kApexLines = 8;

/// An arc in the plane of `across` and `up` about `center`, from `from` to `to` radians.
void drawArc(const DebugLineSink& sink, Vec3 center, Vec3 across, Vec3 up, float from, float to, color4 color) {
    const int segments = std::max(1, static_cast<int>(std::ceil(std::abs(to - from) / kTwoPi * kCircleSegments)));
    const auto at = [&](int step) {
        const float angle = from + (to - from) * static_cast<float>(step) / static_cast<float>(segments);
        return center + across * std::cos(angle) + up * std::sin(angle);
    };
    for (int step = 0; step < segments; ++step)
        sink(at(step), at(step + 1), color);
}

} // namespace

void drawDebugSphere(const DebugLineSink& sink, const Sphere& sphere, color4 color) {
    if (!sink) return;
    const Vec3 axes[] = {Vec3::unitX() * sphere.radius, Vec3::unitY() * sphere.radius, Vec3::unitZ() * sphere.radius};
    for (int axis = 0; axis < 3; ++axis)
        drawArc(sink, sphere.center, axes[(axis + 1) % 3], axes[(axis + 2) % 3], 0, kTwoPi, color);
}

void drawDebugSpotCone(const DebugLineSink& sink, const Pose& pose, float range, float halfAngle, color4 color) {
    if (!sink) return;
    const Vec3 apex = pose.transformPoint({});
    const Vec3 rimCenter = pose.transformPoint({0, 0, range * std::cos(halfAngle)});
    const float rim = range * std::sin(halfAngle);
    const Vec3 x = pose.transformVector(Vec3::unitX()), y = pose.transformVector(Vec3::unitY());
    const Vec3 z = pose.transformVector(Vec3::unitZ());
    drawArc(sink, rimCenter, x * rim, y * rim, 0, kTwoPi, color);
    for (int line = 0; line < kApexLines; ++line) {
        const float angle = kTwoPi * static_cast<float>(line) / kApexLines;
        sink(apex, rimCenter + (x * std::cos(angle) + y * std::sin(angle)) * rim, color);
    }
    // The cap is the sphere of the range about the apex, crossed from the rim to the axis on four sides.
    for (const Vec3 side : {x, -x, y, -y})
        drawArc(sink, apex, side * range, z * range, kHalfPi - halfAngle, kHalfPi, color);
}

} // namespace morvane
