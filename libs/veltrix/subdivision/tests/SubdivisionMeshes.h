#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "libs/veltrix/core/testing/MeshChecks.h"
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
