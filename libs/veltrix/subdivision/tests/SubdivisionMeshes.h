#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "libs/veltrix/core/testing/TestMeshes.h"

namespace veltrix::fixtures {

/// A closed pentagonal prism of every facet kind: a pentagon on top, its floor fanned into three triangles, five
/// quads around. Radius 1, height 1.
inline Mesh pentagonal_prism() {
    Mesh mesh;
    constexpr int kSides = 5;
    for (int level = 0; level < 2; ++level) {
        for (int i = 0; i < kSides; ++i) {
            const double angle = 2.0 * 3.14159265358979323846 * i / kSides;
            mesh.add_vertex(
                {static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle)), static_cast<float>(level)});
        }
    }
    mesh.add_polygon({5, 6, 7, 8, 9});
    mesh.add_polygon({0, 2, 1});
    mesh.add_polygon({0, 3, 2});
    mesh.add_polygon({0, 4, 3});
    for (uint32_t i = 0; i < kSides; ++i) {
        const uint32_t j = (i + 1) % kSides;
        mesh.add_polygon({i, j, j + kSides, i + kSides});
    }
    return mesh;
}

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

/// How many vertices share their position with an earlier one.
inline size_t duplicate_positions(const Mesh& mesh) {
    std::set<std::vector<float>> seen;
    size_t duplicates = 0;
    for (uint32_t v = 0; v < mesh.get_num_vertices(); ++v) {
        const auto p = mesh.get_position(v);
        duplicates += seen.insert(std::vector<float>(p.begin(), p.end())).second ? 0 : 1;
    }
    return duplicates;
}

/// An indexed copy of the positions, one value per vertex: smooth face-varying data that must follow the surface.
inline AttributeId add_indexed_positions(Mesh& mesh, std::string_view name) {
    const auto positions = mesh.get_vertex_to_position().get_all();
    const auto corners = mesh.get_corner_to_vertex().get_all();
    return mesh.create_attribute<float>(name, AttributeElement::Indexed, AttributeUsage::Vector, 3, positions, corners);
}

} // namespace veltrix::fixtures
