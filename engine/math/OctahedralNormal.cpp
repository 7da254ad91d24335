// After Cigolle et al., "A Survey of Efficient Representations for Independent Unit Vectors" (2014).
#include "engine/math/OctahedralNormal.h"

#include <initializer_list>

namespace morvane {
namespace {

constexpr float kCodeRange = 32767;

/// Maps the octahedron's lower half to the corners of the square, and back.
Vec2 fold(Vec2 p) {
    return {(1 - std::abs(p.y)) * signNotZero(p.x), (1 - std::abs(p.x)) * signNotZero(p.y)};
}

Vec3 pointOnOctahedron(Vec2i code) {
    const Vec2 p = clamp(Vec2(code) / kCodeRange, -1, 1);
    const float z = 1 - std::abs(p.x) - std::abs(p.y);
    return {z < 0 ? fold(p) : p, z};
}

} // namespace

Vec2i encodeOctahedralNormal(Vec3 normal) {
    const float size = componentSum(abs(normal));
    if (!(size > 0 && std::isfinite(size))) return {};
    // Scaled by the reciprocal rather than divided, which rounds differently for about one normal in two thousand.
    const Vec2 projected = normal.xy() * (1 / size);
    const Vec2i base = floorToInt(clamp(normal.z <= 0 ? fold(projected) : projected, -1, 1) * kCodeRange);

    Vec2i best = base;
    float bestScore = -1;
    for (const Vec2i step : {Vec2i(0, 0), Vec2i(0, 1), Vec2i(1, 0), Vec2i(1, 1)}) {
        const float score = std::abs(dot(normal, pointOnOctahedron(base + step)));
        if (score > bestScore) {
            best = base + step;
            bestScore = score;
        }
    }
    return best;
}

Vec3 decodeOctahedralNormal(Vec2i code) {
    return normalize(pointOnOctahedron(code));
}

} // namespace morvane
