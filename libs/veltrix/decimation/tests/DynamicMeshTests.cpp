/*
 * Tests the edge-based triangle mesh that decimation collapses in place: which collapses it
 * allows, what a collapse changes, and how it refuses bad input. The helpers give a second opinion
 * computed without the tested queries: live_counts() recounts elements from the deletion marks,
 * and collapsible_by_sets() rebuilds neighbourhoods from the live facets. A dynamic mesh works on
 * the Mesh it was built from, so the tests keep that Mesh alive beside it and compact it only once
 * the dynamic view is gone. Many expectations quote the text of a failed condition word for word,
 * private member names included, so rewording a condition in the class changes these tests too.
 */
#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <vector>

#include <gmock/gmock.h>

#include "libs/veltrix/core/DisjointSets.h"
#include "libs/veltrix/core/ordering/Permutation.h"
#include "libs/veltrix/core/tests/LogLines.h"
#include "libs/veltrix/decimation/DynamicMesh.h"
#include "libs/veltrix/decimation/tests/DecimationMeshes.h"

using namespace veltrix;
using namespace veltrix::decimation;
using namespace veltrix::fixtures;
using ::testing::HasSubstr;

namespace {

/// Element counts of the live part of a dynamic mesh, from its own marks.
struct LiveCounts {
    int64_t vertices = 0;
    int64_t edges = 0;
    int64_t facets = 0;
    // Connected groups of boundary edges. Two loops that touch at a vertex count as one, because
    // grouping goes by shared vertices.
    int64_t boundary_loops = 0;
    int64_t euler_characteristic() const { return vertices - edges + facets; }
};

// The get_num_ functions still count deleted elements, so each id is tested against its mark.
// Boundary loops are found by merging the two ends of each live boundary edge and then counting
// the distinct set roots.
LiveCounts live_counts(const DynamicMesh3& mesh) {
    LiveCounts counts;
    DisjointSets<uint32_t> loops;
    loops.init(mesh.get_num_vertices());
    // Only vertices that lie on a boundary edge are asked for their root. An interior vertex is
    // still a set of its own in `loops` and would otherwise be counted as one more loop.
    std::set<uint32_t> on_boundary;
    for (uint32_t v = 0; v < mesh.get_num_vertices(); ++v)
        counts.vertices += mesh.is_vertex_deleted(v) ? 0 : 1;
    for (uint32_t f = 0; f < mesh.get_num_facets(); ++f)
        counts.facets += mesh.is_facet_deleted(f) ? 0 : 1;
    for (uint32_t e = 0; e < mesh.get_num_edges(); ++e) {
        if (mesh.is_edge_deleted(e)) continue;
        ++counts.edges;
        if (!mesh.is_boundary_edge(e)) continue;
        const auto [a, b] = mesh.get_edge_vertices(e);
        loops.merge(a, b);
        on_boundary.insert(a);
        on_boundary.insert(b);
    }
    std::set<uint32_t> roots;
    for (const uint32_t v : on_boundary)
        roots.insert(loops.find(v));
    counts.boundary_loops = int64_t(roots.size());
    return counts;
}

/// The collapse test restated over sets built from the live facets alone.
bool collapsible_by_sets(const DynamicMesh3& mesh, uint32_t e) {
    // Three tables are built from the live facets: the facets on each undirected side, the
    // neighbours of each vertex, and the sides that face each vertex across a facet. Sides are
    // keyed by std::minmax so that both walking directions meet in one entry. The scan covers the
    // whole mesh for one edge, which is affordable only on small meshes.
    const auto [a, b] = mesh.get_edge_vertices(e);
    std::map<std::pair<uint32_t, uint32_t>, std::vector<uint32_t>> facets_of_side;
    std::map<uint32_t, std::set<uint32_t>> neighbours;
    std::map<uint32_t, std::set<std::pair<uint32_t, uint32_t>>> facing;
    for (uint32_t f = 0; f < mesh.get_num_facets(); ++f) {
        if (mesh.is_facet_deleted(f)) continue;
        const auto v = mesh.get_facet_vertices(f);
        for (int k = 0; k < 3; ++k) {
            facets_of_side[std::minmax(v[k], v[(k + 1) % 3])].push_back(f);
            neighbours[v[k]].insert({v[(k + 1) % 3], v[(k + 2) % 3]});
            facing[v[k]].insert(std::minmax(v[(k + 1) % 3], v[(k + 2) % 3]));
        }
    }
    // Looking up a side that does not exist adds an empty entry, whose size 0 is not 1, so the
    // answer is false. The lookup may therefore grow the map while `around` below refers into it;
    // that is fine because std::map keeps references valid on insertion.
    const auto boundary_side = [&](uint32_t x, uint32_t y) { return facets_of_side[std::minmax(x, y)].size() == 1; };
    const auto on_boundary = [&](uint32_t x) {
        return std::any_of(neighbours[x].begin(), neighbours[x].end(), [&](uint32_t y) { return boundary_side(x, y); });
    };
    const std::vector<uint32_t>& around = facets_of_side[std::minmax(a, b)];
    // An edge with three or more facets is non-manifold and is refused, as is one that has none.
    if (around.size() != 1 && around.size() != 2) return false;
    // An interior edge between two boundary vertices cuts across the surface. Merging its ends
    // would pinch two stretches of boundary together at one vertex.
    if (around.size() == 2 && on_boundary(a) && on_boundary(b)) return false;
    std::set<uint32_t> opposite;
    for (const uint32_t f : around) {
        const auto v = mesh.get_facet_vertices(f);
        // Picks the corner that is neither `a` nor `b`: the first two corners are tried, and if
        // both belong to the edge it must be the third.
        const uint32_t o = v[0] != a && v[0] != b ? v[0] : v[1] != a && v[1] != b ? v[1] : v[2];
        // The collapse folds the sides a-o and b-o into one. If both are boundary, this facet was
        // their only support, and the merged side would be left with no facet. This is what
        // refuses a lone triangle.
        if (boundary_side(a, o) && boundary_side(b, o)) return false;
        opposite.insert(o);
    }
    // Two facets over the same three vertices share their opposite vertex, so the set ends up
    // smaller than the facet list.
    if (opposite.size() != around.size()) return false;
    std::set<uint32_t> common;
    std::set_intersection(neighbours[a].begin(), neighbours[a].end(), neighbours[b].begin(), neighbours[b].end(),
                          std::inserter(common, common.end()));
    // The ends may share only the vertices opposite the edge. A further common neighbour would
    // have its two edges to `a` and `b` fall together without a facet between them vanishing.
    if (common != opposite) return false;
    // A side that faces both ends belongs to two facets that would become the same triangle. In
    // the tetrahedron, edge 0-1 has opposite vertices 2 and 3, which are also its common
    // neighbours, so the test above passes. But facets (0, 3, 2) and (1, 2, 3) both face side 2-3,
    // and the edge is refused here.
    std::set<std::pair<uint32_t, uint32_t>> shared;
    std::set_intersection(facing[a].begin(), facing[a].end(), facing[b].begin(), facing[b].end(),
                          std::inserter(shared, shared.end()));
    return shared.empty();
}

// Both positions are read first, since only one end survives the collapse. The survivor is
// expected to be the first end that get_edge_vertices() reports. The mean is taken in double and
// rounded to float once, when stored.
void collapse_at_midpoint(DynamicMesh3& mesh, uint32_t e, std::vector<uint32_t>* removed) {
    const auto [a, b] = mesh.get_edge_vertices(e);
    const auto pa = mesh.get_position_double(a);
    const auto pb = mesh.get_position_double(b);
    const uint32_t v = mesh.collapse_edge(e, nullptr, removed);
    EXPECT_EQ(v, a);
    for (int k = 0; k < 3; ++k)
        mesh.ref_position(v)[k] = float((pa[k] + pb[k]) / 2);
}

/// Drops the collapsed facets, the vertices they leave alone and the edge data.
void compact(Mesh& mesh) {
    // A collapsed facet is known by its invalid first corner. Facets have to go before the
    // isolated vertices are looked for, because it is the remaining facets that decide which
    // vertices are still in use.
    mesh.clear_edges();
    mesh.remove_facets([&](uint32_t f) { return mesh.get_facet_vertex(f, 0) == invalid<uint32_t>(); });
    remove_isolated_vertices(mesh);
}

// Closed and consistently oriented, with normals pointing outwards. Any two of its four vertices
// are joined, so no edge can be collapsed without flattening it.
Mesh tetrahedron() {
    Mesh mesh;
    for (const auto& p : std::vector<std::array<float, 3>>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}})
        mesh.add_vertex({p[0], p[1], p[2]});
    for (const auto& t : std::vector<std::array<uint32_t, 3>>{{0, 2, 1}, {0, 1, 3}, {1, 2, 3}, {0, 3, 2}})
        mesh.add_triangle(t[0], t[1], t[2]);
    return mesh;
}

} // namespace

