#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "libs/veltrix/core/DisjointSets.h"
#include "libs/veltrix/core/FunctionRef.h"
#include "libs/veltrix/core/Invalid.h"
#include "libs/veltrix/core/StackVector.h"
#include "libs/veltrix/core/SurfaceMesh.h"

namespace veltrix::decimation {

/// An editable view of a triangle mesh's connectivity, for edge collapses in place. It copies nothing: it writes the
/// mesh's own positions, facet corners and corner chains. Corner 3f + lv is corner lv of facet f. Deleted facets hold
/// the invalid index in all three corners, deleted vertices and edges have empty chains, and ids are never reused. The
/// surface mesh must outlive the view and gain or lose no element or attribute meanwhile. An id beyond the counts is
/// the caller's error, refused with the library's assertion before anything is read with it.
///
/// Queries only read, so any number of threads may run them at once. Collapses may run at the same time only on
/// disjoint neighbourhoods: the facets around both ends of each edge, with every vertex of those facets.
template <typename Scalar, typename Index, int Dim>
class DynamicMesh {
public:
    using Mesh = SurfaceMesh<Scalar, Index>;
    using Position = std::array<double, Dim>;
    /// Takes the moving vertex's position, its candidate position and the facet's two other corners, in facet order
    /// after the moving vertex; answers whether the moved facet is acceptable.
    using FacetTest = function_ref<bool(const Position&, const Position&, const Position&, const Position&)>;

    /// Builds the mesh's edges when it has none. Refuses a mesh of another dimension or with other than triangles.
    DynamicMesh(Mesh& mesh, bool preserve_topology);

    Index get_num_vertices() const { return m_num_vertices; }
    Index get_num_facets() const { return m_num_facets; }
    Index get_num_edges() const { return m_num_edges; }
    bool preserves_topology() const { return m_preserve_topology; }

    std::span<const Scalar> get_position(Index v) const {
        check_vertex(v);
        return {m_vertices + size_t(v) * Dim, Dim};
    }
    std::span<Scalar> ref_position(Index v) {
        check_vertex(v);
        return {m_vertices + size_t(v) * Dim, Dim};
    }
    Position get_position_double(Index v) const {
        check_vertex(v);
        Position p;
        const Scalar* row = m_vertices + size_t(v) * Dim;
        for (int k = 0; k < Dim; ++k)
            p[k] = double(row[k]);
        return p;
    }
    Index get_facet_vertex(Index f, Index lv) const {
        check_corner(3 * uint64_t(f) + lv);
        return m_facets[3 * size_t(f) + lv];
    }
    std::array<Index, 3> get_facet_vertices(Index f) const {
        check_facet(f);
        const Index* row = m_facets + 3 * size_t(f);
        return {row[0], row[1], row[2]};
    }
    bool is_facet_deleted(Index f) const {
        check_facet(f);
        return m_facets[3 * size_t(f)] == invalid<Index>();
    }
    bool is_vertex_deleted(Index v) const {
        check_vertex(v);
        return m_v2c[v] == invalid<Index>();
    }
    bool is_edge_deleted(Index e) const {
        check_edge(e);
        return m_e2c[e] == invalid<Index>();
    }
    bool is_boundary_vertex(Index v) const {
        check_vertex(v);
        return m_is_boundary_vertex[v] != 0;
    }
    Index get_corner_edge(Index c) const {
        check_corner(c);
        return m_c2e[c];
    }

    // Hints for a batch of scattered edges: each asks the caches for what the next one reads, so that the misses of
    // the whole batch overlap. Run `prefetch_edge` over the batch, then `prefetch_edge_facet`. They change nothing.

    void prefetch_edge(Index e) const { __builtin_prefetch(m_e2c + e); }
    /// The edge's facet row, read from its first corner; a deleted edge asks for nothing.
    void prefetch_edge_facet(Index e) const {
        check_edge(e);
        const Index c = m_e2c[e];
        if (c != invalid<Index>()) __builtin_prefetch(m_facets + c);
    }
    /// A facet's row, for a facet about to be read.
    void prefetch_facet(Index f) const { __builtin_prefetch(m_facets + 3 * size_t(f)); }
    void prefetch_position(Index v) const { __builtin_prefetch(m_vertices + size_t(v) * Dim); }
    /// The head of a vertex's corner chain, and its position.
    void prefetch_vertex(Index v) const {
        __builtin_prefetch(m_v2c + v);
        prefetch_position(v);
    }
    /// The edges of a facet's three corners, for a facet whose edges are about to be read.
    void prefetch_facet_edges(Index f) const { __builtin_prefetch(m_c2e + 3 * size_t(f)); }
    /// The first corner of a vertex's chain, once the vertex's head is at hand.
    Index first_corner_around_vertex(Index v) const {
        check_vertex(v);
        return m_v2c[v];
    }
    /// The link after `c` in its vertex's chain; the invalid index stays invalid.
    Index next_corner_around_vertex(Index c) const {
        if (c == invalid<Index>()) return c;
        check_corner(c);
        return m_next_corner_around_vertex[c];
    }
    Index get_corner_vertex(Index c) const {
        check_corner(c);
        return m_facets[c];
    }

