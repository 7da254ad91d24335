/*
 * Computes where a warp carries a point by following a velocity field from t = 0 to 1.
 * `makeWorldSpaceToolTransforms` fixes the deformers, radii and tolerance once; after that the
 * field is only read, and a query builds its own context on the stack, with pointers into
 * `m_deformers`. Unless a shortcut applies, `moveWithFalloff` and `moveElastically` end in
 * `integrateAdaptively`, whose steps sample `falloffVelocity` or `kelvinletVelocity` through the
 * `velocityOf` overloads. Both take the moving centre of a deformer from `screwMotion`. A
 * context's mask says which of its array entries may be read.
 */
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
// The weights of either row sum to 1, so a constant velocity gives both ends alike, up to
// rounding: 2/9 + 3/9 + 4/9, and 7/24 + 6/24 + 8/24 + 3/24.
constexpr float kThirdOrder[3] = {2.f / 9, 1.f / 3, 4.f / 9};
constexpr float kSecondOrder[4] = {7.f / 24, 1.f / 4, 1.f / 3, 1.f / 8};

/// The bits of the first `count` deformers.
uint32_t deformerBits(size_t count) {
    // Shifting a 32-bit value by 32 is undefined, hence the separate case. A count of 3 gives
    // binary 111.
    return count >= 32 ? ~0u : (1u << count) - 1;
}

/// Lowest bit first.
template <class Visit>
void forEachDeformer(uint32_t mask, Visit&& visit) {
    // `rest & (rest - 1)` clears the lowest set bit: 1010 visits 1, then 3, and an empty mask
    // visits nothing.
    for (uint32_t rest = mask; rest; rest &= rest - 1)
        visit(size_t(std::countr_zero(rest)));
}

} // namespace

// Rodrigues' rotation of the offset from the axis by `angle * t`, plus the slide along it. `axis`
// must have unit length. The velocity is the derivative of the position by t; the slide within
// `turned` is parallel to the axis and drops out of the cross product.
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
    // The regularised distance is never below `radius`, so a positive radius keeps the divisions
    // finite even at the centre, where the response is `force * (1.5 * a - b) / radius`.
    const float re = std::sqrt(dot(offset, offset) + radius * radius);
    const float re3 = re * re * re;
    return force * ((a - b) / re + a * radius * radius / (2 * re3)) + offset * (b / re3 * dot(offset, force));
}

namespace {

/// The radial profile of the twist and scale Kelvinlets.
float rotationalProfile(Vec3 offset, float radius) {
    // At the centre `re` equals the radius and the profile peaks at 2.5 / radius³: 0.3125 for a
    // radius of 2.
    const float re = std::sqrt(dot(offset, offset) + radius * radius);
    const float re3 = re * re * re;
    return 1 / re3 + 3 * radius * radius / (2 * re3 * re * re);
}

} // namespace

Vec3 kelvinletTwist(Vec3 offset, const Mat3& twist, float radius, float stiffness) {
    const float a = 1 / (kFourPi * stiffness);
    const float inner = -a * rotationalProfile(offset, radius);
    const float outer = -a * rotationalProfile(offset, MoveToolState::kKelvinletRadiusRatio * radius);
    // Far away both profiles approach 1 / distance³, so their leading terms cancel and the twist
    // fades faster than a single Kelvinlet's would.
    return twist * offset * (inner - outer);
}

Vec3 kelvinletScale(Vec3 offset, const Mat3& scale, float radius, float stiffness, float compressibility) {
    const float a = 1 / (kFourPi * stiffness);
    const float b = a / (4 * (1 - compressibility));
    // The factor `2 * b - a` depends on the compressibility: at 0, `b` is `a / 4` and the factor
    // `-a / 2`; at 0.5, `b` is `a / 2` and the scaling vanishes.
    return scale * offset * ((2 * b - a) * rotationalProfile(offset, radius));
}

Vec3 falloffVelocity(Vec3 point, float time, const FalloffContext& context) {
    Vec3 sum;
    forEachDeformer(context.mask, [&](size_t i) {
        const DeformerRecord& d = *context.deformers[i];
        const PointMotion centre = screwMotion(d.motion.startPosition, time, d.screw.nearestPoint(), d.screw.axis,
                                               d.screw.angle, d.screw.displacement);
        // The offset is taken from where the centre is at `time`, not where it started, so the
        // turning and scaling follow the deformer along its screw.
        sum += (d.motion.logMatrix * (point - centre.position) + centre.velocity) * context.weights[i];
    });
    return sum;
}

