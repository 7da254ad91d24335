#pragma once

#include "engine/math/Quat.h"

namespace morvane {

/// A placement: scales uniformly, then rotates, then moves. A negative scale mirrors through the pose's origin.
struct Pose {
    Quat rotation;
    Vec3 position;
    float scale = 1;

    static constexpr Pose identity() { return {}; }
    static constexpr Pose fromPosition(Vec3 position) { return {Quat(), position, 1}; }
    static constexpr Pose fromRotation(Quat rotation) { return {rotation, Vec3(), 1}; }
    static constexpr Pose fromScale(float scale) { return {Quat(), Vec3(), scale}; }

    constexpr Vec3 transformPoint(Vec3 point) const { return position + transformVector(point); }
    constexpr Vec3 transformVector(Vec3 vector) const { return rotation.rotate(vector * scale); }
    /// Turns and mirrors, but keeps the length.
    Vec3 transformDirection(Vec3 direction) const { return rotation.rotate(direction * scaleSign()); }
    constexpr Vec3 inverseTransformPoint(Vec3 point) const { return inverseTransformVector(point - position); }
    constexpr Vec3 inverseTransformVector(Vec3 vector) const { return rotation.inverse().rotate(vector) * (1 / scale); }
    /// The direction keeps its length, so distances along the ray are multiplied by the absolute scale.
    Ray transformRay(const Ray& ray) const;

    /// Applies `inner` first. The rotation is not renormalised.
    constexpr Pose operator*(const Pose& inner) const {
        return {rotation * inner.rotation, transformPoint(inner.position), scale * inner.scale};
    }
    constexpr Pose& operator*=(const Pose& inner) { return *this = *this * inner; }
    constexpr Pose inverse() const { return {rotation.inverse(), -inverseTransformVector(position), 1 / scale}; }

    /// The share of this transform that copy `index` of an array receives: `index / count` of it for a positive count
    /// and `index + 1` whole steps otherwise. Index 0 stays in place and index -1 receives the transform itself.
    Pose fractionalPower(int index, int count) const;

    constexpr Mat4 toMatrix() const { return Mat4(rotation.toMatrix() * scale, position); }

    float scaleSign() const { return std::copysign(1.0f, scale); }
    Vec3 xAxis() const { return rotation.xAxis() * scaleSign(); }
    Vec3 yAxis() const { return rotation.yAxis() * scaleSign(); }
    Vec3 zAxis() const { return rotation.zAxis() * scaleSign(); }

    bool isFinite() const { return morvane::isFinite(rotation) && morvane::isFinite(Vec4(position, scale)); }
    constexpr bool operator==(const Pose&) const = default;
};
static_assert(sizeof(Pose) == 8 * sizeof(float), "poses are hashed and uploaded as eight floats");

inline float absScale(const Pose& pose) {
    return std::abs(pose.scale);
}

/// `pose` as seen from `frame`: inverse(frame) · pose.
constexpr Pose relativePose(const Pose& frame, const Pose& pose) {
    return {frame.rotation.inverse() * pose.rotation, frame.inverseTransformPoint(pose.position),
            pose.scale / frame.scale};
}

/// The pose's rotation matrix, negated when the pose mirrors.
inline Mat3 quatToMatrix3(const Pose& pose) {
    return pose.rotation.toMatrix() * pose.scaleSign();
}

constexpr Mat4 poseToInverseMatrix(const Pose& pose) {
    return pose.inverse().toMatrix();
}

struct DecomposedTransform {
    Vec3 translation;
    Quat rotation;
    Vec3 scale; ///< All three are negative for a mirroring matrix.
};

/// Warns when the matrix is more than a scaled rotation and a translation.
DecomposedTransform decomposeTRAxis(const Mat4& transform);
/// The scale is the smallest of the three signed axis scales.
Pose poseFromTransform(const Mat4& transform);

} // namespace morvane
