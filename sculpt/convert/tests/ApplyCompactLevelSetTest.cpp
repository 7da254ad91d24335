/*
 * Applies converted box meshes and empty sources to sculpt layers and checks what the layers hold
 * afterwards. A source is built with convertMeshes, written by apply or applyWithinSpheres at an
 * offset and in a mode, and read back as single voxels, total volume or a fingerprint of the
 * blocks. Progress, cancellation and the layer's clean state are checked on the same path. A
 * worker pool is opened at the start of each test and stays open until the test ends.
 */
#include <gtest/gtest.h>

#include "engine/core/progress/ProgressTracker.h"
#include "sculpt/convert/ApplyCompactLevelSet.h"
#include "sculpt/convert/tests/ConversionMeshes.h"
#include "sculpt/volume/LevelSetDiagnostics.h"
#include "sculpt/volume/testing/SculptRuntime.h"

namespace morvane::test {
namespace {

constexpr uint32_t kRed = 0xff0000ff;

/// A box from 2 to 14 in a level set of 16³.
std::unique_ptr<CompactLevelSet> convertedBox() {
    // Each side is 12 voxels long, which gives the volume of 12³ = 1728 used below, and 2 voxels
    // stay free on either side.
    MeshPosColor mesh = boxMesh(Vec3(2), Vec3(14), kRed);
    auto levelSet = std::make_unique<CompactLevelSet>(Vec3i(16));
    // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that
    // returns a value.
    EXPECT_TRUE(levelSet->convertMeshes({&mesh}));
    return levelSet;
}

TEST(ApplyCompactLevelSet, AnEmptySourceWritesNothingAndCompletes) {
    const RealtimePoolScope workers(3);
    SculptLevelSet layer = makeLevelSet();
    CompactLevelSet empty(Vec3i(16));
    ASSERT_TRUE(empty.convertMeshes({}));
    // The expected total of 1 differs from the 7 passed here, so the checks can't succeed on the
    // constructor's argument alone. Done must equal total even though nothing was written.
    CollectionProgressTracker progress(7);
    EXPECT_TRUE(apply(layer, empty, {}, ApplyMode::Union, &progress));
    EXPECT_EQ(layer.blockCount(), 0u);
    EXPECT_TRUE(layer.isClean());
    EXPECT_EQ(progress.total(), 1u);
    EXPECT_EQ(progress.done(), 1u);

    // Without a sphere there is nothing to write either.
    CollectionProgressTracker withinNoSphere(7);
    applyWithinSpheres(layer, empty, {}, ApplyMode::Union, {}, &withinNoSphere);
    EXPECT_EQ(withinNoSphere.total(), 1u);
    EXPECT_EQ(withinNoSphere.done(), 1u);
}

TEST(ApplyCompactLevelSet, CombinesEachVoxelByTheMode) {
    const RealtimePoolScope workers(3);
    const auto box = convertedBox();
    // Moves the box from 2..14 to -6..6 on each axis, centred on the origin.
    const Vec3i offset(-8, -8, -8);
    // The layer's block fills x < 0, so half of the box lies in material and half in empty space.
    // Union adds the empty half, +864 voxels, and Subtract removes the filled half, -864.
    const struct {
        ApplyMode mode;
        double change;
    } cases[] = {{ApplyMode::Union, 1728 / 2}, {ApplyMode::Subtract, -1728 / 2}};
    for (const auto& [mode, change] : cases) {
        // A block whose face x = 0 cuts the box in half.
        const auto layer = makeShapeLevelSet(analyticBox(Vec3(20), {-20, 0, 0}));
        // The layer is built anew for each mode, so the volume before is that of the untouched
        // block.
        const double before = voxelVolume(layer->blocks());
        ASSERT_TRUE(apply(*layer, *box, offset, mode));
        EXPECT_NEAR(voxelVolume(layer->blocks()) - before, change, 10) << int(mode);
        EXPECT_TRUE(layer->checkConsistency());
        // This voxel lies in the half of the box outside the block, 2 voxels from the box's face
        // at x = 6. Union fills it with the source's colour, while Subtract leaves it empty.
        const SculptLevelSet::Voxel beside = layer->getVoxel({4, 0, 0});
        EXPECT_EQ(beside.distance, mode == ApplyMode::Subtract ? kOutsideDistance : kInsideDistance);
        if (mode == ApplyMode::Union) EXPECT_EQ(beside.color, kRed);
        // The mirrored voxel is inside both shapes, so it stays material under Union and is cut
        // away by Subtract.
        EXPECT_EQ(layer->getVoxel({-4, 0, 0}).distance,
                  mode == ApplyMode::Subtract ? kOutsideDistance : kInsideDistance);
    }
}

TEST(ApplyCompactLevelSet, ReplacingEmptiesTheLayerWhereTheSourceIsEmpty) {
    const RealtimePoolScope workers(3);
    const auto layer = makeShapeLevelSet(analyticSphere(5, {30, 4, 4}));
    // At the offset below, the source spans 0..64 in x and -24..40 in y and z. The sphere, 25..35
    // in x and -1..9 in y and z, lies wholly within it, so no material may remain.
    CompactLevelSet empty(Vec3i(64));
    ASSERT_TRUE(empty.convertMeshes({}));
    ASSERT_TRUE(apply(*layer, empty, {0, -24, -24}, ApplyMode::Replace));
    EXPECT_EQ(voxelVolume(layer->blocks()), 0);
}

TEST(ApplyCompactLevelSet, AUnionOfEqualDistancesTakesTheColourOfTheSource) {
    const RealtimePoolScope workers(3);
    SculptLevelSet layer = makeLevelSet();
    ASSERT_TRUE(apply(layer, *convertedBox(), {}, ApplyMode::Replace));
    constexpr uint32_t kBlue = 0xffff0000;
    // The same corners as the red box, so the two sources differ in colour alone.
    MeshPosColor mesh = boxMesh(Vec3(2), Vec3(14), kBlue);
    CompactLevelSet blueBox(Vec3i(16));
    ASSERT_TRUE(blueBox.convertMeshes({&mesh}));
    ASSERT_TRUE(apply(layer, blueBox, {}, ApplyMode::Union));
    // Every distance ties with the one stored.
    const Vec3i cell(0, 8, 8);
    // Colours are compared with what the source itself yields for the cell, not with kBlue, so the
    // check follows whatever the conversion stored near the surface.
    CompactLevelSet::Block source;
    blueBox.extractBlock(source, cell);
    int material = 0;
    for (int voxel = 0; voxel < kVoxelsPerBlock; ++voxel) {
        const SculptLevelSet::Voxel stored = layer.getVoxel(cell + voxelOffset(voxel));
        if (stored.distance > 0) continue;
        ++material;
        EXPECT_EQ(stored.color, source.color[voxel]) << voxel;
    }
    // Keeps the loop from passing without having compared a single voxel.
    EXPECT_GT(material, 0);
    EXPECT_EQ(layer.getVoxel({8, 8, 8}).color, kBlue);
}

TEST(ApplyCompactLevelSet, BlocksThatWouldLandBeyondTheDomainAreDropped) {
    const RealtimePoolScope workers(3);
    SculptLevelSet layer = makeLevelSet();
    // The box's second column of cells would start on the first voxel past the domain's last.
    const Vec3i offset(kDomainExtent - kBlockSize, 0, 0);
    ASSERT_TRUE(apply(layer, *convertedBox(), offset, ApplyMode::Union));
    const std::vector<BlockKey> keys = layer.blocks().keys();
    // The source has 2 × 2 × 2 cells. The four of its first x column land in the domain's last
    // blocks, and the other four are dropped instead of wrapping or being clamped.
    EXPECT_EQ(keys.size(), 4u);
    for (const BlockKey key : keys)
        EXPECT_EQ(blockOrigin(key).x, offset.x) << blockOrigin(key).y << " " << blockOrigin(key).z;
}

TEST(ApplyCompactLevelSet, ApplyingTheSameSourceAgainTouchesNoBlock) {
    const RealtimePoolScope workers(3);
    SculptLevelSet layer = makeLevelSet();
    const auto box = convertedBox();
    ASSERT_TRUE(apply(layer, *box, {}, ApplyMode::Replace));
    // Clears the marks left by the first application, so that isClean below reports on the later
    // ones alone.
    layer.updateSurface();
    const uint64_t before = fingerprint(layer.blocks());
    ASSERT_TRUE(apply(layer, *box, {}, ApplyMode::Replace));
    EXPECT_TRUE(layer.isClean());
    // Here distances and colours both tie, so a union must not mark a block either.
    ASSERT_TRUE(apply(layer, *box, {}, ApplyMode::Union));
    EXPECT_TRUE(layer.isClean());
    EXPECT_EQ(fingerprint(layer.blocks()), before);
}

TEST(ApplyCompactLevelSet, SubtractingWhatTheLayerHoldsEmptiesIt) {
    const RealtimePoolScope workers(3);
    SculptLevelSet layer = makeLevelSet();
    // No voxel centre lies on its faces, where both distances would be zero.
    MeshPosColor mesh = boxMesh(Vec3(2.5f), Vec3(37.5f));
    // Voxel centres lie at whole coordinates, so the nearest are half a voxel from a face, such as
    // 2 and 3 around 2.5.
    CompactLevelSet box(Vec3i(40));
    ASSERT_TRUE(box.convertMeshes({&mesh}));
    ASSERT_TRUE(apply(layer, box, {}, ApplyMode::Replace));
    // The sides are 35 long, 42875 voxels in all, and the tolerance of 0.5 percent allows about
    // 214.
    EXPECT_NEAR(voxelVolume(layer.blocks()), 35 * 35 * 35, 0.005 * 35 * 35 * 35);
    ASSERT_TRUE(apply(layer, box, {}, ApplyMode::Subtract));
    EXPECT_EQ(voxelVolume(layer.blocks()), 0);
}

TEST(ApplyCompactLevelSet, ACancelledApplicationLeavesTheLayerAsItWas) {
    const RealtimePoolScope workers(3);
    const auto layer = makeShapeLevelSet(analyticSphere(20));
    const uint64_t before = fingerprint(layer->blocks());
    // The box's corner at (14, 14, 14) is about 24 from the origin and sticks out of the sphere of
    // radius 20, so an application that did go ahead would change the fingerprint.
    const auto box = convertedBox();
    const Cancellable cancellable;
    CollectionProgressTracker progress;
    progress.setCancellable(cancellable);
    // Cancelled before the call, so apply must notice it without help from another thread.
    cancellable.cancel();
    EXPECT_FALSE(apply(*layer, *box, {}, ApplyMode::Union, &progress));
    EXPECT_EQ(fingerprint(layer->blocks()), before);
}

TEST(ApplyCompactLevelSet, WithinSpheresOnlyTheVoxelsInsideSomeSphereChange) {
    const RealtimePoolScope workers(3);
    const auto box = convertedBox();
    SculptLevelSet layer = makeLevelSet();
    // An empty list of spheres selects no voxel. It doesn't mean that there is no limit.
    applyWithinSpheres(layer, *box, {}, ApplyMode::Union, {});
    EXPECT_EQ(layer.blockCount(), 0u);

    applyWithinSpheres(layer, *box, {}, ApplyMode::Union, {Sphere{{8, 8, 8}, 3}});
    // At the radius a voxel counts.
    EXPECT_EQ(layer.getDistance({11, 8, 8}), kInsideDistance);
    // 4 from the centre and so beyond the radius of 3, although the box itself reaches x = 14.
    EXPECT_EQ(layer.getDistance({12, 8, 8}), kOutsideDistance);
    EXPECT_EQ(layer.getDistance({8, 8, 5}), kInsideDistance);
    EXPECT_EQ(layer.getDistance({8, 8, 4}), kOutsideDistance);
}

} // namespace
} // namespace morvane::test
