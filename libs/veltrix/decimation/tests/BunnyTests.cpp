/*
 * Runs each engine in kEngines on the bunny mesh and checks that decimating to the budget set by
 * tenth_of keeps the surface's topology. The first test compares facet count, Euler
 * characteristic, boundary loops, orientation and signed volume. The second adds an indexed
 * texture map with add_cylinder_uv, then recomputes the coordinate of each surviving corner with
 * cylinder_uv, which needs the same centre and height that built the map. Reference values are
 * measured once on the input, before the loop over the engines.
 */
#include <array>
#include <cmath>
#include <map>
#include <set>
#include <span>
#include <string>

#include <gmock/gmock.h>

#include "libs/veltrix/core/DisjointSets.h"
#include "libs/veltrix/decimation/Decimate.h"
#include "libs/veltrix/decimation/tests/DecimationMeshes.h"

using namespace veltrix;
using namespace veltrix::decimation;
using namespace veltrix::fixtures;

namespace {

/// The number of boundary loops: components of the boundary edges' vertices.
int64_t boundary_loops(const Mesh& source) {
    // The edges are built on a copy, so the caller's mesh stays as it was.
    Mesh mesh = source;
    mesh.initialize_edges();
    DisjointSets<uint32_t> sets;
    sets.init(mesh.get_num_vertices());
    std::vector<bool> on_boundary(mesh.get_num_vertices(), false);
    for (uint32_t e = 0; e < mesh.get_num_edges(); ++e) {
        if (!mesh.is_boundary_edge(e)) continue;
        const auto [a, b] = mesh.get_edge_vertices(e);
        // Only boundary edges merge vertices, so a loop ends up as one set and an interior vertex
        // stays alone in its own. Loops that share a vertex count as one.
        sets.merge(a, b);
        on_boundary[a] = on_boundary[b] = true;
    }
    int64_t loops = 0;
    // Each set has one vertex that is its own representative, and on_boundary leaves out the
    // interior ones. Two separate holes give 2, a closed mesh 0.
    for (uint32_t v = 0; v < mesh.get_num_vertices(); ++v)
        loops += on_boundary[v] && sets.find(v) == v ? 1 : 0;
    return loops;
}

} // namespace

TEST(Bunny, DecimatesToATenthKeepingItsTopologyWithEveryEngine) {
    const Mesh bunny = read_bunny();
    ASSERT_EQ(bunny.get_num_facets(), 69666u);
    const Topology before = topology(bunny);
    const int64_t loops = boundary_loops(bunny);
    for (const auto algorithm : kEngines) {
        SCOPED_TRACE(engine_name(algorithm));
        DecimationOptions options = tenth_of(bunny, algorithm);
        options.skip_manifold_check = before.non_manifold_edges > 0;
        QuadricCollapseOptions policy;
        policy.triangle_quality_weighting = true;
        const Mesh result = decimate_mesh(bunny, options, policy);
        const Topology after = topology(result);
        EXPECT_LE(result.get_num_facets(), options.max_num_facets);
        // The lower bound catches an engine that runs on well past its target.
        EXPECT_GE(result.get_num_facets(), options.max_num_facets - 10);
        EXPECT_EQ(after.euler_characteristic(), before.euler_characteristic());
        // The loop count sees what the Euler characteristic can miss: filling two holes raises
        // that by 2 and a new handle lowers it by 2, so together they cancel.
        EXPECT_EQ(boundary_loops(result), loops);
        EXPECT_EQ(after.misoriented_edges, 0);
        EXPECT_EQ(after.non_manifold_edges, 0);
        // The tolerance takes the absolute value because a negative signed volume would make it
        // negative, and the check could never pass.
        EXPECT_NEAR(signed_volume(result), signed_volume(bunny), 0.01 * std::abs(signed_volume(bunny)));
    }
}