TEST(DynamicMesh, RandomLegalCollapsesKeepTopologyAndValidity) {
    // A closed surface without a handle, one with a handle and one with a rim: Euler
    // characteristics 2, 0 and 1, with 0, 0 and 1 boundary loops.
    const struct {
        const char* name;
        Mesh mesh;
    } cases[] = {
        {"sphere", icosphere(3)}, {"torus", triangulated(torus(24, 12))}, {"disc", triangulated(open_grid(12))}};
    for (const auto& [name, source] : cases) {
        Mesh mesh = source;
        DynamicMesh3 dynamic(mesh, true);
        const LiveCounts before = live_counts(dynamic);
        // The fixed seed makes the sequence of edges the same on every run, so a failure can be
        // repeated.
        std::mt19937 random(7);
        std::vector<uint32_t> removed, scratch_a, scratch_b;
        int collapses = 0;
        for (int attempt = 0; attempt < 4000 && collapses < 300; ++attempt) {
            const uint32_t e = random() % dynamic.get_num_edges();
            // The random id is drawn from all edges, deleted ones included, so the mark is tested
            // before the edge is asked anything else. Skipped draws still use up attempts.
            if (dynamic.is_edge_deleted(e) || !dynamic.is_edge_collapsible(e, scratch_a, scratch_b, nullptr)) continue;
            // Has to be asked before the collapse, which deletes `e`.
            const bool interior = !dynamic.is_boundary_edge(e);
            const LiveCounts was = live_counts(dynamic);
            collapse_at_midpoint(dynamic, e, &removed);
            const LiveCounts now = live_counts(dynamic);
            // An interior collapse takes 1 vertex, 3 edges and 2 facets, and -1 + 3 - 2 = 0. A
            // boundary collapse takes 1, 2 and 1, and -1 + 2 - 1 = 0. Either way the Euler
            // characteristic stays the same.
            ASSERT_EQ(was.facets - now.facets, interior ? 2 : 1) << name;
            ASSERT_EQ(was.vertices - now.vertices, 1) << name;
            ASSERT_EQ(was.edges - now.edges, interior ? 3 : 2) << name;
            // The list holds the collapsed edge and one more edge for each vanished facet. As
            // `removed` is reused between rounds, the exact size also shows that collapse_edge()
            // replaces its contents and does not append.
            ASSERT_EQ(removed.size(), interior ? 3u : 2u) << name;
            ASSERT_EQ(removed.front(), e) << name;
            ++collapses;
        }
        // Guards against a run that passes because nearly every draw was skipped.
        EXPECT_GT(collapses, 100) << name;
        dynamic.assert_is_valid();
        const LiveCounts after = live_counts(dynamic);
        EXPECT_EQ(after.euler_characteristic(), before.euler_characteristic()) << name;
        EXPECT_EQ(after.boundary_loops, before.boundary_loops) << name;
    }
}

