#include "sculpt/kernels/StampGrid.h"

#include <bit>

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

} // namespace morvane