namespace {

/// A cylindrical texture map about the bunny's vertical axis through its centre: u is the turn in [0, 1), v the
/// height over the bunny's, both in texture units. Facets that straddle the turn's wrap take u + 1, so the wrap is
/// a seam of duplicated values.
std::array<double, 2> cylinder_uv(const std::array<float, 3>& centre, float height, std::span<const float> p) {
    // A point on the +x side of the centre gets turn 0.5 and one on the +z side 0.75, so the wrap
    // lies on the -x side.
    const double turn = std::atan2(double(p[2] - centre[2]), double(p[0] - centre[0])) / (2 * M_PI) + 0.5;
    return {turn, double(p[1] - centre[1]) / height};
}

void add_cylinder_uv(Mesh& mesh, std::array<float, 3>& centre, float& height) {
    std::array<float, 3> lo{1e9f, 1e9f, 1e9f}, hi{-1e9f, -1e9f, -1e9f};
    for (uint32_t v = 0; v < mesh.get_num_vertices(); ++v)
        for (size_t k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], mesh.get_position(v)[k]);
            hi[k] = std::max(hi[k], mesh.get_position(v)[k]);
        }
    for (size_t k = 0; k < 3; ++k)
        centre[k] = (lo[k] + hi[k]) / 2;
    // The mesh must have some extent in y, since cylinder_uv divides by this height.
    height = hi[1] - lo[1];
    std::vector<float> values;
    std::vector<uint32_t> indices;
    // The key is a vertex and whether its u is shifted. Facets share one value per vertex, except
    // along the wrap, where a vertex can own two: u and u + 1.
    std::map<std::pair<uint32_t, bool>, uint32_t> value_of;
    for (uint32_t f = 0; f < mesh.get_num_facets(); ++f) {
        std::array<std::array<double, 2>, 3> uv;
        for (uint32_t k = 0; k < 3; ++k)
            uv[k] = cylinder_uv(centre, height, mesh.get_position(mesh.get_facet_vertex(f, k)));
        const double low = std::min({uv[0][0], uv[1][0], uv[2][0]});
        const double high = std::max({uv[0][0], uv[1][0], uv[2][0]});
        // A facet with turns 0.98, 0.01 and 0.03 spans 0.97, so it straddles the wrap and its
        // corners become 0.98, 1.01 and 1.03. Without the shift it would stretch back across
        // almost the whole texture.
        const bool wraps = high - low > 0.5;
        for (uint32_t k = 0; k < 3; ++k) {
            const uint32_t v = mesh.get_facet_vertex(f, k);
            const bool shifted = wraps && uv[k][0] < 0.5;
            // A value is two floats, so half the array's size is the index that a new value will
            // get; it must be read before the pushes below.
            const auto [slot, added] = value_of.try_emplace({v, shifted}, uint32_t(values.size() / 2));
            if (added) {
                values.push_back(float(uv[k][0] + (shifted ? 1 : 0)));
                values.push_back(float(uv[k][1]));
            }
            indices.push_back(slot->second);
        }
    }
    mesh.create_attribute<float>("uv", AttributeElement::Indexed, AttributeUsage::UV, 2, values, indices);
}

} // namespace

TEST(Bunny, KeepsACylindricalTextureMapWithItsSeamWithEveryEngine) {
    Mesh bunny = read_bunny();
    std::array<float, 3> centre{};
    float height = 0;
    add_cylinder_uv(bunny, centre, height);
    const Topology before = topology(bunny);
    const int64_t loops = boundary_loops(bunny);
    for (const auto algorithm : kEngines) {
        SCOPED_TRACE(engine_name(algorithm));
        const DecimationOptions options = tenth_of(bunny, algorithm);
        QuadricCollapseOptions policy;
        policy.indexed_attribute_weights = {{"uv", 1.0}};
        policy.backward_compatible_ordering = false;
        const Mesh result = decimate_mesh(bunny, options, policy);
        const Topology after = topology(result);
        EXPECT_LE(result.get_num_facets(), options.max_num_facets);
        EXPECT_EQ(after.euler_characteristic(), before.euler_characteristic());
        EXPECT_EQ(boundary_loops(result), loops);
        EXPECT_EQ(after.non_manifold_edges, 0);

        // Every corner's texture coordinate still maps its vertex: the turn within 2% of a revolution, the height
        // within 2% of the bunny's, on the seam's side that the value says.
        const auto& uv = result.get_indexed_attribute<float>("uv");
        const auto values = uv.values().get_all();
        const auto corners = uv.indices().get_all();
        const std::set<uint32_t> used(corners.begin(), corners.end());
        // Each remaining value is used by some corner, so collapses leave no orphans behind.
        EXPECT_EQ(used.size(), uv.values().get_num_elements());
        double worst = 0;
        for (uint32_t c = 0; c < result.get_num_corners(); ++c) {
            const auto expected = cylinder_uv(centre, height, result.get_position(result.get_corner_vertex(c)));
            const double u = values[2 * corners[c]], v = values[2 * corners[c] + 1];
            const double du = std::abs(u - expected[0]);
            // A shifted value of 1.01 against an expected turn of 0.01 gives du = 1, and |du - 1|
            // brings the error to 0. Either side of the seam is thus accepted.
            worst = std::max({worst, std::min(du, std::abs(du - 1)), std::abs(v - expected[1])});
        }
        EXPECT_LT(worst, 0.02);
    }
}