TEST(DynamicMesh, CollapsibilityAgreesWithSetBasedLinkCondition) {
    Mesh decimated_sphere = icosphere(2);
    {
        // The inner scope ends the dynamic view before compact() rewrites the mesh underneath it.
        // The 60 rounds are attempts, so fewer edges may be collapsed.
        DynamicMesh3 dynamic(decimated_sphere, true);
        std::vector<uint32_t> a, b;
        std::mt19937 random(3);
        for (int i = 0; i < 60; ++i) {
            const uint32_t e = random() % dynamic.get_num_edges();
            if (!dynamic.is_edge_deleted(e) && dynamic.is_edge_collapsible(e, a, b, nullptr))
                collapse_at_midpoint(dynamic, e, nullptr);
        }
    }
    compact(decimated_sphere);
    // `some_collapsible` says whether at least one edge must be accepted. Without it, two tests
    // that both refuse everything would count as agreeing.
    const struct {
        const char* name;
        Mesh mesh;
        bool some_collapsible;
    } cases[] = {{"tetrahedron", tetrahedron(), false},
                 {"lone triangle", unit_triangle(), false},
                 {"three-facet edge", non_manifold_fan(3), true},
                 {"open sheet", triangulated(open_grid(3)), true},
                 {"partly decimated sphere", decimated_sphere, true}};
    for (const auto& [name, source, some_collapsible] : cases) {
        Mesh mesh = source;
        DynamicMesh3 dynamic(mesh, true);
        // Long enough to be indexed by vertex or by edge. The same tags serve all edges of a mesh,
        // so each call has to hand them back cleared, which the count below checks.
        std::vector<bool> tags(std::max(dynamic.get_num_vertices(), dynamic.get_num_edges()), false);
        std::vector<uint32_t> a, b;
        int accepted = 0;
        for (uint32_t e = 0; e < dynamic.get_num_edges(); ++e) {
            if (dynamic.is_edge_deleted(e)) continue;
            const bool expected = collapsible_by_sets(dynamic, e);
            EXPECT_EQ(dynamic.is_edge_collapsible(e, a, b, nullptr), expected) << name << " e" << e;
            EXPECT_EQ(dynamic.is_edge_collapsible(e, a, b, &tags), expected) << name << " e" << e;
            EXPECT_EQ(std::count(tags.begin(), tags.end(), true), 0) << name;
            accepted += expected ? 1 : 0;
        }
        EXPECT_EQ(accepted > 0, some_collapsible) << name;
    }
}