Vec3 kelvinletVelocity(Vec3 point, float time, const KelvinletContext& context) {
    const float outer = MoveToolState::kKelvinletRadiusRatio * context.radius;
    Vec3 sum;
    forEachDeformer(context.mask, [&](size_t i) {
        const DeformerRecord& d = *context.deformers[i];
        const PointMotion centre = screwMotion(d.twist.startPosition, time, d.screw.nearestPoint(), d.screw.axis,
                                               d.screw.angle, d.screw.displacement);
        const Vec3 r = point - centre.position;
        const Vec3 force = centre.velocity * d.twist.translationGain;
        // Translation and scale subtract the outer Kelvinlet here; the twist has already done so
        // itself and must not be subtracted again. The scale passes 0 instead of the material's
        // compressibility, which at 0.5 would cancel it.
        sum += kelvinletTranslate(r, force, context.radius, context.stiffness, context.compressibility) -
               kelvinletTranslate(r, force, outer, context.stiffness, context.compressibility) +
               kelvinletTwist(r, d.twist.rotationTerm, context.radius, context.stiffness) +
               kelvinletScale(r, d.twist.scaleTerm, context.radius, context.stiffness, 0) -
               kelvinletScale(r, d.twist.scaleTerm, outer, context.stiffness, 0);
    });
    return sum;
}

namespace {

Vec3 velocityOf(Vec3 point, float time, const FalloffContext& context) {
    return falloffVelocity(point, time, context);
}

Vec3 velocityOf(Vec3 point, float time, const KelvinletContext& context) {
    return kelvinletVelocity(point, time, context);
}

/// The velocities that one step samples.
constexpr uint64_t kSamplesPerStep = 4;

template <class Context>
StepEnds stepThrough(float time, float step, Vec3 point, const Context& context) {
    const Vec3 k1 = velocityOf(point, time, context);
    const Vec3 k2 = velocityOf(point + k1 * (kSampleAt2 * step), time + kSampleAt2 * step, context);
    const Vec3 k3 = velocityOf(point + k2 * (kSampleAt3 * step), time + kSampleAt3 * step, context);
    const Vec3 third = point + (k1 * kThirdOrder[0] + k2 * kThirdOrder[1] + k3 * kThirdOrder[2]) * step;
    // The fourth sample needs the third-order end, and the second-order end needs the fourth
    // sample, which fixes this order.
    const Vec3 k4 = velocityOf(third, time + step, context);
    const Vec3 second =
        point + (k1 * kSecondOrder[0] + k2 * kSecondOrder[1] + k3 * kSecondOrder[2] + k4 * kSecondOrder[3]) * step;
    return {third, second};
}

/// From t = 0 to 1, in steps whose size follows their error.
template <class Context>
Vec3 integrateAdaptively(Vec3 point, const Context& context, float tolerance, std::vector<Vec3>* path,
                         uint64_t* samples) {
    float t = 0, proposed = kFirstStep;
    while (t < 1) {
        // Cuts the last step to end at t = 1, including an infinite proposal after an error of
        // zero. `proposed` has to be the first argument here and in the `std::max` below: a NaN
        // then passes through both and reaches the check that stops the loop.
        const float h = std::min(proposed, 1 - t);
        // A field that is not finite gives no step size: the point stays where the last finite step left it.
        if (!(h > 0)) break;
        const StepEnds ends = stepThrough(t, h, point, context);
        if (samples) *samples += kSamplesPerStep;
        const float error = length(ends.thirdOrder - ends.secondOrder);
        // An error per unit of time of 8 times the tolerance at h = 0.1 proposes 0.9 * 0.1 * 0.5 =
        // 0.045.
        proposed = kStepSafety * h * std::pow(tolerance / (error / h), 1.f / 3);
        // A step no longer than the least is taken whatever its error. Rejected steps are retried
        // from the same point and never below that size, so without this exception a steep field
        // would repeat the least step forever.
        if (tolerance >= error / h || h <= kLeastStep) {
            point = ends.thirdOrder;
            t += h;
            if (path) path->push_back(point);
        } else {
            if (std::abs(proposed - h) < 1e-5f) proposed = h / 2;
            proposed = std::max(proposed, kLeastStep);
        }
    }
    return point;
}

} // namespace

StepEnds bogackiShampineStep(float time, float step, Vec3 point, const FalloffContext& context) {
    return stepThrough(time, step, point, context);
}

StepEnds bogackiShampineStep(float time, float step, Vec3 point, const KelvinletContext& context) {
    return stepThrough(time, step, point, context);
}

Vec3 integrateMotion(Vec3 point, const FalloffContext& context, float tolerance, std::vector<Vec3>* path,
                     uint64_t* samples) {
    return integrateAdaptively(point, context, tolerance, path, samples);
}

