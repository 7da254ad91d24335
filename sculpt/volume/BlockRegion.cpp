/*
 * Turns a float box into a block-aligned voxel region and lists the keys of the blocks in it.
 */
#include "sculpt/volume/BlockRegion.h"

#include <algorithm>
#include <cmath>

namespace morvane {

Aabb3i blockAlignedVoxelBox(const Aabb3f& box, float margin) {
    static constexpr float kLimit = kDomainExtent;
    // Clamping while still in floats keeps infinite or huge bounds within the range of int.
    const auto inBlocks = [](float v) { return std::clamp(v, -kLimit, kLimit) / kBlockSize; };
    Aabb3i region;
    for (int axis = 0; axis < 3; ++axis) {
        // The negated comparison also catches bounds that are not numbers, as these compare false.
        if (!(box.min[axis] <= box.max[axis])) return {};
        // With margin 1, a box from 5 to 10 grows to 4 and 11, which round outward to 0 and 16.
        region.min[axis] = static_cast<int>(std::floor(inBlocks(box.min[axis] - margin))) * kBlockSize;
        region.max[axis] = static_cast<int>(std::ceil(inBlocks(box.max[axis] + margin))) * kBlockSize;
    }
    return region;
}

std::vector<BlockKey> blockKeysInRegion(const Aabb3i& region) {
    if (region.isEmpty()) return {};
    const Vec3i blocks = region.size() / kBlockSize;
    std::vector<BlockKey> keys;
    keys.reserve(size_t(blocks.x) * blocks.y * blocks.z);
    for (int z = region.min.z; z < region.max.z; z += kBlockSize) {
        for (int y = region.min.y; y < region.max.y; y += kBlockSize) {
            for (int x = region.min.x; x < region.max.x; x += kBlockSize)
                keys.push_back(blockKeyOf({x, y, z}));
        }
    }
    return keys;
}

} // namespace morvane