TEST(DynamicMesh, TriangleQualityAsksAboutTheFacetsAroundTheEndsButNotTheEdgesOwn) {
    using Position = DynamicMesh3::Position;
    // The interior edge from the centre of a 3 × 3 grid to its neighbour on the right.
    Mesh sheet = triangulated(open_grid(2));
    DynamicMesh3 dynamic(sheet, true);
    const uint32_t centre = 4;
    uint32_t edge = invalid<uint32_t>();
    // The stored order of the ends is not assumed, hence both comparisons. An edge may be visited
    // twice, which only assigns the same id again.
    dynamic.foreach_edge_around_vertex(centre, [&](uint32_t e) {
        const auto [a, b] = dynamic.get_edge_vertices(e);
        if ((a == centre && b == 5) || (a == 5 && b == centre)) edge = e;
    });
    ASSERT_NE(edge, invalid<uint32_t>());
    const auto [first, second] = dynamic.get_edge_vertices(edge);
    // Turns each facet around `v` so that it starts at `v`, keeping the cyclic order. Orientation
    // therefore matters when these triples are compared with what the callback was given.
    const auto facets_around = [&](uint32_t v) {
        std::set<std::array<uint32_t, 3>> rotated;
        for (uint32_t f = 0; f < dynamic.get_num_facets(); ++f) {
            const auto t = dynamic.get_facet_vertices(f);
            for (uint32_t k = 0; k < 3; ++k)
                if (t[k] == v) rotated.insert({t[k], t[(k + 1) % 3], t[(k + 2) % 3]});
        }
        return rotated;
    };
    // Maps a position handed to the callback back to its vertex by exact comparison, which works
    // because no two grid vertices coincide. A position that belongs to no vertex gives the
    // invalid id and fails the comparison below.
    const auto vertex_at = [&](const Position& p) {
        for (uint32_t v = 0; v < dynamic.get_num_vertices(); ++v)
            if (dynamic.get_position_double(v) == p) return v;
        return invalid<uint32_t>();
    };
    const Position candidate{0.25, 0.75, 0.5};
    // When the callback accepts, the facets around both ends are asked about. When it refuses,
    // those around the first end are still all asked about, but the second end is not begun;
    // `expected` is built to match.
    for (const bool accept : {true, false}) {
        std::vector<std::array<uint32_t, 3>> asked;
        bool candidate_passed = true;
        const bool result = dynamic.check_triangle_quality(
            edge, candidate, [&](const Position& current, const Position& moved, const Position& a, const Position& b) {
                candidate_passed = candidate_passed && moved == candidate;
                asked.push_back({vertex_at(current), vertex_at(a), vertex_at(b)});
                return accept;
            });
        EXPECT_EQ(result, accept);
        EXPECT_TRUE(candidate_passed);
        // Each facet around an end, seen from that end in its corner order, once; the edge's two facets never.
        std::set<std::array<uint32_t, 3>> expected;
        for (const uint32_t end : accept ? std::vector{first, second} : std::vector{first})
            for (const auto& facet : facets_around(end))
                if (std::find(facet.begin(), facet.end(), end == first ? second : first) == facet.end())
                    expected.insert(facet);
        EXPECT_EQ(std::set(asked.begin(), asked.end()), expected) << (accept ? "accepting" : "refusing");
        // The set comparison hides repeats, so the size is compared as well to show that no facet
        // was asked about twice.
        EXPECT_EQ(asked.size(), expected.size()) << (accept ? "accepting" : "refusing");
    }

    // Two tetrahedra that share an edge give it four facets: no collapse, and a quality test that still asks about
    // the facets beyond the first two.
    Mesh pair;
    for (const auto& p : std::vector<std::array<float, 3>>{
             {0, 0, 0}, {1, 0, 0}, {0.5f, 1, 0}, {0.5f, 0.5f, 1}, {0.5f, -1, 0}, {0.5f, -0.5f, -1}})
        pair.add_vertex(p);
    // The first four facets close one tetrahedron over vertices 0 to 3, the last four another over
    // 0, 1, 4 and 5. Edge 0-1 lies in (0, 2, 1), (0, 1, 3), (0, 1, 4) and (0, 5, 1).
    for (const auto& t : std::vector<std::array<uint32_t, 3>>{
             {0, 2, 1}, {0, 1, 3}, {1, 2, 3}, {0, 3, 2}, {0, 1, 4}, {0, 5, 1}, {1, 5, 4}, {0, 4, 5}})
        pair.add_triangle(t[0], t[1], t[2]);
    DynamicMesh3 fins(pair, true);
    uint32_t shared = invalid<uint32_t>();
    for (uint32_t e = 0; e < fins.get_num_edges(); ++e)
        if (fins.get_num_facets_around_edge(e) == 4) shared = e;
    ASSERT_NE(shared, invalid<uint32_t>());
    std::vector<uint32_t> a, b;
    // Opened before both calls, since each of them is expected to log a message of its own.
    LogLines log;
    EXPECT_FALSE(fins.is_edge_collapsible(shared, a, b, nullptr));
    int asked = 0;
    EXPECT_TRUE(
        fins.check_triangle_quality(shared, {0.5, 0, 0}, [&](const auto&, const auto&, const auto&, const auto&) {
            ++asked;
            return true;
        }));
    // Each end has six facets; the two remembered ones are skipped at both ends, the other two edge facets are not.
    EXPECT_EQ(asked, 2 * (6 - 2));
    EXPECT_THAT(log.text(), HasSubstr("warning Non-manifold edge detected."));
    EXPECT_THAT(log.text(), HasSubstr("debug DynamicMesh::check_triangle_quality() called on a non-manifold edge."));
}

