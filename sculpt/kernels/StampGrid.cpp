/*
 * Stores, samples and measures cubic distance grids in Morton order. The constructor pads storage
 * to a power of two and marks it unsolved; `fromLinear` then fills the real cells and leaves the
 * padding alone, which `insideBounds` relies on when it scans the whole storage. Distances and
 * colours share one index, so their arrays must stay the same length.
 */
#include "sculpt/kernels/StampGrid.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "engine/core/Assert.h"

namespace morvane {

DenseGrid::DenseGrid(int size) : size(size) {
    // Morton codes leave gaps unless the side is a power of two: with size 3, cell (2, 2, 2) has
    // code 56, beyond 27 cells but within 4³ = 64.
    const size_t side = std::bit_ceil(size_t(size));
    values.assign(side * side * side, kUnsolved);
}

float DenseGrid::sampleTrilinear(Vec3 point) const {
    struct Corners {
        int low, high;
        float t;
    };
    const int last = size - 1;
    const auto corners = [last](float v) {
        // At -1 and below (or not a number) cell 0 stands alone, as the last cell does from its own point on.
        const float bounded = v > -1 ? std::min(v, float(last)) : -1.0f;
        const int cell = int(std::max(bounded, 0.0f));
        // With 256 cells, 3.25 gives cells 3 and 4 at weight 0.25, -0.25 gives cells 0 and 1 at
        // 0.75, and 300 gives cell 255 alone.
        return Corners{cell, bounded > -1 && cell < last ? cell + 1 : cell, bounded - std::floor(bounded)};
    };
    const Corners x = corners(point.x), y = corners(point.y), z = corners(point.z);

    const auto alongX = [&](int yCell, int zCell) {
        return lerp(values[indexOf({x.low, yCell, zCell})], values[indexOf({x.high, yCell, zCell})], x.t);
    };
    const auto alongY = [&](int zCell) { return lerp(alongX(y.low, zCell), alongX(y.high, zCell), y.t); };
    return lerp(alongY(z.low), alongY(z.high), z.t);
}

StampDenseGrid StampDenseGrid::fromLinear(int size, std::span<const float> distances,
                                          std::span<const uint32_t> colors) {
    const size_t cellCount = size_t(size) * size_t(size) * size_t(size);
    MORVANE_ASSERT(distances.size() >= cellCount && colors.size() >= cellCount);
    StampDenseGrid stamp{DenseGrid(size), {}};
    stamp.colors.assign(stamp.grid.values.size(), 0);
    DenseGrid& grid = stamp.grid;
    // The range starts inverted so that the first distance sets both ends; padding never enters
    // it.
    grid.minValue = std::numeric_limits<float>::max();
    grid.maxValue = std::numeric_limits<float>::lowest();
    size_t linear = 0;
    for (int z = 0; z < size; ++z)
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x, ++linear) {
                const uint32_t cell = DenseGrid::indexOf({x, y, z});
                grid.values[cell] = distances[linear];
                stamp.colors[cell] = colors[linear];
                grid.minValue = std::min(grid.minValue, distances[linear]);
                grid.maxValue = std::max(grid.maxValue, distances[linear]);
            }
    return stamp;
}

// Cells marked far inside, with `kUnsolved` negated, count as inside too.
Aabb3i StampDenseGrid::insideBounds() const {
    // Storage beyond the grid's cells holds unsolved, positive distances, so the codes can be walked in order.
    Aabb3i inside;
    for (uint32_t code = 0; code < uint32_t(grid.values.size()); ++code)
        if (grid.values[code] <= 0) inside.extend(Vec3i(mortonDecode3D(code)));
    return inside;
}

} // namespace morvane
