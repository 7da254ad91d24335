#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "sculpt/convert/CompactLevelSet.h"
#include "sculpt/convert/FastSweeping.h"
#include "sculpt/convert/tests/ConversionMeshes.h"
#include "sculpt/kernels/StampGrid.h"
#include "tests/support/ExpectAssertion.h"
#include "tests/support/LogCapture.h"

namespace morvane {
namespace {

constexpr float kFar = std::numeric_limits<float>::max();
// Room for a 32-voxel level set within the margins, at a fraction of a full stamp's memory.
constexpr int kGridSize = 2 * kSweepMargin + 32;

TEST(StampDistanceField, ASphereBecomesItsDistanceFieldInTheMiddleOfTheGrid) {
    MeshPosColor sphere = test::sphereMesh(10, Vec3(16));
    CompactLevelSet levelSet({32, 32, 32});
    ASSERT_TRUE(levelSet.convertMeshes({&sphere}));
    DenseGrid grid(kGridSize);
    grid.createStamp(levelSet);

    const Vec3 centre(kSweepMargin + 16);
    float worst = 0;
    for (int z = 0; z < kGridSize; ++z)
        for (int y = 0; y < kGridSize; ++y)
            for (int x = 0; x < kGridSize; ++x) {
                const float value = grid.values[DenseGrid::indexOf({x, y, z})];
                ASSERT_GE(value, grid.minValue);
                ASSERT_LE(value, grid.maxValue);
                const float exact = length(Vec3(float(x), float(y), float(z)) - centre) - 10;
                // The mesher's sphere is faceted by a fraction of a voxel, and the sweeps run long on diagonals.
                if (std::abs(exact) > 1) ASSERT_EQ(value < 0, exact < 0) << x << " " << y << " " << z;
                worst = std::max(worst, std::abs(value - exact) - 0.07f * std::abs(exact));
            }
    EXPECT_LT(worst, 0.5f);
    EXPECT_LT(grid.minValue, -9.0f);
    EXPECT_GT(grid.maxValue, 100.0f);
    EXPECT_LT(grid.sampleTrilinear(centre), -9.0f);
}

TEST(StampDistanceField, OnlyTheBandIsKeptAndAnEmptyLevelSetStaysOutside) {
    DenseGrid empty(kGridSize);
    const test::LogCapture log;
    empty.createStamp(CompactLevelSet({32, 32, 32}));
    EXPECT_EQ(empty.minValue, kFar);
    EXPECT_EQ(empty.maxValue, kFar);
    EXPECT_EQ(empty.values[DenseGrid::indexOf({80, 80, 80})], kFar);
    // The profile comes whole and in order, the stages of the conversion itself at nothing.
    const std::vector<std::string> lines = log.lines();
    auto line = lines.begin();
    for (const char* expected : {"---------- Mesh->SDF Profiling (DenseGrid) ----------",
                                 "Total time:           ", "    project_triangles  0.0", "    gen_signs          0.0",
                                 "    gen_tri_distances  0.0", "    sweep             ", "    morton_swizzle    "}) {
        line = std::find_if(line, lines.end(),
                            [&](const std::string& text) { return text.find(expected) != std::string::npos; });
        ASSERT_NE(line, lines.end()) << expected;
        ++line;
    }

    // One block near the origin: a voxel at the band's edge is kept, one just past it is solved again.
    CompactLevelSet levelSet({32, 32, 32});
    CompactLevelSet::Block& block = levelSet.getOrCreateBlock(levelSet.cellIndexOf({0, 0, 0}));
    block.clear();
    block.distance[size_t(voxelIndex({0, 0, 0}))] = 0.25f;
    block.distance[size_t(voxelIndex({1, 0, 0}))] = 2.0f;
    block.distance[size_t(voxelIndex({7, 0, 0}))] = 2.0001f;
    block.distance[size_t(voxelIndex({0, 7, 0}))] = -2.0001f;
    DenseGrid grid(kGridSize);
    grid.createStamp(levelSet);
    const auto at = [&grid](int x, int y, int z) { return grid.values[DenseGrid::indexOf({x, y, z})]; };
    EXPECT_EQ(at(64, 64, 64), 0.25f);
    EXPECT_EQ(at(65, 64, 64), 2.0f);
    EXPECT_NEAR(at(71, 64, 64), 8.0f, 1e-4f);
    // Past the band inside, the distance is solved again and keeps its side.
    EXPECT_LT(at(64, 71, 64), -2.0f);
    EXPECT_GT(at(64, 71, 64), -kFar);
    EXPECT_EQ(grid.minValue, at(64, 71, 64));
}

TEST(StampDistanceField, ALevelSetBeyondTheMarginsLeavesTheGridAsItWas) {
    DenseGrid grid(kGridSize);
    grid.values.assign(grid.values.size(), 3.0f);
    // Its far regions would land past the grid's last cell.
    CompactLevelSet levelSet({kGridSize - kSweepMargin + 8, 32, 32});
    const Vec3i farCorner(kGridSize - kSweepMargin, 0, 0);
    levelSet.getOrCreateBlock(levelSet.cellIndexOf(farCorner)).clear();
    {
        const test::ExpectAssertion expected("extent.x <= n - 2 * kSweepMargin", 1);
        grid.createStamp(levelSet);
    }
    EXPECT_TRUE(std::ranges::all_of(grid.values, [](float value) { return value == 3.0f; }));
    EXPECT_EQ(grid.minValue, kFar);
}

} // namespace
} // namespace morvane
