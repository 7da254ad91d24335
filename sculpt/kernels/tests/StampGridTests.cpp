/*
 * Checks how a dense stamp grid is filled from linear arrays and how it is sampled between and
 * beyond its cells. Cells are stored in Morton order, which interleaves the bits of x, y and z, so
 * distances and colours given in linear order must be rearranged alike. The sampling test fills a
 * grid with values that tell which cells were read.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "sculpt/kernels/StampGrid.h"

namespace morvane {
namespace {

TEST(StampDenseGrid, LinearArraysLandInMortonOrder) {
    constexpr int size = 8;
    std::vector<float> distances(size * size * size, 0.5f);
    std::vector<uint32_t> colors(distances.size());
    for (size_t i = 0; i < colors.size(); ++i)
        colors[i] = uint32_t(i);
    const StampDenseGrid flat = StampDenseGrid::fromLinear(size, distances, colors);
    EXPECT_EQ(flat.grid.minValue, 0.5f);
    EXPECT_EQ(flat.grid.maxValue, 0.5f);

    // One step along x, y or z is 1, 8 or 64 places in the linear array but 1, 2 or 4 in Morton
    // order. The least and greatest values must follow the change too.
    distances[1] = -3, distances[size] = 4, distances[size * size] = 9;
    const StampDenseGrid stamp = StampDenseGrid::fromLinear(size, distances, colors);
    EXPECT_EQ(stamp.grid.values[1], -3.0f);
    EXPECT_EQ(stamp.grid.values[2], 4.0f);
    EXPECT_EQ(stamp.grid.values[4], 9.0f);
    EXPECT_EQ(stamp.colors[1], 1u);
    EXPECT_EQ(stamp.colors[2], uint32_t(size));
    EXPECT_EQ(stamp.colors[4], uint32_t(size * size));
    EXPECT_EQ(stamp.colors[DenseGrid::indexOf({5, 6, 7})], uint32_t(5 + size * (6 + size * 7)));
    EXPECT_EQ(stamp.grid.minValue, -3.0f);
    EXPECT_EQ(stamp.grid.maxValue, 9.0f);
}

TEST(DenseGrid, SamplesAreExactAtCellsAndHoldTheEdgeBeyondTheGrid) {
    constexpr int size = 4;
    DenseGrid grid(size);
    EXPECT_EQ(DenseGrid().size, 256);
    EXPECT_EQ(DenseGrid().values.size(), 256u * 256 * 256);
    EXPECT_EQ(DenseGrid().maxValue, std::numeric_limits<float>::max());
    EXPECT_EQ(DenseGrid::indexOf({64, 64, 64}), 0x1C0000u);
    for (uint32_t i = 0; i < grid.values.size(); ++i) {
        const Vec3i cell(mortonDecode3D(i));
        // The square makes the field curved along x, so interpolating between cells differs from
        // evaluating the formula at the point.
        grid.values[i] = float(cell.x * cell.x + 10 * cell.y + 100 * cell.z);
    }
    EXPECT_EQ(grid.sampleTrilinear({2, 1, 3}), 4 + 10 + 300);
    EXPECT_EQ(grid.sampleTrilinear({5.5f, 1, 3}), 9 + 10 + 300);
    EXPECT_EQ(grid.sampleTrilinear({2, 1, 7.25f}), 4 + 10 + 300);

    // The cell comes from truncation and its weight from the floor: x = -0.25 lies three quarters of the way from
    // cell 0 to cell 1, as x = 0.75 does, and x = -1.25 reads cell 0.
    EXPECT_EQ(grid.sampleTrilinear({-0.25f, 1, 3}), 0.75f + 10 + 300);
    EXPECT_EQ(grid.sampleTrilinear({-0.25f, 1, 3}), grid.sampleTrilinear({0.75f, 1, 3}));
    EXPECT_EQ(grid.sampleTrilinear({-1.25f, 1, 3}), 10 + 300);
    EXPECT_EQ(grid.sampleTrilinear({NAN, 1, 3}), 10 + 300);
}

} // namespace
} // namespace morvane
