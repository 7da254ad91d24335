#pragma once

#include "engine/core/NamedEnum.h"
#include "engine/core/Namespaces.h"
#include "sculpt/kernels/SdFunction.h"

namespace zq {

MORVANE_NAMED_ENUM(PrimClass, int32_t, Ellipsoid, Cuboid, Cylinder, TrianglePrism, Ngon, Capsule, Ovoid, Gouge, Torus,
                   CubicBezier, Spline, Stamp, ParametricStamp);

inline constexpr int32_t kPrimClassCount = int32_t(PrimClass::ParametricStamp) + 1;
/// The class of a record whose shape has not been set.
inline constexpr PrimClass kNoPrimClass = PrimClass(kPrimClassCount);

/// A parameter that a class does not use stays in the record and has no effect.
struct ShapeParams {
    static constexpr float kDefaultSize = 0.0625f;
    static constexpr int32_t kLeastSides = 3, kMostSides = 1024;

    /// A negative component mirrors the shape.
    Vec3 halfExtent{kDefaultSize};
    float taper = 0;
    float round = 0;
    float fillet = 0;
    float chamfer = 0;
    /// Of the wall, as a fraction; 0 is solid.
    float thickness = 0;
    /// Of an `Ngon`, from `kLeastSides` to `kMostSides`.
    uint32_t sideCount = 6;
    /// The bulge of a `CubicBezier`.
    float pinch = 0.75f;
    /// The offset of a `TrianglePrism`'s apex.
    float shear = 0;
    /// Of a `CubicBezier`'s tube.
    float radius = kDefaultSize;
    /// Where a `CubicBezier` ends.
    Pose endpoint = Pose::fromPosition({0, 0, -0.25f});

    bool operator==(const ShapeParams&) const = default;
};

struct PrimitiveParams {
    PrimClass type = kNoPrimClass;
    ShapeParams params;
    /// For the class `ParametricStamp`.
    std::shared_ptr<const SdFormula> parametricStamp;

    bool operator==(const PrimitiveParams&) const = default;
};

/// The primitive's shape at `pose`. A `Spline` is swept there from `sweptFrom`; a `Stamp` comes without its grid.
PosedSdFunction makeSdFunction(const PrimitiveParams& primitive, const Pose& pose = {}, const Pose& sweptFrom = {});

/// The characteristic size.
float getPrimitiveExtent(PrimClass type, const ShapeParams& params);
/// Makes the shape `factor` times as large about its own origin: a `CubicBezier` its tube and its end, every other
/// class its three sizes.
void scaleShapeParams(PrimClass type, ShapeParams& params, float factor);

bool primitiveHasTaper(PrimClass type);
bool primitiveHasRound(PrimClass type);
bool primitiveHasFillet(PrimClass type);
bool primitiveHasChamfer(PrimClass type);
bool primitiveHasThickness(PrimClass type);

Aabb3f cubicBezierBounds(Vec3 p0, Vec3 p1, Vec3 p2, Vec3 p3);

} // namespace zq
