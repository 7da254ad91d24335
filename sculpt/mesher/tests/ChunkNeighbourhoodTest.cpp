#include <gtest/gtest.h>

#include "sculpt/mesher/ChunkNeighbourhood.h"
#include "sculpt/volume/testing/SculptRuntime.h"

namespace morvane::test {
namespace {

/// The first voxels of the blocks of a box of voxels, `min` included and `max` not, in steps of a block.
std::vector<BlockKey> blocksOfBox(const Vec3i& min, const Vec3i& max) {
    std::vector<BlockKey> keys;
    for (int z = min.z; z < max.z; z += kBlockSize)
        for (int y = min.y; y < max.y; y += kBlockSize)
            for (int x = min.x; x < max.x; x += kBlockSize)
                keys.push_back(blockKeyOf({x, y, z}));
    return keys;
}

constexpr ChunkKey kChunk = chunkKeyOfBlock(blockKeyOf({}));

/// The chunk at the origin: it and everything around it outside, but for the solid blocks at these first voxels.
ChunkNeighbourhood occupancyWithSolid(const std::vector<BlockKey>& solid) {
    SculptLevelSet levelSet = makeLevelSet();
    levelSet.fillBlocksInside(solid);
    return ChunkNeighbourhood(levelSet.blocks(), std::array{kChunk});
}

TEST(ChunkNeighbourhood, AChunkOutsideIsFreeUnlessTheLayerBeyondItsFarFacesHoldsMore) {
    const struct {
        const char* what;
        std::vector<Vec3i> solid;
        bool free;
    } cases[] = {
        {"nothing anywhere", {}, true},
        {"a block in the first layer beyond +x", {{64, 8, 16}}, false},
        {"the block beyond the far corner", {{64, 64, 64}}, false},
        {"a block in the first layer beyond +z, at the +y edge", {{8, 64, 64}}, false},
        {"a block in the second layer beyond +x", {{72, 8, 16}}, true},
        {"a block before the chunk", {{-8, 8, 16}}, true},
        {"a block within", {{24, 24, 24}}, false},
    };
    for (const auto& [what, solid, free] : cases) {
        std::vector<BlockKey> keys;
        for (const Vec3i& voxel : solid)
            keys.push_back(blockKeyOf(voxel));
        EXPECT_EQ(occupancyWithSolid(keys).hasNoSurface(kChunk), free) << what;
    }
}

TEST(ChunkNeighbourhood, AChunkInsideIsFreeOnlyWithTheWholeLayerBeyondItsFarFacesInside) {
    std::vector<BlockKey> solid = blocksOfBox(Vec3i(0), Vec3i(72));
    EXPECT_TRUE(occupancyWithSolid(solid).hasNoSurface(kChunk));
    // Any block of the layer missing lets a surface through, the one beyond the far corner too.
    for (const Vec3i& gap : {Vec3i(64, 64, 64), Vec3i(64, 0, 0), Vec3i(0, 32, 64)}) {
        std::vector<BlockKey> withGap = solid;
        std::erase(withGap, blockKeyOf(gap));
        EXPECT_FALSE(occupancyWithSolid(withGap).hasNoSurface(kChunk)) << gap.x << " " << gap.y << " " << gap.z;
    }
    // Nor is a chunk that is outside free when the chunks beyond it are inside.
    std::erase_if(solid, [](BlockKey key) { return chunkKeyOfBlock(key) == kChunk; });
    EXPECT_FALSE(occupancyWithSolid(solid).hasNoSurface(kChunk));
}

TEST(ChunkNeighbourhood, AMeshBlockIsFreeWhenItAndTheSevenOfItsLevelThatFollowItAreAllOutsideOrAllInside) {
    // A solid block beyond the chunk's +x face, in the next chunk.
    const ChunkNeighbourhood occupancy = occupancyWithSolid({blockKeyOf({64, 0, 0})});
    const struct {
        int level;
        Vec3i first;
        bool free;
    } cases[] = {
        {0, {56, 0, 0}, false},  {0, {56, 8, 0}, true},  {0, {48, 0, 0}, true},
        {0, {56, 56, 56}, true}, {1, {48, 0, 0}, false}, {1, {32, 0, 0}, true},
        {2, {32, 0, 0}, false},  {2, {0, 0, 0}, true},   {3, {0, 0, 0}, false},
    };
    for (const auto& [level, first, free] : cases)
        EXPECT_EQ(occupancy.isBlockSurfaceFree(level, blockKeyOf(first)), free)
            << "level " << level << " at " << first.x << " " << first.y << " " << first.z;

    // The block across the diagonal counts too.
    EXPECT_FALSE(occupancyWithSolid({blockKeyOf({64, 64, 64})}).isBlockSurfaceFree(0, blockKeyOf({56, 56, 56})));

    // Within the solid, where the blocks are all inside.
    const ChunkNeighbourhood inside = occupancyWithSolid(blocksOfBox(Vec3i(0), Vec3i(72)));
    EXPECT_TRUE(inside.isBlockSurfaceFree(0, blockKeyOf({56, 56, 56})));
    // The chunk as one block reads the whole chunks beyond it, which are inside only in their first layer.
    EXPECT_FALSE(inside.isBlockSurfaceFree(3, blockKeyOf({})));
    EXPECT_FALSE(occupancyWithSolid(blocksOfBox(Vec3i(0), Vec3i(64))).isBlockSurfaceFree(0, blockKeyOf({56, 0, 0})));
}

} // namespace
} // namespace morvane::test
