/*
 * Checks boolean brush dabs on a level set against results known in another way: exact volumes, a
 * dense grid combined voxel by voxel, analytic distances and fingerprints of earlier states. The
 * tests dab through `applySdFunction`, directly or by `stampSphere`, then read voxels, pool counts
 * or the returned statistics. Several depend on when `updateSurface` runs, because a dab leaves
 * its blocks dirty and the bounds stale until then. The exit-stage mask and the debug records
 * outlive a test, so the one that uses them puts them back.
 */
#include <random>
#include <set>

#include <gtest/gtest.h>

#include "sculpt/kernels/StampGrid.h"
#include "sculpt/ops/brush/BooleanStamping.h"
#include "sculpt/ops/brush/OpStatsHistory.h"
#include "sculpt/volume/BlockRegion.h"
#include "sculpt/volume/LevelSetDiagnostics.h"
#include "sculpt/volume/testing/SculptRuntime.h"
#include "tests/support/ExpectAssertion.h"

namespace morvane::test {
namespace {

using enum BooleanOperator;

// Packed with red in the lowest byte and alpha in the highest, so the brush colour {1, 0, 0} below
// is read back as `kRed`.
constexpr uint32_t kRed = 0xff0000ff, kGreen = 0xff00ff00, kBlue = 0xffff0000;
const BrushColor kRedBrush{{1, 0, 0}};

OpStats stampSphere(SculptLevelSet& levelSet, float radius, const Vec3& centre, BooleanOperator op) {
    return applySdFunction(levelSet, SdFunction::makeSphere(radius), Pose::fromPosition(centre), {}, kRedBrush, op);
}

/// A ball that fills the brush's cube, green on its -x side and blue on the other.
std::shared_ptr<const StampDenseGrid> ballStamp() {
    constexpr int kSize = 64;
    auto stamp = std::make_shared<StampDenseGrid>(DenseGrid(kSize), std::vector<uint32_t>(kSize * kSize * kSize));
    for (int index = 0; index < kSize * kSize * kSize; ++index) {
        const Vec3i cell{index % kSize, index / kSize % kSize, index / (kSize * kSize)};
        // The cells run from 0 to 63, so the middle is 31.5 and no cell lies on it: along x, cell
        // 31 is the last green one and cell 32 the first blue. Distances are in cells, negative
        // within the radius of 15.
        stamp->grid.values[DenseGrid::indexOf(cell)] = length(Vec3(cell) - Vec3((kSize - 1) / 2.0f)) - 15;
        stamp->colors[DenseGrid::indexOf(cell)] = cell.x < kSize / 2 ? kGreen : kBlue;
    }
    return stamp;
}

// A unit ball that ignores its parameters. Its green differs from the red brush, so a voxel's
// colour tells whether the formula or the brush supplied it.
struct GreenBallFormula : SdFormula {
    float signedDistance(Vec3 point, const float*) const override { return length(point) - 1; }
    bool hasColors() const override { return true; }
    float coloredSignedDistance(Vec3 point, const float* parameters, color3& color) const override {
        color = {0, 1, 0};
        return signedDistance(point, parameters);
    }
    Aabb3f getBounds() const override { return {Vec3(-1.0f), Vec3(1.0f)}; }
    Parameters currentParameters() const override { return {}; }
};

// `radius` scales the formula's unit ball, and the bounds are the cube around the result. A
// default `ParametricStamp` gives a function that has neither formula nor grid.
SdFunction formulaBall(float radius, ParametricStamp stamp) {
    return {SdShape(SdFuncType::ParametricStamp, {radius}, {Vec3(-radius), Vec3(radius)}), nullptr,
            std::make_shared<ParametricStamp>(std::move(stamp))};
}

TEST(BooleanStamping, OverlappingSpheresHaveTheirAnalyticVolumes) {
    const RealtimePoolScope workers(3);
    // Balls of radius r = 100 with centres d = 100 apart share a lens of pi * (4r + d) * (2r -
    // d)^2 / 12 = 1,308,997. One ball holds 4,188,790, so the union is twice that less the lens,
    // 7,068,583, and the difference is 4,188,790 - 1,308,997 = 2,879,793.
    const std::pair<BooleanOperator, double> cases[] = {
        {Union, 7'068'583}, {Intersect, 1'308'997}, {Subtract, 2'879'793}};
    for (const auto& [op, volume] : cases) {
        const auto levelSet = makeShapeLevelSet(analyticSphere(100));
        stampSphere(*levelSet, 100, {100, 0, 0}, op);
        EXPECT_NEAR(voxelVolume(levelSet->blocks()), volume, 0.001 * volume);
        EXPECT_TRUE(levelSet->checkConsistency());
    }
}

TEST(BooleanStamping, RandomSymmetricDabsMatchADenseEvaluation) {
    // The dense grid has to hold each dab whole. A centre lies at most about 21.2 from the z axis
    // and the largest sphere has radius 2 * 8 * 2 = 32, which together reach 53.2 of the 56
    // voxels.
    constexpr int kHalfSide = 56, kSide = 2 * kHalfSide;
    const RealtimePoolScope workers(3);
    SculptLevelSet levelSet = makeLevelSet();
    std::vector<float> dense(kSide * kSide * kSide, kOutsideDistance);
    // The fixed seed repeats the same dabs in each run, so a failing step can be reproduced.
    std::mt19937 random(5);
    const auto between = [&](float low, float high) { return std::uniform_real_distribution(low, high)(random); };

    int step = 0;
    for (const BooleanOperator op : {Union, Union, Subtract, Union, Intersect, Subtract, Union, Intersect, Subtract}) {
        const bool isBox = ++step % 2;
        // Step 1 is a box, mirrored and repeated six times around the axis. The turns come back at
        // steps 5 and 9, and the mirror is off at steps 3, 6 and 9, so the two symmetries occur
        // together, singly and not at all.
        const BrushSymmetry symmetry{.mirror = step % 3 != 0, .radial = step % 4 == 1, .radialCount = 6};
        const Vec3 halfSize = Vec3(between(4, 8), between(4, 8), between(4, 8)) * (op == Subtract ? 0.6f : 1);
        const Pose pose{quatFromAxisAngle(normalize(Vec3(1, 2, between(-3, 3))), between(0, 6)),
                        {between(-15, 15), between(-15, 15), between(-8, 8)},
                        2};
        applySdFunction(levelSet, isBox ? SdFunction::makeCuboid(halfSize) : SdFunction::makeSphere(2 * halfSize.x),
                        pose, symmetry, kRedBrush, op);
        // The dab after an odd step meets a refreshed surface, the one after an even step meets
        // blocks that are still dirty; both have to give the same distances as the model.
        if (step % 2) levelSet.updateSurface();

        // The model moves the point instead of the brush.
        const AnalyticShape shape = isBox ? analyticBox(halfSize) : analyticSphere(2 * halfSize.x);
        std::vector<Mat4> shapeFromVoxel;
        for (int turn = 0; turn < (symmetry.radial ? 6 : 1); ++turn) {
            // Read from the right, a voxel is turned back by the copy's angle, mirrored where
            // needed, and then taken into the brush's own space. Six turns with the mirror make 12
            // matrices.
            const Mat4 back = Pose::fromRotation(quatFromAxisAngle(Vec3::unitZ(), -turn * kPi / 3)).toMatrix();
            shapeFromVoxel.push_back(pose.inverse().toMatrix() * back);
            if (symmetry.mirror)
                shapeFromVoxel.push_back(pose.inverse().toMatrix() * Mat4::fromScale({-1, 1, 1}) * back);
        }
        float largestError = 0;
        for (int index = 0; index < std::ssize(dense); ++index) {
            const Vec3i voxel = Vec3i{index % kSide, index / kSide % kSide, index / (kSide * kSide)} - Vec3i(kHalfSide);
            // The smallest distance over the copies is the distance to their union. The factor 2
            // is the pose's scale, which turns the shape's units into voxels.
            float brush = kInfinity;
            for (const Mat4& m : shapeFromVoxel)
                brush = std::min(brush, 2 * shape.distance(transformPoint(m, Vec3(voxel))));
            float& value = dense[index];
            // Subtracting is intersecting with the outside of the brush: a voxel at -3 in the
            // model and -1 in the brush becomes max(-3, 1) = 1, outside.
            value = op == Union ? std::min(value, brush) : std::max(value, op == Intersect ? brush : -brush);
            // The level set's distances end at these two limits, so without the clamp the model
            // would differ far from the surface.
            value = std::clamp(value, kInsideDistance, kOutsideDistance);
            largestError = std::max(largestError, std::abs(value - levelSet.getDistance(voxel)));
        }
        // Each step builds on the one before, so an error here would only repeat in later steps;
        // the test stops at the first.
        ASSERT_LT(largestError, 1e-3) << "step " << step;
        // Guards against an empty match: if the dabs had removed everything, the distances would
        // agree without proving much.
        ASSERT_GT(voxelVolume(levelSet.blocks()), 100) << "step " << step;
    }
}

TEST(BooleanStamping, OnlyVoxelsThatChangeTakeTheColourAndOnlyTheirBlocksAreCopied) {
    const auto levelSet = makeShapeLevelSet(analyticSphere(40));
    levelSet->setFillColor(kBlue);
    stampSphere(*levelSet, 10, {40, 0, 0}, Union);
    // The voxel is 9 from the dab's centre, so 1 inside it, and was 9 outside the old ball.
    EXPECT_EQ(levelSet->getVoxel({49, 0, 0}).color, kRed);
    // This voxel lies 39.8 from the origin, inside the old ball, and 12.2 from the dab's centre,
    // 2.2 outside the dab. The union leaves its distance alone, so it keeps its colour.
    EXPECT_EQ(levelSet->getVoxel({38, 12, 0}).color, kClayColor);

    stampSphere(*levelSet, 4, {0, 0, 0}, Subtract);
    // At 5 from the centre the voxel stays solid but is now only 1 from the carved surface, so its
    // distance changed and it takes the brush's colour.
    EXPECT_EQ(levelSet->getVoxel({5, 0, 0}).color, kRed);
    // At 12.1 from the centre the carved surface is 8.1 away and the distance does not change, so
    // the fill colour shows.
    EXPECT_EQ(levelSet->getVoxel({7, 7, 7}).color, kBlue);

    levelSet->updateSurface();
    const cow<SculptState> before = levelSet->state();
    // Three dabs without effect: the first repeats an earlier union, the second reaches down to x
    // = 90 while the model ends at 50, and the third encloses the whole model. The surface was
    // refreshed before them, so a needless dirty block would show in `isClean`.
    stampSphere(*levelSet, 10, {40, 0, 0}, Union);
    stampSphere(*levelSet, 10, {100, 0, 0}, Subtract);
    stampSphere(*levelSet, 60, {0, 0, 0}, Intersect);
    EXPECT_EQ(levelSet->state(), before);
    EXPECT_TRUE(levelSet->isClean());
}

/// What the pools hold for the blocks of a level set, against what its map names.
struct StoredBlocks {
    explicit StoredBlocks(const SculptLevelSet& levelSet) {
        // Sets, because many blocks can name the same record: the gap between `solid` and
        // `namedSolidRecords` is the storage that sharing saves.
        std::set<PoolIndex> records, solidRecords;
        levelSet.blocks().forEachBlock([&](BlockKey, const SDFBlockReadPtr& block) {
            records.insert(block.recordIndex());
            if (block.range().isSolid()) {
                ++solid;
                solidRecords.insert(block.recordIndex());
            } else {
                ++surface;
            }
        });
        namedRecords = records.size();
        namedSolidRecords = solidRecords.size();
    }

