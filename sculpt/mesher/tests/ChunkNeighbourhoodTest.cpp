#include <gtest/gtest.h>

#include "sculpt/mesher/ChunkNeighbourhood.h"
#include "sculpt/mesher/TransvoxelTables.h"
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
        EXPECT_EQ(occupancyWithSolid(keys).isGroupSurfaceFree(kChunk), free) << what;
    }
}

TEST(ChunkNeighbourhood, AChunkInsideIsFreeOnlyWithTheWholeLayerBeyondItsFarFacesInside) {
    std::vector<BlockKey> solid = blocksOfBox(Vec3i(0), Vec3i(72));
    EXPECT_TRUE(occupancyWithSolid(solid).isGroupSurfaceFree(kChunk));
    // Any block of the layer missing lets a surface through, the one beyond the far corner too.
    for (const Vec3i& gap : {Vec3i(64, 64, 64), Vec3i(64, 0, 0), Vec3i(0, 32, 64)}) {
        std::vector<BlockKey> withGap = solid;
        std::erase(withGap, blockKeyOf(gap));
        EXPECT_FALSE(occupancyWithSolid(withGap).isGroupSurfaceFree(kChunk)) << gap.x << " " << gap.y << " " << gap.z;
    }
    // Nor is a chunk that is outside free when the chunks beyond it are inside.
    std::erase_if(solid, [](BlockKey key) { return chunkKeyOfBlock(key) == kChunk; });
    EXPECT_FALSE(occupancyWithSolid(solid).isGroupSurfaceFree(kChunk));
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

TEST(ChunkNeighbourhood, MarksAreFoundByTheChunkAndBlockOfAnyVoxelNegativeOnesIncluded) {
    const ChunkLevelMaskMap empty;
    EXPECT_FALSE(isBlockMarked(empty, Vec3i(0)));
    EXPECT_FALSE(isNeighbourhoodMarked(empty, 0, Vec3i(0)));

    constexpr int kBeforeOrigin = 0x1FFF, kAtOrigin = 0x2000;
    EXPECT_EQ(chunkKeyOfVoxel(Vec3i(-1)), packKeyFields(kBeforeOrigin, kBeforeOrigin, kBeforeOrigin));
    EXPECT_EQ(chunkKeyOfVoxel(Vec3i(0)), packKeyFields(kAtOrigin, kAtOrigin, kAtOrigin));
    // The chunks just beyond the domain's far corner have keys of their own.
    EXPECT_EQ(chunkKeyOfVoxel(Vec3i(kDomainExtent + kChunkSize - 1)), packKeyFields(0x4000, 0x4000, 0x4000));

    ChunkLevelMaskMap masks;
    masks[chunkKeyOfVoxel(Vec3i(-1))].levels[0].set(kBlocksPerChunk - 1);
    masks[chunkKeyOfVoxel(Vec3i(0))].levels[0].set(0);
    EXPECT_TRUE(isBlockMarked(masks, Vec3i(-1)));
    EXPECT_TRUE(isBlockMarked(masks, Vec3i(-8)));
    EXPECT_FALSE(isBlockMarked(masks, Vec3i(-9, -1, -1)));
    EXPECT_TRUE(isBlockMarked(masks, Vec3i(7)));
    EXPECT_FALSE(isBlockMarked(masks, Vec3i(8, 0, 0)));
}

TEST(ChunkNeighbourhood, TheLastBlockOfAChunkReadsOneBlockInEachOfEightChunks) {
    const Vec3i last(56);
    ChunkLevelMaskMap masks;
    for (int corner = 0; corner < 8; ++corner) {
        const Vec3i voxel = last + regularCorner(corner) * kBlockSize;
        masks[chunkKeyOfVoxel(voxel)].levels[0].set(voxelIndex(voxel / kBlockSize));
    }
    ASSERT_EQ(masks.size(), 8u);
    EXPECT_TRUE(isNeighbourhoodMarked(masks, 0, last));
    for (int corner = 0; corner < 8; ++corner) {
        ChunkLevelMaskMap missing = masks;
        missing.erase(chunkKeyOfVoxel(last + regularCorner(corner) * kBlockSize));
        EXPECT_FALSE(isNeighbourhoodMarked(missing, 0, last)) << corner;
    }
    // At the coarsest level the chunk is one block, and its followers are the chunks beyond it.
    ChunkLevelMaskMap coarse;
    for (int corner = 0; corner < 8; ++corner)
        coarse[chunkKeyOfVoxel(regularCorner(corner) * kChunkSize)].levels[kCoarsestLevel].set(0);
    EXPECT_TRUE(isNeighbourhoodMarked(coarse, kCoarsestLevel, Vec3i(0)));
    EXPECT_FALSE(isNeighbourhoodMarked(coarse, kCoarsestLevel, Vec3i(-kChunkSize)));
}

TEST(ChunkNeighbourhood, AChunkIsFreeOnlyWhenItIsWhollyOutsideOrInsideWithEverythingItsMeshesRead) {
    ChunkMask all;
    all.words.fill(~uint64_t{0});
    const ChunkKey own = chunkKeyOfVoxel(Vec3i(0));
    ChunkKeySet outside, inside;
    ChunkLevelMaskMap outsideMasks, insideMasks;
    outsideMasks[own] = insideMasks[own] = ChunkLevelMasks{};
    for (int corner = 1; corner < 8; ++corner) {
        const ChunkKey beyond = chunkKeyOfVoxel(regularCorner(corner) * kChunkSize);
        inside.insert(beyond);
        insideMasks[beyond] = ChunkLevelMasks::whereAll(all);
        outsideMasks[beyond] = ChunkLevelMasks{};
    }
    // In neither set itself, whatever the chunks beyond hold.
    EXPECT_FALSE(isGroupSurfaceFree(Vec3i(0), outside, inside, outsideMasks, insideMasks));
    // Wholly outside, with the chunks beyond it wholly inside: the surface lies on the shared faces.
    outside.insert(own);
    outsideMasks[own] = ChunkLevelMasks::whereAll(all);
    EXPECT_FALSE(isGroupSurfaceFree(Vec3i(0), outside, inside, outsideMasks, insideMasks));
    // Wholly inside, as they are.
    outside.erase(own);
    inside.insert(own);
    insideMasks[own] = ChunkLevelMasks::whereAll(all);
    EXPECT_TRUE(isGroupSurfaceFree(Vec3i(0), outside, inside, outsideMasks, insideMasks));
    // No longer in the set, only its shell blocks are: the test of the shell alone finds it free.
    inside.erase(chunkKeyOfVoxel(Vec3i(kChunkSize, 0, 0)));
    EXPECT_TRUE(isGroupSurfaceFree(Vec3i(0), outside, inside, outsideMasks, insideMasks));
    insideMasks[chunkKeyOfVoxel(Vec3i(kChunkSize))] = ChunkLevelMasks{};
    EXPECT_FALSE(isGroupSurfaceFree(Vec3i(0), outside, inside, outsideMasks, insideMasks));
}

} // namespace
} // namespace morvane::test
