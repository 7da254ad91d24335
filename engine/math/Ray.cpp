// The triangle test is that of Möller and Trumbore, "Fast, Minimum Storage Ray/Triangle Intersection" (1997).
#include "engine/math/Ray.h"

#include "engine/math/Plane.h"
#include "engine/math/Sphere.h"

#include <algorithm>

namespace morvane {
namespace {

// Both ends are included, and a NaN distance fails the comparisons and so counts as a miss.
bool reaches(const Ray& ray, float distance) {
    return distance >= 0 && distance <= ray.maxDistance;
}

// An interval wholly behind the origin or past `maxDistance` comes out reversed and is dropped: -5
// to -1 becomes 0 to -1, whereas -2 to 3 becomes 0 to 3.
std::optional<RayInterval> clipToRay(const Ray& ray, float entry, float exit) {
    const RayInterval clipped{std::max(entry, 0.0f), std::min(exit, ray.maxDistance)};
    return clipped.entry <= clipped.exit ? std::optional(clipped) : std::nullopt;
}

} // namespace

std::optional<RayInterval> rayIntersectsAabb(Vec3 origin, Vec3 direction, const Aabb3f& box) {
    return rayIntersectsAabb(Ray{origin, direction}, box);
}

std::optional<RayInterval> rayIntersectsAabb(const Ray& ray, const Aabb3f& box) {
    float entry = -kInfinity;
    float exit = kInfinity;
    for (int axis = 0; axis < 3; ++axis) {
        const float step = ray.direction[axis];
        const float toMin = box.min[axis] - ray.origin[axis];
        const float toMax = box.max[axis] - ray.origin[axis];
        // The test keeps 0 / 0 out of the interval when the origin lies on a face. A ray parallel
        // to the slab misses only if it starts outside it.
        if (step != 0) {
            // A negative step meets the max face first. From 5 with step -1, a box from 1 to 3
            // gives entry -2 / -1 = 2 and exit -4 / -1 = 4.
            entry = std::max(entry, (step < 0 ? toMax : toMin) / step);
            exit = std::min(exit, (step < 0 ? toMin : toMax) / step);
        } else if (toMin > 0 || toMax < 0) {
            return std::nullopt;
        }
    }
    return clipToRay(ray, entry, exit);
}

std::optional<RayInterval> rayIntersectsSphere(const Ray& ray, const Sphere& sphere) {
    const float stepSquared = lengthSquared(ray.direction);
    const float nearest = dot(sphere.center - ray.origin, ray.direction) / stepSquared;
    const float halfChordSquared = square(sphere.radius) - distanceSquared(ray.at(nearest), sphere.center);
    // Written as a negation so that the NaN of a zero direction is also a miss.
    if (!(halfChordSquared >= 0)) return std::nullopt;
    // Dividing by the squared step turns a length into units of the direction: a half chord of 3
    // with a direction of length 2 gives 1.5.
    const float halfChord = std::sqrt(halfChordSquared / stepSquared);
    return clipToRay(ray, nearest - halfChord, nearest + halfChord);
}

std::optional<float> rayIntersectsPlane(const Ray& ray, const Plane& plane) {
    const float distance = -plane.signedDistance(ray.origin) / dot(plane.normal, ray.direction);
    // The finiteness test is needed because an infinite distance would pass `reaches` when
    // `maxDistance` is infinite too.
    return std::isfinite(distance) && reaches(ray, distance) ? std::optional(distance) : std::nullopt;
}

std::optional<RayTriangleHit> rayIntersectsTriangle(const Ray& ray, Vec3 a, Vec3 b, Vec3 c) {
    const Vec3 ab = b - a;
    const Vec3 ac = c - a;
    const Vec3 fromA = ray.origin - a;
    const Vec3 p = cross(ray.direction, ac);
    const Vec3 q = cross(fromA, ab);
    // A parallel ray divides by zero, and the infinities or NaNs then fail the comparisons.
    const auto [u, v, distance] = Vec3(dot(fromA, p), dot(ray.direction, q), dot(ac, q)) / dot(ab, p);
    // `u` and `v` weigh `b` and `c`, and `a` gets the rest. The division has already cancelled the
    // determinant's sign, so both windings pass the same test.
    if (u >= 0 && v >= 0 && u + v <= 1 && reaches(ray, distance)) return RayTriangleHit{distance, {1 - u - v, u, v}};
    return std::nullopt;
}

} // namespace morvane
