#pragma once

#include "sculpt/mesher/ChunkLevelMasks.h"
#include "sculpt/volume/BlockMap.h"

namespace morvane {

/// Tells from the ranges of the voxel blocks alone which mesh blocks cannot have a surface. It only reads once it is
/// made, so any number of threads may ask.
class ChunkNeighbourhood {
public:
    /// Classifies the blocks of `chunks` and of the seven chunks that follow each. It answers for `chunks` only.
    ChunkNeighbourhood(const BlockMap& blocks, std::span<const ChunkKey> chunks);

    /// Whether the chunk and the layer of voxel blocks beyond its far faces are all outside, or all inside.
    bool hasNoSurface(ChunkKey chunk) const;
    /// Whether a mesh block and the seven of its level that follow it are all outside, or all inside.
    bool isBlockSurfaceFree(int level, BlockKey key) const {
        return m_outsideMasks.allCellsSet(level, key) || m_insideMasks.allCellsSet(level, key);
    }

private:
    static bool isGroupAndShellMarked(const ChunkLevelMaskMap& masks, ChunkKey chunk);

    ChunkLevelMaskMap m_outsideMasks;
    ChunkLevelMaskMap m_insideMasks;
};

} // namespace morvane
