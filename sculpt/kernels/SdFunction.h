#pragma once

#include "engine/math/Aabb.h"
#include "engine/math/Color.h"
#include "engine/math/Pose.h"

#include <array>
#include <memory>

namespace morvane {

struct ParametricStamp;
struct StampDenseGrid;

/// Documents store these values. lanes/Shapes.inl gives the meaning of each shape's parameters.
enum class SdFuncType : int32_t {
    Invalid = -1,
    Cuboid = 0,
    Cylinder = 1,
    TrianglePrism = 2,
    Ngon = 3,
    Ellipsoid = 4,
    Torus = 5,
    Capsule = 6,
    Ovoid = 7,
    Sphere = 9,
    CubicBezier = 10,
    RoundedCylinder = 11,
    RoundedCuboid = 12,
    Gouge = 13,
    HollowCuboid = 15,
    HollowCylinder = 16,
    HollowTrianglePrism = 17,
    HollowNgon = 18,
    HandleRing = 50,
    HandleCone = 51,
    HandleSlab = 52,
    HandleAnnulus = 53,
    HandlePie = 54,
    Stamp = 100,
    ParametricStamp = 101,
};

/// What a type without a formula evaluates to: far outside.
inline constexpr float kNoShapeDistance = 100000;

using SdParams = std::array<float, 12>;

/// A solid in its own frame, as plain data. Distances are negative inside.
struct SdShape {
    SdParams params{};
    Vec3 boundMin;
    SdFuncType func = SdFuncType::Invalid;
    Vec3 boundMax;

    constexpr SdShape() = default;
    constexpr SdShape(SdFuncType func, const SdParams& params, const Aabb3f& bound)
        : params(params), boundMin(bound.min), func(func), boundMax(bound.max) {}

    constexpr Aabb3f bound() const { return {boundMin, boundMax}; }
    constexpr bool isValid() const { return func != SdFuncType::Invalid && bound().volume() > 0; }
    /// The tube's radius for a torus, otherwise half the diagonal of the bound.
    float boundingRadius() const { return func == SdFuncType::Torus ? params[2] : length(boundMax - boundMin) / 2; }

    /// Covers the analytic primitives; see `SdFunction` and `handleSignedDistance` for the others.
    float signedDistance(Vec3 point) const;
    /// In the units of the space that `point` is in.
    float signedDistanceAt(const Pose& shapeFromSpace, Vec3 point) const {
        return signedDistance(shapeFromSpace.transformPoint(point)) / absScale(shapeFromSpace);
    }

    constexpr bool operator==(const SdShape&) const = default;
};
static_assert(sizeof(SdShape) == 76, "shapes are hashed and uploaded as they are");

/// The distance to one of the gizmo's `Handle` shapes.
float handleSignedDistance(Vec3 point, const SdShape& shape);

/// A shape that a plug-in supplies. Its distance is asked for on many threads at once.
class SdFormula {
public:
    static constexpr int kParameterCount = 9;
    using Parameters = std::array<float, kParameterCount>;

    virtual ~SdFormula() = default;

    virtual float signedDistance(Vec3 point, const float* parameters) const = 0;
    /// Whether the formula colours its shape. If so, `coloredSignedDistance` gives the sRGB colour with the distance.
    virtual bool hasColors() const { return false; }
    virtual float coloredSignedDistance(Vec3 point, const float* parameters, color3& color) const {
        return signedDistance(point, parameters);
    }
    virtual Aabb3f getBounds() const = 0;
    virtual Parameters currentParameters() const = 0;
};

/// The treatments of a prism's edges and walls, each a fraction from 0 to 1.
struct PrismFeatures {
    float taper = 0;
    float round = 0; ///< Of the cross-section's corners; a cylinder has none.
    float fillet = 0;
    float chamfer = 0;
    float thickness = 0; ///< Of the wall; 0 is solid.
};

struct PosedSdFunction;

/// The shape of a brush or a primitive: an analytic one, a stamp's grid or a plug-in's formula. Copies share the latter
/// two, and hold the formula's parameter values as they were when the function was made.
struct SdFunction : SdShape {
    std::shared_ptr<const StampDenseGrid> stampGrid;
    std::shared_ptr<const ParametricStamp> parametricStamp;
    std::shared_ptr<const SdFormula> formula;

    SdFunction() = default;
    /// Keeps only the references that the shape's type uses.
    SdFunction(const SdShape& shape, std::shared_ptr<const StampDenseGrid> grid = {},
               std::shared_ptr<const ParametricStamp> stamp = {});

    static SdFunction makeSphere(float radius);
    static SdFunction makeCuboid(Vec3 halfExtent, const PrismFeatures& features = {});
    static SdFunction makeCylinder(Vec3 halfExtent, const PrismFeatures& features = {});
    /// `triangleSide` moves the apex from the +x end of the base (0) to its -x end (1).
    static SdFunction makeTrianglePrism(Vec3 halfExtent, float triangleSide, const PrismFeatures& features = {});
    static SdFunction makeNgonPrism(float halfHeight, float radius, int sideCount, const PrismFeatures& features = {});
    /// From a sphere of `radius0` at the origin to one of `radius1` at z = 2 `halfLength`.
    static SdFunction makeCapsule(float halfLength, float radius0, float radius1);
    static PosedSdFunction makeCapsuleBetween(Vec3 p0, Vec3 p1, float radius0, float radius1);
    /// The tube is made no thicker than the ring's tightest bend.
    static SdFunction makeTorus(Vec2 ringHalfAxes, float tubeRadius);
    /// `formula` may be null.
    static SdFunction makeParametricStamp(std::shared_ptr<const SdFormula> formula, Vec3 scale);

    /// Covers the analytic primitives and the formula.
    float signedDistance(Vec3 point) const;
    float signedDistanceAt(const Pose& shapeFromSpace, Vec3 point) const {
        return signedDistance(shapeFromSpace.transformPoint(point)) / absScale(shapeFromSpace);
    }

    /// The values for `formula`.
    const float* formulaParameters() const { return params.data() + params.size() - SdFormula::kParameterCount; }
};

struct PosedSdFunction {
    SdFunction function;
    Pose pose; ///< Places the shape's frame.
};

/// Makes the sizes non-negative, and appends a mirror to `pose` for each that was negative.
void foldNegativeScale(Pose& pose, Vec3& sizes);

/// A rotation that takes +Z to the unit vector `direction`: the frame of a capsule that points that way.
Quat quatFromZAxis(Vec3 direction);

} // namespace morvane
