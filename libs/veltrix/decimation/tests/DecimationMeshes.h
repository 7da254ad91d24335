#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "libs/veltrix/core/SurfaceMesh.h"
#include "libs/veltrix/core/TriangulatePolygonalFacets.h"
#include "libs/veltrix/core/testing/TestMeshes.h"
#include "libs/veltrix/decimation/DecimationOptions.h"
#include "libs/veltrix/decimation/DynamicMesh.h"

namespace veltrix::fixtures {

inline Mesh triangulated(Mesh mesh) {
    triangulate_polygonal_facets(mesh);
    return mesh;
}

/// What the facets of a triangle mesh make, counted from the facet list alone.
struct Topology {
    int64_t vertices = 0;
    int64_t edges = 0;
    int64_t facets = 0;
    int64_t boundary_edges = 0;
    int64_t non_manifold_edges = 0;
    /// Sides walked in the same direction by two facets: flipped neighbours.
    int64_t misoriented_edges = 0;

    int64_t euler_characteristic() const { return vertices - edges + facets; }
    bool closed() const { return boundary_edges == 0 && non_manifold_edges == 0 && misoriented_edges == 0; }
};

inline Topology topology(const Mesh& mesh) {
    std::map<std::pair<uint32_t, uint32_t>, int> sides;
    std::set<uint32_t> used;
    Topology t;
    for (uint32_t f = 0; f < mesh.get_num_facets(); ++f) {
        const auto v = mesh.get_facet_vertices(f);
        ++t.facets;
        for (size_t k = 0; k < v.size(); ++k) {
            used.insert(v[k]);
            ++sides[{v[k], v[(k + 1) % v.size()]}];
        }
    }
    std::map<std::pair<uint32_t, uint32_t>, int> undirected;
    for (const auto& [side, count] : sides) {
        undirected[std::minmax(side.first, side.second)] += count;
        if (count > 1) t.misoriented_edges += 1;
    }
    for (const auto& [edge, count] : undirected) {
        ++t.edges;
        if (count == 1) ++t.boundary_edges;
        if (count > 2) ++t.non_manifold_edges;
    }
    t.vertices = int64_t(used.size());
    return t;
}

/// Four right triangles around vertex 0 of a unit square in z = 0: (0, 1, 2), (2, 3, 0), (0, 3, 4) and (0, 4, 1), with
/// 1 at +x, 2 at +y, 3 at -x and 4 at -y. Collapsing the edge from 0 to 1 removes the first and the last.
inline Mesh square_fan() {
    Mesh fan;
    for (const auto& p : std::vector<std::array<float, 3>>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}})
        fan.add_vertex(p);
    fan.add_triangle(0, 1, 2);
    fan.add_triangle(2, 3, 0);
    fan.add_triangle(0, 3, 4);
    fan.add_triangle(0, 4, 1);
    return fan;
}

/// The edge that joins `a` and `b`; invalid when there is none.
inline uint32_t edge_between(const decimation::DynamicMesh3& mesh, uint32_t a, uint32_t b) {
    for (uint32_t e = 0; e < mesh.get_num_edges(); ++e) {
        const auto ends = mesh.get_edge_vertices(e);
        if (std::minmax(ends[0], ends[1]) == std::minmax(a, b)) return e;
    }
    return invalid<uint32_t>();
}

/// Every engine that the mesh entry builds.
constexpr decimation::DecimationAlgorithm kEngines[] = {decimation::DecimationAlgorithm::Sequential,
                                                        decimation::DecimationAlgorithm::Parallel};

/// The two meshes hold the same positions and the same corners, bit for bit.
inline bool same_bytes(const Mesh& a, const Mesh& b) {
    const auto pa = a.get_vertex_to_position().get_all(), pb = b.get_vertex_to_position().get_all();
    const auto fa = a.get_corner_to_vertex().get_all(), fb = b.get_corner_to_vertex().get_all();
    return pa.size() == pb.size() && fa.size() == fb.size() &&
           std::memcmp(pa.data(), pb.data(), pa.size_bytes()) == 0 &&
           std::memcmp(fa.data(), fb.data(), fa.size_bytes()) == 0;
}

inline const char* engine_name(decimation::DecimationAlgorithm algorithm) {
    switch (algorithm) {
        case decimation::DecimationAlgorithm::Sequential: return "sequential";
        case decimation::DecimationAlgorithm::Parallel: return "parallel";
    }
    return "unknown";
}

/// Options that reduce `mesh` to a tenth of its facets with `algorithm`, taking non-manifold input as it comes.
inline decimation::DecimationOptions tenth_of(const Mesh& mesh, decimation::DecimationAlgorithm algorithm) {
    decimation::DecimationOptions options;
    options.max_num_facets = mesh.get_num_facets() / 10;
    options.algorithm = algorithm;
    options.skip_manifold_check = true;
    return options;
}

} // namespace veltrix::fixtures
