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

struct SdFunction;

/// The first cell of the shape's region on each axis.
inline constexpr int kStampMargin = 64;
/// Cells across the shape's region; the shape's largest extent spans `kStampShapeCells` - 1 cell steps.
inline constexpr int kStampShapeCells = 128;
static_assert(2 * kStampMargin + kStampShapeCells == DenseGrid::kStampSize);

/// Opaque yellow: the colour of a stamp rasterised from a function.
inline constexpr uint32_t kStampFunctionColor = 0xff00ffff;

/// Where the function's point for a stamp cell lies: cell 64 on the bound's cube's minimum corner, at `cellSize`.
struct StampPlacement {
    Vec3 cubeMin;
    float cellSize = 0;
    Vec3 pointOf(Vec3i cell) const { return cubeMin + cellSize * Vec3(cell - Vec3i(kStampMargin)); }
};
/// None for a bound without a finite, positive extent.
std::optional<StampPlacement> stampPlacementFor(const Aabb3f& bound);

} // namespace morvane