// With topology not preserved, no edge is checked for collapsibility first, and even the last
// triangle may vanish.
TEST(DynamicMesh, CollapsingEverythingWithoutTopologyKeepsTheStructureValid) {
    for (Mesh mesh : {icosphere(2), unit_triangle(), triangulated(open_grid(4))}) {
        DynamicMesh3 dynamic(mesh, false);
        std::vector<uint32_t> removed;
        // Passes repeat until one meets no live edge. A pass that collapsed something is always
        // followed by another.
        for (bool progress = true; progress;) {
            progress = false;
            for (uint32_t e = 0; e < dynamic.get_num_edges(); ++e) {
                if (dynamic.is_edge_deleted(e)) continue;
                collapse_at_midpoint(dynamic, e, &removed);
                // The order is checked first because adjacent_find sees only neighbouring repeats,
                // so it proves the list free of duplicates only when it is sorted.
                ASSERT_TRUE(std::is_sorted(removed.begin(), removed.end()));
                ASSERT_EQ(std::adjacent_find(removed.begin(), removed.end()), removed.end());
                dynamic.assert_is_valid();
                progress = true;
            }
        }
        std::set<std::pair<uint32_t, uint32_t>> edges;
        for (uint32_t e = 0; e < dynamic.get_num_edges(); ++e) {
            if (dynamic.is_edge_deleted(e)) continue;
            const auto [a, b] = dynamic.get_edge_vertices(e);
            EXPECT_TRUE(edges.insert(std::minmax(a, b)).second) << "edge " << a << "-" << b << " is there twice";
        }
        EXPECT_EQ(live_counts(dynamic).facets, 0);
    }
}

