/*
 * Pins how a mesh numbers and maintains its edges. A full build numbers them in the order of their
 * sorted vertex pairs, unless the caller passes a list of its own; facets added afterwards reuse
 * the edges they share and append the rest. The torus test compares both ways against a reference
 * built with a map, and connectivity_fault returns an empty string when it finds nothing wrong.
 * The remaining tests cover clearing, refused input and the detection of uniform facet sizes.
 */
#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>

#include "libs/veltrix/core/Error.h"
#include "libs/veltrix/core/SurfaceMesh.h"
#include "libs/veltrix/core/testing/TestMeshes.h"
#include "libs/veltrix/core/tests/LogLines.h"

using namespace veltrix;
using ::testing::HasSubstr;
using veltrix::fixtures::failure_text;
using veltrix::fixtures::Mesh;

namespace {

using Key = std::pair<uint32_t, uint32_t>;

Key sorted(uint32_t a, uint32_t b) {
    return {std::min(a, b), std::max(a, b)};
}

// get_edge_vertices gives the side in the direction of one of its corners, for example {2, 1}, so
// the pair has to be sorted before it can serve as a key.
Key key_of(const Mesh& mesh, uint32_t e) {
    const auto [u, w] = mesh.get_edge_vertices(e);
    return sorted(u, w);
}

/// Numbers the facet sides of `mesh` as a sorted map of vertex pairs does.
std::map<Key, uint32_t> expected_edges(const Mesh& mesh) {
    // emplace ignores a key that is already present, so a side shared by several facets is entered
    // once. Ids are handed out in a second pass, because a key's rank is known only when all sides
    // are in. The modulo joins the last vertex back to the first.
    std::map<Key, uint32_t> edges;
    for (uint32_t f = 0; f < mesh.get_num_facets(); ++f) {
        const auto vertices = mesh.get_facet_vertices(f);
        for (size_t k = 0; k < vertices.size(); ++k)
            edges.emplace(sorted(vertices[k], vertices[(k + 1) % vertices.size()]), 0);
    }
    uint32_t next = 0;
    for (auto& [key, id] : edges)
        id = next++;
    return edges;
}

} // namespace

TEST(Edges, TorusEdgesAreNumberedAsSortedVertexPairs) {
    Mesh torus = veltrix::fixtures::torus(64, 32);
    torus.initialize_edges();
    ASSERT_EQ(torus.get_num_edges(), 4096u);
    const auto expected = expected_edges(torus);
    for (const auto& [key, id] : expected) {
        EXPECT_EQ(key_of(torus, id), key);
        EXPECT_EQ(torus.count_num_corners_around_edge(id), 2u);
        EXPECT_FALSE(torus.is_boundary_edge(id));
    }
    EXPECT_EQ(veltrix::fixtures::connectivity_fault(torus), "");

    // Built facet by facet, the same edges exist, each named once, and every corner agrees with the full build.
    Mesh grown;
    grown.add_vertices(torus.get_num_vertices(), torus.get_vertex_to_position().get_all());
    grown.initialize_edges();
    for (uint32_t f = 0; f < torus.get_num_facets(); ++f)
        grown.add_polygon(torus.get_facet_vertices(f));
    ASSERT_EQ(grown.get_num_edges(), 4096u);
    // Ids from growing the mesh need not match the sorted numbering, so the two meshes are
    // compared by vertex pair instead of by id.
    std::set<Key> keys;
    for (uint32_t e = 0; e < grown.get_num_edges(); ++e)
        keys.insert(key_of(grown, e));
    EXPECT_EQ(keys.size(), 4096u);
    for (uint32_t c = 0; c < torus.get_num_corners(); ++c)
        EXPECT_EQ(key_of(grown, grown.get_corner_edge(c)), key_of(torus, torus.get_corner_edge(c)));
    EXPECT_EQ(veltrix::fixtures::connectivity_fault(grown), "");
}

