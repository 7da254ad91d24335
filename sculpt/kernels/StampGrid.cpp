#include "sculpt/kernels/StampGrid.h"

#include <algorithm>
#include <bit>

#include "engine/core/Assert.h"

namespace morvane {

DenseGrid::DenseGrid(int size) : size(size) {
    const size_t side = std::bit_ceil(size_t(size));
    values.assign(side * side * side, kUnsolved);
}

float DenseGrid::sampleTrilinear(Vec3 point) const {
    const float last = float(size - 1);
    const Vec3 inside = mapComponents(point, [last](float v) { return v > 0 ? (v < last ? v : last) : 0.0f; });
    const Vec3i low(inside);
    const Vec3i high = min(low + 1, Vec3i(size - 1));
    const Vec3 t = inside - Vec3(low);

    const auto alongX = [&](int y, int z) {
        return lerp(values[indexOf({low.x, y, z})], values[indexOf({high.x, y, z})], t.x);
    };
    const auto alongY = [&](int z) { return lerp(alongX(low.y, z), alongX(high.y, z), t.y); };
    return lerp(alongY(low.z), alongY(high.z), t.z);
}

StampDenseGrid StampDenseGrid::fromLinear(int size, std::span<const float> distances,
                                          std::span<const uint32_t> colors) {
    const size_t cellCount = size_t(size) * size_t(size) * size_t(size);
    MORVANE_ASSERT(distances.size() >= cellCount && colors.size() >= cellCount);
    StampDenseGrid stamp{DenseGrid(size), {}};
    stamp.colors.assign(stamp.grid.values.size(), 0);
    DenseGrid& grid = stamp.grid;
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

Aabb3i StampDenseGrid::insideBounds() const {
    // Storage beyond the grid's cells holds unsolved, positive distances, so the codes can be walked in order.
    Aabb3i inside;
    for (uint32_t code = 0; code < uint32_t(grid.values.size()); ++code)
        if (grid.values[code] <= 0) inside.extend(Vec3i(mortonDecode3D(code)));
    return inside;
}

} // namespace morvane
