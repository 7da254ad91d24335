#pragma once

#include "engine/math/Aabb.h"
#include "engine/math/Pose.h"

#include <array>

namespace morvane {

/// A box in any orientation. The default is the empty box.
struct OrientedBox3 {
    Mat3 axes; ///< Orthonormal columns.
    Vec3 center;
    Vec3 halfExtents;

    /// The space that `box` takes when `pose` places it. An empty box raises an assertion.
    static OrientedBox3 fit(const Pose& pose, const Aabb3f& box);

    bool isDegenerate() const { return halfExtents.x <= 0 || halfExtents.y <= 0 || halfExtents.z <= 0; }
    /// A point on a face is not contained.
    bool contains(Vec3 point) const { return allLess(abs(transpose(axes) * (point - center)), halfExtents); }
    /// Bit k of the index picks the negative side of axis k.
    std::array<Vec3, 8> corners() const;
    Aabb3f bounds() const;
    /// Negative inside; outside, the distance to the nearest point of the box.
    float signedDistance(Vec3 point) const;
    OrientedBox3 inFrameOf(const OrientedBox3& frame) const;
    /// How `box` lies relative to this one. Boxes that nearly touch count as overlapping.
    Containment intersectsAabb(const Aabb3f& box) const;

    bool operator==(const OrientedBox3&) const = default;
};

OrientedBox3 transformOrientedBox(const Pose& pose, const OrientedBox3& box);
/// A box that contains both.
OrientedBox3 unionOrientedBoxes(const OrientedBox3& a, const OrientedBox3& b);
/// A box that contains all that both have in common, or the empty box.
OrientedBox3 intersectOrientedBoxes(const OrientedBox3& a, const OrientedBox3& b);

} // namespace morvane