WorldSpaceToolTransforms makeWorldSpaceToolTransforms(const Pose& frame, const MoveToolState& state, float voxelSize) {
    WorldSpaceToolTransforms field;
    // A negative frame scale must not turn the radii negative. They are set before the loop
    // because the footprints are built from them.
    field.m_useKelvinlets = state.ToolUseKelvinlets;
    field.m_innerRadius = std::abs(frame.scale) * state.ToolInnerOuterRadius.x;
    field.m_outerRadius = std::abs(frame.scale) * state.ToolInnerOuterRadius.y;
    field.m_strength = state.ToolStrength;
    field.m_stiffness = state.ToolKelvinletStiffness;
    field.m_compressibility = state.ToolKelvinletCompressibility;
    // The permitted error is given in voxels: 0.1 with voxels of size 0.5 allows 0.05 per unit of
    // t.
    field.m_tolerance = voxelSize * state.ToolIntegratorMaxError;
    field.m_curve = falloffCurve(state.ToolFalloffCurve);
    // The contexts hold arrays of `kMaxDeformers` entries, indexed by deformer, so a longer list
    // would run past them.
    const int count = std::min(int(state.Deformers.size()), MoveToolState::kMaxDeformers);
    for (int i = 0; i < count; ++i) {
        const Pose start = frame * state.Deformers[size_t(i)].startPose;
        field.m_deformers.push_back(
            {state.deformerRecord(frame, i), start,
             SurfaceDeformation::Footprint(state.ToolShape, start, field.m_innerRadius, field.m_outerRadius)});
    }
    return field;
}

KelvinletContext WorldSpaceToolTransforms::kelvinletContext(uint32_t mask) const {
    // Kelvinlets take the outer radius alone. The mask is cut to the existing deformers, since
    // callers may pass all bits set. The pointers are good only while this field's deformer list
    // stays in place.
    KelvinletContext context{.radius = m_outerRadius,
                             .stiffness = m_stiffness,
                             .compressibility = m_compressibility,
                             .mask = mask & deformerBits(m_deformers.size())};
    forEachDeformer(context.mask, [&](size_t i) { context.deformers[i] = &m_deformers[i]; });
    return context;
}

Vec3 WorldSpaceToolTransforms::moveElastically(Vec3 point, uint32_t mask) const {
    // Written as a negation so that a NaN radius is turned away along with zero, at which the
    // Kelvinlets would divide by zero at a centre.
    if (!(m_outerRadius > 0)) return point;
    const KelvinletContext context = kelvinletContext(mask);
    if (context.mask == 0) return point;
    return integrateAdaptively(point, context, m_tolerance, nullptr, nullptr);
}

Vec3 WorldSpaceToolTransforms::trace(Vec3 point, uint32_t mask, std::span<const float> weights,
                                     std::vector<Vec3>& path) const {
    if (m_useKelvinlets) {
        if (!(m_outerRadius > 0)) return point;
        return integrateAdaptively(point, kelvinletContext(mask), m_tolerance, &path, nullptr);
    }
    FalloffContext context;
    // Deformers without an entry in `weights` are left out. The weights are used as given, with
    // neither the curve nor the strength applied.
    forEachDeformer(mask & deformerBits(std::min(m_deformers.size(), weights.size())), [&](size_t i) {
        if (!(weights[i] > 0)) return;
        context.mask |= 1u << i;
        context.weights[i] = weights[i];
        context.deformers[i] = &m_deformers[i];
    });
    return integrateMotion(point, context, m_tolerance, &path);
}

Vec3 WorldSpaceToolTransforms::moveWithFalloff(Vec3 point, uint32_t mask) const {
    FalloffContext context;
    int selected = 0;
    forEachDeformer(mask & deformerBits(m_deformers.size()), [&](size_t i) {
        // Counts the deformers asked for, before the weight drops those that do not reach the
        // point. With two selected and only one reaching, the rigid shortcut below is not taken.
        ++selected;
        // Weighed once, where the point starts; the integration keeps this weight even when the
        // point leaves the footprint on its way.
        const float weight = m_curve(m_deformers[i].footprint.shapeWeight(point)) * m_strength;
        if (!(weight > 0)) return;
        context.mask |= 1u << i;
        context.weights[i] = weight;
        context.deformers[i] = &m_deformers[i];
    });
    if (context.mask == 0) return point;
    // Needs the check above: `std::countr_zero` of an empty mask is 32, which is no deformer.
    const auto held = size_t(std::countr_zero(context.mask));
    if (selected == 1 && context.weights[held] == 1.0f) {
        // Held wholly by one deformer: it moves rigidly with it.
        const DeformerMotion& motion = m_deformers[held].motion;
        // Scales, turns and then shifts about the start position, with no steps and no tolerance.
        // From a start at the origin, scale 2, no rotation and translation (1, 0, 0), the point
        // (1, 0, 0) goes to (3, 0, 0).
        return motion.startPosition + motion.rotation * ((point - motion.startPosition) * motion.scale) +
               motion.translation;
    }
    return integrateMotion(point, context, m_tolerance);
}

} // namespace morvane::warp
