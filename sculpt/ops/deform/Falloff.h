#pragma once

#include <array>
#include <span>

#include "engine/core/EnumTable.h"
#include "engine/math/Pose.h"

namespace morvane {

/// Maps a brush's weight from 0..1 to 0..1, with both ends fixed.
struct FalloffCurve {
    /// The id of its name.
    const char* nameId;
    float (*function)(float weight, float p0, float p1, float p2);
    float p0 = 0, p1 = 0, p2 = 0;

    float operator()(float weight) const { return function(weight, p0, p1, p2); }
};

/// A shape of curve that a `FalloffCurve` may take, with the number of its parameters that it reads.
struct FalloffFunction {
    const char* name;
    int parameterCount;
    float (*function)(float weight, float p0, float p1, float p2);
};

namespace falloff {
/// The weight clamped to 0..1, eased in and out.
float smoothstep(float weight, float, float, float);
/// Passes through (p0, p1); p2 sets how steeply.
float smoother(float weight, float p0, float p1, float p2);
float linear(float weight, float, float, float);
float pow(float weight, float exponent, float, float);
/// A quarter circle.
float sphere(float weight, float, float, float);
float easeOut(float weight, float exponent, float, float);
} // namespace falloff

/// Smooth step, smoother, linear, power, sphere and ease out.
std::span<const FalloffFunction> falloffFunctions();

inline constexpr int kFalloffCurveCount = 5;

/// Smooth step, smooth, smooth out, sharp and linear. Tools store an index; one out of range gives the first curve.
const FalloffCurve& falloffCurve(int index);
std::span<const FalloffCurve, kFalloffCurveCount> falloffCurves();

/// The same table, for the developer window that edits it in place on the main thread. Deformation reads a change at
/// its next curve lookup; `markFalloffCurvesEdited` tells the copies that the GPU samples to follow.
std::span<FalloffCurve, kFalloffCurveCount> editableFalloffCurves();
void markFalloffCurvesEdited();
/// Grows by one at each edit.
uint32_t falloffCurvesVersion();

/// What the shaders' `Buffer_WarpToolFalloffLUTs` holds: sample i is the curve at i / 1023.
struct FalloffCurveLut {
    static constexpr uint32_t kSampleCount = 1024;

    uint32_t sampleCount = kSampleCount;
    std::array<float, kSampleCount> samples;
};
static_assert(sizeof(FalloffCurveLut) == 4100);

FalloffCurveLut makeFalloffCurveLut(const FalloffCurve& curve);

namespace SurfaceDeformation {

enum class Shape : int32_t {
    Sphere,
    Cube,
    /// A cube whose outer boundary has round edges.
    RadialSquare,
    /// Along z, with the centres of its ends one outer radius from the middle.
    Capsule,
};
MORVANE_ENUM_NAMES(Shape, "Sphere", "Cube", "RadialSquare", "Capsule");

/// Where a brush acts.
class Footprint {
public:
    /// The pose's scale does not count.
    Footprint(Shape shape, const Pose& pose, float innerRadius, float outerRadius);

    /// 1 within the inner radius, falling linearly to 0 at the outer.
    float shapeWeight(Vec3 point) const;

private:
    Shape m_shape;
    Mat4 m_pose;
    float m_innerRadius;
    float m_outerRadius;
};

/// The weight of a point under a brush placed by `pose`, whose axes are normalised first: 1 within the inner radius,
/// falling linearly to 0 at the outer. For an inner radius at or beyond the outer, the fall takes 1e-5.
float shapeWeight(Shape shape, Vec3 point, const Mat4& pose, float innerRadius, float outerRadius);

} // namespace SurfaceDeformation
} // namespace morvane
