/*
 * Checks how a CompactLevelSet combines its two stores: spans along x, which give each voxel's
 * side and inner colour, and blocks, which hold unsigned distances and colours near the surface.
 * Tests fill columns and blocks by hand and read whole cells back through extractBlock. The rest
 * cover the bounds of a mesh, the memory count, the agreement between spans and blocks, and the
 * box sizes that make refuses.
 */
#include <gtest/gtest.h>

#include "sculpt/convert/CompactLevelSet.h"

namespace morvane {
namespace {

constexpr uint32_t kRed = 0xff0000ff, kBlue = 0xffff0000, kGreen = 0xff00ff00;
constexpr float kFar = CompactLevelSet::kNoDistance;

/// A level set, 24 voxels long and 16 across, whose columns each hold the given spans.
CompactLevelSet withSpans(const CompactLevelSet::Column& spans) {
    CompactLevelSet levelSet({24, 16, 16});
    // One column for each pair of y and z. A span gives its first voxel, its length, and the
    // colours of its first and last voxels.
    levelSet.setColumns(std::vector<CompactLevelSet::Column>(16 * 16, spans));
    return levelSet;
}

TEST(CompactLevelSet, CellsReadTheirSignFromSpansAndTheirMagnitudeFromBlocks) {
    CompactLevelSet::Block cell;
    CompactLevelSet empty = withSpans({});
    EXPECT_TRUE(empty.isRegionEmpty({8, 0, 0}));
    empty.extractBlock(cell, {8, 0, 0});
    EXPECT_EQ(cell.distance[0], kFar);
    EXPECT_EQ(cell.color[511], CompactLevelSet::kNoColor);

    // Voxels 0 to 15 are inside, so the cell from 8 to 15 has no surface in x and needs no block:
    // its sign and colour come from the span.
    CompactLevelSet filled = withSpans({{0, 16, kGreen, kGreen}});
    EXPECT_FALSE(filled.isRegionEmpty({8, 8, 0}));
    filled.extractBlock(cell, {8, 8, 0});
    EXPECT_EQ(cell.distance[123], -kFar);
    EXPECT_EQ(cell.color[123], kGreen);

    // Near the surface the block gives the distance, and its colour within the band only.
    CompactLevelSet::Block& block = filled.getOrCreateBlock(filled.cellIndexOf({0, 0, 0}));
    // Block distances carry no sign. The span puts these voxels inside, so 1.5 is read back as
    // -1.5.
    block.distance[1] = 1.5f, block.color[1] = kRed;
    // At 2.5 the distance is still taken from the block, but the colour comes from the span:
    // green, not this red.
    block.distance[2] = 2.5f, block.color[2] = kRed;
    filled.extractBlock(cell, {0, 0, 0});
    EXPECT_EQ(cell.distance[1], -1.5f);
    EXPECT_EQ(cell.color[1], kRed);
    EXPECT_EQ(cell.distance[2], -2.5f);
    EXPECT_EQ(cell.color[2], kGreen);
    EXPECT_EQ(cell.distance[3], -kFar);
}

TEST(CompactLevelSet, SpanColoursBlendFromFirstToLastVoxel) {
    CompactLevelSet::Block cell;
    withSpans({{3, 16, kRed, kBlue}}).extractBlock(cell, {0, 0, 0});
    EXPECT_EQ(cell.distance[2], kFar);
    EXPECT_EQ(cell.color[3], kRed);
    const CompactLevelSet threeCells = withSpans({{3, 16, kRed, kBlue}});
    threeCells.extractBlock(cell, {16, 0, 0});
    // The span covers 16 voxels from 3, so its last is 18, at index 2 of the third cell.
    EXPECT_EQ(cell.color[18 - 16], kBlue);
    EXPECT_EQ(cell.distance[19 - 16], kFar);
    threeCells.extractBlock(cell, {8, 0, 0});
    const uint32_t mixed = cell.color[11 - 8];
    // Voxel 11 is 8 steps from the first of 15 steps in all. Red falls to 7/15 of 255 = 119 and
    // blue rises to 136.
    const float t = 8.0f / 15;
    EXPECT_EQ(mixed & 0xff, uint32_t(int((1 - t) * 255 + 0.5f)));
    EXPECT_EQ(mixed >> 16 & 0xff, uint32_t(int(t * 255 + 0.5f)));
    EXPECT_EQ(mixed >> 24, 0xffu);

    // A span of one voxel has no steps to blend over, and takes the first colour.
    withSpans({{5, 1, kRed, kBlue}}).extractBlock(cell, {0, 0, 0});
    EXPECT_EQ(cell.color[5], kRed);
    EXPECT_EQ(cell.distance[6], kFar);
}

TEST(CompactLevelSet, BoundsKeepTwoVoxelsAroundTheVerticesOnCellBoundaries) {
    MeshPosColor point{{{{10.2f, 0.0f, -3.7f}}}, {}};
    const VoxelBox box = computeMeshVoxelBounds(std::vector<const MeshPosColor*>{&point});
    // In x, 10.2 ± 2 gives 8.2..12.2, widened to 8..16. In z, -3.7 ± 2 gives -5.7..-1.7, widened
    // to -8..0.
    EXPECT_EQ(box, (VoxelBox{{8, -8, -8}, {16, 8, 0}}));

    MeshPosColor nothing;
    EXPECT_EQ(computeMeshVoxelBounds(std::vector<const MeshPosColor*>{&nothing}).size(), Vec3i(0));
    EXPECT_EQ(computeMeshVoxelBounds(std::vector<const MeshPosColor*>{}).size(), Vec3i(0));
}

TEST(CompactLevelSet, CountsTheMemoryOfCellsBlocksAndSpans) {
    CompactLevelSet levelSet({16, 16, 16});
    std::vector<CompactLevelSet::Column> columns(16 * 16);
    columns[3] = {{0, 4, kRed, kRed}};
    columns[40] = {{2, 4, kRed, kRed}};
    levelSet.setColumns(std::move(columns));
    levelSet.getOrCreateBlock(5);
    // Eight cells of 4 bytes, one block of 512 voxels with 8 bytes each, and two spans of 16
    // bytes. Empty columns add nothing.
    EXPECT_EQ(levelSet.memoryUsage(), 8 * 4 + 4096 + 2 * 16);
}

TEST(CompactLevelSet, VerifiesThatSpansAndBlocksAgreeOnTheSurface) {
    EXPECT_TRUE(CompactLevelSet({16, 16, 16}).verifyDistanceBounds());

    // A wall 3 voxels thick along the face x = 0.
    CompactLevelSet levelSet = withSpans({{0, 3, kRed, kRed}});
    // The surface lies at x = 2.5, between the span's last voxel and the first one outside. Both
    // get 0.5, so the signed values step from -0.5 to +0.5.
    for (const Vec3i cell : {Vec3i(0, 0, 0), Vec3i(0, 8, 0), Vec3i(0, 0, 8), Vec3i(0, 8, 8)}) {
        CompactLevelSet::Block& wall = levelSet.getOrCreateBlock(levelSet.cellIndexOf(cell));
        for (int voxel = 0; voxel < kVoxelsPerBlock; ++voxel)
            wall.distance[voxel] = std::abs(2.5f - float(voxelOffset(voxel).x));
    }
    EXPECT_TRUE(levelSet.verifyDistanceBounds());
    CompactLevelSet::Block& block = levelSet.blocks()[0];
    // +2 beside -0.5.
    block.distance[3] = 2;
    block.distance[2] = 0.5f;
    // A distance changes by at most 1 between neighbouring voxels, and here it jumps by 2.5.
    EXPECT_FALSE(levelSet.verifyDistanceBounds());
}

TEST(CompactLevelSet, RefusesBoxesTooLargeToHold) {
    EXPECT_NE(CompactLevelSet::make({528, 528, 528}), nullptr);
    EXPECT_EQ(CompactLevelSet::make({1 << 20, 1 << 20, 8}), nullptr);
    // 1024³ cells would fit a 32-bit index, yet the box is still refused.
    EXPECT_EQ(CompactLevelSet::make({8192, 8192, 8192}), nullptr);
    // Sides must be whole multiples of the 8-voxel cell, and not negative.
    EXPECT_EQ(CompactLevelSet::make({12, 8, 8}), nullptr);
    EXPECT_EQ(CompactLevelSet::make({-8, 8, 8}), nullptr);
}

} // namespace
} // namespace morvane
