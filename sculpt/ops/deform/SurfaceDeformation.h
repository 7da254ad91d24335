#pragma once

#include <span>

#include "engine/core/Result.h"
#include "engine/math/Color.h"
#include "sculpt/ops/deform/AveragePlane.h"
#include "sculpt/ops/deform/HeightProjector.h"

namespace morvane {

class SculptLevelSet;

namespace SurfaceDeformation {

enum class DeformationMode : int32_t {
    /// Moves along the average plane's normal: raising, creasing with an alpha, and painting.
    Morvane,
    /// Moves along each vertex's own normal.
    Inflate,
    /// Draws the surface to a plane a quarter of the radius off the average one.
    Buildup,
    Flatten,
    /// Moves only what lies below the average plane.
    FlattenBelow,
    FlattenAbove,
    Crease,
    Smooth,
};

enum class SmoothEffect : int32_t { ShapeAndColor, Shape, Color };

/// The most Laplacian passes one smoothing dab runs: the smooth tool asks no more of a dab, however long it waited.
inline constexpr int32_t kMostSmoothingPasses = 100;

struct SmoothDesc {
    int numLaplacianIterations = 1;
    SmoothEffect effect = SmoothEffect::ShapeAndColor;
};

struct BuildupDesc {
    bool additive = true;
    float heightScale = 1;
    /// How far `Morvane` and `Inflate` move a vertex at full strength.
    float displacementHeight = 0;
};

struct CreaseDesc {
    bool additive = true;
    float heightScale = 1;
};

struct FlattenDesc {
    float heightScale = 1;
};

/// One dab of a surface tool. Lengths and poses are in scene space.
struct Desc {
    /// A capsule deforms nothing.
    Shape shape = Shape::Sphere;
    float innerRadius = 0;
    float outerRadius = 0;
    /// The shares of the radius over which the average plane's position and normal were taken.
    float areaRadius = 1;
    float normalRadius = 1;
    float strength = 1;
    /// An index for `morvane::falloffCurve`.
    int falloffCurve = 0;
    color3 colorSrgb;
    float colorIntensity = 0;
    DeformationMode deformationMode = DeformationMode::Morvane;
    /// Centre the brush on the average plane's closest point.
    bool anchorDeformerOnClosestPoint = false;
    /// The brush and any number of symmetric copies. The scale is the radius.
    std::vector<Pose> deformerPoses;
    /// The plane under the first pose. A dab that needs it does nothing while it is null or empty.
    std::shared_ptr<const AveragePlaneSlot> averagePlane;

    SmoothDesc smoothDesc;
    /// For `Morvane`, `Inflate` and `Buildup`.
    BuildupDesc buildupDesc;
    CreaseDesc creaseDesc;
    FlattenDesc flattenDesc;
    /// For the modes that read `buildupDesc`.
    std::optional<HeightTexture> heightTexture;
};

struct PosePlanes;

/// The average plane carried into voxels for the first pose, and for each other pose as it lies to the first.
PosePlanes planesForPoses(const AveragePlane& plane, const Pose& sceneToVoxel, std::span<const Pose> poses);

/// One application of a description already in voxels, for the poses that `mask` selects. Nothing happens where the
/// plane that it needs is missing.
Result deformRegion(const Desc& desc, SculptLevelSet& levelSet, uint32_t mask, const Pose& sceneToVoxel);

/// Deforms the surface under the brush and writes it back as distances. The changed blocks are marked dirty; the caller
/// updates the surface. After an error the voxels are as they were.
Result applyStroke(Desc desc, const Pose& sceneToVoxel, SculptLevelSet& levelSet);

} // namespace SurfaceDeformation
} // namespace morvane
