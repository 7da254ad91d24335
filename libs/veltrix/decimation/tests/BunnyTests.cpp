#include <fstream>
#include <sstream>
#include <string>

#include <gmock/gmock.h>

#include "libs/veltrix/core/DisjointSets.h"
#include "libs/veltrix/decimation/Decimate.h"
#include "libs/veltrix/decimation/tests/DecimationMeshes.h"

using namespace veltrix;
using namespace veltrix::decimation;
using namespace veltrix::fixtures;

namespace {

constexpr const char* kBunny = "/usr/share/glmark2/models/bunny.obj";

/// The positions and triangles of a Wavefront file that holds nothing else.
Mesh read_obj(const std::string& path) {
    std::ifstream file(path);
    EXPECT_TRUE(file.good()) << path;
    Mesh mesh;
    std::string line;
    while (std::getline(file, line)) {
        std::istringstream words(line);
        std::string kind;
        words >> kind;
        if (kind == "v") {
            float x, y, z;
            words >> x >> y >> z;
            mesh.add_vertex({x, y, z});
        } else if (kind == "f") {
            uint32_t a, b, c;
            words >> a >> b >> c;
            mesh.add_triangle(a - 1, b - 1, c - 1);
        }
    }
    return mesh;
}

/// The number of boundary loops: components of the boundary edges' vertices.
int64_t boundary_loops(const Mesh& source) {
    Mesh mesh = source;
    mesh.initialize_edges();
    DisjointSets<uint32_t> sets;
    sets.init(mesh.get_num_vertices());
    std::vector<bool> on_boundary(mesh.get_num_vertices(), false);
    for (uint32_t e = 0; e < mesh.get_num_edges(); ++e) {
        if (!mesh.is_boundary_edge(e)) continue;
        const auto [a, b] = mesh.get_edge_vertices(e);
        sets.merge(a, b);
        on_boundary[a] = on_boundary[b] = true;
    }
    int64_t loops = 0;
    for (uint32_t v = 0; v < mesh.get_num_vertices(); ++v)
        loops += on_boundary[v] && sets.find(v) == v ? 1 : 0;
    return loops;
}

} // namespace

TEST(Bunny, DecimatesToATenthKeepingItsTopologyWithEitherEngine) {
    const Mesh bunny = read_obj(kBunny);
    ASSERT_EQ(bunny.get_num_facets(), 69666u);
    const Topology before = topology(bunny);
    const int64_t loops = boundary_loops(bunny);
    for (const auto algorithm : {DecimationAlgorithm::Sequential, DecimationAlgorithm::Parallel}) {
        DecimationOptions options;
        options.max_num_facets = bunny.get_num_facets() / 10;
        options.algorithm = algorithm;
        options.skip_manifold_check = before.non_manifold_edges > 0;
        QuadricCollapseOptions policy;
        policy.triangle_quality_weighting = true;
        const Mesh result = decimate_mesh(bunny, options, policy);
        const Topology after = topology(result);
        EXPECT_LE(result.get_num_facets(), options.max_num_facets);
        EXPECT_GE(result.get_num_facets(), options.max_num_facets - 10);
        EXPECT_EQ(after.euler_characteristic(), before.euler_characteristic());
        EXPECT_EQ(boundary_loops(result), loops);
        EXPECT_EQ(after.misoriented_edges, 0);
        EXPECT_EQ(after.non_manifold_edges, 0);
        EXPECT_NEAR(signed_volume(result), signed_volume(bunny), 0.01 * std::abs(signed_volume(bunny)));
    }
}
