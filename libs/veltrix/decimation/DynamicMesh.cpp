/*
 * Keeps the connectivity of a triangle mesh as linked chains of corners, one chain per vertex and
 * one per edge, and shrinks the mesh by collapsing edges in place. Corner `c` lies in facet `c /
 * 3`, and its edge runs from its own vertex to that of the next corner. `collapse_edge` blanks the
 * facets on the edge, then stitches and repairs the chains they leave. It does not refuse
 * unsuitable edges, so `is_edge_collapsible` and `check_triangle_quality` belong before it.
 * Neighbourhood queries can share one tag buffer, all false on entry and again on return.
 */
#include "libs/veltrix/decimation/DynamicMesh.h"

#include <algorithm>
#include <source_location>
#include <stdexcept>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "libs/veltrix/core/Error.h"
#include "libs/veltrix/core/Logger.h"
#include "libs/veltrix/core/SafeCast.h"
#include "libs/veltrix/core/Views.h"

namespace veltrix::decimation {

namespace {

/// The index type of every instance, as the assertion texts spell it.
using Index = uint32_t;

template <typename Index>
std::span<Index> writable_values(SurfaceMesh<float, Index>& mesh, AttributeId id) {
    return mesh.template ref_attribute<Index>(id).ref_all();
}

/// Removes repeats from a list: by tags when given, which it leaves all false, else by sorting when asked.
template <typename Index>
void finish_list(std::vector<Index>& out, std::vector<bool>* tagged, bool sorted) {
    // With tags the list keeps the order of the chain walk, and `sorted` has no effect. Only the
    // tags of listed entries are reset, so the cost follows the length of the list and not the
    // size of the mesh.
    if (tagged) {
        for (const Index x : out)
            (*tagged)[x] = false;
    } else if (sorted) {
        std::sort(out.begin(), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
    }
}

/// Appends `x` unless the tags already hold it.
template <typename Index>
inline __attribute__((always_inline)) void push_candidate(std::vector<Index>& out, std::vector<bool>* tagged, Index x) {
    // Without tags repeats do go in, and `finish_list` removes them later, provided that it is
    // asked to sort.
    if (tagged) {
        if ((*tagged)[x]) return;
        (*tagged)[x] = true;
    }
    out.push_back(x);
}

/// How many entries two lists share: by tags when given, else by merging the two sorted lists.
template <typename Index>
size_t count_common(const std::vector<Index>& a, const std::vector<Index>& b, std::vector<bool>* tagged) {
    // Neither list may hold repeats: a repeated entry of `b` would count twice with tags. For {2,
    // 5, 9} and {5, 7, 9} both ways give 2. The merge also needs ascending lists, which is why
    // callers without tags must have asked for sorted ones.
    size_t count = 0;
    if (tagged) {
        for (const Index x : a)
            (*tagged)[x] = true;
        for (const Index x : b)
            count += (*tagged)[x] ? 1 : 0;
        for (const Index x : a)
            (*tagged)[x] = false;
        return count;
    }
    auto i = a.begin();
    auto j = b.begin();
    while (i != a.end() && j != b.end()) {
        if (*i < *j) {
            ++i;
        } else if (*j < *i) {
            ++j;
        } else {
            ++count;
            ++i;
            ++j;
        }
    }
    return count;
}

/// The surviving edge of each neighbour of a collapsed vertex, in a table sorted by neighbour. Up to a dozen
/// neighbours stay inline.
template <typename Index>
class EdgeRemap {
public:
    /// The edge mapped to `vertex`, after mapping it to `edge` when it had none.
    Index find_or_insert(Index vertex, Index edge) {
        Entry* begin = data();
        Entry* end = begin + m_size;
        Entry* found = std::lower_bound(begin, end, vertex, [](const Entry& a, Index v) { return a.first < v; });
        if (found != end && found->first == vertex) return found->second;
        // The position is kept as an index because the next line may move the table to the heap,
        // after which `found` no longer points into the table in use.
        const size_t at = size_t(found - begin);
        // The thirteenth neighbour triggers the move: with 12 inline entries they are copied to
        // the heap first, and the new one is inserted there. From then on `data()` returns the
        // heap table.
        if (m_size == kInline && m_heap.empty()) m_heap.assign(m_inline.begin(), m_inline.end());
        if (m_size >= kInline) {
            m_heap.insert(m_heap.begin() + ptrdiff_t(at), Entry{vertex, edge});
        } else {
            // Fewer than 12 entries are in use here, so the slot at `end` exists and the tail can
            // shift up by one.
            std::move_backward(begin + at, end, end + 1);
            m_inline[at] = {vertex, edge};
        }
        ++m_size;
        return edge;
    }
    // The vertex must already be in the table, since the search result is written without a test.
    // `find_or_insert` comes first for that reason.
    void assign(Index vertex, Index edge) {
        Entry* begin = data();
        Entry* found =
            std::lower_bound(begin, begin + m_size, vertex, [](const Entry& a, Index v) { return a.first < v; });
        found->second = edge;
    }

private:
    using Entry = std::pair<Index, Index>;
    static constexpr size_t kInline = 12;
    Entry* data() { return m_size > kInline || !m_heap.empty() ? m_heap.data() : m_inline.data(); }

    std::array<Entry, kInline> m_inline{};
    std::vector<Entry> m_heap;
    size_t m_size = 0;
};

} // namespace

template <typename S, typename I, int Dim>
DynamicMesh<S, I, Dim>::DynamicMesh(Mesh& mesh, bool preserve_topology) : m_preserve_topology(preserve_topology) {
    // The corners are read three to a facet: a corner count that three does not divide fails here, before the
    // dimension and the facet sizes are tested.
    reshaped_view(mesh.get_corner_to_vertex(), 3);
    VELTRIX_ASSERT(mesh.get_dimension() == Dim);
    if (!mesh.is_triangle_mesh()) {
        logger().error("DynamicMesh::initialize() - Input mesh must be a triangle mesh");
        throw std::runtime_error("Invalid mesh");
    }
    // The edge attributes looked up below exist only once the edges have been initialized.
    mesh.initialize_edges();

    m_num_vertices = mesh.get_num_vertices();
    m_num_facets = mesh.get_num_facets();
    m_num_edges = mesh.get_num_edges();
    // These are raw pointers into the mesh's own storage. The mesh must outlive this object, and
    // its arrays must not be reallocated while the object is in use.
    m_vertices = mesh.ref_vertex_to_position().ref_all().data();
    m_facets = mesh.ref_corner_to_vertex(AttributeRefPolicy::Force).ref_all().data();
    const auto& ids = mesh.get_reserved_ids();
    m_c2e = writable_values(mesh, ids.corner_to_edge()).data();
    m_v2c = writable_values(mesh, ids.vertex_to_first_corner()).data();
    m_e2c = writable_values(mesh, ids.edge_to_first_corner()).data();
    m_next_corner_around_vertex = writable_values(mesh, ids.next_corner_around_vertex()).data();
    m_next_corner_around_edge = writable_values(mesh, ids.next_corner_around_edge()).data();

    // Boundary flags are derived once from the initial edges. After that `collapse_edge` only
    // passes a flag on to the surviving vertex and never clears one.
    m_is_boundary_vertex.assign(m_num_vertices, 0);
    for (I e = 0; e < m_num_edges; ++e) {
        if (!is_boundary_edge(e)) continue;
        for (const I v : get_edge_vertices(e))
            m_is_boundary_vertex[v] = 1;
    }
    m_edge_sets.init(m_num_edges);
}

// The location reported is that of this function, so the edge id in the message is what identifies
// the case.
template <typename S, typename I, int Dim>
void DynamicMesh<S, I, Dim>::invalid_corner_failure(I e) {
    const auto here = std::source_location::current();
    assertion_failed(here.function_name(), here.file_name(), here.line(), "false",
                     fmt::format("Invalid corner id for e{}", e));
}

// Lets a check inside a lambda report its condition as text. The caller tests the condition itself
// and calls this only when it does not hold.
template <typename S, typename I, int Dim>
void DynamicMesh<S, I, Dim>::failed_check(const char* condition) {
    const auto here = std::source_location::current();
    assertion_failed(here.function_name(), here.file_name(), here.line(), condition, {});
}

// The edge's two ends, seen in the first facet of its chain: the first corner and the one after
// it. The remaining corner of that facet is opposite the edge.
template <typename S, typename I, int Dim>
std::array<I, 2> DynamicMesh<S, I, Dim>::get_edge_corners(I e) const {
    const I c = first_corner(e);
    return {c, next_corner(c)};
}

template <typename S, typename I, int Dim>
I DynamicMesh<S, I, Dim>::get_num_facets_around_edge(I e) const {
    I count = 0;
    walk_edge_chain(e, [&](I) { ++count; });
    return count;
}

template <typename S, typename I, int Dim>
void DynamicMesh<S, I, Dim>::foreach_corner_around_edge(I e, function_ref<void(I)> function) const {
    walk_edge_chain(e, function);
}

// Each facet around `v` reports its two edges at `v`, so an edge shared by two of these facets is
// reported twice: a closed fan of 6 facets makes 12 calls for 6 edges. Callers must tolerate
// repeats.
template <typename S, typename I, int Dim>
void DynamicMesh<S, I, Dim>::foreach_edge_around_vertex(I v, function_ref<void(I)> function) const {
    walk_vertex_chain(v, [&](I c) {
        function(m_c2e[c]);
        function(m_c2e[prev_corner(c)]);
    });
}

// Reports all three vertices of every facet around either end. The ends themselves are included
// and repeats are frequent; the facets on the edge are visited from both ends.
template <typename S, typename I, int Dim>
void DynamicMesh<S, I, Dim>::foreach_vertex_around_edge(I e, function_ref<void(I)> function) const {
    for (const I v : get_edge_vertices(e)) {
        walk_vertex_chain(v, [&](I c) {
            const I* row = m_facets + 3 * size_t(c / 3);
            function(row[0]);
            function(row[1]);
            function(row[2]);
        });
    }
}

// No tags at all is accepted. A buffer needs one entry per vertex id of the initial mesh, because
// ids are not renumbered by collapses.
template <typename S, typename I, int Dim>
void DynamicMesh<S, I, Dim>::check_vertex_tags(const std::vector<bool>* tagged) const {
    VELTRIX_ASSERT(!tagged || tagged->size() >= (size_t)get_num_vertices());
}

template <typename S, typename I, int Dim>
void DynamicMesh<S, I, Dim>::check_edge_tags(const std::vector<bool>* tagged) const {
    VELTRIX_ASSERT(!tagged || tagged->size() >= (size_t)get_num_edges());
}

template <typename S, typename I, int Dim>
void DynamicMesh<S, I, Dim>::get_vertices_around_vertex(I v, std::vector<I>& out, std::vector<bool>* tagged,
                                                        bool sorted) const {
    // A tag left true by an earlier user would make its vertex silently missing from the result,
    // so the buffer has to arrive all false.
    check_vertex_tags(tagged);
    out.clear();
    walk_vertex_chain(v, [&](I c) {
        const I* row = m_facets + 3 * size_t(c / 3);
        for (int k = 0; k < 3; ++k)
            if (row[k] != v) push_candidate(out, tagged, row[k]);
    });
    finish_list(out, tagged, sorted);
}

template <typename S, typename I, int Dim>
void DynamicMesh<S, I, Dim>::get_edges_around_vertex(I v, std::vector<I>& out, std::vector<bool>* tagged,
                                                     bool sorted) const {
    check_edge_tags(tagged);
    out.clear();
    walk_vertex_chain(v, [&](I c) {
        const I f = c / 3;
        const I* row = m_facets + 3 * size_t(f);
        // Side `i` of a facet joins its corners `i` and `i + 1`, so it touches `v` when either of
        // them does. In a facet (4, 7, 9) with `v` = 9, sides 1 and 2 qualify and side 0 does not.
        for (I i = 0; i < 3; ++i)
            if (row[i] == v || row[(i + 1) % 3] == v) push_candidate(out, tagged, m_c2e[3 * f + i]);
    });
    finish_list(out, tagged, sorted);
}

template <typename S, typename I, int Dim>
void DynamicMesh<S, I, Dim>::get_opposite_edges_around_vertex(I v, std::vector<I>& out, std::vector<bool>* tagged,
                                                              bool sorted) const {
    check_edge_tags(tagged);
    out.clear();
    // The edge that starts at the next corner joins the facet's two other vertices, so it is the
    // one side that does not touch `v`.
    walk_vertex_chain(v, [&](I c) { push_candidate(out, tagged, m_c2e[next_corner(c)]); });
    finish_list(out, tagged, sorted);
}

template <typename S, typename I, int Dim>
void DynamicMesh<S, I, Dim>::get_edges_around_onering_vertices(I v, std::vector<I>& edges, std::vector<I>& ring,
                                                               std::vector<bool>* tagged, bool sorted) const {
    // One buffer serves vertex ids first and edge ids afterwards, so it must be long enough for
    // both. The vertex query clears its tags before the edges are collected.
    VELTRIX_ASSERT(!tagged || (Index)tagged->size() >= get_num_edges());
    get_vertices_around_vertex(v, ring, tagged, true);
    edges.clear();
    for (const I u : ring)
        foreach_edge_around_vertex(u, [&](I e) { push_candidate(edges, tagged, e); });
    finish_list(edges, tagged, sorted);
}

// Returns four vertices along the boundary: the neighbour before the edge, its two ends and the
// neighbour after it. On a boundary running 5, 6, 7, 8, an edge from 6 to 7 gives {5, 6, 7, 8}.
// The result is empty when either neighbour is missing or ambiguous, and an interior edge throws.
template <typename S, typename I, int Dim>
StackVector<I, 4> DynamicMesh<S, I, Dim>::get_edge_vertices_extended(I e) const {
    if (!is_boundary_edge(e))
        throw std::runtime_error("get_edge_vertices_extended() should only be called on a boundary edge");
    const std::array<I, 2> v = get_edge_vertices(e);
    std::array<I, 2> neighbours{invalid<I>(), invalid<I>()};
    bool failed = false;
    for (int i = 0; i < 2; ++i) {
        foreach_edge_around_vertex(v[i], [&](I other) {
            if (!is_boundary_edge(other)) return;
            const std::array<I, 2> ends = get_edge_vertices(other);
            const I u = ends[0] == v[i] ? ends[1] : ends[0];
            // This is the edge `e` itself, seen from one of its ends.
            if (u == v[1 - i]) return;
            if (neighbours[i] == invalid<I>()) {
                neighbours[i] = u;
            } else if (u != neighbours[i]) {
                logger().warn("Edge vertex v{} (--v{}, e{}) is adjacent to >= 2 boundary vertices: {}, {}, ...", v[i],
                              v[1 - i], e, neighbours[i], u);
                failed = true;
            }
        });
    }
    // Equal neighbours mean that the boundary loop is a single triangle, which has no four
    // distinct vertices to return.
    if (neighbours[0] == neighbours[1] || neighbours[0] == invalid<I>() || neighbours[1] == invalid<I>()) {
        logger().warn("Found invalid adjacent neighbor configuration: {} {}", neighbours[0], neighbours[1]);
        failed = true;
    }
    StackVector<I, 4> result;
    if (failed) return result;
    for (const I x : {neighbours[0], v[0], v[1], neighbours[1]})
        result.push_back(x);
    return result;
}

// Only the first two coordinates are used, also for a three-dimensional mesh. The result is empty
// when the extended vertices could not be determined, and an interior edge throws as it does
// there.
template <typename S, typename I, int Dim>
StackVector<std::array<double, 2>, 4> DynamicMesh<S, I, Dim>::get_edge_positions_extended(I e) const {
    StackVector<std::array<double, 2>, 4> positions;
    for (const I v : get_edge_vertices_extended(e)) {
        const auto p = get_position(v);
        positions.push_back({double(p[0]), double(p[1])});
    }
    return positions;
}

// Decides from connectivity alone whether the collapse keeps the surface manifold; positions play
// no part. Both scratch lists are overwritten, and the tags, if given, must cover vertices as well
// as edges.
template <typename S, typename I, int Dim>
bool DynamicMesh<S, I, Dim>::is_edge_collapsible(I e, std::vector<I>& scratch_a, std::vector<I>& scratch_b,
                                                 std::vector<bool>* tagged) const {
    check_vertex_tags(tagged);
    check_edge_tags(tagged);
    const I n = get_num_facets_around_edge(e);
    const std::array<I, 2> v = get_edge_vertices(e);
    const bool boundary = m_next_corner_around_edge[m_e2c[e]] == invalid<I>();
    // An interior edge between two boundary vertices would pinch the surface into two parts that
    // meet at one vertex.
    if (m_is_boundary_vertex[v[0]] && m_is_boundary_vertex[v[1]] && !boundary) return false;

    // When the two other sides of a facet are both boundary edges, no other facet uses them. The
    // collapse would merge them into an edge without any facet.
    const auto both_sides_open = [&](I c) {
        return is_boundary_edge(m_c2e[next_corner(c)]) && is_boundary_edge(m_c2e[prev_corner(c)]);
    };
    if (n == 1) {
        if (both_sides_open(m_e2c[e])) return false;
    } else if (n == 2) {
        std::array<I, 2> opposite{};
        int k = 0;
        bool refused = false;
        walk_edge_chain(e, [&](I c) {
            opposite[k++] = m_facets[prev_corner(c)];
            refused = refused || both_sides_open(c);
        });
        // Equal opposite vertices mean that both facets span the same three vertices, so they
        // would fold onto each other.
        if (refused || opposite[0] == opposite[1]) return false;
    } else {
        logger().warn("Non-manifold edge detected.");
        return false;
    }

    get_vertices_around_vertex(v[0], scratch_a, tagged, true);
    get_vertices_around_vertex(v[1], scratch_b, tagged, true);
    // The ends may share only the vertices opposite the edge, one per facet. With two facets and a
    // third common neighbour x, the edges from x to each end would become one edge, carrying the
    // facets of both.
    if (count_common(scratch_a, scratch_b, tagged) != n) return false;

    // This catches what the vertex count lets through. In a tetrahedron, vertices 0 and 1 share
    // exactly 2 and 3, which matches the two facets on their edge. Edge 2-3 is opposite both of
    // them, though, and the collapse would leave two facets on the same three vertices.
    get_opposite_edges_around_vertex(v[0], scratch_a, tagged, true);
    get_opposite_edges_around_vertex(v[1], scratch_b, tagged, true);
    return count_common(scratch_a, scratch_b, tagged) == 0;
}

// Runs `test` on each facet that would survive with a moved corner, giving it the end's current
// position, the new position and the two fixed vertices. Nothing is modified.
template <typename S, typename I, int Dim>
bool DynamicMesh<S, I, Dim>::check_triangle_quality(I e, const Position& position, FacetTest test) const {
    std::array<I, 2> edge_facets{invalid<I>(), invalid<I>()};
    I count = 0;
    walk_edge_chain(e, [&](I c) {
        // At most two facets are remembered. On an edge with more, the later ones are tested like
        // ordinary neighbours.
        if (count < 2) edge_facets[count] = c / 3;
        ++count;
    });
    if (count > 2) logger().debug("DynamicMesh::check_triangle_quality() called on a non-manifold edge.");

    bool result = true;
    for (const I v : get_edge_vertices(e)) {
        if (!result) break;
        const Position current = get_position_double(v);
        walk_vertex_chain(v, [&](I c) {
            const I f = c / 3;
            // Facets on the edge disappear in the collapse, so their shape does not matter.
            if (f == edge_facets[0] || f == edge_facets[1]) return;
            const I lv = c % 3;
            const bool has_v = m_facets[c] == v;
            VELTRIX_ASSERT(has_v);
            // The fixed vertices are taken in the facet's cyclic order after the moving one, so
            // the test sees the facet's orientation whichever corner moves.
            const Position a = get_position_double(m_facets[3 * f + (lv + 1) % 3]);
            const Position b = get_position_double(m_facets[3 * f + (lv + 2) % 3]);
            if (!test(current, position, a, b)) result = false;
        });
    }
    return result;
}

// Appends the chain of `b` to that of `a` and returns `a`. The moved corners still name `b` in the
// facets until `repair_chain_around_vertex` runs on `a`.
template <typename S, typename I, int Dim>
I DynamicMesh<S, I, Dim>::stitch_chain_around_vertex(I a, I b) {
    check_vertex(a);
    check_vertex(b);
    [[maybe_unused]] const I v0 = a;
    [[maybe_unused]] const I v1 = b;
    VELTRIX_ASSERT(!m_preserve_topology || m_v2c[v0] != invalid<Index>());
    VELTRIX_ASSERT(!m_preserve_topology || m_v2c[v1] != invalid<Index>());
    if (a == b) return a;
    // With no corners of its own, `a` takes over the chain of `b` whole; if both are empty, `a`
    // stays empty.
    if (m_v2c[a] == invalid<I>()) {
        m_v2c[a] = m_v2c[b];
    } else {
        I last = m_v2c[a];
        // The link is made at the tail: chains 3, 10 and 7, 20 become 3, 10, 7, 20.
        while (m_next_corner_around_vertex[last] != invalid<I>())
            last = m_next_corner_around_vertex[last];
        m_next_corner_around_vertex[last] = m_v2c[b];
    }
    m_v2c[b] = invalid<I>();
    return a;
}

// Joins the chains of two edges and returns the survivor, with true when a merge took place. The
// corners brought over keep their old edge id until `repair_chain_around_edge` runs on the
// survivor.
template <typename S, typename I, int Dim>
std::pair<I, bool> DynamicMesh<S, I, Dim>::stitch_chain_around_edge(I a, I b) {
    check_edge(a);
    check_edge(b);
    // Ids are resolved through earlier merges first. Two ids that already stand for one edge must
    // not be joined again, since linking a chain to its own head would make it endless.
    const I ra = m_edge_sets.find(a);
    const I rb = m_edge_sets.find(b);
    if (ra == rb) return {ra, false};
    m_edge_sets.merge(ra, rb);
    const I e_new = ra;
    const I e_old = rb;
    VELTRIX_ASSERT(!m_preserve_topology || m_e2c[e_new] != invalid<Index>());
    VELTRIX_ASSERT(!m_preserve_topology || m_e2c[e_old] != invalid<Index>());
    if (m_e2c[e_new] == invalid<I>()) {
        m_e2c[e_new] = m_e2c[e_old];
    } else {
        I last = m_e2c[e_new];
        while (m_next_corner_around_edge[last] != invalid<I>())
            last = m_next_corner_around_edge[last];
        m_next_corner_around_edge[last] = m_e2c[e_old];
    }
    m_e2c[e_old] = invalid<I>();
    return {e_new, true};
}

namespace {

/// Unlinks the corners of deleted facets from the chain that starts at `head` and runs through `next`, and hands each
/// corner that stays to `keep`.
template <typename I, typename Keep>
void drop_deleted_corners(I& head, I* next, const I* facets, Keep keep) {
    // `kept` is the last corner that stays, or invalid while none has been found. Dropping a
    // corner redirects the link before it: in 4, 7, 9 with 7 deleted, 4 links to 9; in 7, 9 the
    // head itself becomes 9.
    I kept = invalid<I>();
    for (I c = head; c != invalid<I>(); c = next[c]) {
        // One vertex is enough to recognize a deleted facet, because `collapse_edge` blanks all
        // three together.
        if (facets[3 * (c / 3)] == invalid<I>()) {
            (kept == invalid<I>() ? head : next[kept]) = next[c];
            continue;
        }
        keep(c);
        kept = c;
    }
}

} // namespace

// Drops deleted corners and makes the rest name `v`. The chain may end up empty, which is accepted
// only when topology need not be preserved.
template <typename S, typename I, int Dim>
void DynamicMesh<S, I, Dim>::repair_chain_around_vertex(I v) {
    check_vertex(v);
    VELTRIX_ASSERT(!m_preserve_topology || m_v2c[v] != invalid<Index>());
    // Only the corners that a stitch brought over name another vertex. The others may lie in facets beyond the
    // collapse's region, which a concurrent collapse reads: they are left unwritten.
    drop_deleted_corners(m_v2c[v], m_next_corner_around_vertex, m_facets, [&](I c) {
        if (m_facets[c] != v) m_facets[c] = v;
    });
    VELTRIX_ASSERT(!m_preserve_topology || m_v2c[v] != invalid<Index>());
    walk_vertex_chain(v, [&](I c) {
        const I f = c / 3;
        if (m_facets[3 * f] == invalid<I>()) failed_check("m_facets(f, 0) != invalid<Index>()");
    });
}

template <typename S, typename I, int Dim>
void DynamicMesh<S, I, Dim>::repair_chain_around_edge(I e) {
    check_edge(e);
    VELTRIX_ASSERT(!m_preserve_topology || m_e2c[e] != invalid<Index>());
    // Every corner that stays is given the survivor's id, so later lookups from a corner reach `e`
    // directly.
    drop_deleted_corners(m_e2c[e], m_next_corner_around_edge, m_facets, [&](I c) { m_c2e[c] = e; });
    VELTRIX_ASSERT(!m_preserve_topology || m_e2c[e] != invalid<Index>());
    walk_edge_chain(e, [&](I c) {
        const I f = c / 3;
        if (m_facets[3 * f] == invalid<I>()) failed_check("m_facets(f, 0) != invalid<Index>()");
    });
}

// Joins two edges and repairs the result. `removed`, when given, receives the ids that no longer
// stand for an edge, including the survivor itself if no corner is left in its chain.
template <typename S, typename I, int Dim>
I DynamicMesh<S, I, Dim>::merge_edges(I a, I b, std::vector<I>* removed) {
    const auto [e_new, merged] = stitch_chain_around_edge(a, b);
    repair_chain_around_edge(e_new);
    if (removed) {
        if (a != e_new) removed->push_back(a);
        if (b != e_new) removed->push_back(b);
        if (m_e2c[e_new] == invalid<I>()) removed->push_back(e_new);
    }
    return e_new;
}

// Merges the second end of `e` into the first and returns that vertex, changing connectivity but
// no position. `work` is scratch space that spares an allocation. `removed` is cleared and then
// receives `e` and every edge id that the collapse retires.
template <typename S, typename I, int Dim>
I DynamicMesh<S, I, Dim>::collapse_edge(I e, std::vector<I>* work, std::vector<I>* removed) {
    // The ends have to be read now, since the walk below blanks the facets that hold them.
    const std::array<I, 2> v = get_edge_vertices(e);
    if (removed) {
        removed->clear();
        removed->push_back(e);
    }
    std::vector<I> local;
    std::vector<I>& opposite = work ? *work : local;
    opposite.clear();

    // All facets on the edge are blanked before any chain is repaired, because the repairs
    // recognize deleted corners by these blanks. The opposite vertices are saved first, as they
    // would be lost with the rows.
    walk_edge_chain(e, [&](I c) {
        opposite.push_back(m_facets[prev_corner(c)]);
        I* row = m_facets + 3 * size_t(c / 3);
        row[0] = row[1] = row[2] = invalid<I>();
    });

    size_t i = 0;
    // The chain of `e` is still linked, so this walk meets the corners in the same order and
    // `opposite[i]` matches. Each deleted facet closes up: its two other sides become one edge.
    walk_edge_chain(e, [&](I c) {
        const I e1 = m_c2e[next_corner(c)];
        const I e0 = m_c2e[prev_corner(c)];
        const I v_opp = opposite[i++];
        VELTRIX_ASSERT(!m_preserve_topology || (v_opp != v[0] && v_opp != v[1]));
        const I e_new = merge_edges(e1, e0, removed);
        VELTRIX_ASSERT(!m_preserve_topology || e_new == e1);
        // A facet that the chain visits twice was already blank on the second visit, so no
        // opposite vertex was saved for it and there is nothing to repair.
        if (v_opp == invalid<I>()) return;
        repair_chain_around_vertex(v_opp);
        walk_vertex_chain(v_opp, [&](I corner) {
            const I vi = m_facets[corner];
            VELTRIX_ASSERT(vi == v_opp);
        });
    });

    // One repair is enough for both ends: it drops the deleted corners of the joined chain and
    // renames those that came from `v[1]`.
    const I v_new = stitch_chain_around_vertex(v[0], v[1]);
    repair_chain_around_vertex(v_new);
    VELTRIX_ASSERT(v_new == v[0]);
    // Every corner of `e` lay in a blanked facet. The head is cleared only now because the walks
    // above started from it.
    m_e2c[e] = invalid<I>();
    if (m_is_boundary_vertex[v[0]] || m_is_boundary_vertex[v[1]]) m_is_boundary_vertex[v_new] = 1;

    // When topology is not preserved, the ends may have shared neighbours beyond the deleted
    // facets, and two edges would then join the merged vertex to the same neighbour. Each such
    // pair is merged here.
    if (!m_preserve_topology) {
        EdgeRemap<I> remap;
        const auto offer = [&](I neighbour, I edge) {
            const I mapped = remap.find_or_insert(neighbour, edge);
            if (mapped == edge) return;
            const I e_new = merge_edges(edge, mapped, removed);
            VELTRIX_ASSERT(m_e2c[e_new] != invalid<Index>());
            remap.assign(neighbour, e_new);
        };
        // Each facet offers its two edges at the merged vertex with the neighbour at their far
        // end. Merging edges rewrites edge chains only, so the vertex chain being walked stays
        // intact.
        walk_vertex_chain(v_new, [&](I c) {
            const I f = c / 3;
            const I lv0 = c % 3;
            if (v_new != m_facets[3 * f + lv0]) failed_check("v_new == m_facets(f, lv0)");
            offer(m_facets[next_corner(c)], m_c2e[c]);
            offer(m_facets[prev_corner(c)], m_c2e[prev_corner(c)]);
        });
        // Sorting and removing repeats gives the caller each retired id once. When topology is
        // preserved, the list stays in the order of the merges.
        if (removed) {
            std::sort(removed->begin(), removed->end());
            removed->erase(std::unique(removed->begin(), removed->end()), removed->end());
        }
    }
    return v_new;
}

// Checks the links in both directions: from each live facet to the chains of its vertices and
// edges, then from each chain back to the facets. It walks whole chains for every corner, so it is
// costly.
template <typename S, typename I, int Dim>
void DynamicMesh<S, I, Dim>::assert_is_valid() const {
    for (I f = 0; f < m_num_facets; ++f) {
        if (is_facet_deleted(f)) continue;
        for (I lv = 0; lv < 3; ++lv) {
            const I c = 3 * f + lv;
            const I v = m_facets[c];
            const I e = m_c2e[c];
            VELTRIX_ASSERT(e != invalid<Index>());
            VELTRIX_ASSERT(m_e2c[e] != invalid<Index>());
            VELTRIX_ASSERT_MSG(m_v2c[v] != invalid<Index>(), fmt::format("v{}, f{}, e{}", v, f, e));
            bool has_v = false;
            walk_vertex_chain(v, [&](I corner) { has_v = has_v || m_facets[corner] == v; });
            VELTRIX_ASSERT(has_v);
            bool has_e = false;
            walk_edge_chain(e, [&](I corner) { has_e = has_e || m_c2e[corner] == e; });
            VELTRIX_ASSERT(has_e);
        }
    }
    // No corner of a deleted facet may remain in a vertex chain: its vertex is invalid, so it
    // cannot equal `v` and the check fails.
    for (I v = 0; v < m_num_vertices; ++v) {
        walk_vertex_chain(v, [&](I c) {
            const I f = c / 3;
            const I lv = c % 3;
            if (m_facets[3 * f + lv] != v) failed_check("m_facets(f, lv) == v");
        });
    }
    for (I e = 0; e < m_num_edges; ++e)
        walk_edge_chain(e, [&](I c) { VELTRIX_ASSERT(m_c2e[c] == e); });
}

// The members are defined in this source file, so only the combinations instantiated here can be
// linked from elsewhere. Another dimension needs its own line.
template class DynamicMesh<float, uint32_t, 2>;
template class DynamicMesh<float, uint32_t, 3>;

} // namespace veltrix::decimation
