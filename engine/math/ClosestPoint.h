#pragma once

#include "engine/math/Vec.h"

namespace morvane {

template <class T, int N>
constexpr tVec<T, N> closestPointOnSegment(tVec<T, N> point, tVec<T, N> a, tVec<T, N> b) {
    const T size = distanceSquared(a, b);
    return size > 0 ? lerp(a, b, saturate(dot(point - a, b - a) / size)) : a;
}

/// The barycentric weights of the triangle's point that is nearest to `point`.
Vec3 closestPointOnTriangle(Vec3 point, Vec3 a, Vec3 b, Vec3 c);

} // namespace morvane
