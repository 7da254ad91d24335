#include "sculpt/ops/warp/WarpField.h"

#include <bit>
#include <cmath>

namespace morvane::warp {
namespace {

constexpr float kFourPi = 12.566371f;
/// The first step of the integration, and the least that it takes.
constexpr float kFirstStep = 0.1f;
constexpr float kLeastStep = 0.01f;
/// The next step is this share of the one that would just meet the tolerance.
constexpr float kStepSafety = 0.9f;

/// The Bogacki-Shampine pair: a third-order step, and a second-order one from the same four samples that bounds its
/// error. The fourth sample, at the end of the step, is the first of the next.
constexpr float kSampleAt2 = 1.f / 2, kSampleAt3 = 3.f / 4;
constexpr float kThirdOrder[3] = {2.f / 9, 1.f / 3, 4.f / 9};
constexpr float kSecondOrder[4] = {7.f / 24, 1.f / 4, 1.f / 3, 1.f / 8};

template <class Visit>
void forEachSelected(size_t count, uint32_t mask, Visit&& visit) {
    for (uint32_t rest = mask; rest; rest &= rest - 1) {
        const auto index = size_t(std::countr_zero(rest));
        if (index >= count) return;
        visit(index);
    }
}

} // namespace

PointMotion screwMotion(Vec3 start, float t, Vec3 axisPoint, Vec3 axis, float angle, float slide) {
    const Vec3 q = start - axisPoint;
    const float phi = angle * t;
    const Vec3 turned = q * std::cos(phi) + cross(axis, q) * std::sin(phi) +
                        axis * ((1 - std::cos(phi)) * dot(axis, q)) + axis * (slide * t);
    return {axisPoint + turned, cross(axis, turned) * angle + axis * slide};
}

Vec3 kelvinletTranslate(Vec3 offset, Vec3 force, float radius, float stiffness, float compressibility) {
    const float a = 1 / (kFourPi * stiffness);
    const float b = a / (4 * (1 - compressibility));
    const float re = std::sqrt(dot(offset, offset) + radius * radius);
    const float re3 = re * re * re;
    return force * ((a - b) / re + a * radius * radius / (2 * re3)) + offset * (b / re3 * dot(offset, force));
}

namespace {

/// The radial profile of the twist and scale Kelvinlets.
float rotationalProfile(Vec3 offset, float radius) {
    const float re = std::sqrt(dot(offset, offset) + radius * radius);
    const float re3 = re * re * re;
    return 1 / re3 + 3 * radius * radius / (2 * re3 * re * re);
}

} // namespace

Vec3 kelvinletTwist(Vec3 offset, const Mat3& twist, float radius, float stiffness) {
    const float a = 1 / (kFourPi * stiffness);
    const float inner = -a * rotationalProfile(offset, radius);
    const float outer = -a * rotationalProfile(offset, MoveToolState::kKelvinletRadiusRatio * radius);
    return twist * offset * (inner - outer);
}

Vec3 kelvinletScale(Vec3 offset, const Mat3& scale, float radius, float stiffness, float compressibility) {
    const float a = 1 / (kFourPi * stiffness);
    const float b = a / (4 * (1 - compressibility));
    return scale * offset * ((2 * b - a) * rotationalProfile(offset, radius));
}

WorldSpaceToolTransforms::WorldSpaceToolTransforms(const MoveToolState& state, const Pose& frame, float voxelSize)
    : m_useKelvinlets(state.ToolUseKelvinlets),
      m_innerRadius(std::abs(frame.scale) * state.ToolInnerOuterRadius.x),
      m_outerRadius(std::abs(frame.scale) * state.ToolInnerOuterRadius.y),
      m_strength(state.ToolStrength),
      m_stiffness(state.ToolKelvinletStiffness),
      m_compressibility(state.ToolKelvinletCompressibility),
      m_tolerance(voxelSize * state.ToolIntegratorMaxError),
      m_curve(falloffCurve(state.ToolFalloffCurve)) {
    const int count = std::min(int(state.Deformers.size()), MoveToolState::kMaxDeformers);
    for (int i = 0; i < count; ++i) {
        const Pose start = frame * state.Deformers[size_t(i)].startPose;
        m_deformers.push_back({state.deformerRecord(frame, i), start,
                               SurfaceDeformation::Footprint(state.ToolShape, start, m_innerRadius, m_outerRadius)});
    }
}

template <class Velocity>
Vec3 WorldSpaceToolTransforms::integrate(Vec3 point, Velocity&& velocity, std::vector<Vec3>* path) const {
    float t = 0, proposed = kFirstStep;
    while (t < 1) {
        const float h = std::min(proposed, 1 - t);
        // A field that is not finite gives no step size: the point stays where the last finite step left it.
        if (!(h > 0)) break;
        const Vec3 k1 = velocity(point, t);
        const Vec3 k2 = velocity(point + k1 * (kSampleAt2 * h), t + kSampleAt2 * h);
        const Vec3 k3 = velocity(point + k2 * (kSampleAt3 * h), t + kSampleAt3 * h);
        const Vec3 third = point + (k1 * kThirdOrder[0] + k2 * kThirdOrder[1] + k3 * kThirdOrder[2]) * h;
        const Vec3 k4 = velocity(third, t + h);
        const Vec3 second =
            point + (k1 * kSecondOrder[0] + k2 * kSecondOrder[1] + k3 * kSecondOrder[2] + k4 * kSecondOrder[3]) * h;
        const float error = length(third - second);
        proposed = kStepSafety * h * std::pow(m_tolerance / (error / h), 1.f / 3);
        if (m_tolerance >= error / h || h <= kLeastStep) {
            point = third;
            t += h;
            if (path) path->push_back(point);
        } else {
            if (std::abs(proposed - h) < 1e-5f) proposed = h / 2;
            proposed = std::max(proposed, kLeastStep);
        }
    }
    return point;
}

Vec3 WorldSpaceToolTransforms::falloffVelocity(const Weighted& weighted, Vec3 point, float time) {
    const Deformer& d = *weighted.deformer;
    const PointMotion centre = screwMotion(d.motion.startPosition, time, d.screw.axisPoint(), d.screw.axis,
                                           d.screw.angle, d.screw.displacement);
    return (d.motion.logMatrix * (point - centre.position) + centre.velocity) * weighted.weight;
}

Vec3 WorldSpaceToolTransforms::kelvinletVelocity(const Deformer& d, Vec3 point, float time) const {
    const PointMotion centre = screwMotion(d.twist.startPosition, time, d.screw.axisPoint(), d.screw.axis,
                                           d.screw.angle, d.screw.displacement);
    const Vec3 r = point - centre.position;
    const Vec3 force = centre.velocity * d.twist.translationGain;
    const float outer = MoveToolState::kKelvinletRadiusRatio * m_outerRadius;
    return kelvinletTranslate(r, force, m_outerRadius, m_stiffness, m_compressibility) -
           kelvinletTranslate(r, force, outer, m_stiffness, m_compressibility) +
           kelvinletTwist(r, d.twist.rotationTerm, m_outerRadius, m_stiffness) +
           kelvinletScale(r, d.twist.scaleTerm, m_outerRadius, m_stiffness, 0) -
           kelvinletScale(r, d.twist.scaleTerm, outer, m_stiffness, 0);
}

Vec3 WorldSpaceToolTransforms::sumKelvinlets(Vec3 point, float time, uint32_t mask) const {
    Vec3 sum;
    forEachSelected(m_deformers.size(), mask, [&](size_t i) { sum += kelvinletVelocity(m_deformers[i], point, time); });
    return sum;
}

Vec3 WorldSpaceToolTransforms::moveElastically(Vec3 point, uint32_t mask) const {
    if (!(m_outerRadius > 0)) return point;
    bool any = false;
    forEachSelected(m_deformers.size(), mask, [&](size_t) { any = true; });
    if (!any) return point;
    return integrate(point, [&](Vec3 p, float t) { return sumKelvinlets(p, t, mask); });
}

Vec3 WorldSpaceToolTransforms::trace(Vec3 point, uint32_t mask, std::span<const float> weights,
                                     std::vector<Vec3>& path) const {
    if (m_useKelvinlets) {
        if (!(m_outerRadius > 0)) return point;
        return integrate(point, [&](Vec3 p, float t) { return sumKelvinlets(p, t, mask); }, &path);
    }
    Weighted weighted[MoveToolState::kMaxDeformers];
    int count = 0;
    forEachSelected(std::min(m_deformers.size(), weights.size()), mask, [&](size_t i) {
        if (weights[i] > 0) weighted[count++] = {&m_deformers[i], weights[i]};
    });
    return integrate(
        point,
        [&](Vec3 p, float t) {
            Vec3 sum;
            for (int i = 0; i < count; ++i)
                sum += falloffVelocity(weighted[i], p, t);
            return sum;
        },
        &path);
}

Vec3 WorldSpaceToolTransforms::moveWithFalloff(Vec3 point, uint32_t mask) const {
    Weighted weighted[MoveToolState::kMaxDeformers];
    int count = 0, selected = 0;
    forEachSelected(m_deformers.size(), mask, [&](size_t i) {
        ++selected;
        const float weight = m_curve(m_deformers[i].footprint.shapeWeight(point)) * m_strength;
        if (weight > 0) weighted[count++] = {&m_deformers[i], weight};
    });
    if (count == 0) return point;
    if (selected == 1 && weighted[0].weight == 1.0f) {
        // Held wholly by one deformer: it moves rigidly with it.
        const DeformerMotion& motion = weighted[0].deformer->motion;
        return motion.startPosition + motion.rotation * ((point - motion.startPosition) * motion.scale) +
               motion.translation;
    }
    return integrate(point, [&](Vec3 p, float t) {
        Vec3 sum;
        for (int i = 0; i < count; ++i)
            sum += falloffVelocity(weighted[i], p, t);
        return sum;
    });
}

} // namespace morvane::warp