    size_t solid = 0, surface = 0, namedRecords = 0, namedSolidRecords = 0;
};

TEST(BooleanStamping, TheInsideOfASolidDabCostsNoStorage) {
    // A large brush on a fine layer makes blocks by the million, nearly all of them inside: only the surface blocks may
    // keep distances and colours, and the blocks that a dab replaces go back to the pools.
    const RealtimePoolScope workers(3);
    SculptLevelSet levelSet = makeLevelSet();
    const SculptAllocator& pools = levelSet.pools();
    const auto cube = [&](const Vec3& centre) {
        applySdFunction(levelSet, SdFunction::makeCuboid(Vec3(96)), Pose::fromPosition(centre), {}, kRedBrush, Union);
    };

    cube({});
    const StoredBlocks first(levelSet);
    EXPECT_GT(first.solid, first.surface);
    EXPECT_EQ(first.namedSolidRecords, 1u);
    // One record for each surface block and a single one that all the solid blocks share.
    EXPECT_EQ(pools.records().usedCount(), first.surface + 1);
    EXPECT_EQ(pools.isoBlocks().usedCount(), first.surface);
    EXPECT_LE(pools.colorBlocks().usedCount(), first.surface);
    EXPECT_EQ(pools.compressedColorBlocks().usedCount(), 1u);

    cube({20, 7, 0});
    levelSet.updateSurface();
    // Blocks that the second dab replaced may still sit in the pools, so the refresh and the sweep
    // come before the counts are compared.
    levelSet.pools().sweepUnreferencedBlocks();
    const StoredBlocks both(levelSet);
    EXPECT_GT(both.solid, first.solid);
    // Two dabs leave two shared records, however many solid blocks name them.
    EXPECT_EQ(both.namedSolidRecords, 2u);
    EXPECT_EQ(pools.records().usedCount(), both.namedRecords);
    EXPECT_EQ(pools.isoBlocks().usedCount(), both.surface);
    EXPECT_LE(pools.colorBlocks().usedCount(), both.surface);
    EXPECT_EQ(pools.compressedColorBlocks().usedCount(), both.namedSolidRecords);
    EXPECT_TRUE(levelSet.checkConsistency());
}

TEST(BooleanStamping, AStrokeKeepsItsSnapshotsAndPutsBackTheDabsThatFail) {
    // Each dab replaces blocks whose records go back to the pools for the next dab: neither the states kept of the
    // stroke nor those that rolled-back dabs return to may lose a voxel to that reuse.
    const RealtimePoolScope workers(3);
    constexpr int kDabs = 24;
    // The centres follow a circle of radius 100 in steps of 0.1 radians, about 10 voxels, so dabs
    // of radius 32 overlap and keep replacing blocks of the dabs before.
    const auto centre = [](int dab) { return Vec3(std::cos(dab * 0.1f), std::sin(dab * 0.1f), 0) * 100; };
    const auto stroked = makeShapeLevelSet(analyticSphere(100));
    const auto reference = makeShapeLevelSet(analyticSphere(100));
    std::vector<std::pair<cow<SculptState>, uint64_t>> snapshots;
    for (int dab = 0; dab < kDabs; ++dab) {
        const uint64_t before = fingerprint(stroked->blocks());
        const size_t dirtyBefore = stroked->dirtyBlocks().size();
        // Dabs 2, 5, 8 and so on are preceded by one that fails: without a `commit`, the rollback
        // restores the state when it goes out of scope at the end of this block.
        if (dab % 3 == 2) {
            const SculptLevelSet::Rollback rollback(*stroked);
            stampSphere(*stroked, 32, centre(dab) + Vec3(0, 0, 40), Union);
            // Makes sure that the failing dab did change something, or the comparison after the
            // block would hold without any rollback.
            ASSERT_NE(fingerprint(stroked->blocks()), before);
        }
        ASSERT_EQ(fingerprint(stroked->blocks()), before) << "dab " << dab;
        ASSERT_EQ(stroked->dirtyBlocks().size(), dirtyBefore);

        SculptLevelSet::Rollback rollback(*stroked);
        stampSphere(*stroked, 32, centre(dab), Union);
        // Keeps the dab: after this the rollback's end no longer undoes it. The reference gets the
        // same dab but none of the failed ones.
        rollback.commit();
        stampSphere(*reference, 32, centre(dab), Union);
        // Dabs 0, 4 and so on to 20 leave six states, each with the fingerprint it had when taken;
        // later dabs have to leave their voxels alone.
        if (dab % 4 == 0) snapshots.emplace_back(stroked->state(), fingerprint(stroked->blocks()));
    }
    EXPECT_EQ(fingerprint(stroked->blocks()), fingerprint(reference->blocks()));
    for (const auto& [state, digest] : snapshots)
        EXPECT_EQ(fingerprint(state->blocks), digest);
    EXPECT_TRUE(stroked->checkConsistency());
}

TEST(BooleanStamping, StaleBoundsNeverDecideThatADabMisses) {
    const auto levelSet = makeShapeLevelSet(analyticSphere(10));
    // No refresh follows, so the bounds may still describe only the ball at the origin. If the
    // next dab trusted them, it would seem to miss the model.
    stampSphere(*levelSet, 10, {300, 0, 0}, Union);
    stampSphere(*levelSet, 5, {300, 0, 0}, Intersect);
    EXPECT_LT(largestDistanceError(levelSet->blocks(), analyticSphere(5, {300, 0, 0})), 1e-4);

    levelSet->updateSurface();
    // The model is now only the ball at x = 300, so intersecting at the origin leaves nothing. A
    // miss has to erase everything here instead of being skipped.
    stampSphere(*levelSet, 5, {0, 0, 0}, Intersect);
    EXPECT_TRUE(levelSet->blocks().empty());
    EXPECT_TRUE(levelSet->hasChanged());
}

TEST(BooleanStamping, ADabAtTheEdgeOfTheDomainIsCutOff) {
    SculptLevelSet levelSet = makeLevelSet();
    // Centred on the border, so only half of the ball fits; the next dab lies wholly outside and
    // has to add nothing.
    stampSphere(levelSet, 20, {kDomainExtent, 0, 0}, Union);
    stampSphere(levelSet, 20, {2 * kDomainExtent, 0, 0}, Union);
    levelSet.updateSurface();
    // Ten voxels from the dab's centre is also ten below its surface, deep enough for the limit
    // value.
    EXPECT_EQ(levelSet.getDistance({kDomainExtent - 10, 0, 0}), kInsideDistance);
    EXPECT_TRUE(levelSet.checkConsistency());
    for (const BlockKey key : levelSet.blocks().keys())
        EXPECT_GT(blockOrigin(key).x, kDomainExtent - 40);
}

TEST(BooleanStamping, AStampGivesEachVoxelTheColourOfItsNearestCopy) {
    const SdFunction stamp(SdShape(SdFuncType::Stamp, {}, {}), ballStamp());
    const Pose pose{Quat(), {10, 0, 0}, 16};
    SculptLevelSet levelSet = makeLevelSet();
    applySdFunction(levelSet, stamp, pose, {}, kRedBrush, Union);
    EXPECT_LT(largestDistanceError(levelSet.blocks(), analyticSphere(15, pose.position)), 0.03);
    // The voxel is 14 from the centre, 1 inside the ball. This brush does not ask for the stamp's
    // colours, so its own red is used.
    EXPECT_EQ(levelSet.getVoxel({24, 0, 0}).color, kRed);

    levelSet.reset(1);
    applySdFunction(levelSet, stamp, pose, {.mirror = true, .mirrorNormal = {1, 0, 0}}, {{1, 1, 1}, StampColor::Stamp},
                    Union);
    // x = 24 is on the +x side of the original, which is blue. The copy is a mirror image, so its
    // blue side faces -x and x = -24 is blue as well.
    EXPECT_EQ(levelSet.getVoxel({24, 0, 0}).color, kBlue);
    EXPECT_EQ(levelSet.getVoxel({-24, 0, 0}).color, kBlue);

    // Turned instead of mirrored, the copies meet with different colours within one block.
    levelSet.reset(1);
    applySdFunction(levelSet, stamp, {Quat(), {0, 4, 0}, 16}, {.radial = true, .radialCount = 2},
                    {{1, 1, 1}, StampColor::Stamp}, Union);
    // From the centre at y = 4 this voxel is 14.04 away, from the turned copy at y = -4 it is
    // 15.65, so the original's +x side gives the colour.
    EXPECT_EQ(levelSet.getVoxel({14, 3, 0}).color, kBlue);
    // Here the turned copy is nearer. Turning the voxel back by half a turn gives (-14, 3, 0), on
    // the stamp's green side.
    EXPECT_EQ(levelSet.getVoxel({14, -3, 0}).color, kGreen);
}

TEST(BooleanStamping, AFormulaColoursItsOriginalCopyAndItsGridStandsInForIt) {
    const auto formula = std::make_shared<GreenBallFormula>();
    const Pose pose{Quat(), {30, 0, 0}, 2};
    SculptLevelSet levelSet = makeLevelSet();
    applySdFunction(levelSet, formulaBall(6, {formula}), pose, {.mirror = true}, kRedBrush, Union);
    // Radius 6 at scale 2 puts the surface at 30 + 12 = 42, so x = 41 is 1 inside.
    EXPECT_NEAR(levelSet.getDistance({41, 0, 0}), -1, 1e-4);
    EXPECT_NEAR(levelSet.getDistance({-41, 0, 0}), -1, 1e-4);
    EXPECT_EQ(levelSet.getVoxel({41, 0, 0}).color, kGreen);
    // The formula colours only the copy that is not mirrored; the mirrored one falls back to the
    // brush's colour.
    EXPECT_EQ(levelSet.getVoxel({-41, 0, 0}).color, kRed);

    // Both copies now have radius 14 and enclose the balls of 12, so the depth stays max(-1, -3) =
    // -1. If the mirrored copy were left out, the ball at -30 would be erased.
    applySdFunction(levelSet, formulaBall(7, {formula}), pose, {.mirror = true}, kRedBrush, Intersect);
    EXPECT_NEAR(levelSet.getDistance({-41, 0, 0}), -1, 1e-4);

    levelSet.reset(1);
    // With the grid in use the size is 4 * 2 * 2 = 16, the scale at which the grid gives a ball of
    // radius 15 in the stamp test. The formula itself would give a radius of 8.
    applySdFunction(levelSet, formulaBall(4, {formula, ballStamp(), 2, true}), pose, {}, kRedBrush, Union);
    EXPECT_LT(largestDistanceError(levelSet.blocks(), analyticSphere(15, pose.position)), 0.03);
}

TEST(BooleanStamping, ABrushWithoutAShapeOrAPlaceChangesNothing) {
    const auto levelSet = makeShapeLevelSet(analyticSphere(10));
    const cow<SculptState> before = levelSet->state();
    const SdFunction sphere = SdFunction::makeSphere(5);
    const ExpectAssertion noGrid("stamp is needed", 1), noFormula("parametricStamp is needed", 1);
    // The first three lack a shape: no grid, no formula, or a formula that is to be read from a
    // grid it does not have. The last three have a sphere but a position or scale that places it
    // nowhere.
    const std::pair<SdFunction, Pose> cases[] = {
        {SdShape(SdFuncType::Stamp, {}, {}), {}},
        {formulaBall(5, {}), {}},
        {formulaBall(5, {.formula = std::make_shared<GreenBallFormula>(), .discretized = true}), {}},
        {sphere, Pose::fromPosition({NAN, 0, 0})},
        {sphere, Pose::fromScale(0)},
        {sphere, Pose::fromScale(kInfinity)}};
    for (const auto& [shape, pose] : cases)
        applySdFunction(*levelSet, shape, pose, {}, kRedBrush, Intersect);
    EXPECT_EQ(levelSet->state(), before);
}

TEST(BooleanStamping, EachOperationTellsWhereItsBlocksLeftTheEvaluation) {
    const RealtimePoolScope workers(3);
    SculptLevelSet levelSet = makeLevelSet();
    const auto solidBlocks = [&] {
        uint32_t solid = 0;
        levelSet.blocks().forEachBlock(
            [&](BlockKey, const SDFBlockReadPtr& block) { solid += block.range().isSolid(); });
        return solid;
    };
    // `wasted` is left out because it counts blocks already in `fullEvaluation`, those that were
    // evaluated without any change.
    const auto sumOfStages = [](const OpStats& stats) {
        return stats.disjoint + stats.irrelevant + stats.farInside + stats.farOutside + stats.fullEvaluation;
    };

    const OpStats first = stampSphere(levelSet, 40, {}, Union);
    EXPECT_GT(first.blocks, 0u);
    EXPECT_EQ(sumOfStages(first), first.blocks);
    // The level set starts empty, so there is no solid block yet that a union could not change.
    EXPECT_EQ(first.irrelevant, 0u);
    EXPECT_GT(first.farInside, 0u);
    EXPECT_GT(first.fullEvaluation, first.wasted);
    EXPECT_GT(first.duration, 0);

    // The same dab again: the solid blocks cannot change, and no voxel of the others does.
    const uint32_t solid = solidBlocks();
    const OpStats again = stampSphere(levelSet, 40, {}, Union);
    EXPECT_EQ(again.blocks, first.blocks);
    EXPECT_EQ(again.irrelevant, solid);
    EXPECT_EQ(again.wasted, again.fullEvaluation);
    EXPECT_EQ(sumOfStages(again), again.blocks);

    // Erasing or intersecting far from everything leaves at once, with nothing counted, not even the time.
    levelSet.updateSurface();
    EXPECT_EQ(stampSphere(levelSet, 10, {1000, 0, 0}, Subtract), OpStats{});
    EXPECT_EQ(stampSphere(levelSet, 10, {1000, 0, 0}, Intersect), OpStats{});
    // The intersection did take effect: nothing of the ball at the origin lies near x = 1000, so
    // all blocks are gone although the statistics are blank.
    EXPECT_EQ(levelSet.blockCount(), 0u);
}

TEST(BooleanStamping, ABlockOutOfReachOfTheDabIsDisjointWhateverItHolds) {
    const RealtimePoolScope workers(3);
    // A thin bar along the diagonal of its region leaves two corners of the region out of its reach.
    const SdFunction bar = SdFunction::makeCuboid({30, 4, 4});
    // Turned by 45 degrees, the bar spans (30 + 4) / sqrt(2), about 24 voxels, either way along x
    // and y.
    const Pose diagonal = Pose::fromRotation(quatFromAxisAngle(Vec3::unitZ(), kPi / 4));
    const auto stampBar = [&](SculptLevelSet& levelSet, BooleanOperator op) {
        return applySdFunction(levelSet, bar, diagonal, {}, kRedBrush, op);
    };

    SculptLevelSet empty = makeLevelSet();
    const OpStats onEmpty = stampBar(empty, Union);
    ASSERT_GT(onEmpty.disjoint, 0u);

    // Solid all round: the blocks that the bar reaches cannot change, those it does not reach are still disjoint.
    SculptLevelSet solid = makeLevelSet();
    // The filled region of 64 voxels either way covers the bar's, so the dab finds solid blocks
    // wherever it looks.
    solid.fillBlocksInside(blockKeysInRegion({Vec3i(-64), Vec3i(64)}));
    const OpStats onSolid = stampBar(solid, Union);
    EXPECT_EQ(onSolid.blocks, onEmpty.blocks);
    EXPECT_EQ(onSolid.disjoint, onEmpty.disjoint);
    EXPECT_EQ(onSolid.irrelevant, onSolid.blocks - onSolid.disjoint);

    // An intersection keeps nothing beyond the bar's reach, so those blocks are far outside it.
    const OpStats intersected = stampBar(solid, Intersect);
    EXPECT_EQ(intersected.disjoint, 0u);
    EXPECT_GE(intersected.farOutside, onEmpty.disjoint);
}

TEST(BooleanStamping, WhileStagesAreChosenTheBlocksThatLeftAtThemAreKeptForDrawing) {
    const RealtimePoolScope workers(3);
    BoolOpDebugRecords& records = BoolOpDebugRecords::instance();
    // The records are shared by the whole program, so what an earlier test left has to go first.
    records.replace({}, Pose());
    SculptLevelSet levelSet = makeLevelSet();
    stampSphere(levelSet, 40, {}, Union);
    EXPECT_TRUE(records.blocks().empty()) << "nothing is kept while no stage is chosen";

    constexpr auto kChosen = uint32_t(BlockExitStage::FarInside) | uint32_t(BlockExitStage::FullEvaluation);
    // Each stage is a bit, so several can be chosen at once.
    OpStatsHistory::exitStageMask.store(kChosen);
    const OpStats stats = stampSphere(levelSet, 30, {5, 0, 0}, Subtract);
    // Reset before the assertions, since a failing `ASSERT` returns at once and would leave the
    // stages chosen for later tests.
    OpStatsHistory::exitStageMask.store(0);
    ASSERT_GT(stats.farInside, 0u);
    // Only blocks that left at one of the two chosen stages are kept, so their number equals the
    // sum of those two counts.
    EXPECT_EQ(records.blocks().size(), size_t(stats.farInside + stats.fullEvaluation));
    for (const BoolOpDebugRecords::Block& block : records.blocks()) {
        EXPECT_TRUE(kChosen & uint32_t(block.stage));
        // A record holds the block's corner in voxels, which lies on a multiple of the block size.
        EXPECT_EQ(block.corner.x % kBlockSize, 0);
    }
    EXPECT_FLOAT_EQ(records.layerFromVoxels().scale, 1 / levelSet.resolution());
    records.replace({}, Pose());
}

} // namespace
} // namespace morvane::test
