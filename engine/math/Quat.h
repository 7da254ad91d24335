#pragma once

#include "engine/math/Mat.h"

namespace morvane {

/// A quaternion with the scalar first. The default is the identity; q and -q are the same rotation.
template <class T>
struct tQuat {
    T w = 1, x = 0, y = 0, z = 0;

    constexpr tQuat() = default;
    constexpr tQuat(T w, T x, T y, T z) : w(w), x(x), y(y), z(z) {}
    constexpr tQuat(T w, tVec3<T> v) : w(w), x(v.x), y(v.y), z(v.z) {}

    static constexpr tQuat identity() { return {}; }

    constexpr tVec3<T> xyz() const { return {x, y, z}; }
    constexpr tQuat conjugate() const { return {w, -x, -y, -z}; }
    /// Exact for any non-zero length.
    constexpr tQuat inverse() const {
        const T lengthSquared = dot(*this, *this);
        return {w / lengthSquared, xyz() / -lengthSquared};
    }

    /// q · (0, v) · q̄, multiplied out with the terms in this order, which fixes how the result rounds. Does not
    /// normalise: a quaternion of length L also scales by L².
    constexpr tVec3<T> rotate(tVec3<T> v) const {
        const T tw = -(x * v.x + y * v.y + z * v.z);
        const T tx = w * v.x + y * v.z - z * v.y;
        const T ty = w * v.y + z * v.x - x * v.z;
        const T tz = w * v.z + x * v.y - y * v.x;
        return {w * tx - x * tw - z * ty + y * tz, w * ty - y * tw - x * tz + z * tx,
                w * tz - z * tw - y * tx + x * ty};
    }

    /// The images of the unit axes, scaled like `rotate`.
    constexpr tVec3<T> xAxis() const {
        return {w * w + x * x - y * y - z * z, 2 * (x * y + w * z), 2 * (x * z - w * y)};
    }
    constexpr tVec3<T> yAxis() const {
        return {2 * (x * y - w * z), w * w - x * x + y * y - z * z, 2 * (y * z + w * x)};
    }
    constexpr tVec3<T> zAxis() const {
        return {2 * (x * z + w * y), 2 * (y * z - w * x), w * w - x * x - y * y + z * z};
    }

    /// A pure rotation, whatever the quaternion's length.
    constexpr tMat3<T> toMatrix() const {
        const T lengthSquared = dot(*this, *this);
        return tMat3<T>{xAxis() / lengthSquared, yAxis() / lengthSquared, zAxis() / lengthSquared};
    }

    constexpr bool operator==(const tQuat&) const = default;
};

/// The Hamilton product: applies `b` first.
template <class T>
constexpr tQuat<T> operator*(tQuat<T> a, tQuat<T> b) {
    return {a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z, a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
            a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x, a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w};
}
template <class T>
constexpr tQuat<T>& operator*=(tQuat<T>& a, tQuat<T> b) {
    return a = a * b;
}
template <class T>
constexpr tQuat<T> operator*(tQuat<T> q, std::type_identity_t<T> factor) {
    return {q.w * factor, q.xyz() * factor};
}
template <class T>
constexpr tQuat<T> operator-(tQuat<T> q) {
    return {-q.w, -q.xyz()};
}
template <class T>
constexpr tQuat<T> operator+(tQuat<T> a, tQuat<T> b) {
    return {a.w + b.w, a.xyz() + b.xyz()};
}
template <class T>
constexpr tQuat<T> operator-(tQuat<T> a, tQuat<T> b) {
    return a + -b;
}

template <class T>
constexpr T dot(tQuat<T> a, tQuat<T> b) {
    return a.w * b.w + a.x * b.x + a.y * b.y + a.z * b.z;
}
template <class T>
T length(tQuat<T> q) {
    return std::sqrt(dot(q, q));
}
template <class T>
bool isFinite(tQuat<T> q) {
    return isFinite(tVec4<T>(q.xyz(), q.w));
}

/// `q` or its negation, whichever lies the short way from `reference`.
template <class T>
constexpr tQuat<T> alignHemisphere(tQuat<T> q, tQuat<T> reference) {
    return dot(q, reference) < 0 ? -q : q;
}

/// Divides by the length in double precision.
[[nodiscard]] Quat normalize(Quat q);

/// The angle turned, from 0 to 2 pi.
float rotationAngle(Quat q);

Quat quatFromAxisAngle(Vec3 unitAxis, float radians);
/// The rotation whose matrix has these orthonormal, right-handed columns. The result is not normalised.
Quat quatFromBasis(Vec3 x, Vec3 y, Vec3 z);
/// The shortest arc between two unit vectors; a half turn when they are opposite.
Quat quatFromTo(Vec3 from, Vec3 to);

/// Radians, in the order in which `quatFromEuler` takes them.
struct EulerAngles {
    float angleZ = 0;
    float angleX = 0;
    float angleY = 0;
};

/// qZ · qX · qY: a vector turns about Y first and about Z last.
Quat quatFromEuler(float angleZ, float angleX, float angleY);
/// In gimbal lock the turn about Y is folded into the one about Z.
EulerAngles eulerFromQuat(Quat q);
/// The same with the angles as the user sees them: degrees about X, Y and Z.
Quat quatFromEulerDegrees(Vec3 degrees);
Vec3 eulerDegreesFromQuat(Quat q);

/// Takes the long way round when the two lie in opposite hemispheres; see `alignHemisphere`.
Quat slerp(Quat a, Quat b, float t);

/// The share of the rotation from `a` to `b` that turns about `axis`, which may have any length.
Quat twistAbout(Quat a, Quat b, Vec3 axis);

} // namespace morvane