    static Index next_corner(Index c) { return c % 3 == 2 ? c - 2 : c + 1; }
    static Index prev_corner(Index c) { return c % 3 == 0 ? c + 2 : c - 1; }

    // Element queries on a live edge: a deleted one fails an assertion.

    /// The vertex of the edge's first corner, then the next vertex of that corner's facet.
    std::array<Index, 2> get_edge_vertices(Index e) const {
        const Index c = first_corner(e);
        if (m_facets[c] == invalid<Index>()) failed_check("m_facets(f, lv) != invalid<Index>()");
        return {m_facets[c], m_facets[next_corner(c)]};
    }
    std::array<Index, 2> get_edge_corners(Index e) const;
    Index edge_opposite_corner(Index e) const { return prev_corner(first_corner(e)); }
    Index edge_opposite_vertex(Index e) const { return m_facets[edge_opposite_corner(e)]; }
    bool is_boundary_edge(Index e) const {
        check_edge(e);
        const Index c = m_e2c[e];
        if (c == invalid<Index>()) failed_check("c != invalid<Index>()");
        return m_next_corner_around_edge[c] == invalid<Index>();
    }
    /// 1 on a boundary edge, 2 on an interior manifold edge, more on a non-manifold one, 0 on a deleted edge.
    Index get_num_facets_around_edge(Index e) const;

    // Visits in chain order, without allocating.

    void foreach_corner_around_edge(Index e, function_ref<void(Index)> function) const;
    void foreach_facet_around_vertex(Index v, function_ref<void(Index)> function) const {
        walk_vertex_chain(v, [&](Index c) { function(c / 3); });
    }
    /// The same visit for hot loops: `visit` is called directly rather than through a reference.
    template <typename Visit>
    void visit_facets_around_vertex(Index v, Visit&& visit) const {
        walk_vertex_chain(v, [&](Index c) { visit(c / 3); });
    }
    /// The facets around two vertices, walking both chains in step so that their cache misses overlap: `visit(i, f)`
    /// sees the facets of vertex i in their chain order.
    template <typename Visit>
    void visit_facets_around_vertices(const std::array<Index, 2>& v, Visit&& visit) const {
        check_vertex(v[0]);
        check_vertex(v[1]);
        Index c0 = m_v2c[v[0]];
        Index c1 = m_v2c[v[1]];
        while (c0 != invalid<Index>() || c1 != invalid<Index>()) {
            if (c0 != invalid<Index>()) {
                visit(0, c0 / 3);
                c0 = m_next_corner_around_vertex[c0];
            }
            if (c1 != invalid<Index>()) {
                visit(1, c1 / 3);
                c1 = m_next_corner_around_vertex[c1];
            }
        }
    }
    /// For each corner at `v`, the edge of the corner and the edge of the corner before it: interior edges come twice.
    void foreach_edge_around_vertex(Index v, function_ref<void(Index)> function) const;
    /// For each end of the edge and each facet at that end, the facet's three vertices, repeats included.
    void foreach_vertex_around_edge(Index e, function_ref<void(Index)> function) const;

    // Neighbourhood queries. The output is cleared first. `tagged`, when given, is all false on entry and on return
    // and at least as long as the vertex or edge count; it removes repeats in discovery order. Without it, `sorted`
    // asks for an ascending, repeat-free result.

    void get_vertices_around_vertex(Index v, std::vector<Index>& out, std::vector<bool>* tagged, bool sorted) const;
    /// The edges at `v` of the facets around it.
    void get_edges_around_vertex(Index v, std::vector<Index>& out, std::vector<bool>* tagged, bool sorted) const;
    /// The edges that face `v` in the facets around it.
    void get_opposite_edges_around_vertex(Index v, std::vector<Index>& out, std::vector<bool>* tagged,
                                          bool sorted) const;
    /// `ring` receives the vertices around `v`, always repeat-free, and `edges` every edge at a vertex of the ring.
    void get_edges_around_onering_vertices(Index v, std::vector<Index>& edges, std::vector<Index>& ring,
                                           std::vector<bool>* tagged, bool sorted) const;

