#include <gtest/gtest.h>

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

} // namespace
} // namespace morvane
