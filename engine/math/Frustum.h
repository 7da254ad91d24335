#pragma once

#include "engine/math/Mat.h"
#include "engine/math/Plane.h"
#include "engine/math/Sphere.h"

#include <array>

namespace morvane {

/// What a camera sees. Device depth runs from 0 to 1; it may be reversed when the far plane lies at infinity.
struct Frustum {
    static constexpr int kNearPlane = 0;
    static constexpr int kFarPlane = 5;

    /// Near, then far, each at the device points (-1, -1), (1, -1), (1, 1), (-1, 1).
    std::array<Vec3, 8> corners;
    /// The corners before the division by w: a direction for a corner at infinity.
    std::array<Vec4, 8> homogeneousCorners;
    /// Facing inwards: near, device -x, +y, +x, -y, far.
    std::array<Plane, 6> planes;

    static Frustum fromMatrix(const Mat4& viewProjection, const Mat4& inverseViewProjection);

    bool contains(Vec3 point) const { return intersects(Sphere{point, 0}); }
    /// Both are conservative near the frustum's edges.
    bool intersects(const Sphere& sphere) const;
    bool intersects(const Aabb3f& box) const;
};

/// Conservative device bounds (min x, min y, max x, max y); all -1 for a box that is known to be out of view.
Vec4 projectBoxToNdcRect(const Mat4& viewProjection, const Aabb3f& box);

/// The two view-space points that bound a sphere's projection along the screen axis (1, 0, 0) or (0, 1, 0).
/// The view looks down -z, so `nearZ` is negative.
std::array<Vec3, 2> sphereBoundsAlongAxis(Vec3 axis, const Sphere& sphere, float nearZ);

} // namespace morvane