// Calls collapse_edge() without asking is_edge_collapsible() first, to show that the collapse
// itself stops when it would use up the edge's last facet.
TEST(DynamicMesh, PreservedTopologyRefusesToLoseTheLoneTriangleEdge) {
    Mesh mesh = unit_triangle();
    DynamicMesh3 dynamic(mesh, true);
    EXPECT_THAT(failure_text([&] { dynamic.collapse_edge(0); }),
                HasSubstr("!m_preserve_topology || m_e2c[e] != invalid<Index>()"));
}

TEST(DynamicMesh, BrokenConnectivityIsNamedByTheConditionThatFailed) {
    Mesh mesh = triangulated(open_grid(2));
    DynamicMesh3 dynamic(mesh, true);
    // Shows that the mesh starts out valid, so the failure below comes from the moved corner
    // alone.
    dynamic.assert_is_valid();
    // The view writes the mesh's own corner table: a corner moved to another vertex behind its chains' back.
    const uint32_t moved_to = mesh.get_corner_vertex(1);
    // Corner 0 now names the same vertex as corner 1 of its facet, while the chain of its former
    // vertex still lists it. Walking that chain finds the mismatch.
    mesh.ref_corner_to_vertex(AttributeRefPolicy::Force).ref_all()[0] = moved_to;
    EXPECT_THAT(failure_text([&] { dynamic.assert_is_valid(); }), HasSubstr("\"m_facets(f, lv) == v\""));

    Mesh triangle = unit_triangle();
    DynamicMesh3 single(triangle, false);
    // The only facet goes with this collapse, so edge 1 has no corner left from which its ends
    // could be read.
    single.collapse_edge(0);
    EXPECT_THAT(failure_text([&] { single.get_edge_vertices(1); }), HasSubstr("Invalid corner id for e1"));
}

