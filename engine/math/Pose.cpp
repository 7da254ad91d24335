/*
 * Matrices are split into translation, rotation and scale, and powers of a pose are taken through
 * its similarity logarithm, so that turning, moving and scaling advance together.
 */
#include "engine/math/Pose.h"

#include "engine/math/MathProblem.h"
#include "engine/math/PoseLog.h"
#include "engine/math/Ray.h"

namespace morvane {

Ray Pose::transformRay(const Ray& ray) const {
    return {transformPoint(ray.origin), transformDirection(ray.direction), ray.maxDistance * absScale(*this)};
}

Pose Pose::fractionalPower(int index, int count) const {
    // With a count of 0, the formula below would give index -1 no step and index 0 a whole one.
    if (index == -1) return *this;
    if (index == 0) return identity();
    const float exponent = count > 0 ? float(index) / float(count) : float(index + 1);
    return sim3Exp(sim3Log(*this) * exponent);
}

DecomposedTransform decomposeTRAxis(const Mat4& transform) {
    constexpr float kShearTolerance = 5e-5f;

    const Mat3 axes = transform.linear();
    const float volume = determinant(axes);
    // Negating all three scales of a mirroring matrix leaves the right-handed basis that
    // quatFromBasis needs.
    const Vec3 scale = Vec3(length(axes[0]), length(axes[1]), length(axes[2])) * std::copysign(1.0f, volume);
    const Quat rotation = quatFromBasis(axes[0] / scale.x, axes[1] / scale.y, axes[2] / scale.z);
    // The determinant matches the product of the column lengths only when the columns are
    // perpendicular.
    if (std::abs(volume - componentProduct(scale)) <= std::abs(volume) * kShearTolerance)
        return {transform.translation(), rotation, scale};

    reportMathProblem(MathProblem::Warning, "Bad input to decomposeTRAxis");
    return {transform.translation(), normalize(rotation), scale};
}

Pose poseFromTransform(const Mat4& transform) {
    const auto [translation, rotation, scale] = decomposeTRAxis(transform);
    return {rotation, translation, minComponent(scale)};
}

} // namespace morvane
