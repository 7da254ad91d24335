#pragma once

#include "sculpt/kernels/Kernels.h"
#include "sculpt/ops/brush/BrushSymmetry.h"
#include "sculpt/ops/brush/OpStatsHistory.h"

namespace morvane {

class SculptLevelSet;

/// Whose colour the voxels of a stamp take.
enum class StampColor : int32_t {
    /// The stamp's own, tinted by the brush's.
    Stamp,
    Brush,
};

struct BrushColor {
    /// In sRGB.
    color3 color{1, 1, 1};
    StampColor source = StampColor::Brush;
};

/// Adds, erases or intersects one dab: the union of the shape's symmetric copies. `pose` places the shape in the
/// layer's voxel space; a stamp fills the cube from -1 to 1 of its frame. Voxels whose distance changes take the dab's
/// colour. The changed blocks are marked dirty; the caller updates the surface. A pose that is not finite changes
/// nothing. Returns how the blocks left the evaluation, for the developer windows.
OpStats applySdFunction(SculptLevelSet& levelSet, const SdFunction& shape, const Pose& pose,
                        const BrushSymmetry& symmetry, const BrushColor& color, BooleanOperator op);

} // namespace morvane
