#pragma once

#include "sculpt/mesher/MeshBlock.h"
#include "sculpt/volume/SparseSdfBlocksSet.h"

namespace morvane {

/// One bit for each mesh block of a chunk, at every level. A mesh block has the bit of the voxel block at its lowest
/// corner, so the sets of the coarser levels are sparse.
struct ChunkLevelMasks {
    std::array<ChunkMask, kLevelCount> levels;

    /// A coarser block is marked when any of its eight children is.
    static ChunkLevelMasks whereAny(const ChunkMask& finest);
    /// A coarser block is marked when all its eight children are.
    static ChunkLevelMasks whereAll(const ChunkMask& finest);
};

/// The masks of the chunks that have any, by chunk key.
using ChunkLevelMaskMap = OpenAddressingMap<ChunkKey, ChunkLevelMasks>;

/// The mesh blocks that read any of the `dirty` voxel blocks. A mesh reads the first layer of the blocks that follow it
/// along each axis, so a change reaches the seven blocks before it too.
ChunkLevelMaskMap meshBlocksReading(const SparseSdfBlocksSet& dirty);

} // namespace morvane
