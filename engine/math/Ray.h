#pragma once

#include "engine/math/Vec.h"

#include <optional>

namespace morvane {

/// Distances along a ray are in units of its direction, which need not have unit length.
struct Ray {
    Vec3 origin;
    Vec3 direction = Vec3::unitY();
    float maxDistance = kInfinity; ///< A query that takes the ray by reference shortens it to each hit.

    constexpr Vec3 at(float distance) const { return origin + direction * distance; }
};

struct RayInterval {
    float entry = 0; ///< 0 when the ray starts inside.
    float exit = 0;
};

/// Touching an edge or a face is a hit.
std::optional<RayInterval> rayIntersectsAabb(Vec3 origin, Vec3 direction, const Aabb3f& box);

// These find what lies between the ray's origin and its `maxDistance`.
std::optional<RayInterval> rayIntersectsAabb(const Ray& ray, const Aabb3f& box);
std::optional<RayInterval> rayIntersectsSphere(const Ray& ray, const Sphere& sphere);
std::optional<float> rayIntersectsPlane(const Ray& ray, const Plane& plane);

struct RayTriangleHit {
    float distance = 0;
    Vec3 weights; ///< Barycentric, for the corners in the order given.
};

/// Hits either side.
std::optional<RayTriangleHit> rayIntersectsTriangle(const Ray& ray, Vec3 a, Vec3 b, Vec3 c);

} // namespace morvane
