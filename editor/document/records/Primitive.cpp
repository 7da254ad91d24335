/*
 * Turns a primitive's class and parameters into a signed distance function with a pose.
 * `makeSdFunction` is the way in: it folds negative scale into the size, then picks a builder by
 * class. The local builders work in the frame and unit that suit their formula, and the returned
 * pose makes up for the difference. The other functions measure, scale and describe parameters by
 * class, so they have to agree with what `makeSdFunction` reads.
 */
#include "editor/document/records/Primitive.h"

#include "engine/core/Assert.h"

#include <algorithm>
#include <numbers>

namespace zq {
namespace {

using enum PrimClass;

constexpr float kMinOvoidTaper = 0.05f;
/// A gouge's fillet stays this far from none and from all, where its formula breaks down.
constexpr float kGougeFilletMargin = 0.01f;

bool isOneOf(PrimClass type, std::initializer_list<PrimClass> classes) {
    if (uint32_t(type) >= kPrimClassCount) MORVANE_FAIL("Invalid primitive class");
    return std::find(classes.begin(), classes.end(), type) != classes.end();
}

/// The radius of a shape that is round about z.
float crossRadius(Vec3 halfExtent) {
    // This is the root mean square of the x and y half sizes: (3, 3) gives √18 / √2 = 3.
    return length(halfExtent.xy()) / std::numbers::sqrt2_v<float>;
}

SdFunction makeEllipsoid(Vec3 radii) {
    if (radii.x == radii.y && radii.y == radii.z) return SdFunction::makeSphere(radii.x);
    return SdShape(SdFuncType::Ellipsoid, {radii.x, radii.y, radii.z}, {-radii, radii});
}

// `kMinOvoidTaper` keeps the tip narrower than the base: a taper of 0 still gives 0.95 of the
// radius. The shape rises along z from a base at the origin, so the caller places it with
// `atBase`.
SdFunction makeOvoid(Vec3 halfExtent, float taper) {
    const float radius = crossRadius(halfExtent);
    const float tipRadius = (1 - std::max(kMinOvoidTaper, taper)) * radius;
    const float widest = std::max(radius, tipRadius);
    return SdShape(SdFuncType::Ovoid, {halfExtent.z, radius, tipRadius},
                   {{-widest, -widest, -radius}, {widest, widest, 2 * halfExtent.z + radius}});
}

/// The formula wants the larger half size, less the fillet, to be 1; the pose makes up for that.
PosedSdFunction makeGouge(Vec3 halfExtent, float filletFraction, const Pose& pose) {
    const float radius = crossRadius(halfExtent);
    const float halfHeight = halfExtent.z;
    const float fillet =
        lerp(kGougeFilletMargin, 1 - kGougeFilletMargin, filletFraction) * std::min(radius, halfHeight);
    // Half sizes 2 and 1 with a fraction of 0.5 give a fillet of 0.5 and a unit of 1.5, so
    // `across` is 1 and `along` is 1/3. Scaling the pose by 1.5 restores the size.
    const float unit = std::max(radius, halfHeight) - fillet;
    const float across = (radius - fillet) / unit;
    const float along = (halfHeight - fillet) / unit;
    const float smaller = std::min(across, along);
    const Vec3 corner = Vec3(radius, radius, halfHeight) / unit;
    // The sign of the first parameter tells which half size is larger. The second equals the
    // radius of an arc with half chord 1 and height `smaller`, which the fillet margin keeps above
    // zero.
    return {SdShape(SdFuncType::Gouge, {along > across ? -across : along, (1 / smaller + smaller) / 2, fillet / unit},
                    {-corner, corner}),
            pose * Pose::fromScale(unit)};
}

/// The control values of a quadratic Bézier curve that gives a tube's radius along its length.
struct RadiusProfile {
    float start;
    float middle;
    float end;
};

// Positive taper narrows the start and negative taper the end; without pinch the middle is their
// mean, so the radius changes evenly. For taper 0 and radius 1, pinch 1 gives 0, 2, 0, which
// swells to the full radius halfway, and pinch -1 gives 1, -1, 1, which shrinks to zero there.
RadiusProfile tubeProfile(const ShapeParams& params) {
    const float widest = 1 - (1 - std::abs(params.taper)) * std::max(0.0f, params.pinch);
    const float start = widest * (1 - std::max(0.0f, params.taper));
    const float end = widest * (1 - std::max(0.0f, -params.taper));
    // The middle values at which the profile just touches the full radius, or zero.
    const float extreme = params.pinch >= 0 ? 1 + std::sqrt((1 - start) * (1 - end)) : -std::sqrt(start * end);
    const float middle = lerp((start + end) / 2, extreme, std::abs(params.pinch));
    return {start * params.radius, middle * params.radius, end * params.radius};
}

PosedSdFunction makeBezierTube(const ShapeParams& params, const Pose& pose) {
    const Vec3 p3 = params.endpoint.position;
    const float handleLength = length(p3) / 2;
    const Vec3 p1(0, 0, -handleLength);
    const Vec3 p2 = params.endpoint.transformPoint({0, 0, handleLength});
    const auto [start, middle, end] = tubeProfile(params);
    // The last three numbers are the radius profile as a polynomial in t, highest power first. The
    // bounds grow by the largest control value, which a quadratic Bézier curve never exceeds.
    const SdShape shape(
        SdFuncType::CubicBezier,
        {p1.z, p2.x, p2.y, p2.z, p3.x, p3.y, p3.z, start - 2 * middle + end, 2 * (middle - start), start},
        cubicBezierBounds({}, p1, p2, p3).expanded(std::max({start, middle, end})));
    return {shape, pose * Pose::fromRotation(quatFromAxisAngle(Vec3::unitY(), kPi / 2))};
}

PosedSdFunction makeSweptSphere(Vec3 halfExtent, const Pose& to, const Pose& from) {
    const float radius = length(halfExtent) / std::numbers::sqrt3_v<float>;
    const float fromRadius = radius * absScale(from);
    const float toRadius = radius * absScale(to);
    const float span = distance(to.position, from.position);
    // Coinciding ends have no direction, and the division below would be by zero, so a sphere
    // stands in. Both poses omit scale, since the radii already contain it.
    if (span == 0) return {SdFunction::makeSphere(toRadius), {from.rotation, from.position}};
    return {SdFunction::makeCapsule(span / 2, fromRadius, toRadius),
            {quatFromZAxis((to.position - from.position) / span), from.position}};
}

float cubicBezierAt(float p0, float p1, float p2, float p3, float t) {
    const float s = 1 - t;
    return s * s * s * p0 + 3 * s * s * t * p1 + 3 * s * t * t * p2 + t * t * t * p3;
}

} // namespace

PosedSdFunction makeSdFunction(const PrimitiveParams& primitive, const Pose& unfolded, const Pose& sweptFrom) {
    const ShapeParams& params = primitive.params;
    const PrismFeatures features{params.taper, params.round, params.fillet, params.chamfer, params.thickness};
    Pose pose = unfolded;
    Vec3 size = params.halfExtent;
    foldNegativeScale(pose, size);
    const float radius = crossRadius(size);
    // Capsule and ovoid are built upwards from their base, so they start half a height down to end
    // up centred.
    const Pose atBase = pose * Pose::fromPosition({0, 0, -size.z});

    switch (primitive.type) {
        case Ellipsoid: return {makeEllipsoid(size), pose};
        case Cuboid: return {SdFunction::makeCuboid(size, features), pose};
        case Cylinder: return {SdFunction::makeCylinder(size, features), pose};
        case TrianglePrism: return {SdFunction::makeTrianglePrism(size, params.shear, features), pose};
        case Ngon: return {SdFunction::makeNgonPrism(size.z, radius, int(params.sideCount), features), pose};
        case Capsule: return {SdFunction::makeCapsule(size.z, radius, (1 - params.taper) * radius), atBase};
        case Ovoid: return {makeOvoid(size, params.taper), atBase};
        case Gouge: return makeGouge(size, params.fillet, pose);
        case Torus: return {SdFunction::makeTorus(size.xy(), size.z), pose};
        case CubicBezier: return makeBezierTube(params, unfolded);
        case Spline: return makeSweptSphere(size, pose, sweptFrom);
        case Stamp:
            // The stamp's cube, which covers the middle half of its grid.
            return {SdShape(SdFuncType::Stamp, {}, {Vec3(-1.0f), Vec3(1.0f)}),
                    unfolded * Pose::fromScale(params.halfExtent.x)};
        case PrimClass::ParametricStamp:
            if (!primitive.parametricStamp) return {};
            return {SdFunction::makeParametricStamp(primitive.parametricStamp, size), pose};
    }
    // Each case returns, so only a class not listed above gets here.
    MORVANE_FAIL("Invalid primitive class {}", primitive.type);
    return {};
}

// A tube is measured by the distance between its ends; its radius is not counted.
float getPrimitiveExtent(PrimClass type, const ShapeParams& params) {
    return type == CubicBezier ? length(params.endpoint.position) : maxComponent(abs(params.halfExtent));
}

void scaleShapeParams(PrimClass type, ShapeParams& params, float factor) {
    if (type == CubicBezier) {
        params.radius *= factor;
        params.endpoint.position *= factor;
    } else {
        // A gouge's fillet, for one, needs no scaling: it is a fraction of the size and follows
        // it.
        params.halfExtent *= factor;
    }
}

bool primitiveHasTaper(PrimClass type) {
    // The last three classes use taper directly in `makeSdFunction` or its builders, the others
    // through `PrismFeatures`.
    return isOneOf(type, {Cuboid, Cylinder, TrianglePrism, Ngon, Capsule, Ovoid, CubicBezier});
}

bool primitiveHasRound(PrimClass type) {
    return isOneOf(type, {Cuboid, TrianglePrism, Ngon});
}

bool primitiveHasFillet(PrimClass type) {
    return isOneOf(type, {Cuboid, Cylinder, TrianglePrism, Ngon, Gouge});
}

bool primitiveHasChamfer(PrimClass type) {
    return isOneOf(type, {Cuboid, Cylinder, TrianglePrism, Ngon});
}

bool primitiveHasThickness(PrimClass type) {
    return primitiveHasChamfer(type);
}

Aabb3f cubicBezierBounds(Vec3 p0, Vec3 p1, Vec3 p2, Vec3 p3) {
    Aabb3f bounds = Aabb3f::fromCorners(p0, p3);
    // A third of the curve's derivative is a t² + 2 b t + c.
    const Vec3 a = (p1 - p2) * 3 + p3 - p0;
    const Vec3 b = p0 - p1 * 2 + p2;
    const Vec3 c = p1 - p0;
    for (int axis = 0; axis < 3; ++axis) {
        const float discriminant = square(b[axis]) - a[axis] * c[axis];
        // Here the curve never turns back along this axis, so the ends already bound it.
        if (discriminant <= 0) continue;
        // In this form one root survives where `a` is zero, as it is for a symmetric arch.
        const float q = -(b[axis] + std::copysign(std::sqrt(discriminant), b[axis]));
        // For the values 0, 1, 1, 0, `a` is 0, `b` is -1 and `q` is 2: `q / a` is infinite and
        // clamps to an end, while `c / q` = 0.5 gives the peak, 0.75. Roots outside 0 to 1 also
        // clamp to an end, which the box already holds. `q` can't be zero, because the
        // discriminant is positive.
        for (const float t : {q / a[axis], c[axis] / q}) {
            const float extreme = cubicBezierAt(p0[axis], p1[axis], p2[axis], p3[axis], saturate(t));
            bounds.min[axis] = std::min(bounds.min[axis], extreme);
            bounds.max[axis] = std::max(bounds.max[axis], extreme);
        }
    }
    return bounds;
}

} // namespace zq