    /// For a boundary edge, its two vertices with the neighbouring boundary vertex on each side; empty where the
    /// boundary around an end is not a simple path.
    StackVector<Index, 4> get_edge_vertices_extended(Index e) const;
    StackVector<std::array<double, 2>, 4> get_edge_positions_extended(Index e) const;

    // Editing and validation.

    /// The topological test of a collapse: no two boundary vertices joined through the interior, no isolated or
    /// folded facet, and the link condition on vertices and edges. Refuses non-manifold edges with a warning.
    bool is_edge_collapsible(Index e, std::vector<Index>& scratch_a, std::vector<Index>& scratch_b,
                             std::vector<bool>* tagged) const;
    /// Applies `test` to every facet around either end except the facets of the edge; false when any is refused.
    bool check_triangle_quality(Index e, const Position& position, FacetTest test) const;
    /// Merges the edge's second vertex into its first, which it returns, and deletes the edge's facets. The caller
    /// has tested the edge and writes the surviving vertex's position afterwards. `work` receives the vertex
    /// opposite the edge in each deleted facet; `removed` the deleted edges.
    Index collapse_edge(Index e, std::vector<Index>* work = nullptr, std::vector<Index>* removed = nullptr);
    /// Throws on the first broken connectivity invariant.
    void assert_is_valid() const;

    Index stitch_chain_around_vertex(Index a, Index b);
    std::pair<Index, bool> stitch_chain_around_edge(Index a, Index b);
    void repair_chain_around_vertex(Index v);
    void repair_chain_around_edge(Index e);

private:
    Index first_corner(Index e) const {
        check_edge(e);
        const Index c = m_e2c[e];
        if (c == invalid<Index>()) invalid_corner_failure(e);
        return c;
    }
    [[noreturn]] static void invalid_corner_failure(Index e);
    /// Fails a connectivity check, named by its condition over the facet rows as (facet, corner) pairs.
    [[noreturn]] static void failed_check(const char* condition);
    // An id beyond the arrays is the caller's error: it is refused before any array is read with it.
    void check_vertex(Index v) const {
        if (v >= m_num_vertices) [[unlikely]]
            failed_check("v < get_num_vertices()");
    }
    void check_edge(Index e) const {
        if (e >= m_num_edges) [[unlikely]]
            failed_check("e < get_num_edges()");
    }
    void check_facet(Index f) const {
        if (f >= m_num_facets) [[unlikely]]
            failed_check("f < get_num_facets()");
    }
    void check_corner(uint64_t c) const {
        if (c >= 3 * uint64_t(m_num_facets)) [[unlikely]]
            failed_check("c < 3 * get_num_facets()");
    }
    template <typename Visit>
    void walk_vertex_chain(Index v, Visit&& visit) const {
        check_vertex(v);
        for (Index c = m_v2c[v]; c != invalid<Index>(); c = m_next_corner_around_vertex[c])
            visit(c);
    }
    template <typename Visit>
    void walk_edge_chain(Index e, Visit&& visit) const {
        check_edge(e);
        for (Index c = m_e2c[e]; c != invalid<Index>(); c = m_next_corner_around_edge[c])
            visit(c);
    }
    void check_vertex_tags(const std::vector<bool>* tagged) const;
    void check_edge_tags(const std::vector<bool>* tagged) const;
    /// Merges `b`'s edge into `a`'s edge and keeps `removed` in step.
    Index merge_edges(Index a, Index b, std::vector<Index>* removed);

    bool m_preserve_topology;
    Index m_num_vertices = 0;
    Index m_num_facets = 0;
    Index m_num_edges = 0;
    Scalar* m_vertices = nullptr;
    Index* m_facets = nullptr;
    DisjointSets<Index> m_edge_sets;
    Index* m_c2e = nullptr;
    Index* m_v2c = nullptr;
    Index* m_e2c = nullptr;
    Index* m_next_corner_around_vertex = nullptr;
    Index* m_next_corner_around_edge = nullptr;
    std::vector<uint8_t> m_is_boundary_vertex;
};

extern template class DynamicMesh<float, uint32_t, 2>;
extern template class DynamicMesh<float, uint32_t, 3>;

using DynamicMesh3 = DynamicMesh<float, uint32_t, 3>;

} // namespace veltrix::decimation
