#pragma once

#include <vector>

#include "engine/math/Aabb.h"
#include "engine/math/Color.h"
#include "sculpt/render/SculptSurfaceRenderer.h"

namespace morvane {

class SculptState;

/// A box of the debug drawing, in the layer's voxels.
struct SculptDebugBox {
    Aabb3f box;
    color4 color;
};

/// The colours of the debug drawing: the layer's bounds in red, each chunk's cell in blue, the surface's blocks by
/// their level, and each voxel block by how many states share it, from none to eight or more.
inline constexpr color4 kLayerBoundsColor{1, 0, 0, 1};
/// Neighbouring cells take turns.
inline constexpr color4 kCellColors[] = {{0, 0, 0.25f, 1}, {0, 0, 0.5f, 1}};
inline constexpr color4 kOctreeLevelColors[] = {{0, 1, 1, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
inline constexpr color4 kBlockShareColors[] = {{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1},
                                               {0, 0, 1, 1}, {1, 1, 0, 1}, {0, 1, 1, 1},
                                               {1, 0, 1, 1}, {1, 1, 1, 1}, {0.5f, 0.5f, 0.5f, 1}};
/// Each coarser level's boxes stand this far out of the finer ones that they hold, in voxels, so that both show.
inline constexpr float kOctreeLevelGrowth = 0.01f;
/// A chunk's cell stands this far inside its faces, in voxels, so that the faces of neighbours show apart.
inline constexpr float kCellInset = 0.05f;

/// What the debug drawing shows of a state for the flags that choose it: the bounds of its surface ("Layer Bounds"),
/// the cell of each chunk, which is drawn as one batch ("Batch Bounds"), every node of each chunk's octree at its level
/// of detail, also one whose block has no surface and stays for its children ("Octree", each level a little larger
/// than the one below) and its voxel blocks, coloured by how many states share each ("Block Ref Counts"). The other
/// flags draw nothing here. Any thread, while the state is held.
std::vector<SculptDebugBox> sculptDebugBoxes(const SculptState& state, SculptDebugFlags flags);

} // namespace morvane
