#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "libs/veltrix/core/testing/TestMeshes.h"

namespace veltrix::fixtures {

/// The first way in which the mesh fails to be closed and consistently oriented, or an empty text: every directed
/// facet side must meet its reverse exactly once, and every vertex must be used.
inline std::string watertight_fault(const Mesh& mesh) {
    std::map<std::pair<uint32_t, uint32_t>, int> sides;
    std::vector<bool> used(mesh.get_num_vertices(), false);
    for (uint32_t f = 0; f < mesh.get_num_facets(); ++f) {
        const auto vertices = mesh.get_facet_vertices(f);
        for (size_t k = 0; k < vertices.size(); ++k) {
            ++sides[{vertices[k], vertices[(k + 1) % vertices.size()]}];
            used[vertices[k]] = true;
        }
    }
    for (const auto& [side, count] : sides) {
        const auto reverse = sides.find({side.second, side.first});
        if (count != 1 || reverse == sides.end() || reverse->second != 1)
            return fmt::format("side ({}, {}) is used {} times and its reverse {} times", side.first, side.second,
                               count, reverse == sides.end() ? 0 : reverse->second);
    }
    for (uint32_t v = 0; v < used.size(); ++v)
        if (!used[v]) return fmt::format("vertex {} belongs to no facet", v);
    return {};
}

/// Counts of a mesh's sides, from its facets alone.
struct SideCounts {
    int64_t euler_characteristic = 0;
    /// Sides with no facet on the other side.
    int64_t boundary = 0;
    /// Sides walked twice the same way, or shared by more than two facets.
    int64_t faulty = 0;
};

inline SideCounts side_counts(const Mesh& mesh) {
    std::map<std::pair<uint32_t, uint32_t>, std::pair<int, int>> edges;
    for (uint32_t f = 0; f < mesh.get_num_facets(); ++f) {
        const auto vertices = mesh.get_facet_vertices(f);
        for (size_t k = 0; k < vertices.size(); ++k) {
            const uint32_t a = vertices[k], b = vertices[(k + 1) % vertices.size()];
            auto& [forward, backward] = edges[{std::min(a, b), std::max(a, b)}];
            ++(a < b ? forward : backward);
        }
    }
    SideCounts counts;
    counts.euler_characteristic = static_cast<int64_t>(mesh.get_num_vertices()) - static_cast<int64_t>(edges.size()) +
                                  static_cast<int64_t>(mesh.get_num_facets());
    for (const auto& [edge, uses] : edges) {
        if (uses.first + uses.second == 1)
            ++counts.boundary;
        else if (uses.first != 1 || uses.second != 1)
            ++counts.faulty;
    }
    return counts;
}

} // namespace veltrix::fixtures