TEST(Edges, SmallMeshesGetTheirEdgesInKeyOrder) {
    Mesh triangle;
    triangle.add_vertices(4);
    triangle.add_triangle(0, 1, 2);
    triangle.initialize_edges();
    EXPECT_EQ(triangle.get_num_edges(), 3u);
    // In key order the edges are (0, 1), (0, 2) and (1, 2). Corner 1 starts side 1-2 and corner 2
    // starts side 2-0, hence ids 2 and 1.
    EXPECT_EQ(triangle.get_corner_edge(0), 0u);
    EXPECT_EQ(triangle.get_corner_edge(1), 2u);
    EXPECT_EQ(triangle.get_corner_edge(2), 1u);
    for (uint32_t e = 0; e < 3; ++e)
        EXPECT_TRUE(triangle.is_boundary_edge(e));

    // Side 2-1 finds edge 2, which thereby stops being a boundary; sides 1-3 and 3-2 are new,
    // which gives 3 + 2 = 5 edges.
    triangle.add_triangle(2, 1, 3);
    EXPECT_EQ(triangle.get_num_edges(), 5u);
    EXPECT_EQ(triangle.get_corner_edge(3), 2u) << "the shared side keeps its id";
    EXPECT_EQ(triangle.count_num_corners_around_edge(2), 2u);
    EXPECT_EQ(triangle.get_edge_vertices(2), (std::array<uint32_t, 2>{2, 1})) << "the side of the latest corner";
    EXPECT_FALSE(triangle.is_boundary_edge(2));
    EXPECT_EQ(veltrix::fixtures::connectivity_fault(triangle), "");

    EXPECT_THAT(failure_text([&] { triangle.ref_corner_to_vertex(); }),
                HasSubstr("Cannot retrieve a writeable reference to mesh facets when edge/connectivity is available."));
    EXPECT_NO_THROW(triangle.ref_corner_to_vertex(AttributeRefPolicy::Force));
    EXPECT_THAT(failure_text([&] { triangle.add_polygons(1, 3); }),
                HasSubstr("Cannot add facets without indices if mesh has edge/connectivity information"));

    Mesh segment;
    segment.add_vertices(2);
    segment.add_polygon({0, 1});
    segment.initialize_edges();
    EXPECT_EQ(segment.get_num_edges(), 1u);
    // The sides 0-1 and 1-0 are the same edge, so both corners hang on it.
    EXPECT_EQ(segment.count_num_corners_around_edge(0), 2u);

    Mesh fan = veltrix::fixtures::non_manifold_fan(5);
    fan.initialize_edges();
    EXPECT_EQ(fan.count_num_corners_around_edge(fan.get_corner_edge(0)), 5u);
    EXPECT_EQ(veltrix::fixtures::connectivity_fault(fan), "");

    Mesh mixed = veltrix::fixtures::mixed_polygons();
    mixed.initialize_edges();
    EXPECT_EQ(mixed.get_num_edges(), expected_edges(mixed).size());
    EXPECT_EQ(veltrix::fixtures::connectivity_fault(mixed), "");
}

TEST(Edges, ACallersListFixesTheNumberingOrIsRefused) {
    const auto triangle = [] {
        Mesh mesh;
        mesh.add_vertices(3);
        mesh.add_triangle(0, 1, 2);
        return mesh;
    };
    Mesh ordered = triangle();
    // The list is flat, two vertices per edge: the pair at position e names edge e.
    ordered.initialize_edges(std::vector<uint32_t>{1, 2, 0, 1, 0, 2});
    EXPECT_EQ(key_of(ordered, 0), Key(1, 2));
    EXPECT_EQ(key_of(ordered, 1), Key(0, 1));
    EXPECT_EQ(key_of(ordered, 2), Key(0, 2));

    // The triangle has three edges. The rows give a pair it lacks (matched once by reason and once
    // by condition), one pair too few, one too many, and an odd number of entries.
    const struct {
        std::vector<uint32_t> list;
        const char* failure;
    } refused[] = {
        {{0, 1, 1, 3, 0, 2}, "Mismatched edge vertices!"},
        {{0, 1, 1, 3, 0, 2}, "\"edge_to_id_user[new_num_edges - old_num_edges].key() == it_begin->key()\""},
        {{0, 1, 0, 2}, "\"new_num_edges < old_num_edges + Index(edge_to_id_user.size())\""},
        {{0, 1, 0, 2, 1, 2, 5, 6}, "Incorrect number of edges in user-provided indexing!"},
        {{0, 1, 0, 2, 1}, "Input edge array size must be a multiple of two."},
    };
    for (const auto& [list, failure] : refused) {
        Mesh mesh = triangle();
        EXPECT_THAT(failure_text([&] { mesh.initialize_edges(list); }), HasSubstr(failure));
    }

    // Edges that exist keep their numbers; the list goes unused, and the log says so.
    Mesh built = triangle();
    built.initialize_edges();
    const veltrix::fixtures::LogLines log;
    built.initialize_edges(std::vector<uint32_t>{1, 2, 0, 1, 0, 2});
    // Key order is still in force; had the list been used, edge 0 would be (1, 2).
    EXPECT_EQ(key_of(built, 0), Key(0, 1));
    EXPECT_EQ(key_of(built, 2), Key(1, 2));
    EXPECT_EQ(log.text(), "warning User-provided edge ordering ignored: mesh already contains edge information\n");
}

