#pragma once

#include "sculpt/mesher/MeshBlock.h"
#include "sculpt/mesher/MeshingScratch.h"

namespace morvane {

/// Meshes the block of a level whose lowest corner is the voxel block `key`, which lies in the grid's chunk: its
/// regular cells and, above level 0 and unless those have no triangle, the transition cells of its six faces.
MeshBlock meshBlock(const MeshingScratch& grid, BlockKey key, int level);

} // namespace morvane
