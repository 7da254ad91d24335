#pragma once

#include "engine/math/Vec.h"

namespace morvane {

/// The points p with normal · p = offset. The normal has unit length and points to the inner side.
struct Plane {
    Vec3 normal = Vec3::unitZ();
    float offset = 0;

    static constexpr Plane through(Vec3 point, Vec3 unitNormal) { return {unitNormal, dot(unitNormal, point)}; }

    constexpr float signedDistance(Vec3 point) const { return dot(normal, point) - offset; }
    constexpr Vec3 closestPoint(Vec3 point) const { return point - normal * signedDistance(point); }
    constexpr Vec4 toVec4() const { return {normal, offset}; }

    constexpr bool operator==(const Plane&) const = default;
};

} // namespace morvane
