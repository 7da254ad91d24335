/*
 * Turns sizes and fractional edge treatments into the parameter arrays and bounds that shapes are
 * evaluated from. The prism builders find the radius that fits inside their cross-section, have
 * `edgeProfile` turn the features into lengths, and choose a solid, hollow or simpler type.
 * Capsules, tori and formula stamps limit or scale their own inputs instead. The order of a
 * parameter array belongs to the shape's type, so the two must change together.
 */
#include "sculpt/kernels/SdFunction.h"

#include <algorithm>

namespace morvane {
namespace {

/// A thickness outside this range gives a wall that fills the whole prism.
constexpr float kMinShellThickness = 0.02f;
constexpr float kMaxShellThickness = 0.98f;
/// The share of the wall and the cap that taper, fillet and chamfer may take together.
constexpr float kMaxFeatureShare = 0.99f;
/// Of a capsule, in units of its first radius: keeps the second sphere from vanishing inside the first.
constexpr float kMinCapsuleHalfLength = 0.525f;
constexpr int kMinSideCount = 3;

/// A prism's features as lengths.
struct EdgeProfile {
    float depth;
    float taper;
    float fillet;
    float chamfer;
};

// Fillet and chamfer are measured against the smaller of wall and half height because they cut
// into both; taper is measured against the wall alone. Fractions that add up to more than 1 are
// scaled down together: 0.5, 0.5 and 1 give a share of 0.99 / 2 = 0.495.
EdgeProfile edgeProfile(float innerRadius, float halfHeight, const PrismFeatures& features) {
    const bool isShell = features.thickness > kMinShellThickness && features.thickness < kMaxShellThickness;
    const float wall = isShell ? innerRadius * features.thickness / 2 : innerRadius;
    const float edge = std::min(wall, halfHeight);
    const float share = kMaxFeatureShare / std::max(1.0f, features.taper + features.fillet + features.chamfer);
    return {.depth = isShell ? wall : 2 * innerRadius,
            .taper = wall * features.taper * share,
            .fillet = edge * features.fillet * share,
            .chamfer = edge * features.chamfer * share};
}

SdShape centredShape(SdFuncType func, const SdParams& params, Vec3 halfExtent) {
    return {func, params, {-halfExtent, halfExtent}};
}

// Twice the area over the perimeter: a half size of (1.5, 2) with the apex at 1.5 is the 3-4-5
// triangle, giving 3 * 4 / 12 = 1.
float triangleInradius(Vec2 halfSize, float apexX) {
    const float height = 2 * halfSize.y;
    const float perimeter =
        2 * halfSize.x + std::hypot(apexX + halfSize.x, height) + std::hypot(apexX - halfSize.x, height);
    return perimeter > 0 ? 2 * halfSize.x * height / perimeter : 0;
}

} // namespace

SdFunction SdFunction::makeSphere(float radius) {
    return centredShape(SdFuncType::Sphere, {radius}, Vec3(std::abs(radius)));
}

SdFunction SdFunction::makeCuboid(Vec3 halfExtent, const PrismFeatures& features) {
    const auto [x, y, z] = halfExtent;
    if (features.taper == 0 && features.round == 0 && features.fillet == 0 && features.chamfer == 0 &&
        features.thickness == 0)
        return centredShape(SdFuncType::RoundedCuboid, {x, y, z, 0}, halfExtent);

    const auto [depth, taper, fillet, chamfer] = edgeProfile(std::min(x, y), z, features);
    // The rounding is taken off the stored half sizes, while the bound keeps the full ones. Half
    // sizes 2 and 1 with a round of 0.5 store 1.5, 0.5 and a corner of 0.5.
    const float corner = std::min(x, y) * features.round;
    return centredShape(features.thickness > 0 ? SdFuncType::HollowCuboid : SdFuncType::Cuboid,
                        {x - corner, y - corner, z, depth, taper, corner, fillet, chamfer}, halfExtent);
}

SdFunction SdFunction::makeCylinder(Vec3 halfExtent, const PrismFeatures& features) {
    const auto [x, y, z] = halfExtent;
    const auto [depth, taper, fillet, chamfer] = edgeProfile(std::min(x, y), z, features);
    // The simpler type has room for one radius and a fillet only, so an ellipse, taper, chamfer or
    // wall needs the general one.
    if (x == y && features.taper == 0 && features.chamfer == 0 && features.thickness == 0)
        return centredShape(SdFuncType::RoundedCylinder, {x - fillet, z - fillet, fillet}, halfExtent);
    return centredShape(features.thickness > 0 ? SdFuncType::HollowCylinder : SdFuncType::Cylinder,
                        {x, y, z, depth, taper, fillet, chamfer}, halfExtent);
}

SdFunction SdFunction::makeTrianglePrism(Vec3 halfExtent, float triangleSide, const PrismFeatures& features) {
    // Maps 0, 0.5 and 1 to 1, 0 and -1, the apex's x in half widths.
    const float apexShare = 1 - 2 * triangleSide;
    const float inradius = triangleInradius(halfExtent.xy(), halfExtent.x * apexShare);
    const auto [depth, taper, fillet, chamfer] = edgeProfile(inradius, halfExtent.z, features);
    const float corner = inradius * features.round;
    const auto [x, y] = halfExtent.xy() - corner;
    return centredShape(features.thickness > 0 ? SdFuncType::HollowTrianglePrism : SdFuncType::TrianglePrism,
                        {-x, y, x * apexShare, -y, x, y, halfExtent.z, depth, taper, corner, fillet, chamfer},
                        halfExtent);
}

SdFunction SdFunction::makeNgonPrism(float halfHeight, float radius, int sideCount, const PrismFeatures& features) {
    const float sides = float(std::max(sideCount, kMinSideCount));
    const float apothem = std::cos(kPi / sides) * radius;
    const auto [depth, taper, fillet, chamfer] = edgeProfile(apothem, halfHeight, features);
    const float corner = apothem * features.round;
    return centredShape(features.thickness > 0 && features.thickness < 1 ? SdFuncType::HollowNgon : SdFuncType::Ngon,
                        {radius - corner, halfHeight, depth, taper, corner, fillet, chamfer, sides},
                        {radius, radius, halfHeight});
}

SdFunction SdFunction::makeCapsule(float halfLength, float radius0, float radius1) {
    // A first radius of 2 needs a half length of at least 1.05, which puts the second centre at z
    // = 2.1 or beyond.
    halfLength = std::max(halfLength, kMinCapsuleHalfLength * radius0);
    const Aabb3f bound =
        Aabb3f::fromCenter({}, Vec3(radius0)).merged(Aabb3f::fromCenter({0, 0, 2 * halfLength}, Vec3(radius1)));
    return SdShape(SdFuncType::Capsule, {halfLength, radius0, radius1}, bound);
}

PosedSdFunction SdFunction::makeCapsuleBetween(Vec3 p0, Vec3 p1, float radius0, float radius1) {
    const float span = distance(p0, p1);
    // Coincident ends have no direction to normalise, so the larger sphere stands for both.
    if (span == 0) return {makeSphere(std::max(radius0, radius1)), Pose::fromPosition(p0)};
    return {makeCapsule(span / 2, radius0, radius1), {quatFromZAxis((p1 - p0) / span), p0, 1}};
}

SdFunction SdFunction::makeTorus(Vec2 ringHalfAxes, float tubeRadius) {
    const float minor = minComponent(ringHalfAxes);
    // An ellipse bends most sharply at the ends of its long axis, with radius minor² / major: half
    // axes 4 and 2 allow a tube of 1. A flat ring gives 0, which also avoids 0 / 0.
    const float tightestBend = minor > 0 ? square(minor) / maxComponent(ringHalfAxes) : 0;
    const float tube = std::min(tubeRadius, tightestBend);
    return centredShape(SdFuncType::Torus, {ringHalfAxes.x, ringHalfAxes.y, tube}, Vec3(ringHalfAxes, 0) + tube);
}

SdFunction SdFunction::makeParametricStamp(std::shared_ptr<const SdFormula> formula, Vec3 scale) {
    SdFunction function;
    function.func = SdFuncType::ParametricStamp;
    if (!formula) return function;

    const Aabb3f bound = formula->getBounds();
    // An empty bound keeps its marker corners as they are, since scaling would alter them.
    const Vec3 boundScale = isEmptyBoxCorner(bound.min) ? Vec3(1) : scale;
    function.boundMin = bound.min * boundScale;
    function.boundMax = bound.max * boundScale;
    function.params = {scale.x, scale.y, scale.z};
    // The scale fills the first three parameters and the formula's nine fill the rest, where
    // `formulaParameters` looks for them.
    std::ranges::copy(formula->currentParameters(), function.params.end() - SdFormula::kParameterCount);
    function.formula = std::move(formula);
    return function;
}

void foldNegativeScale(Pose& pose, Vec3& sizes) {
    // A half turn about an axis with a scale of -1 flips that axis alone: about x, the turn gives
    // (x, -y, -z) and the scale (-x, y, z). The signs must be read before `abs` drops them.
    for (int axis = 0; axis < 3; ++axis)
        if (sizes[axis] < 0) pose *= Pose{Quat(0, Vec3::unit(axis)), Vec3(), -1};
    sizes = abs(sizes);
}

// The basis is that of Duff et al., "Building an Orthonormal Basis, Revisited" (2017).
Quat quatFromZAxis(Vec3 direction) {
    const auto [x, y, z] = direction;
    // Following the sign of z makes the divisor 1 + |z|, from 1 to 2, so directions near -Z are as
    // stable as those near +Z.
    const float side = signNotZero(z);
    const float k = 1 / (1 + side * z);
    return quatFromBasis({1 - x * x * k, -x * y * k, -side * x}, {-side * x * y * k, side * (1 - y * y * k), -y},
                         direction);
}

} // namespace morvane
