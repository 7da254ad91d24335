#include "sculpt/kernels/SdFunction.h"

#include "sculpt/kernels/StampGrid.h"

namespace morvane {
namespace {
namespace scalar {

// The shapes are built here for one lane, and in lanes/ for eight.
using Real = float;
using Mask = bool;

bool any(Mask mask) {
    return mask;
}

// clang-format off
#include "sculpt/kernels/lanes/LaneMath.inl"
#include "sculpt/kernels/lanes/SolvedShapes.inl"
#include "sculpt/kernels/lanes/Shapes.inl"
// clang-format on

/// An egg of radii p1 and p2 and length p3, swept round z at radius p0.
float handleRing(Real3 p, const SdParams& a) {
    return ovoidDistance2D({abs(p.z), a[0] - length(p.xy())}, a[1], a[2], a[3]);
}

/// With its tip at the origin and its base at z = -p2; p0 and p1 are the sine and cosine of its slope, p3 rounds it.
float handleCone(Real3 p, const SdParams& a) {
    const Real2 q(length(p.xy()), p.z);
    const Real2 rim(a[0] * a[2] / a[1], -a[2]);
    const float nearest = min(segmentDistanceSquared(q, {0, 0}, rim), segmentDistanceSquared(q, {0, rim.y}, rim));
    const float side = signNotZero(rim.y);
    return sqrt(nearest) * signNotZero(max(side * cross(q, rim), side * (q.y - rim.y))) - a[3];
}

/// Half sizes p0 to p2, corner radius p3, rounded all over by p4.
float handleSlab(Real3 p, const SdParams& a) {
    return cornerDistance({rectangleDistance2D(p.xy(), a[0], a[1]) - a[3], abs(p.z) - a[2]}) - a[4];
}

/// Middle radius p0, half width p1, half height p2.
float handleAnnulus(Real3 p, const SdParams& a) {
    return rectangleDistance2D({length(p.xy()) - a[0], p.z}, a[1], a[2]);
}

/// A sector about +y of radius p0 and half height p3; p1 and p2 are the cosine and sine of half its angle.
float handlePie(Real3 p, const SdParams& a) {
    const Real2 q(abs(p.x), p.y);
    const Real2 side(a[2], a[1]);
    const float toSide = length(q - side * clamp(dot(q, side), 0, a[0])) * signNotZero(cross(q, side));
    return max(max(length(q) - a[0], toSide), abs(p.z) - a[3]);
}

} // namespace scalar
} // namespace

float SdShape::signedDistance(Vec3 point) const {
    const scalar::Real3 lanePoint(point);
    float result = 0;
    scalar::primitiveSignedDistance(*this, &lanePoint, 1, 1, &result);
    return result;
}

float handleSignedDistance(Vec3 point, const SdShape& shape) {
    switch (shape.func) {
        case SdFuncType::HandleRing: return scalar::handleRing(point, shape.params);
        case SdFuncType::HandleCone: return scalar::handleCone(point, shape.params);
        case SdFuncType::HandleSlab: return scalar::handleSlab(point, shape.params);
        case SdFuncType::HandleAnnulus: return scalar::handleAnnulus(point, shape.params);
        case SdFuncType::HandlePie: return scalar::handlePie(point, shape.params);
        default: return kNoShapeDistance;
    }
}

SdFunction::SdFunction(const SdShape& shape, std::shared_ptr<const StampDenseGrid> grid,
                       std::shared_ptr<const ParametricStamp> stamp)
    : SdShape(shape) {
    if (func == SdFuncType::Stamp) stampGrid = std::move(grid);
    if (func == SdFuncType::ParametricStamp && stamp) {
        formula = stamp->formula;
        parametricStamp = std::move(stamp);
    }
}

float SdFunction::signedDistance(Vec3 point) const {
    if (func != SdFuncType::ParametricStamp) return SdShape::signedDistance(point);
    const float scale = params[0];
    if (scale == 0) return kNoShapeDistance;
    return (formula ? formula->signedDistance(point / scale, formulaParameters()) : kNoShapeDistance) * scale;
}

} // namespace morvane