TEST(DynamicMesh, NeighbourhoodsAndBoundaries) {
    Mesh sheet = triangulated(open_grid(2));
    DynamicMesh3 dynamic(sheet, true);
    const uint32_t centre = 4;
    EXPECT_FALSE(dynamic.is_boundary_vertex(centre));
    for (uint32_t v = 0; v < 9; ++v)
        EXPECT_EQ(dynamic.is_boundary_vertex(v), v != centre) << v;

    std::vector<uint32_t> ring;
    std::vector<bool> tags(dynamic.get_num_edges(), false);
    // The same ring is gathered by sorting and by tagging. The tagged result has no promised
    // order, so it is compared as a set, and then by size to rule out repeats.
    dynamic.get_vertices_around_vertex(centre, ring, nullptr, true);
    EXPECT_TRUE(std::is_sorted(ring.begin(), ring.end()));
    std::vector<uint32_t> tagged_ring;
    dynamic.get_vertices_around_vertex(centre, tagged_ring, &tags, false);
    EXPECT_EQ(std::set<uint32_t>(tagged_ring.begin(), tagged_ring.end()), std::set<uint32_t>(ring.begin(), ring.end()));
    EXPECT_EQ(tagged_ring.size(), ring.size());
    EXPECT_EQ(std::count(tags.begin(), tags.end(), true), 0);

    std::map<uint32_t, int> seen;
    // The walk goes facet by facet, so an edge is seen once for each facet it has around the
    // vertex: twice inside the sheet, once on the rim.
    dynamic.foreach_edge_around_vertex(centre, [&](uint32_t e) { ++seen[e]; });
    for (const auto& [e, count] : seen)
        EXPECT_EQ(count, dynamic.is_boundary_edge(e) ? 1 : 2);

    int boundary = 0;
    for (uint32_t e = 0; e < dynamic.get_num_edges(); ++e) {
        const uint32_t n = dynamic.get_num_facets_around_edge(e);
        EXPECT_EQ(n, dynamic.is_boundary_edge(e) ? 1u : 2u);
        if (!dynamic.is_boundary_edge(e)) {
            // A plain runtime error, not the library's own: the caller asked for what the edge cannot give.
            EXPECT_EQ(runtime_failure_text([&] { dynamic.get_edge_vertices_extended(e); }),
                      "get_edge_vertices_extended() should only be called on a boundary edge")
                << e;
            continue;
        }
        ++boundary;
        // A path of four vertices along the boundary: the one before `a`, then `a`, `b`, and the
        // one after `b`. On this rim of eight edges the two outer vertices cannot coincide.
        const auto extended = dynamic.get_edge_vertices_extended(e);
        ASSERT_EQ(extended.size(), 4u);
        const auto [a, b] = dynamic.get_edge_vertices(e);
        EXPECT_EQ(extended[1], a);
        EXPECT_EQ(extended[2], b);
        EXPECT_NE(extended[0], extended[3]);
    }
    // Two edges on each of the four sides of the 2 × 2 grid.
    EXPECT_EQ(boundary, 8);

    Mesh triangle = unit_triangle();
    DynamicMesh3 single(triangle, true);
    LogLines log;
    // From either end of the edge the boundary leads to the same third vertex, so there is no
    // four-vertex path and the result is empty.
    EXPECT_EQ(single.get_edge_vertices_extended(0).size(), 0u);
    EXPECT_THAT(log.text(), HasSubstr("Found invalid adjacent neighbor configuration"));

    // Two triangles touching at vertex 0: its boundary goes on to two vertices, so no path extends the edge.
    Mesh bowtie;
    for (const auto& p : std::vector<std::array<float, 3>>{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {-1, 0, 0}, {-1, -1, 0}})
        bowtie.add_vertex(p);
    bowtie.add_triangle(0, 1, 2);
    bowtie.add_triangle(0, 3, 4);
    DynamicMesh3 touching(bowtie, true);
    for (uint32_t e = 0; e < touching.get_num_edges(); ++e) {
        const auto [a, b] = touching.get_edge_vertices(e);
        // All six edges give an empty result, but for two reasons. Those at vertex 0 meet a fork
        // in the boundary and log it. The two far edges, 1-2 and 3-4, reach vertex 0 from both
        // ends, as in the lone triangle.
        const bool at_shared_vertex = a == 0 || b == 0;
        LogLines lines;
        EXPECT_EQ(touching.get_edge_vertices_extended(e).size(), 0u) << e;
        EXPECT_EQ(touching.get_edge_positions_extended(e).size(), 0u) << e;
        EXPECT_EQ(lines.text().find("is adjacent to >= 2 boundary vertices") != std::string::npos, at_shared_vertex)
            << e;
    }

    // One tag too few for the edge count, the smallest shortfall the size condition has to catch.
    std::vector<bool> short_tags(dynamic.get_num_edges() - 1, false);
    std::vector<uint32_t> edges;
    EXPECT_THAT(
        failure_text([&] { dynamic.get_edges_around_onering_vertices(centre, edges, ring, &short_tags, false); }),
        HasSubstr("\"!tagged || (Index)tagged->size() >= get_num_edges()\""));
}

