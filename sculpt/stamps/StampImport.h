#pragma once

// Filling a stamp's grid: from a level set converted from meshes, or by evaluating a distance function. Every grid
// built here has 256 cells per axis with the shape in the middle 128, cells 64 to 191, which is what the thumbnail
// shows.

#include <memory>
#include <optional>

#include "engine/core/Result.h"
#include "engine/math/Aabb.h"
#include "sculpt/kernels/StampGrid.h"

namespace morvane {

class CompactLevelSet;
struct SdFunction;

/// The first cell of the shape's region on each axis.
inline constexpr int kStampMargin = 64;
/// Cells across the shape's region; the shape's largest extent spans `kStampShapeCells` - 1 cell steps.
inline constexpr int kStampShapeCells = 128;
static_assert(2 * kStampMargin + kStampShapeCells == DenseGrid::kStampSize);

/// Opaque yellow: the colour of a stamp rasterised from a function.
inline constexpr uint32_t kStampFunctionColor = 0xff00ffff;

/// A grid of 256 cells per axis with every distance unsolved, the range empty and every colour 0.
std::unique_ptr<StampDenseGrid> allocateStampGrid();

/// Replaces the stamp's distances and colours with the level set's: voxel (i, j, k) lands in cell (i + 64, j + 64,
/// k + 64), and cells away from the surface are solved by fast sweeping. Colours outside the level set's non-empty
/// regions are 0. The level set spans at most 128 voxels per axis and is released, whatever the outcome.
Result importStampFromMeshes(StampDenseGrid& stamp, std::unique_ptr<CompactLevelSet> levelSet);

/// Where the function's point for a stamp cell lies: cell 64 on the bound's cube's minimum corner, at `cellSize`.
struct StampPlacement {
    Vec3 cubeMin;
    float cellSize = 0;
    Vec3 pointOf(Vec3i cell) const { return cubeMin + cellSize * Vec3(cell - Vec3i(kStampMargin)); }
};
/// None for a bound without a finite, positive extent.
std::optional<StampPlacement> stampPlacementFor(const Aabb3f& bound);

} // namespace morvane