TEST(Edges, ClearingKeepsTheCallersEdgeAttributesEmpty) {
    Mesh cube = veltrix::fixtures::cube_quads();
    cube.clear_edges();
    {
        const veltrix::fixtures::LogLines log;
        cube.clear_edges();
        EXPECT_EQ(log.text(), "trace Mesh already has no edge information, skipping clear_edges()\n");
    }
    cube.initialize_edges();
    // The id stays usable after clear_edges: this attribute shrinks to 0 elements, whereas the
    // mesh's own $corner_to_edge is removed.
    const AttributeId lengths = cube.create_attribute<float>("length", AttributeElement::Edge);
    EXPECT_EQ(cube.get_attribute<float>(lengths).get_num_elements(), 12u);
    cube.clear_edges();
    EXPECT_FALSE(cube.has_edges());
    EXPECT_EQ(cube.get_num_edges(), 0u);
    EXPECT_EQ(cube.get_attribute<float>(lengths).get_num_elements(), 0u);
    EXPECT_FALSE(cube.has_attribute("$corner_to_edge"));
    cube.initialize_edges();
    EXPECT_EQ(cube.get_num_edges(), 12u);
}

TEST(Edges, FacetsNamingMissingVerticesAreRefusedBeforeChaining) {
    Mesh mesh;
    mesh.add_vertices(3);
    // Accepted at this point: without edges, the vertex numbers are not checked until
    // initialize_edges.
    mesh.add_triangle(0, 1, 7);
    EXPECT_EQ(failure_text([&] { mesh.initialize_edges(); }),
              "Corner 2 refers to vertex 7, but the mesh has 3 vertices");
    EXPECT_FALSE(mesh.has_edges());

    Mesh built;
    built.add_vertices(3);
    built.add_triangle(0, 1, 2);
    built.initialize_edges();
    // Once edges exist, the vertices are checked while the facet is being added, and the edge
    // count stays at 3.
    EXPECT_THAT(failure_text([&] { built.add_triangle(0, 2, 9); }), HasSubstr("refers to vertex 9"));
    EXPECT_EQ(built.get_num_edges(), 3u);
}

TEST(Edges, AHybridMeshOfOneFacetSizeBecomesRegular) {
    Mesh quads;
    quads.add_vertices(6);
    // Both facets report 4 corners, so the mesh is regular without a call to
    // make_regular_if_uniform. The second callback writes no vertex indices, and the test looks at
    // the sizes alone.
    quads.add_hybrid(2, [](uint32_t) { return 4u; }, [](uint32_t, std::span<uint32_t>) {});
    EXPECT_TRUE(quads.is_regular());
    Mesh forced = veltrix::fixtures::mixed_polygons();
    forced.make_regular_if_uniform();
    EXPECT_FALSE(forced.is_regular());

    Mesh hybrid;
    hybrid.add_vertices(6);
    hybrid.add_triangle(0, 1, 2);
    hybrid.add_polygon({0, 1, 2, 3});
    hybrid.add_polygon({2, 3, 4, 5});
    // The last two facets agree in size, so comparing neighbours at the end would not do; the
    // first one decides.
    hybrid.make_regular_if_uniform();
    EXPECT_FALSE(hybrid.is_regular()) << "sizes 3 and 4";
}

TEST(Edges, AnEdgeWithoutCornersIsRefusedByQueriesAndTheIncrementalLookup) {
    Mesh mesh;
    mesh.add_vertices(4);
    mesh.add_triangle(0, 1, 2);
    mesh.initialize_edges();
    // Edge 1 joins vertices 0 and 2; unlinking its chain leaves it with no corner to read its vertices from.
    mesh.ref_attribute<uint32_t>("$edge_to_first_corner").ref(1) = invalid<uint32_t>();
    EXPECT_EQ(failure_text([&] { mesh.get_edge_vertices(1); }), "Invalid corner id for edge: 1");
    // Side 2-0 is looked up among the existing edges and meets edge 1, which has no corner to
    // compare with. Vertex 3 exists, so the check for vertex numbers is not what refuses the
    // triangle.
    EXPECT_EQ(failure_text([&] { mesh.add_triangle(2, 0, 3); }), "Invalid corner id for edge: 1");
}
