#pragma once

#include "sculpt/mesher/ChunkLevelMasks.h"
#include "sculpt/volume/BlockMap.h"

namespace morvane {

/// Chunks whose every voxel block is marked in one of the mask maps.
using ChunkKeySet = OpenAddressingSet<ChunkKey>;

/// The chunk that holds `voxel`. A chunk key has bits to spare, so this also names the chunks just beyond the domain.
constexpr ChunkKey chunkKeyOfVoxel(const Vec3i& voxel) {
    return packKeyFields((voxel.x + kDomainExtent) >> 6, (voxel.y + kDomainExtent) >> 6,
                         (voxel.z + kDomainExtent) >> 6);
}

// The tests below only read, take no lock and allocate nothing, so the workers of the meshing pass share them.

/// Whether the voxel block that holds `voxel` is marked. A chunk without an entry has no block marked.
bool isBlockMarked(const ChunkLevelMaskMap& masks, const Vec3i& voxel);
/// Whether the mesh block of `level` whose first voxel is `origin`, and the seven of its level that follow it along +x,
/// +y and +z, are all marked at that level. Those are all that its mesh reads.
bool isNeighbourhoodMarked(const ChunkLevelMaskMap& masks, int level, const Vec3i& origin);
/// Whether no mesh block of the chunk whose first voxel is `origin` can carry a surface, at any level: the chunk and
/// the layer of voxel blocks beyond its +x, +y and +z faces all outside, or all inside.
bool isGroupSurfaceFree(const Vec3i& origin, const ChunkKeySet& outsideGroups, const ChunkKeySet& insideGroups,
                        const ChunkLevelMaskMap& outsideMasks, const ChunkLevelMaskMap& insideMasks);

/// Tells from the ranges of the voxel blocks alone which mesh blocks cannot have a surface. It only reads once it is
/// made, so any number of threads may ask.
class ChunkNeighbourhood {
public:
    /// Classifies the blocks of `chunks` and of the seven chunks that follow each. It answers for `chunks` only.
    ChunkNeighbourhood(const BlockMap& blocks, std::span<const ChunkKey> chunks);

    bool isGroupSurfaceFree(ChunkKey chunk) const {
        return morvane::isGroupSurfaceFree(chunkOrigin(chunk), fullOutsideGroups, fullInsideGroups, outsideMasks,
                                           insideMasks);
    }
    /// Whether a mesh block and the seven of its level that follow it are all outside, or all inside.
    bool isBlockSurfaceFree(int level, BlockKey key) const {
        const Vec3i origin = blockOrigin(key);
        return isNeighbourhoodMarked(outsideMasks, level, origin) || isNeighbourhoodMarked(insideMasks, level, origin);
    }

    /// A marked block has no voxel at or inside the surface; a missing block counts as outside.
    ChunkLevelMaskMap outsideMasks;
    /// Every voxel of a marked block is inside.
    ChunkLevelMaskMap insideMasks;
    ChunkKeySet fullOutsideGroups;
    ChunkKeySet fullInsideGroups;
};

} // namespace morvane
