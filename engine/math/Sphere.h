#pragma once

#include "engine/math/Aabb.h"

namespace morvane {

struct Sphere {
    Vec3 center;
    float radius = 0;

    constexpr bool contains(Vec3 point) const { return distanceSquared(point, center) <= square(radius); }
    constexpr bool intersects(const Sphere& other) const {
        return distanceSquared(center, other.center) <= square(radius + other.radius);
    }
    constexpr Aabb3f bounds() const { return Aabb3f::fromCenter(center, Vec3(radius)); }

    /// `Inside` is cautious: along an axis on which the box spans the centre, the sphere must cover its whole extent.
    constexpr Containment classifyBox(const Aabb3f& box) const {
        const Vec3 farthest = max(box.max - center, Vec3()) + max(center - box.min, Vec3());
        if (lengthSquared(farthest) <= square(radius)) return Containment::Inside;
        return contains(box.closestPoint(center)) ? Containment::Overlapping : Containment::Outside;
    }

    constexpr bool operator==(const Sphere&) const = default;
};

} // namespace morvane
