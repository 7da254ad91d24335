#pragma once

#include <random>

#include "sculpt/mesher/testing/MeshedLayers.h"

namespace morvane::test {

/// Gives every voxel of the blocks of `box` the distance `sample(voxel)`, and a colour of its own.
inline void fillVoxels(SculptLevelSet& levelSet, const Aabb3i& box, auto&& sample) {
    SDFBlockData block;
    for (int z = box.min.z; z <= box.max.z; z += kBlockSize) {
        for (int y = box.min.y; y <= box.max.y; y += kBlockSize) {
            for (int x = box.min.x; x <= box.max.x; x += kBlockSize) {
                block.key = blockKeyOf({x, y, z});
                for (int index = 0; index < kVoxelsPerBlock; ++index) {
                    block.distances[index] = sample(blockOrigin(block.key) + voxelOffset(index));
                    block.colors[index] = index;
                }
                block.updateRange();
                levelSet.setBlockContents(block);
            }
        }
    }
}

/// Independent distances, none so near zero that the vertices of two edges could meet.
inline auto whiteNoise(uint32_t seed) {
    return [random = std::mt19937(seed)](const Vec3i&) mutable {
        const float size = std::uniform_real_distribution(0.1f, kNarrowBand)(random);
        return random() % 2 == 0 ? size : -size;
    };
}

/// Whole numbers, with zeros of both signs.
inline auto steppedNoise(uint32_t seed) {
    return [random = std::mt19937(seed)](const Vec3i&) mutable {
        constexpr float kSteps[] = {-2, -1, -0.0f, 0.0f, 1, 2};
        return kSteps[random() % std::size(kSteps)];
    };
}

} // namespace morvane::test
