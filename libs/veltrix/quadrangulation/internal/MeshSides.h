#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "libs/veltrix/core/SurfaceMesh.h"
#include "libs/veltrix/core/internal/ParallelSort.h"

namespace veltrix::quadrangulation {

/// A point or a direction in space, as the remesher's passes carry them.
using Vec = std::array<float, 3>;

inline Vec add(const Vec& a, const Vec& b) {
    return {a[0] + b[0], a[1] + b[1], a[2] + b[2]};
}
inline Vec sub(const Vec& a, const Vec& b) {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
inline Vec scaled(const Vec& a, float s) {
    return {a[0] * s, a[1] * s, a[2] * s};
}
inline float dot(const Vec& a, const Vec& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
inline Vec cross(const Vec& a, const Vec& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
/// `a` at unit length, or `a` itself when it has none.
inline Vec unit(const Vec& a) {
    const float n = std::sqrt(dot(a, a));
    return n > 0 ? scaled(a, 1.0f / n) : a;
}

/// One key for the side between `a` and `b` whichever way it is walked.
inline uint64_t undirected_side_key(uint32_t a, uint32_t b) {
    return (uint64_t(std::min(a, b)) << 32) | std::max(a, b);
}
/// The key of the side walked from `a` to `b`.
inline uint64_t directed_side_key(uint32_t a, uint32_t b) {
    return (uint64_t(a) << 32) | b;
}

/// Every facet side of the mesh as its directed key, in increasing order.
inline std::vector<uint64_t> sorted_directed_sides(const SurfaceMesh<float, uint32_t>& mesh) {
    std::vector<uint64_t> sides;
    sides.reserve(mesh.get_num_corners());
    for (uint32_t f = 0; f < mesh.get_num_facets(); ++f) {
        const auto v = mesh.get_facet_vertices(f);
        for (size_t k = 0; k < v.size(); ++k)
            sides.push_back(directed_side_key(v[k], v[(k + 1) % v.size()]));
    }
    veltrix::internal::parallel_sort(sides.begin(), sides.end());
    return sides;
}

/// Whether no facet walks `side` the other way, so that it lies on the boundary.
inline bool is_open_side(uint64_t side, const std::vector<uint64_t>& sorted_sides) {
    return !std::binary_search(sorted_sides.begin(), sorted_sides.end(),
                               directed_side_key(uint32_t(side), uint32_t(side >> 32)));
}

} // namespace veltrix::quadrangulation
