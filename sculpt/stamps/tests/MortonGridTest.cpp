/*
 * Checks hasOppositeSignNeighbour on a grid of 8 cells per axis whose values are changed step by
 * step, so later checks depend on the earlier writes.
 */
#include <gtest/gtest.h>

#include "sculpt/kernels/StampGrid.h"
#include "sculpt/stamps/MortonGrid.h"

namespace morvane {
namespace {

TEST(MortonGrid, OppositeSignsAreFoundAmongAllTwentySixNeighbours) {
    DenseGrid grid(8);
    std::fill(grid.values.begin(), grid.values.end(), 1.0f);
    // The 512 indices cover the 8³ cells, faces and corners included.
    for (uint32_t index = 0; index < 512; ++index)
        ASSERT_FALSE(hasOppositeSignNeighbour(index, grid)) << index;

    // Only across a corner.
    grid.values[DenseGrid::indexOf({4, 4, 4})] = -1;
    EXPECT_TRUE(hasOppositeSignNeighbour(DenseGrid::indexOf({3, 3, 3}), grid));
    EXPECT_TRUE(hasOppositeSignNeighbour(DenseGrid::indexOf({4, 4, 4}), grid));
    // Two cells away on x, so the negative cell is not a neighbour.
    EXPECT_FALSE(hasOppositeSignNeighbour(DenseGrid::indexOf({2, 4, 4}), grid));

    // Sign bits, not values: -0 beside +0.
    grid.values[DenseGrid::indexOf({0, 0, 0})] = 0.0f;
    grid.values[DenseGrid::indexOf({1, 0, 0})] = -0.0f;
    EXPECT_TRUE(hasOppositeSignNeighbour(DenseGrid::indexOf({0, 0, 0}), grid));
    // Cells on the far faces read no neighbour beyond the grid.
    grid.values[DenseGrid::indexOf({0, 7, 7})] = -1;
    // A step from x = 7 that wrapped to x = 0 would find the -1 at (0, 7, 7).
    EXPECT_FALSE(hasOppositeSignNeighbour(DenseGrid::indexOf({7, 7, 7}), grid));
    EXPECT_TRUE(hasOppositeSignNeighbour(DenseGrid::indexOf({1, 6, 7}), grid));
    EXPECT_FALSE(hasOppositeSignNeighbour(DenseGrid::indexOf({2, 7, 7}), grid));
}

} // namespace
} // namespace morvane
