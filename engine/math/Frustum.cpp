// Sphere bounds follow Mara and McGuire, "2D Polyhedral Bounds of a Clipped, Perspective-Projected 3D Sphere" (2013).
#include "engine/math/Frustum.h"

#include <algorithm>

namespace morvane {
namespace {

// Scaling by the normal's length makes signed distances true lengths, which the sphere test needs
// to compare them with a radius.
Plane planeFromClipRow(Vec4 row) {
    row /= length(row.xyz());
    return {row.xyz(), -row.w};
}

enum ClipSide : unsigned { kBeyondMax = 1, kBeyondMin = 2 };

// Compares with w instead of dividing by it, so points at or behind the eye can be classified too.
// With w = -1 and a coordinate of 0, both bits are set.
unsigned clipCode(Vec4 clip, int axis) {
    return (clip[axis] < -clip.w ? kBeyondMin : 0u) | (clip[axis] > clip.w ? kBeyondMax : 0u);
}

/// The device range, as (min, max), that a box's corners cover along one axis.
Vec2 deviceRange(const std::array<Vec4, 8>& corners, int axis) {
    float low = kInfinity;
    float high = -kInfinity;
    for (const Vec4 clip : corners) {
        if (clipCode(clip, axis) == 0) {
            low = std::min(low, clip[axis] / clip.w);
            high = std::max(high, clip[axis] / clip.w);
        }
    }
    // With no corner inside the range there is nothing to measure, so the whole range is returned.
    if (low > high) return {-1, 1};
    for (const Vec4 clip : corners) {
        const unsigned code = clipCode(clip, axis);
        // An outside corner widens the range to the device edge. The product with w keeps this
        // valid for a negative w: a coordinate of 0 with w = -1 and low = -0.5 passes as 0 < 0.5.
        if (code & kBeyondMin && clip[axis] < low * clip.w) low = -1;
        if (code & kBeyondMax && clip[axis] > high * clip.w) high = 1;
    }
    return {low, high};
}

} // namespace

Frustum Frustum::fromMatrix(const Mat4& viewProjection, const Mat4& inverseViewProjection) {
    // A device depth that unprojects to w = 0 lies at infinity. If that is depth 0, depth is
    // reversed and the near plane is at 1.
    const bool reversed = (inverseViewProjection * Vec4(0, 0, 0, 1)).w == 0;
    const bool unbounded = reversed || (inverseViewProjection * Vec4(0, 0, 1, 1)).w == 0;

    Frustum frustum;
    const Mat4 rows = transpose(viewProjection);
    const Vec4 clipRows[] = {reversed ? rows[3] - rows[2] : rows[2],
                             rows[3] + rows[0],
                             rows[3] - rows[1],
                             rows[3] - rows[0],
                             rows[3] + rows[1],
                             rows[3] - rows[2]};
    std::ranges::transform(clipRows, frustum.planes.begin(), planeFromClipRow);
    // A far plane at infinity has no usable clip row. This offset makes it accept every finite
    // point, so the tests can still loop over all six planes.
    if (unbounded) frustum.planes[kFarPlane] = {-frustum.planes[kNearPlane].normal, -kInfinity};

    constexpr Vec2 kDeviceCorners[] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (int i = 0; i < 8; ++i) {
        const bool isFar = i >= 4;
        const Vec4 corner = inverseViewProjection * Vec4(kDeviceCorners[i % 4], Vec2(isFar != reversed ? 1 : 0, 1));
        frustum.homogeneousCorners[i] = corner;
        // For a far corner at infinity w is 0 and this quotient is not finite; use the homogeneous
        // corner there.
        frustum.corners[i] = corner.xyz() / corner.w;
    }
    return frustum;
}

bool Frustum::intersects(const Sphere& sphere) const {
    return std::ranges::all_of(
        planes, [&](const Plane& plane) { return plane.signedDistance(sphere.center) >= -sphere.radius; });
}

bool Frustum::intersects(const Aabb3f& box) const {
    const Vec3 center = box.center();
    const Vec3 extents = box.halfExtents();
    return !box.isEmpty() && std::ranges::all_of(planes, [&](const Plane& plane) {
        // The right side is the box's reach along the normal: half extents (1, 1, 1) and normal
        // (0.6, 0.8, 0) give 1.4. An empty box never intersects.
        return plane.signedDistance(center) >= -dot(abs(plane.normal), extents);
    });
}

Vec4 projectBoxToNdcRect(const Mat4& viewProjection, const Aabb3f& box) {
    std::array<Vec4, 8> corners;
    unsigned sharedSides = kBeyondMin | kBeyondMax;
    for (int i = 0; i < Aabb3f::kCornerCount; ++i) {
        corners[i] = viewProjection * Vec4(box.corner(i), 1);
        sharedSides &= clipCode(corners[i], 0) & clipCode(corners[i], 1);
    }
    if (sharedSides != 0) return Vec4(-1);
    const Vec2 x = deviceRange(corners, 0);
    const Vec2 y = deviceRange(corners, 1);
    return {x[0], y[0], x[1], y[1]};
}

std::array<Vec3, 2> sphereBoundsAlongAxis(Vec3 axis, const Sphere& sphere, float nearZ) {
    const Vec2 center(dot(axis, sphere.center), sphere.center.z);
    const float tangentSquared = lengthSquared(center) - square(sphere.radius);
    // An eye inside the sphere has no tangents. Zeroing both factors avoids the root of a negative
    // number and a division by zero, and the near plane then supplies the bounds.
    const bool cameraInside = tangentSquared <= 0;
    const float cosine = cameraInside ? 0 : std::sqrt(tangentSquared) / length(center);
    const float sine = cameraInside ? 0 : sphere.radius / length(center);
    const bool reachesNearPlane = nearZ <= center.y + sphere.radius;

    const auto bound = [&](float side) {
        // Rotates the centre by the tangent angle and shortens it to the tangent point. Centre (0,
        // -5) and radius 3 give cosine 0.8 and sine 0.6, hence (2.4, -3.2) for side 1.
        Vec2 point = (center * cosine + Vec2(-center.y, center.x) * (side * sine)) * cosine;
        if (reachesNearPlane && (cameraInside || nearZ < point.y)) {
            // A tangent point in front of the near plane is replaced by the point where the
            // sphere's outline crosses that plane. The maximum guards the root when the plane
            // misses the outline.
            const float halfChord = std::sqrt(std::max(0.0f, square(sphere.radius) - square(nearZ - center.y)));
            point = {center.x + side * halfChord, nearZ};
        }
        return Vec3(axis.xy() * point.x, point.y);
    };
    return {bound(1), bound(-1)};
}

} // namespace morvane
