// The similarity maps follow Eade, "Lie Groups for 2D and 3D Transformations" (2013). Their coefficients are
// differences of nearly equal numbers for small motions, so they are computed in double precision.
#include "engine/math/PoseLog.h"

namespace morvane {
namespace {

/// Below this angle or log scale, power series replace the closed forms.
constexpr double kSeriesLimit = 1e-4;

/// The remainders of the cosine and sine series, divided by the second, third and fourth power of the angle.
Vec3d rotationCoefficients(double angle) {
    const double t = square(angle);
    if (angle <= kSeriesLimit)
        return {(1 - (1 - t / 30) * t / 12) / 2, (1 - (1 - t / 42) * t / 20) / 6, (1 - (1 - t / 56) * t / 30) / 24};
    const double a = (1 - std::cos(angle)) / t;
    return {a, (1 - std::sin(angle) / angle) / t, (0.5 - a) / t};
}

/// The remainders of the series of exp(-s), divided by the first, second and third power of s.
Vec3d scaleCoefficients(double s) {
    if (std::abs(s) <= kSeriesLimit)
        return {1 - (1 - (1 - s / 4) * s / 3) * s / 2, (1 - (1 - (1 - s / 5) * s / 4) * s / 3) / 2,
                (1 - (1 - (1 - s / 6) * s / 5) * s / 4) / 6};
    const double second = (std::expm1(-s) + s) / square(s);
    return {-std::expm1(-s) / s, second, (0.5 - second) / s};
}

/// Maps the translation of a logarithm to the pose's position divided by its scale.
Mat3d similarityJacobian(Vec3d rotation, double logScale) {
    const double angle = length(rotation);
    const auto [a, b, c] = rotationCoefficients(angle);
    const Vec3d scaling = scaleCoefficients(logScale);
    const double scaleShare =
        std::abs(logScale) > kSeriesLimit ? square(logScale) / (square(logScale) + square(angle)) : 0;
    const Mat3d turn = crossMatrix(rotation);
    return Mat3d() * scaling.x + turn * lerp(a - logScale * b, scaling.y, scaleShare) +
           turn * turn * lerp(b - logScale * c, scaling.z, scaleShare);
}

/// The axis times half the angle. A whole turn has no axis and counts as none.
Vec3d quatLog(Quat q) {
    const Vec3d v(q.xyz());
    const double sine = length(v);
    return sine > 0 ? v * (std::atan2(sine, double(q.w)) / sine) : Vec3d();
}

double sineOverAngle(double angle) {
    return angle < kSeriesLimit ? 1 - square(angle) / 6 : std::sin(angle) / angle;
}

Quat quatExp(Vec3d halfRotation) {
    const double halfAngle = length(halfRotation);
    return {float(std::cos(halfAngle)), Vec3(halfRotation * sineOverAngle(halfAngle))};
}

Pose blendLinearly(const Pose& a, const Pose& b, float t) {
    return {a.rotation * (1 - t) + b.rotation * t, a.position * (1 - t) + b.position * t,
            a.scale * (1 - t) + b.scale * t};
}

template <class Advance>
Pose smoothTowards(std::optional<Pose>& state, Pose target, float t, Advance advance) {
    const Pose previous = state.value_or(target);
    target.rotation = alignHemisphere(target.rotation, previous.rotation);
    if (target.scale == 0) return state.emplace(blendLinearly(previous, target, t));

    Pose next = advance(previous, relativePose(previous, target));
    next.rotation = normalize(next.rotation);
    return state.emplace(next);
}

} // namespace

RigidLog rigidLog(const Pose& pose) {
    const Vec3d rotation = quatLog(pose.rotation);
    const double halfAngle = length(rotation);
    const double h = square(halfAngle);
    const double e = halfAngle < kSeriesLimit ? 1.0 / 3 + h / 45 : (1 - halfAngle / std::tan(halfAngle)) / h;
    const Vec3d p = Vec3d(pose.position) / 2;
    return {Vec3(rotation), Vec3(p * (1 - h * e) + rotation * (e * dot(p, rotation)) + cross(p, rotation))};
}

Pose rigidExp(const RigidLog& log) {
    const Vec3d rotation(log.rotation);
    const Vec3d u(log.translation);
    const double halfAngle = length(rotation);
    const double h = square(halfAngle);
    const double k = sineOverAngle(halfAngle);
    const double along = 2 * k * std::cos(halfAngle);
    const double f = halfAngle < kSeriesLimit ? 4.0 / 3 - 4 * h / 15 : (2 - along) / h;
    return {quatExp(rotation), Vec3(u * along + cross(rotation, u) * (2 * k * k) + rotation * (f * dot(rotation, u))),
            1};
}

SimilarityLog sim3Log(const Pose& pose) {
    const Vec3d rotation = quatLog(pose.rotation) * 2;
    const double logScale = std::log(double(pose.scale));
    const Vec3d translation = inverse(similarityJacobian(rotation, logScale)) * Vec3d(pose.position) / pose.scale;
    return {Vec3(translation), Vec3(rotation), float(logScale)};
}

Pose sim3Exp(const SimilarityLog& log) {
    const Vec3d rotation(log.rotation);
    const double scale = std::exp(double(log.logScale));
    const Vec3d position = similarityJacobian(rotation, log.logScale) * Vec3d(log.translation) * scale;
    return {quatExp(rotation / 2), Vec3(position), float(scale)};
}

Pose interpolatePose(const Pose& a, Pose b, float t) {
    b.rotation = alignHemisphere(b.rotation, a.rotation);
    b.scale = a.scale;
    return rigidExp(scaleRigidMotionLog(rigidLog(b * a.inverse()), t)) * a;
}

Pose interpolateRotationLog(std::optional<Pose>& state, Pose target, float t) {
    return smoothTowards(state, target, t, [t](const Pose& previous, const Pose& delta) {
        Pose next = previous * rigidExp(scaleRigidMotionLog(rigidLog(delta), t));
        next.scale = 1;
        return next;
    });
}

Pose interpolateSimilarityLog(std::optional<Pose>& state, Pose target, float t) {
    return smoothTowards(state, target, t, [t](const Pose& previous, const Pose& delta) {
        return previous * sim3Exp(sim3Log(delta) * t);
    });
}

Screw dualQuatToScrew(const Pose& pose) {
    const Vec3 v = pose.rotation.xyz();
    const Vec3 p = pose.position;
    const float sine = length(v);
    if (sine <= kSeriesLimit)
        return {.point = {}, .axis = normalizeOr(p, Vec3::unitX()), .angle = 0, .pitch = length(p)};

    const Vec3 axis = v / sine;
    const float pitch = dot(p, axis);
    // The dual part's vector part is ½(w·p + p × v); without its share along the axis it is the moment of the line.
    const Vec3 moment = (dualQuatFromPose(pose).dual.xyz() - axis * (pitch * pose.rotation.w / 2)) / sine;
    return {.point = cross(axis, moment), .axis = axis, .angle = rotationAngle(pose.rotation), .pitch = pitch};
}

DualQuat dualQuatFromPose(const Pose& pose) {
    const DualQuat translation{.real = Quat(), .dual = Quat(0, pose.position / 2)};
    return dualQuatMultiply(translation, {.real = pose.rotation});
}

DualQuat dualQuatMultiply(const DualQuat& a, const DualQuat& b) {
    return {.real = a.real * b.real, .dual = a.real * b.dual + a.dual * b.real};
}

float dualQuatNorm(const Pose& pose) {
    return length(pose.rotation.xyz());
}

} // namespace morvane
