#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "libs/veltrix/core/SurfaceMesh.h"
#include "libs/veltrix/core/TriangulatePolygonalFacets.h"
#include "libs/veltrix/core/testing/TestMeshes.h"
#include "libs/veltrix/decimation/DecimationOptions.h"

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

/// Every engine that the mesh entry builds.
constexpr decimation::DecimationAlgorithm kEngines[] = {decimation::DecimationAlgorithm::Sequential,
                                                        decimation::DecimationAlgorithm::Parallel,
                                                        decimation::DecimationAlgorithm::Batched};

inline const char* engine_name(decimation::DecimationAlgorithm algorithm) {
    switch (algorithm) {
        case decimation::DecimationAlgorithm::Sequential: return "sequential";
        case decimation::DecimationAlgorithm::Parallel: return "parallel";
        case decimation::DecimationAlgorithm::Batched: return "batched";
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
