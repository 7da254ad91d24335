/*
 * Paints ball-shaped layers with a brush or the bucket and checks colours, distances and dirty
 * blocks. Snapshots taken before painting are compared afterwards, which shows that writes go to
 * copies. The clean state tells whether a call changed a block; changes stay marked until the
 * surface is updated.
 */
#include <gtest/gtest.h>

#include "sculpt/ops/brush/BrushEvaluator.h"
#include "sculpt/ops/brush/Painting.h"
#include "sculpt/volume/testing/SculptRuntime.h"
#include "tests/support/LogCapture.h"

namespace morvane::test {
namespace {

TEST(Painting, BlendsInLinearLightByDepthAndLeavesDistancesAndSnapshotsAlone) {
    const RealtimePoolScope workers(3);
    const Vec3 centre{40, 0, 0};
    const color3 color{1, 0.5f, 0};
    for (const auto& [hardness, rate] : {std::pair{0.0f, 1.0f}, {0.5f, 0.6f}, {1.0f, 1.0f}, {0.5f, 0.0f}}) {
        const auto levelSet = makeShapeLevelSet(analyticSphere(40));
        const cow<SculptState> before = levelSet->state();
        const uint64_t digest = fingerprint(before->blocks);
        const SdFunction brush = SdFunction::makeSphere(5.1f);
        applyPaint(*levelSet, brush, {Quat(), centre, 4}, {color, hardness, rate});

        EXPECT_TRUE(sameDistances(levelSet->blocks(), before->blocks));
        EXPECT_EQ(fingerprint(before->blocks), digest);
        EXPECT_EQ(levelSet->isClean(), rate == 0);
        levelSet->blocks().forEachBlock([&](BlockKey key, const SDFBlockReadPtr& block) {
            for (int voxel = 0; block.colorData() && voxel < kVoxelsPerBlock; ++voxel) {
                const double depth = 20.4 - distance(Vec3(blockOrigin(key) + voxelOffset(voxel)), centre);
                // Paint fades in from the brush's surface to full strength at this depth. With a
                // bounding radius of 5.1 and hardness 0.5 that is 10.2, so depth 5.1 at rate 0.6
                // gives 0.3. Hardness 1 makes it zero: the quotient is infinite and the minimum
                // turns it into 1.
                const double fullDepth = 4 * brush.boundingRadius() * (1.0 - hardness);
                const double amount = depth > 0 ? std::min(depth / fullDepth, 1.0) * rate : 0;
                for (int channel = 0; channel < 3; ++channel) {
                    const double old = std::pow((kClayColor >> 8 * channel & 0xff) / 255.0, 2.2);
                    const double mixed = old * (1 - amount) + srgbToLinear(color).toVec()[channel] * amount;
                    ASSERT_NEAR(block.color(voxel, 0) >> 8 * channel & 0xff, std::pow(mixed, 1 / 2.2) * 255, 0.501);
                }
            }
        });
    }
}

TEST(Painting, ABrushWhoseBoxReachesBlocksThatItsBandMissesPaintsAndLogsNothing) {
    const auto levelSet = makeShapeLevelSet(analyticSphere(40));
    // The box's corner comes within the margin of a surface block, while the sphere stays far from its centre.
    const SdFunction brush = SdFunction::makeSphere(10);
    // The ball's nearest point is 64.5 from the origin, its box's corner only 57.2.
    const Pose pose{Quat(), Vec3(43), 1};
    const std::optional<BrushCopy> copy = BrushCopy::place(pose, brush.bound());
    ASSERT_TRUE(copy);
    const std::vector<BlockKey> reached = levelSet->blocks().keysInBox(copy->voxels);
    ASSERT_FALSE(reached.empty());
    // Unless some block passes this coarse test, the clean result below would not exercise the
    // finer one.
    EXPECT_TRUE(std::ranges::any_of(reached, [&](BlockKey key) { return copy->touchesBlock(blockOrigin(key)); }));

    const LogCapture log;
    applyPaint(*levelSet, brush, pose, {{1, 0, 0}, 0, 1});
    EXPECT_TRUE(levelSet->isClean());
    EXPECT_FALSE(log.contains("Applying paint on sculpt took"));

    // This ball starts about 42 from the origin, 2 voxels outside the surface, yet still finds
    // voxels to paint.
    applyPaint(*levelSet, brush, {Quat(), Vec3(30), 1}, {{1, 0, 0}, 0, 1});
    EXPECT_FALSE(levelSet->isClean());
    EXPECT_EQ(log.count("Applying paint on sculpt took"), 1);
}

TEST(Painting, TheBucketReencodesItsColourAndExpandsNoSolidBlock) {
    const auto levelSet = makeShapeLevelSet(analyticSphere(60));
    const cow<SculptState> before = levelSet->state();
    const uint32_t colorBlocks = levelSet->pools().colorBlocks().usedCount();

    applyPaintBucket(*levelSet, 1 | 10 << 8 | 50 << 16);
    EXPECT_EQ(levelSet->dirtyBlocks().size(), colorBlocks);
    // The snapshot keeps the old colour blocks in use beside the layer's new ones.
    EXPECT_EQ(levelSet->pools().colorBlocks().usedCount(), 2 * colorBlocks);
    // Bytes are decoded by the sRGB curve and encoded with a 2.2 power: 10 becomes 0.00304 in
    // linear light, then 18.
    EXPECT_EQ(levelSet->getVoxel({0, -59, 0}).color, 0xff000000 | 6 | 18 << 8 | 53 << 16);
    EXPECT_EQ(before->blocks.findAt({0, 0, 59}).color(voxelIndex({0, 0, 59}), 0), kClayColor);
    EXPECT_TRUE(sameDistances(levelSet->blocks(), before->blocks));

    applyPaintBucket(*levelSet, 128 | 255 << 8);
    EXPECT_EQ(levelSet->getVoxel({59, 0, 0}).color, 0xff000000 | 127 | 255 << 8);
    // Clears the marks of the fill above, so that the clean state afterwards shows a repeated
    // colour changes nothing.
    levelSet->updateSurface();
    applyPaintBucket(*levelSet, 128 | 255 << 8);
    EXPECT_TRUE(levelSet->isClean());
}

} // namespace
} // namespace morvane::test
