/*
 * Exercises a sparse, copy-on-write level set: how voxels map to packed block keys, how edits
 * change blocks, records and chunks, and when a new state is published. Spheres of known distance
 * and volume give the expected figures, while a random run compares the level set with a dense
 * array of the same blocks. States share records from common pools, so several tests hold on to a
 * state, edit further, and then compare fingerprints, record counts or chunk addresses. Where a
 * test checks that memory came back, it sweeps the unreferenced blocks before it reads the byte
 * count.
 */
#include <map>
#include <random>
#include <set>

#include <gtest/gtest.h>

#include "engine/core/progress/ProgressTracker.h"
#include "sculpt/volume/BlockRegion.h"
#include "sculpt/volume/LevelSetDiagnostics.h"
#include "sculpt/volume/testing/SculptRuntime.h"
#include "tests/support/ExpectAssertion.h"

namespace morvane::test {
namespace {

// Drops the order of the keys, so that two selections compare equal however each was walked.
std::set<BlockKey> asSet(const std::vector<BlockKey>& keys) {
    return {keys.begin(), keys.end()};
}

TEST(BlockKey, PacksCoordinatesFromTheCornerOfTheDomain) {
    // Keys count blocks of 8 voxels from the lowest corner. The domain is 2^20 voxels wide, so
    // each axis has 2^17 blocks and a key takes 3 * 17 = 51 bits. In the third line y = -1 gives
    // (-1 + 524288) / 8, rounded down to 65535 or 0xFFFF.
    EXPECT_EQ(blockKeyOf(Vec3i(-524288)), 0u);
    EXPECT_EQ(blockKeyOf(Vec3i(524287)), (uint64_t{1} << 51) - 1);
    EXPECT_EQ(blockKeyOf({8, -1, 16}), packKeyFields(0x10001, 0xFFFF, 0x10002));

    // Rounding goes towards negative infinity at each level: y = -1 falls to -8 for blocks of 8,
    // to -64 for chunks of 64 and to -256 for nodes of 256. Truncation towards zero would put it
    // at 0 instead.
    const BlockKey key = blockKeyOf({255, -1, 256 + 77});
    EXPECT_EQ(blockOrigin(key), Vec3i(248, -8, 328));
    EXPECT_EQ(chunkOrigin(chunkKeyOfBlock(key)), Vec3i(192, -64, 320));
    EXPECT_EQ(blockOrigin(topLevelKeyOfBlock(key)), Vec3i(0, -256, 256));
}

TEST(BlockRegion, RoundsOutwardAndStaysInTheDomain) {
    // The 2 widens the box before it is rounded out to multiples of 8: -6.5 becomes -8.5 and then
    // -16, and 6.5 becomes 8.5 and then 16, while 6 becomes exactly 8 and stays. The huge z is cut
    // to the edge of the domain.
    EXPECT_EQ(blockAlignedVoxelBox({{-6.5f, 2, 1}, {6, 6.5f, 1e30f}}, 2),
              (Aabb3i{{-16, 0, -8}, {8, 16, kDomainExtent}}));
    // A default box and one with a NaN corner must both select no blocks.
    EXPECT_TRUE(blockKeysInRegion(blockAlignedVoxelBox({}, 2)).empty());
    EXPECT_TRUE(blockKeysInRegion(blockAlignedVoxelBox({Vec3(NAN), Vec3(1.0f)}, 2)).empty());
}

TEST(SculptLevelSet, ASphereIsStoredSparselyAndReadsBackExactly) {
    const RealtimePoolScope workers(3);
    const AnalyticShape sphere = analyticSphere(100);
    const auto levelSet = makeShapeLevelSet(sphere);

    // The counts add up: 492 outside, 6,557 solid and 3,011 surface blocks make 10,060. Only the
    // surface ones have colours of their own.
    EXPECT_NEAR(levelSet->blockCount(), 10'060, 20);
    EXPECT_NEAR(levelSet->pools().colorBlocks().usedCount(), 3'011, 10);
    int outside = 0, solid = 0;
    levelSet->blocks().forEachBlock([&](BlockKey, const SDFBlockReadPtr& block) {
        outside += block.range().isOutside();
        solid += block.range().isSolid();
    });
    EXPECT_NEAR(outside, 492, 10);
    EXPECT_NEAR(solid, 6'557, 20);
    // Only the surface blocks and the outside ones keep their distances.
    EXPECT_EQ(levelSet->pools().isoBlocks().usedCount(), levelSet->blockCount() - solid);
    // About 3,503 distance blocks and 3,011 colour blocks, each of 512 four-byte values, come to
    // 13.34 million bytes. The volume below is 4/3 * pi * 100^3.
    EXPECT_NEAR(levelSet->pools().usedBytes(), 13.3e6, 0.3e6);
    EXPECT_LT(largestDistanceError(levelSet->blocks(), sphere), 1e-4);
    EXPECT_NEAR(voxelVolume(levelSet->blocks()), 4'188'790, 1000);
    EXPECT_TRUE(levelSet->checkConsistency());

    // A solid block has no stored colours and reads the fill colour with full alpha, while the
    // surface block at x = 99 keeps its own. Where no block exists the colour is 0, and a voxel
    // beyond the domain still reads as outside.
    levelSet->setFillColor(0x123456);
    EXPECT_EQ(levelSet->getVoxel({0, 0, 0}).color, 0xff123456);
    EXPECT_EQ(levelSet->getVoxel({99, 0, 0}).color, kClayColor);
    EXPECT_EQ(levelSet->getVoxel({500, 0, 0}).color, 0u);
    EXPECT_EQ(levelSet->getDistance({1 << 20, 0, 0}), kOutsideDistance);
    // A writable block needs a colour for each voxel, so the solid block's fill colour is spread
    // over them.
    EXPECT_EQ(levelSet->getWritableBlock({0, 0, 0}).colors()[100], 0xff123456);
}

/// Applies random edits to a level set and to a plain array of blocks that straddles eight nodes.
class RandomEdits {
public:
    // The model begins with each block outside, which matches a level set only if that is still
    // empty.
    explicit RandomEdits(SculptLevelSet& levelSet) : m_levelSet(levelSet) {
        for (const BlockKey key : m_keys)
            m_model[key].fill(kOutsideDistance);
    }

    void applyOne() {
        std::vector<BlockKey> keys;
        // Draws 0 to 39 different blocks of the 160, so empty lists occur and no key comes twice
        // in one edit.
        std::ranges::sample(m_keys, std::back_inserter(keys), m_random() % 40, m_random);
        switch (m_random() % 6) {
            case 0: return writeInPlace(keys);
            case 1: return editInParallel(keys);
            case 2: return fill(keys, kInsideDistance), m_levelSet.fillBlocksInside(keys);
            case 3: return fill(keys, kOutsideDistance), m_levelSet.setBlocksOutside(keys);
            case 4: return replace(keys);
            default: return clearNode();
        }
    }

    void expectMatch() const {
        // Counting the model's blocks that are present and comparing with the total shows that no
        // edit left a block outside the model's region. An absent block must still read as outside
        // distances.
        size_t present = 0;
        for (const auto& [key, expected] : m_model) {
            IsoBlock distances;
            m_levelSet.getBlock(key).copyDistancesTo(distances);
            ASSERT_EQ(distances, expected);
            present += m_levelSet.hasBlock(key);
        }
        ASSERT_EQ(m_levelSet.blockCount(), present);
    }

    // The model stands for the present distances, so a block that differs from `before` must be
    // dirty. The reverse is not demanded: an edit may mark a block and leave its distances as they
    // were.
    void expectChangesAreDirty(const BlockMap& before) const {
        for (const auto& [key, expected] : m_model) {
            IsoBlock distances;
            before.find(key).copyDistancesTo(distances);
            ASSERT_TRUE(distances == expected || m_levelSet.dirtyBlocks().contains(key));
        }
    }

private:
    float randomDistance() { return std::uniform_real_distribution(-2.0f, 2.0f)(m_random); }

    void fill(const std::vector<BlockKey>& keys, float distance) {
        for (const BlockKey key : keys)
            m_model[key].fill(distance);
    }

    void writeInPlace(const std::vector<BlockKey>& keys) {
        for (const BlockKey key : keys) {
            const int voxel = m_random() % kVoxelsPerBlock;
            const SDFBlockSharedPtr block = m_levelSet.getWritableBlock(blockOrigin(key));
            // The same random value goes to the model first and then to the block, so the later
            // comparison can be exact. Colours are random too, but the model does not follow them.
            block.distances()[voxel] = m_model[key][voxel] = randomDistance();
            block.colors()[voxel] = m_random();
            // The range summarises the distances and has to be recomputed once they are written.
            block.updateRange();
        }
    }

    void editInParallel(const std::vector<BlockKey>& keys) {
        // The shift is drawn once, before the parallel edit, so the callback never touches the
        // random generator. It lies between -4 and 4, wide enough to push a whole block to one
        // limit: with 3, a distance of -2 becomes 1 and 0.5 is clamped to 2.
        const auto shift = [by = 2 * randomDistance()](IsoBlock& distances) {
            for (float& distance : distances)
                distance = std::clamp(distance + by, -2.0f, 2.0f);
        };
        for (const BlockKey key : keys)
            shift(m_model[key]);
        m_levelSet.editBlocks(keys, [&](size_t, const SDFBlockReadPtr& old, SDFBlockData& result) {
            old.copyDistancesTo(result.distances);
            old.expandColorsTo(result.colors, 0);
            shift(result.distances);
            return BlockEdit::Write;
        });
    }

    void replace(const std::vector<BlockKey>& keys) {
        for (const BlockKey key : keys) {
            SDFBlockData data{.key = key};
            std::ranges::generate(data.distances, [&] { return randomDistance(); });
            // The range must be current before the block is handed over.
            data.updateRange();
            m_model[key] = data.distances;
            m_levelSet.setBlockContents(data);
        }
    }

    void clearNode() {
        // Picking the node through a random block guarantees that it holds some of the model's
        // blocks, all of which have to be cleared with it.
        const NodeKey node = topLevelKeyOfBlock(m_keys[m_random() % m_keys.size()]);
        for (auto& [key, distances] : m_model) {
            if (topLevelKeyOfBlock(key) == node) distances.fill(kOutsideDistance);
        }
        m_levelSet.setNodeOutside(node);
    }

    SculptLevelSet& m_levelSet;
    // 4 * 4 * 10 blocks around the origin. Each axis crosses 0, a node border, and z also crosses
    // the chunk border at 64.
    std::vector<BlockKey> m_keys = blockKeysInRegion({{-16, -16, -8}, {16, 16, 72}});
    std::map<BlockKey, IsoBlock> m_model;
    // The fixed seed makes a failing sequence of edits repeatable.
    std::mt19937 m_random{7};
};

TEST(SculptLevelSet, RandomEditsMatchADenseModelAndLeaveSnapshotsAlone) {
    const RealtimePoolScope workers(3);
    SculptLevelSet levelSet = makeLevelSet();
    RandomEdits edits(levelSet);
    std::vector<std::pair<cow<SculptState>, uint64_t>> snapshots;
    for (int round = 0; round < 100; ++round) {
        // Snapshots are taken after the surface update, so the dirty check below concerns just
        // this round's three edits.
        levelSet.updateSurface();
        snapshots.emplace_back(levelSet.state(), fingerprint(levelSet.blocks()));
        for (int edit = 0; edit < 3; ++edit)
            edits.applyOne();
        // A fatal assertion in a helper returns only from that helper, so the wrapper is needed to
        // stop the test itself.
        ASSERT_NO_FATAL_FAILURE(edits.expectMatch());
        ASSERT_NO_FATAL_FAILURE(edits.expectChangesAreDirty(snapshots.back().first->blocks));
        // Every third round drops a snapshot from among the older ones: index 0 of 3, then 1 of 5,
        // then 2 of 7. Records are thus released while earlier and later states still share some
        // of them.
        if (round % 3 == 2) snapshots.erase(snapshots.begin() + round / 3);
    }
    for (const auto& [state, expected] : snapshots)
        EXPECT_EQ(fingerprint(state->blocks), expected);

    // The snapshots hold blocks of the pools, so they have to go before the byte count can reach
    // zero. The empty box then keeps nothing of the level set itself.
    snapshots.clear();
    levelSet.clearOutsideBox({});
    EXPECT_TRUE(levelSet.blocks().nodes().empty());
    levelSet.pools().sweepUnreferencedBlocks();
    EXPECT_EQ(levelSet.pools().usedBytes(), 0u);
}

TEST(SculptLevelSet, AnEditCopiesOnlyTheChunkAndTheRecordThatItTouches) {
    const auto levelSet = makeShapeLevelSet(analyticSphere(70));
    // While this state is held, its chunks and records are shared with the level set, and a write
    // has to copy what it changes.
    const cow<SculptState> snapshot = levelSet->state();
    const uint32_t records = levelSet->pools().records().usedCount();

    // Both voxels lie in the block that starts at (64, 0, 0). The first access copies its record;
    // the second must find that copy and make no other.
    const PoolIndex copy = levelSet->getWritableBlock({69, 0, 0}).recordIndex();
    EXPECT_EQ(levelSet->getWritableBlock({70, 1, 1}).recordIndex(), copy);
    EXPECT_EQ(levelSet->pools().records().usedCount(), records + 1);
    int copiedChunks = 0;
    // An untouched chunk is the very same object in both states, so comparing addresses counts the
    // copies.
    levelSet->blocks().forEachChunk(
        [&](ChunkKey key, const BlockChunk& chunk) { copiedChunks += snapshot->blocks.findChunk(key) != &chunk; });
    EXPECT_EQ(copiedChunks, 1);
}

TEST(SculptLevelSet, AnEditThatIsCancelledOrRunsOutOfRoomLeavesNoTrace) {
    const RealtimePoolScope workers(3);
    SculptLevelSet levelSet = makeLevelSet(nullptr, {.records = 4096, .voxelBlocks = 200});
    addShape(levelSet, analyticSphere(10));
    levelSet.updateSurface();
    const uint64_t before = fingerprint(levelSet.blocks());
    const size_t bytes = levelSet.pools().usedBytes();

    CollectionProgressTracker progress;
    Cancellable cancellable;
    progress.setCancellable(cancellable);
    // Each block would become outside if the edit were applied, so any partial result would change
    // the fingerprint. The sphere has more than eleven blocks, so index 10 is reached.
    const auto cancelMidway = [&](size_t index, const SDFBlockReadPtr&, SDFBlockData&) {
        if (index == 10) cancellable.cancel();
        return BlockEdit::Outside;
    };
    EXPECT_FALSE(levelSet.editBlocks(levelSet.blocks().keys(), cancelMidway, &progress));

    const ExpectAssertion exhausted("Reserved address space exhausted");
    // Surface blocks grow with the square of the radius: from 3,011 at radius 100 to about 253 at
    // radius 29, more than the 200 voxel blocks allowed.
    EXPECT_THROW(addShape(levelSet, analyticSphere(29, {32, 32, 32})), SculptPoolExhausted);

    EXPECT_EQ(fingerprint(levelSet.blocks()), before);
    EXPECT_TRUE(levelSet.isClean());
    // Blocks taken for the two failed edits may still await collection, so they are swept before
    // the comparison.
    levelSet.pools().sweepUnreferencedBlocks();
    EXPECT_EQ(levelSet.pools().usedBytes(), bytes);
}

TEST(SculptLevelSet, SettingManyBlocksAtOnceIsSettingThemOneAfterAnother) {
    const auto source = makeShapeLevelSet(analyticSphere(40));
    std::vector<BlockKey> keys;
    std::vector<PoolIndex> records;
    source->blocks().forEachBlock([&](BlockKey key, const SDFBlockReadPtr& block) {
        keys.push_back(key);
        records.push_back(block.recordIndex());
    });
    ASSERT_GT(source->blocks().nodes().size(), 1u);
    // A chunk met again after others, and a block given another record: the later one holds.
    keys.push_back(keys.front());
    // With blocks A to E on records a to e, this gives A record e and the next pair gives D record
    // a. In the end e is held twice and d not at all.
    records.push_back(records.back());
    keys.push_back(keys[keys.size() / 2]);
    records.push_back(records.front());

    SculptLevelSet oneByOne(source->state()->makeEmpty(1));
    SculptLevelSet atOnce(source->state()->makeEmpty(1));
    for (size_t index = 0; index < keys.size(); ++index)
        oneByOne.setBlock(keys[index], SharedRecord(source->pools(), records[index]));
    atOnce.setBlocks(keys, records);

    EXPECT_EQ(atOnce.blocks().blockCount(), source->blocks().blockCount());
    EXPECT_EQ(atOnce.blocks().blockCount(), oneByOne.blocks().blockCount());
    EXPECT_EQ(fingerprint(atOnce.blocks()), fingerprint(oneByOne.blocks()));
    // The two repeated keys must not be counted as further dirty blocks.
    EXPECT_EQ(atOnce.dirtyBlocks().size(), source->blocks().blockCount());
    std::map<PoolIndex, int> holders;
    oneByOne.blocks().forEachBlock([&](BlockKey key, const SDFBlockReadPtr& block) {
        EXPECT_EQ(atOnce.blocks().find(key).recordIndex(), block.recordIndex());
        EXPECT_TRUE(atOnce.dirtyBlocks().contains(key));
        ++holders[block.recordIndex()];
    });
    // Each block holds one share: with the source and the other copy gone, a record held once is not shared.
    source->clearOutsideBox({});
    oneByOne.clearOutsideBox({});
    for (const auto& [record, count] : holders)
        EXPECT_EQ(atOnce.pools().isShared(record), count > 1) << record;
}

TEST(SculptLevelSet, BoxesSelectBlocks) {
    SculptLevelSet levelSet = makeLevelSet();
    const std::vector<BlockKey> all = blockKeysInRegion({Vec3i(-72), Vec3i(72)});
    levelSet.fillBlocksInside(all);
    // All 18^3 = 5,832 solid blocks refer to a single record.
    EXPECT_EQ(levelSet.pools().records().usedCount(), 1u);

    // Corners at the ends of the integer range must not overflow when they are rounded to blocks.
    const Aabb3i everything{Vec3i(INT_MIN), Vec3i(INT_MAX)};
    EXPECT_EQ(asSet(levelSet.blocks().keysInBox(everything)), asSet(all));
    // The upper corner is excluded: x runs from -1 to 7 and meets two blocks, and in z only the
    // block at 64 exists, since the filled region ends at 72.
    EXPECT_EQ(asSet(levelSet.blocks().keysInBox({{-1, 0, 70}, {8, 7, 99}})),
              asSet(blockKeysInRegion({{-8, 0, 64}, {16, 8, 72}})));
    CollectionProgressTracker progress;
    const auto [occupied, vacant] = levelSet.collectBlocksInBox({64, 0, 0}, {80, 8, 8}, &progress);
    EXPECT_EQ(occupied, std::vector{blockKeyOf({64, 0, 0})});
    EXPECT_EQ(vacant, std::vector{blockKeyOf({72, 0, 0})});
    EXPECT_EQ(progress.total(), 2u);
    EXPECT_EQ(progress.done(), 2u);
    // An empty box is done at once, as one step.
    CollectionProgressTracker flat;
    const auto [none, noneVacant] = levelSet.collectBlocksInBox({64, 0, 0}, {64, 8, 8}, &flat);
    EXPECT_TRUE(none.empty() && noneVacant.empty());
    EXPECT_EQ(flat.total(), 1u);
    EXPECT_EQ(flat.done(), 1u);

    // Here the upper corner is included: 0 to 64 meets nine blocks on each axis, and -16 to -9 is
    // exactly one block.
    const Aabb3i kept[] = {{Vec3i(0), Vec3i(64)}, {Vec3i(-16), Vec3i(-9)}};
    levelSet.clearOutsideRegions(kept);
    EXPECT_EQ(levelSet.blockCount(), 9u * 9 * 9 + 1);
    levelSet.clearOutsideBox({Vec3i(0), Vec3i(7)});
    EXPECT_EQ(levelSet.blocks().keys(), std::vector{blockKeyOf({0, 0, 0})});
}

TEST(SculptLevelSet, TheSurfaceUpdateClosesTheDomainWithoutTouchingSharedRecords) {
    SculptLevelSet levelSet = makeLevelSet();
    const BlockKey keys[] = {blockKeyOf({-kDomainExtent, 0, 0}), blockKeyOf({0, kDomainExtent - 1, 0}), blockKeyOf({})};
    levelSet.fillBlocksInside(keys);
    // Nothing is written to this block, and the count of three below requires that the update
    // leaves no such empty block behind.
    levelSet.getWritableBlock({100, 0, 0});
    EXPECT_TRUE(levelSet.updateSurface());

    for (int step = 0; step < 5; ++step) {
        // Steps 0 to 4 inwards from the face read 2, 1, 0, -1 and -2, so the surface lies two
        // voxels inside the domain.
        EXPECT_EQ(levelSet.getDistance({-kDomainExtent + step, 3, 3}), 2 - step);
        EXPECT_EQ(levelSet.getDistance({3, kDomainExtent - 1 - step, 3}), 2 - step);
    }
    // The three blocks began on one shared record, so the two at the border must have received
    // their own for this one to stay solid.
    EXPECT_TRUE(levelSet.getBlock(keys[2]).range().isSolid());
    EXPECT_EQ(levelSet.blockCount(), 3u);
    EXPECT_FALSE(levelSet.updateSurface());
}

TEST(SculptLevelSet, PublishesOnlyNews) {
    std::vector<cow<SculptState>> published;
    SculptLevelSet levelSet(makeLevelSet().state(), &BlockBoundsUpdater::instance(),
                            [&](cow<SculptState> state) { published.push_back(std::move(state)); });
    EXPECT_FALSE(levelSet.refreshSurface());
    addShape(levelSet, analyticSphere(5));
    EXPECT_TRUE(levelSet.refreshSurface());
    ASSERT_EQ(published.size(), 1u);
    EXPECT_TRUE(published[0]->bounds.contains(Vec3(5, 0, 0)));

    levelSet.setState(published[0]);
    // Marks the state as already published without calling the callback; otherwise the final count
    // would exceed three.
    levelSet.publishState(published[0]);
    EXPECT_FALSE(levelSet.refreshSurface());
    {
        const SculptLevelSet::Rollback rollback(levelSet);
        levelSet.reset(4);
        EXPECT_TRUE(levelSet.refreshSurface());
        EXPECT_EQ(published.back()->resolution, 4);
        EXPECT_TRUE(published.back()->blocks.empty());
    }
    // Leaving the scope restored the sphere's state, which differs from the empty one published
    // last and is therefore news again.
    EXPECT_TRUE(levelSet.refreshSurface());
    ASSERT_EQ(published.size(), 3u);
    EXPECT_EQ(published[2], published[0]);
}

TEST(LevelSetDiagnostics, FindStepsAndInvalidValues) {
    SculptLevelSet levelSet = makeLevelSet();
    SDFBlockData data{.key = blockKeyOf({8, 0, 0})};
    data.distances.fill(1);
    data.distances[voxelIndex({7, 2, 3})] = 0.5f;
    data.updateRange();
    levelSet.setBlockContents(data);
    EXPECT_FALSE(levelSet.checkConsistency());
    // The missing neighbour at x = 16 reads 2, a step of 1.5 from 0.5. Elsewhere the steps are at
    // most 1, from 1 to 2 at the block's faces, and stay below 1.1.
    const auto found = levelSet.findDiscontinuities(1.1f);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].voxel, Vec3i(15, 2, 3));
    EXPECT_EQ(found[0].neighbour, Vec3i(16, 2, 3));

    std::ranges::copy(std::array{NAN, INFINITY, -INFINITY, 2.5f, -3.0f, 7.0f}, data.distances.begin());
    levelSet.setBlockContents(data);
    // Infinite values are counted apart from the untruncated ones, which are the finite 2.5, -3
    // and 7 beyond the limits of -2 and 2.
    const DistanceStatistics counts = levelSet.distanceStatistics();
    EXPECT_EQ(std::tuple(counts.total, counts.nan, counts.infinite, counts.untruncated), std::tuple(512u, 1u, 2u, 3u));
}

} // namespace
} // namespace morvane::test
