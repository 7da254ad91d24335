#pragma once

#include <vector>

#include "sculpt/volume/BlockKey.h"

namespace morvane {

/// `box` grown by `margin` and rounded outward to whole blocks within the domain. Its maximum is exclusive. It is empty
/// when the box is empty or not a number.
Aabb3i blockAlignedVoxelBox(const Aabb3f& box, float margin);

/// The keys of all the blocks of a region from `blockAlignedVoxelBox`, whether or not a volume has them; x runs
/// fastest.
std::vector<BlockKey> blockKeysInRegion(const Aabb3i& region);

/// The middle of the cube between a block's first voxel and those of the next blocks.
inline Vec3 blockCenter(BlockKey key) {
    return Vec3(blockOrigin(key) + Vec3i(kBlockSize / 2));
}

} // namespace morvane
