#pragma once

#include "sculpt/mesher/ChunkLevelMasks.h"
#include "sculpt/volume/BlockMap.h"

namespace morvane {

/// Whether the mesh block at `key` and the seven of its level that follow it are all set in `masks`. A block whose
/// chunk has no entry counts as not set.
bool isNeighbourhoodMarked(const ChunkLevelMaskMap& masks, int level, BlockKey key);

/// Tells from the ranges of the voxel blocks alone which mesh blocks cannot have a surface. It only reads once it is
/// made, so any number of threads may ask.
class ChunkNeighbourhood {
public:
    /// Classifies the blocks of `chunks` and of the seven chunks that follow each. It answers for `chunks` only.
    ChunkNeighbourhood(const BlockMap& blocks, std::span<const ChunkKey> chunks);

    /// Whether the chunk and the layer of voxel blocks beyond its far faces are all outside, or all inside.
    bool isGroupSurfaceFree(ChunkKey chunk) const;
    /// Whether a mesh block and the seven of its level that follow it are all outside, or all inside.
    bool isBlockSurfaceFree(int level, BlockKey key) const {
        return isNeighbourhoodMarked(m_outsideMasks, level, key) || isNeighbourhoodMarked(m_insideMasks, level, key);
    }

private:
    static bool isGroupAndShellMarked(const ChunkLevelMaskMap& masks, ChunkKey chunk);

    ChunkLevelMaskMap m_outsideMasks;
    ChunkLevelMaskMap m_insideMasks;
};

} // namespace morvane