TEST(DynamicMesh, RefusesWhatIsNotATriangleMeshOfItsDimension) {
    // The six quads have 24 corners, which divide by three, so this mesh gets past the reshaping
    // that stops the lone quads below and is refused for its facet size.
    Mesh quads = cube_quads();
    {
        LogLines log;
        EXPECT_EQ(runtime_failure_text([&] { DynamicMesh3 dynamic(quads, true); }), "Invalid mesh");
        EXPECT_THAT(log.text(), HasSubstr("error DynamicMesh::initialize() - Input mesh must be a triangle mesh\n"));
    }
    // It has no facets, so the dimension is the only thing wrong with it.
    Mesh flat(2);
    flat.add_vertex({0, 0});
    EXPECT_THAT(failure_text([&] { DynamicMesh3 dynamic(flat, true); }), HasSubstr("mesh.get_dimension() == Dim"));
    // Four corners cannot be read three to a facet: that is found before the facet size, and before the dimension.
    const std::array<uint32_t, 4> quad{0, 1, 2, 3};
    Mesh lone_quad;
    lone_quad.add_vertices(4);
    lone_quad.add_quads(1, quad);
    Mesh flat_quad(2);
    flat_quad.add_vertices(4);
    flat_quad.add_quads(1, quad);
    const char* reshaping = "attribute.get_all().size() % num_cols == 0";
    EXPECT_THAT(failure_text([&] { DynamicMesh3 dynamic(lone_quad, true); }), HasSubstr(reshaping));
    EXPECT_THAT(failure_text([&] { DynamicMesh3 dynamic(flat_quad, true); }), HasSubstr(reshaping));
    // A mesh without vertices or facets is accepted and simply has no edges.
    Mesh empty;
    DynamicMesh3 nothing(empty, true);
    EXPECT_EQ(nothing.get_num_edges(), 0u);
}

TEST(DynamicMesh, RefusesIdsBeyondItsArraysBeforeReadingWithThem) {
    // A lone triangle: three vertices, three edges, one facet, three corners.
    Mesh triangle = unit_triangle();
    DynamicMesh3 dynamic(triangle, false);
    std::vector<uint32_t> out, other;
    const auto nothing = [](uint32_t) {};
    // Valid ids are 0 to 2 for vertices, edges and corners, and 0 for the facet, so most calls use
    // the first id out of range. get_facet_vertex(0, 3) is caught as a corner: 3 * 0 + 3 = 3,
    // which is not below 3 * 1.
    const struct {
        const char* call;
        std::function<void()> run;
        const char* condition;
    } cases[] = {
        {"get_position", [&] { dynamic.get_position(3); }, "v < get_num_vertices()"},
        {"ref_position", [&] { dynamic.ref_position(7); }, "v < get_num_vertices()"},
        {"is_boundary_vertex", [&] { dynamic.is_boundary_vertex(3); }, "v < get_num_vertices()"},
        {"get_vertices_around_vertex", [&] { dynamic.get_vertices_around_vertex(3, out, nullptr, true); },
         "v < get_num_vertices()"},
        {"foreach_facet_around_vertex", [&] { dynamic.foreach_facet_around_vertex(1000, nothing); },
         "v < get_num_vertices()"},
        {"get_edge_vertices", [&] { dynamic.get_edge_vertices(3); }, "e < get_num_edges()"},
        {"is_boundary_edge", [&] { dynamic.is_boundary_edge(3); }, "e < get_num_edges()"},
        {"get_num_facets_around_edge", [&] { dynamic.get_num_facets_around_edge(4); }, "e < get_num_edges()"},
        {"foreach_vertex_around_edge", [&] { dynamic.foreach_vertex_around_edge(3, nothing); }, "e < get_num_edges()"},
        {"is_edge_collapsible", [&] { dynamic.is_edge_collapsible(3, out, other, nullptr); }, "e < get_num_edges()"},
        {"collapse_edge", [&] { dynamic.collapse_edge(3); }, "e < get_num_edges()"},
        {"get_facet_vertices", [&] { dynamic.get_facet_vertices(1); }, "f < get_num_facets()"},
        {"is_facet_deleted", [&] { dynamic.is_facet_deleted(1); }, "f < get_num_facets()"},
        {"get_corner_edge", [&] { dynamic.get_corner_edge(3); }, "c < 3 * get_num_facets()"},
        {"get_facet_vertex", [&] { dynamic.get_facet_vertex(0, 3); }, "c < 3 * get_num_facets()"},
    };
    for (const auto& c : cases)
        EXPECT_THAT(failure_text(c.run), HasSubstr(c.condition)) << c.call;
    // The refused calls include collapse_edge() and ref_position(), so this shows that the range
    // checks come before anything is changed.
    dynamic.assert_is_valid();
    EXPECT_EQ(dynamic.get_num_facets_around_edge(2), 1u) << "the mesh is as it was";
}
