/*
 * Turns a point's place under a brush into a linear weight, and maps weights through easing
 * curves. `shapeWeight` gives 1 up to the inner radius and 0 from the outer, and a `FalloffCurve`
 * takes such a weight to another. The curves live in one mutable table, which the lookups and the
 * editable span share. The version counter is separate from that table, so whoever writes to a
 * curve must call `markFalloffCurvesEdited` afterwards for the number to move.
 */
#include "sculpt/ops/deform/Falloff.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace morvane {

namespace falloff {

float smoothstep(float weight, float, float, float) {
    const float t = std::clamp(weight, 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}

// The exponent bends the weight so that p0 lands on a half, and the closing ratio then yields p1
// there. With parameters 0.5, 0.9 and 1, a weight of 0.25 has `eased` 0.0625 and `rest` 0.5625, so
// the result is 0.0625 / (0.5625 / 9 + 0.0625) = 0.5. Both p0 and p1 must lie strictly between 0
// and 1.
float smoother(float weight, float p0, float p1, float p2) {
    const float exponent = -1 / std::log2(p0);
    const float steepness = std::exp2(p2);
    const float eased = std::pow(std::pow(weight, exponent), steepness);
    // One in exact arithmetic, since p0 maps to a half.
    const float atFixedPoint = std::pow(std::pow(p0, -exponent) - 1, steepness);
    const float rest = std::pow(1 - std::pow(weight, exponent), steepness);
    return eased / (((1 / p1 - 1) / atFixedPoint) * rest + eased);
}

float linear(float weight, float, float, float) {
    return weight;
}

float pow(float weight, float exponent, float, float) {
    return std::pow(weight, exponent);
}

float sphere(float weight, float, float, float) {
    return std::sqrt(weight * 2 - weight * weight);
}

// The mirror image of `pow`: an exponent of 2 takes 0.5 to 0.75, where `pow` gives 0.25.
float easeOut(float weight, float exponent, float, float) {
    return 1 - std::pow(1 - weight, exponent);
}

} // namespace falloff

namespace {

constexpr FalloffFunction kFunctions[] = {
    {"SmoothStep", 0, falloff::smoothstep}, {"Smoother", 3, falloff::smoother},
    {"Linear", 0, falloff::linear},         {"Pow", 1, falloff::pow},
    {"Sphere", 0, falloff::sphere},         {"EaseOut", 1, falloff::easeOut},
};

// A developer window edits the curves while the program runs.
FalloffCurve curves[kFalloffCurveCount] = {
    {"Tool.FalloffCurves.SmoothStep", falloff::smoothstep, 0, 0, 0},
    {"Tool.FalloffCurves.Smooth", falloff::smoother, 0.55f, 0.55f, 1},
    {"Tool.FalloffCurves.SmoothOut", falloff::smoother, 0.5f, 0.9f, 1},
    {"Tool.FalloffCurves.Sharp", falloff::pow, 2, 0, 0},
    {"Tool.FalloffCurves.Linear", falloff::linear, 0, 0, 0},
};

std::atomic<uint32_t> curvesVersion = 0;

} // namespace

std::span<const FalloffFunction> falloffFunctions() {
    return kFunctions;
}

std::span<const FalloffCurve, kFalloffCurveCount> falloffCurves() {
    return std::span<const FalloffCurve, kFalloffCurveCount>(curves);
}

std::span<FalloffCurve, kFalloffCurveCount> editableFalloffCurves() {
    return std::span<FalloffCurve, kFalloffCurveCount>(curves);
}

void markFalloffCurvesEdited() {
    curvesVersion.fetch_add(1, std::memory_order_relaxed);
}

uint32_t falloffCurvesVersion() {
    return curvesVersion.load(std::memory_order_relaxed);
}

// The reference points into the live table, so a caller that keeps it sees later edits.
const FalloffCurve& falloffCurve(int index) {
    return index >= 0 && index < kFalloffCurveCount ? curves[index] : curves[0];
}

FalloffCurveLut makeFalloffCurveLut(const FalloffCurve& curve) {
    FalloffCurveLut lut;
    // Dividing by one less than the count puts the last sample exactly at weight 1.
    for (uint32_t i = 0; i < FalloffCurveLut::kSampleCount; ++i)
        lut.samples[i] = curve(float(i) / float(FalloffCurveLut::kSampleCount - 1));
    return lut;
}

namespace SurfaceDeformation {

float shapeWeight(Shape shape, Vec3 point, const Mat4& pose, float innerRadius, float outerRadius) {
    // Radii of 6 and 10 make a band of 4, so a point 7 from a sphere's centre is 1 into the band
    // and weighs 0.75.
    const float band = outerRadius - std::max(0.0f, std::min(innerRadius, outerRadius - 1e-5f));
    const Vec3 centre = pose[3].xyz();
    const Vec3 offset = point - centre;
    const Vec3 axes[3] = {normalize(pose[0].xyz()), normalize(pose[1].xyz()), normalize(pose[2].xyz())};
    float distance = 0;
    switch (shape) {
        case Shape::Sphere: distance = length(offset) - innerRadius; break;
        case Shape::Cube:
        case Shape::RadialSquare: {
            Vec3 beyond;
            for (int i = 0; i < 3; ++i)
                beyond[i] = std::abs(dot(offset, axes[i])) - innerRadius;
            // With `beyond` at (3, 4, -2) the cube's distance is 4 and the rounded one 5. Inside
            // the box both give the largest component, which is negative.
            distance = shape == Shape::Cube ? maxComponent(beyond)
                                            : length(max(beyond, Vec3())) + std::min(maxComponent(beyond), 0.0f);
            break;
        }
        case Shape::Capsule: {
            const Vec3 halfAxis = axes[2] * outerRadius;
            const Vec3 first = centre + halfAxis, second = centre - halfAxis;
            const Vec3 along = second - first;
            // The nearest point of the core segment; the clamp to its ends makes the caps round.
            const float t = std::clamp(dot(point - first, along) / dot(along, along), 0.0f, 1.0f);
            distance = length(first + along * t - point) - innerRadius;
            break;
        }
        default: return 0;
    }
    return 1 - std::clamp(distance / band, 0.0f, 1.0f);
}

Footprint::Footprint(Shape shape, const Pose& pose, float innerRadius, float outerRadius)
    : m_shape(shape),
      m_pose(Pose{pose.rotation, pose.position, 1}.toMatrix()),
      m_innerRadius(innerRadius),
      m_outerRadius(outerRadius) {}

float Footprint::shapeWeight(Vec3 point) const {
    // Qualified, since the member's own name hides the free function.
    return SurfaceDeformation::shapeWeight(m_shape, point, m_pose, m_innerRadius, m_outerRadius);
}

} // namespace SurfaceDeformation
} // namespace morvane
