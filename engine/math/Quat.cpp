/*
 * Rotations are converted between quaternions, axis and angle, basis vectors and Euler angles, and
 * are blended or reduced to one axis. The versions in degrees reorder the angles and leave the
 * work to those in radians. Although q and -q turn alike, rotationAngle and slerp depend on the
 * sign, so twistAbout aligns its inputs first.
 */
#include "engine/math/Quat.h"

namespace morvane {
namespace {

constexpr float kGimbalLockSine = 0.99999f;

/// The shortest arc between unit vectors that are at most about a right angle apart.
Quat shortArc(Vec3 from, Vec3 to) {
    const Vec3 halfway = normalize(from + to);
    return {dot(from, halfway), cross(from, halfway)};
}

float sinc(float angle) {
    return square(angle) < std::numeric_limits<float>::epsilon() ? 1 : std::sin(angle) / angle;
}

} // namespace

Quat normalize(Quat q) {
    const Vec4 unit(normalize(Vec4d(q.x, q.y, q.z, q.w)));
    return {unit.w, unit.xyz()};
}

float rotationAngle(Quat q) {
    return 2 * std::atan2(length(q.xyz()), q.w);
}

Quat quatFromAxisAngle(Vec3 unitAxis, float radians) {
    return {std::cos(radians / 2), unitAxis * std::sin(radians / 2)};
}

Quat quatFromBasis(Vec3 x, Vec3 y, Vec3 z) {
    const float trace = x.x + y.y + z.z;
    if (trace > 0) {
        const float s = 0.5f / std::sqrt(trace + 1);
        return {0.25f / s, (y.z - z.y) * s, (z.x - x.z) * s, (x.y - y.x) * s};
    }
    // Solving for the largest vector component keeps `e` at 1 or more. A half turn about X has the
    // diagonal (1, -1, -1), so `e` is 2 and x becomes -1; the sign does not change the rotation.
    if (x.x > y.y && x.x > z.z) {
        const float e = std::sqrt(1 + x.x - y.y - z.z);
        return Quat{(y.z - z.y) / e, e, (x.y + y.x) / e, (x.z + z.x) / e} * -0.5f;
    }
    if (y.y > z.z) {
        const float e = std::sqrt(1 + y.y - x.x - z.z);
        return Quat{(z.x - x.z) / e, (x.y + y.x) / e, e, (y.z + z.y) / e} * -0.5f;
    }
    const float e = std::sqrt(1 + z.z - x.x - y.y);
    return Quat{(x.y - y.x) / e, (z.x + x.z) / e, (y.z + z.y) / e, e} * -0.5f;
}

Quat quatFromTo(Vec3 from, Vec3 to) {
    if (dot(from, to) >= 0) return shortArc(from, to);
    // However nearly opposite the two are, their sum still names the plane of the turn; only an exact opposite leaves
    // no halfway direction (the normalised sum is not a number), and then any axis across `from` serves.
    const Vec3 halfway = normalize(from + to);
    if (!(lengthSquared(halfway) > std::numeric_limits<float>::epsilon())) return {0, anyPerpendicular(from)};
    // Each arc spans half the turn, so 170 degrees become two arcs of 85, within the range of
    // shortArc.
    return shortArc(halfway, to) * shortArc(from, halfway);
}

Quat quatFromEuler(float angleZ, float angleX, float angleY) {
    return quatFromAxisAngle(Vec3::unitZ(), angleZ) * quatFromAxisAngle(Vec3::unitX(), angleX) *
           quatFromAxisAngle(Vec3::unitY(), angleY);
}

EulerAngles eulerFromQuat(Quat q) {
    const auto [w, x, y, z] = q;
    const float sineX = 2 * (y * z + w * x);
    // This also keeps a sine that rounding pushed past 1 away from asin.
    if (std::abs(sineX) >= kGimbalLockSine) {
        const float pole = std::copysign(1.0f, sineX);
        return {.angleZ = 2 * pole * std::atan2(y, w), .angleX = pole * kHalfPi, .angleY = 0};
    }
    return {.angleZ = std::atan2(2 * (w * z - x * y), 1 - 2 * (x * x + z * z)),
            .angleX = std::asin(sineX),
            .angleY = std::atan2(2 * (w * y - x * z), 1 - 2 * (x * x + y * y))};
}

Quat quatFromEulerDegrees(Vec3 degrees) {
    return quatFromEuler(toRadians(degrees.z), toRadians(degrees.x), toRadians(degrees.y));
}

Vec3 eulerDegreesFromQuat(Quat q) {
    const EulerAngles angles = eulerFromQuat(q);
    return {toDegrees(angles.angleX), toDegrees(angles.angleY), toDegrees(angles.angleZ)};
}

Quat slerp(Quat a, Quat b, float t) {
    const float angle = 2 * std::atan2(length(a - b), length(a + b));
    // This equals sin(share · angle) / sin(angle), but tends to the plain share when the inputs
    // coincide, where that quotient would be 0 / 0.
    const auto weight = [angle](float share) { return share * sinc(share * angle) / sinc(angle); };
    return normalize(a * weight(1 - t) + b * weight(t));
}

Quat twistAbout(Quat a, Quat b, Vec3 axis) {
    const Quat relative = alignHemisphere(b, a) * a.inverse();
    const Vec3 turnAxis = normalizeOr(relative.xyz(), Vec3::unitZ());
    // A zero axis stays zero, which makes the angle below 0 and the result the identity.
    const Vec3 twistAxis = normalizeOr(axis, Vec3());
    return quatFromAxisAngle(twistAxis, rotationAngle(relative) * dot(turnAxis, twistAxis));
}

} // namespace morvane
