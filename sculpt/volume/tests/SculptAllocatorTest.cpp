/*
 * Checks how block storage is handed out, grown and given back, first on bare pools and then
 * through the pools behind a level set. The later cases write blocks or create records in bulk and
 * compare the used counts of each pool with what the distances call for. Where a pool runs out,
 * the counts are read again to show that the failed call took nothing.
 */
#include <gtest/gtest.h>

#include "sculpt/volume/testing/SculptRuntime.h"
#include "tests/support/ExpectAssertion.h"
#include "tests/support/LogCapture.h"

namespace morvane::test {
namespace {

TEST(SculptBlockAllocator, ReusesTheLastFreedIndexFirstAndGrowsWithoutMoving) {
    const LogCapture log;
    BlockPool<IsoBlock> pool("struct IsoBlock", 512, 4096);
    const IsoBlock* first = &pool[0];
    for (uint32_t expected = 0; expected < 513; ++expected) {
        ASSERT_EQ(pool.allocate(), expected);
        pool[expected].fill(float(expected));
    }
    EXPECT_EQ(&pool[0], first);
    EXPECT_EQ(pool[511].back(), 511);
    // A block is 512 floats or 2 KiB, so 512 of them make 1 MiB; the second message gives the new
    // total, not the amount added.
    EXPECT_TRUE(log.contains("SBA struct IsoBlock: Commit 1.00 MiB (512)"));
    EXPECT_TRUE(log.contains("SBA struct IsoBlock: Commit 2.00 MiB (1 Ki)"));

    pool.free(5);
    pool.free(9);
    EXPECT_EQ(pool.usedCount(), 511u);
    // Freed indices come back last in, first out: 5 and then 9 went in, so 9 comes out before 5,
    // and the unused index 513 follows once both are taken.
    for (const uint32_t expected : {9, 5, 513})
        EXPECT_EQ(pool.allocate(), expected);
}

TEST(SculptBlockAllocator, MoreFreedThanHandedOutShowsNothingInUse) {
    BlockPool<IsoBlock> pool("struct IsoBlock", 512, 4096);
    ASSERT_EQ(pool.allocate(), 0u);
    pool.free(0);
    {
        const ExpectAssertion unexpected("unexpected");
        // Index 0 is already free, so handed out minus freed would be 1 - 2; the count has to read
        // 0 and not wrap to a huge unsigned number.
        pool.free(0);
        EXPECT_EQ(pool.usedCount(), 0u);
        EXPECT_EQ(pool.occupancy().used, 0u) << "what the memory window shows";
    }
}

TEST(SculptBlockAllocator, DoublesUpToAGibibyteAndThenAddsOne) {
    constexpr uint32_t kMebibyte = 1 << 20;
    // With blocks of 1 MiB the capacity is also the size in MiB: 512 doubles to 1024 and 2048,
    // then 1024 are added for 3072, and the last step stops at the limit of 4000 instead of 4096.
    SculptBlockAllocator pool("large", kMebibyte, 512, 4000);
    for (const uint32_t expected : {1024, 2048, 3072, 4000}) {
        for (const uint32_t before = pool.capacity(); pool.capacity() == before;)
            pool.allocate();
        EXPECT_EQ(pool.capacity(), expected);
    }
    while (pool.usedCount() < 4000)
        pool.allocate();
    const ExpectAssertion exhausted("Reserved address space exhausted", 1);
    EXPECT_THROW(pool.allocate(), SculptPoolExhausted);
    EXPECT_EQ(pool.usedCount(), 4000u);
}

// Mixed distances keep a distance block and uniform ones keep none, while distances below zero
// need colours: a full block at -1, a compressed one when the whole block is at -2. So {-1, 1}
// keeps one distance and one colour block, and {0.5, 2} a distance block alone.
TEST(SculptAllocator, TheLastWriterTrimsABlockToWhatItsDistancesNeed) {
    const struct {
        float first, others;
        uint32_t isoBlocks, colorBlocks, compressedColors;
    } cases[] = {{1.5f, 1.5f, 0, 0, 0}, {-2, -2, 0, 0, 1}, {-1, 1, 1, 1, 0}, {-1, -1, 0, 1, 0}, {0.5f, 2, 1, 0, 0}};
    for (const auto& [first, others, isoBlocks, colorBlocks, compressedColors] : cases) {
        SCOPED_TRACE(testing::Message() << first << ", " << others);
        SculptLevelSet levelSet = makeLevelSet();
        SDFBlockSharedPtr block = levelSet.getWritableBlock({1, 2, 3});
        EXPECT_EQ(block.distances().back(), kOutsideDistance);
        SDFBlockSharedPtr copy = block;
        block.distances().fill(others);
        block.distances()[0] = first;
        block.updateRange();
        block = {};
        // The second handle is still open, so nothing may be trimmed yet, even in the cases that
        // end without a colour block.
        EXPECT_EQ(levelSet.pools().colorBlocks().usedCount(), 1u);

        copy = {};
        EXPECT_EQ(levelSet.pools().isoBlocks().usedCount(), isoBlocks);
        EXPECT_EQ(levelSet.pools().colorBlocks().usedCount(), colorBlocks);
        EXPECT_EQ(levelSet.pools().compressedColorBlocks().usedCount(), compressedColors);
        EXPECT_EQ(levelSet.getDistance({0, 0, 0}), first);
        EXPECT_EQ(levelSet.getDistance({7, 7, 7}), others);
    }
}

TEST(SculptAllocator, RecordsMadeAtOnceTakeNothingWhenAPoolRunsOut) {
    SculptAllocator pools({.records = 4096, .voxelBlocks = 600});
    std::vector<RecordStorage> storage(500, {.hasDistances = true});
    storage[7] = {.hasColors = true};
    storage[8] = {};
    const std::vector<SharedRecord> records = pools.createRecords(storage);
    ASSERT_EQ(records.size(), 500u);
    EXPECT_EQ(pools.isoBlocks().usedCount(), 498u);
    EXPECT_EQ(pools.colorBlocks().usedCount(), 1u);
    EXPECT_NE(pools.view(records[3].index()).distanceData(), pools.view(records[4].index()).distanceData());
    EXPECT_TRUE(pools.view(records[7].index()).colorData());
    EXPECT_FALSE(pools.view(records[8].index()).distanceData());

    const ExpectAssertion exhausted("Reserved address space exhausted", 1);
    // The second batch needs 498 more distance blocks, 996 against a limit of 600, though its
    // records would fit. A batch is taken whole or not at all.
    EXPECT_THROW(pools.createRecords(storage), SculptPoolExhausted);
    EXPECT_EQ(pools.records().usedCount(), 500u);
    EXPECT_EQ(pools.isoBlocks().usedCount(), 498u);
    EXPECT_EQ(pools.colorBlocks().usedCount(), 1u);
}

TEST(SculptAllocator, RecordsMadeAtOnceFromContentsHoldThemAndTakeNothingWhenAPoolRunsOut) {
    SculptAllocator pools({.records = 4096, .voxelBlocks = 600});
    IsoBlock distances;
    ColorBlock colors;
    for (int voxel = 0; voxel < kVoxelsPerBlock; ++voxel) {
        distances[voxel] = static_cast<float>(voxel % 5) - 2;
        colors[voxel] = kOpaqueBlack | static_cast<uint32_t>(voxel);
    }
    const BlockContents surface{.range = DistanceRange::of(distances), .distances = &distances, .colors = &colors};
    const BlockContents flat{.range = {-1, -1}, .colors = &colors};
    std::vector<BlockContents> contents(250, surface);
    contents[3] = flat;
    contents[4] = BlockContents::solid();
    const std::vector<SharedRecord> records = pools.createRecords(contents);
    ASSERT_EQ(records.size(), 250u);
    // The flat entry takes a colour block but no distances, and the solid one a compressed colour
    // block, which leaves 248 entries with both.
    EXPECT_EQ(pools.isoBlocks().usedCount(), 248u);
    EXPECT_EQ(pools.colorBlocks().usedCount(), 249u);
    EXPECT_EQ(pools.compressedColorBlocks().usedCount(), 1u);
    const SDFBlockReadPtr first = pools.view(records[0].index()), last = pools.view(records[249].index());
    EXPECT_NE(first.distanceData(), last.distanceData());
    for (const int voxel : {0, 1, 2, 511}) {
        EXPECT_EQ(last.distance(voxel), distances[voxel]);
        EXPECT_EQ(last.color(voxel, 0), colors[voxel]);
    }
    EXPECT_FALSE(pools.view(records[3].index()).distanceData());
    EXPECT_EQ(pools.view(records[3].index()).color(9, 0), colors[9]);
    EXPECT_TRUE(pools.view(records[4].index()).range().isSolid());
    EXPECT_FALSE(pools.isShared(records[5].index()));

    const ExpectAssertion exhausted("Reserved address space exhausted", 1);
    // The 400 entries now include 398 with distances; with the 248 blocks still held that makes
    // 646, above the limit of 600.
    contents.resize(400, surface);
    EXPECT_THROW(pools.createRecords(contents), SculptPoolExhausted);
    EXPECT_EQ(pools.records().usedCount(), 250u);
    EXPECT_EQ(pools.isoBlocks().usedCount(), 248u);
    EXPECT_EQ(pools.colorBlocks().usedCount(), 249u);
    EXPECT_EQ(pools.compressedColorBlocks().usedCount(), 1u);
}

TEST(SculptAllocator, ReplacedBlocksAreReusedBeforeThePoolsGrow) {
    const auto levelSet = makeShapeLevelSet(analyticSphere(30));
    const uint32_t used = levelSet->pools().isoBlocks().usedCount();
    for (int repeat = 0; repeat < 20; ++repeat)
        addShape(*levelSet, analyticSphere(30));
    // Old and new blocks held together come to about twice the count, and doubling may overshoot
    // that by two again, hence the factor of four; 20 repeats without reuse would go far beyond
    // it.
    EXPECT_LE(levelSet->pools().isoBlocks().capacity(), 4 * used);
}

} // namespace
} // namespace morvane::test
