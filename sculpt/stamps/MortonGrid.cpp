/*
 * Tests a Morton-indexed cell for a sign change by decoding its index to coordinates and comparing
 * sign bits with those around it.
 */
#include "sculpt/stamps/MortonGrid.h"

#include <cmath>

#include "engine/math/Morton.h"
#include "sculpt/kernels/StampGrid.h"

namespace morvane {

bool hasOppositeSignNeighbour(uint32_t index, const DenseGrid& grid) {
    const Vec3i cell(mortonDecode3D(index));
    const bool negative = std::signbit(grid.values[index]);
    for (int dx = -1; dx <= 1; ++dx)
        for (int dy = -1; dy <= 1; ++dy)
            for (int dz = -1; dz <= 1; ++dz) {
                // The offset (0, 0, 0) needs no exception, as a cell never differs from itself.
                const Vec3i neighbour = cell + Vec3i(dx, dy, dz);
                if (!allLessEqual(Vec3i(0), neighbour) || !allLess(neighbour, Vec3i(grid.size))) continue;
                if (std::signbit(grid.values[DenseGrid::indexOf(neighbour)]) != negative) return true;
            }
    return false;
}

} // namespace morvane
