/*
 * Builds and walks edge connectivity, stored as linked lists of corners in index attributes.
 * initialize_edges_internal creates the five tables and hands the whole facet range to
 * update_edges_range_internal, which gives each facet side an edge id and then links its corners
 * into one list per edge and one per vertex. A list starts at the edge's or vertex's first corner,
 * follows the next-corner table and ends at the invalid index. The edge queries and walks only
 * read these tables, so edges must be initialized before them. make_regular_if_uniform stands
 * apart and touches only the facet layout tables.
 */
#include <algorithm>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "libs/veltrix/core/Error.h"
#include "libs/veltrix/core/SafeCast.h"
#include "libs/veltrix/core/SurfaceMesh.h"
#include "libs/veltrix/core/internal/ParallelSort.h"

namespace veltrix {

namespace {

/// One side of a facet, or one pair of a caller's edge list, keyed by its sorted vertices.
template <typename Index>
struct EdgeRecord {
    Index first;
    Index second;
    /// A corner for facet records, a position in the caller's list for user records.
    Index id;

    std::pair<Index, Index> key() const { return {first, second}; }
    bool same_key(const EdgeRecord& other) const { return key() == other.key(); }
    // The id takes no part in the order, so sides of one edge may land in any order within their
    // run. That is harmless, as the whole run receives the same edge id.
    friend bool operator<(const EdgeRecord& a, const EdgeRecord& b) {
        return a.first != b.first ? a.first < b.first : a.second < b.second;
    }
};
static_assert(sizeof(EdgeRecord<uint32_t>) == 12);

// Sorting the two vertices makes a side independent of direction: neighbouring facets that walk it
// as 5, 2 and as 2, 5 both get the key (2, 5).
template <typename Index>
EdgeRecord<Index> keyed(Index u, Index w, Index id) {
    return {std::min(u, w), std::max(u, w), id};
}

[[noreturn]] void invalid_corner_for_edge(uint32_t e) {
    throw Error(fmt::format("Invalid corner id for edge: {}", e));
}

} // namespace

template <typename S, typename I>
void SurfaceMesh<S, I>::initialize_edges(std::span<const I> input_edges) {
    if (input_edges.empty()) return initialize_edges_internal(0, nullptr);
    VELTRIX_ASSERT_MSG(input_edges.size() % 2 == 0, "Input edge array size must be a multiple of two.");
    const auto pair = [&](I i) { return std::array<I, 2>{input_edges[2 * i], input_edges[2 * i + 1]}; };
    // EdgePairs only refers to the callable, so the lambda needs a name that lives until the call
    // returns.
    const EdgePairs pairs = pair;
    initialize_edges_internal(safe_cast<I>(input_edges.size() / 2), &pairs);
}

template <typename S, typename I>
void SurfaceMesh<S, I>::initialize_edges_internal(I num_user_edges, const EdgePairs* user_edges) {
    if (has_edges()) {
        if (user_edges) logger().warn("User-provided edge ordering ignored: mesh already contains edge information");
        return;
    }
    VELTRIX_ASSERT(m_reserved_ids.corner_to_edge() == invalid_attribute_id());
    VELTRIX_ASSERT(m_reserved_ids.vertex_to_first_corner() == invalid_attribute_id());
    VELTRIX_ASSERT(m_reserved_ids.next_corner_around_edge() == invalid_attribute_id());
    VELTRIX_ASSERT(m_reserved_ids.next_corner_around_vertex() == invalid_attribute_id());
    // Checked before any table is created, so a facet naming a missing vertex leaves the mesh
    // without partial edge data.
    check_facet_vertices(0, m_num_facets);

    const struct {
        // Position in ReservedIds::items; it must agree with the accessor there, for example 5
        // with edge_to_first_corner().
        size_t entry;
        std::string_view name;
        AttributeElement element;
        AttributeUsage usage;
    } created[] = {
        {4, "$corner_to_edge", AttributeElement::Corner, AttributeUsage::EdgeIndex},
        {5, "$edge_to_first_corner", AttributeElement::Edge, AttributeUsage::CornerIndex},
        {7, "$vertex_to_first_corner", AttributeElement::Vertex, AttributeUsage::CornerIndex},
        {6, "$next_corner_around_edge", AttributeElement::Corner, AttributeUsage::CornerIndex},
        {8, "$next_corner_around_vertex", AttributeElement::Corner, AttributeUsage::CornerIndex},
    };
    for (const auto& [entry, name, element, usage] : created)
        m_reserved_ids.items[entry] = create_attribute_internal<I>(name, element, usage, 1);
    update_edges_range_internal(0, m_num_facets, num_user_edges, user_edges);
}

template <typename S, typename I>
void SurfaceMesh<S, I>::check_facet_vertices(I first_facet, I end_facet) const {
    // Besides saving work, this keeps end_facet - 1 from wrapping around when both bounds are 0.
    if (first_facet == end_facet) return;
    const auto vertices = get_corner_to_vertex().get_all();
    const I begin = get_facet_corner_begin(first_facet);
    const I end = get_facet_corner_end(end_facet - 1);
    for (I c = begin; c < end; ++c)
        if (vertices[c] >= m_num_vertices)
            throw Error(fmt::format("Corner {} refers to vertex {}, but the mesh has {} vertices", c, vertices[c],
                                    m_num_vertices));
}

// Works in three passes: sides that match an existing edge take its id at once, the others are
// sorted so that equal keys become neighbours and each run becomes one new edge, and finally the
// corners are linked. Linking comes last so that the lookups see only corners of earlier facets;
// sides shared among the new facets are merged by the sort instead.
template <typename S, typename I>
void SurfaceMesh<S, I>::update_edges_range_internal(I first_facet, I end_facet, I num_user_edges,
                                                    const EdgePairs* user_edges) {
    if (!has_edges() || first_facet == end_facet) return;
    check_facet_vertices(first_facet, end_facet);
    const I firstCorner = get_facet_corner_begin(first_facet);
    const I endCorner = get_facet_corner_end(end_facet - 1);
    // A range covering all facets has no earlier facets to share edges with, so the search is
    // skipped. Adding facets 8 and 9 to make 10 gives 2 != 10, and the search runs.
    const bool lookForExisting = end_facet - first_facet != m_num_facets;

    std::vector<EdgeRecord<I>> records;
    records.reserve(endCorner - firstCorner);
    {
        const auto cornerVertex = get_corner_to_vertex().get_all();
        auto& cornerToEdge = write<I>(m_reserved_ids.corner_to_edge());
        for (I f = first_facet; f < end_facet; ++f) {
            const I begin = get_facet_corner_begin(f);
            const I size = get_facet_corner_end(f) - begin;
            for (I c = begin; c < begin + size; ++c) {
                const EdgeRecord<I> record = keyed(cornerVertex[c], cornerVertex[begin + (c - begin + 1) % size], c);
                I existing = invalid<I>();
                const auto match = [&](I e) {
                    // The walk cannot be stopped early, so the first match is kept and later calls
                    // return at once.
                    if (existing != invalid<I>() || e == invalid<I>()) return;
                    const auto [u, w] = get_edge_vertices(e);
                    if (keyed(u, w, I{0}).same_key(record)) existing = e;
                };
                if (lookForExisting) {
                    foreach_edge_around_vertex(record.first, match);
                    if (existing == invalid<I>()) foreach_edge_around_vertex(record.second, match);
                }
                if (existing != invalid<I>())
                    cornerToEdge.ref(c) = existing;
                else
                    records.push_back(record);
            }
        }
    }
    internal::parallel_sort(records.begin(), records.end());

    std::vector<EdgeRecord<I>> userRecords;
    if (user_edges) {
        userRecords.reserve(num_user_edges);
        for (I i = 0; i < num_user_edges; ++i) {
            const auto [u, w] = (*user_edges)(i);
            userRecords.push_back(keyed(u, w, i));
        }
        internal::parallel_sort(userRecords.begin(), userRecords.end());
    }

    const I old_num_edges = m_num_edges;
    I new_num_edges = old_num_edges;
    {
        auto cornerToEdge = write<I>(m_reserved_ids.corner_to_edge()).ref_all();
        const auto& edge_to_id_user = userRecords;
        for (auto it_begin = records.begin(); it_begin != records.end();) {
            const auto it_end =
                std::find_if(it_begin, records.end(), [&](const EdgeRecord<I>& r) { return !r.same_key(*it_begin); });
            I id = new_num_edges;
            if (user_edges) {
                VELTRIX_ASSERT_MSG(new_num_edges < old_num_edges + Index(edge_to_id_user.size()),
                                   "Incorrect number of edges in user-provided indexing!");
                VELTRIX_ASSERT_MSG(edge_to_id_user[new_num_edges - old_num_edges].key() == it_begin->key(),
                                   "Mismatched edge vertices!");
                // Both lists are sorted by key, so the n-th new edge must equal the n-th user
                // pair, and the pair's original position becomes the id. For triangle 0, 1, 2 and
                // pairs (2,0), (0,1), (1,2), key (0,1) comes first in both lists and corner 0 gets
                // edge 1. A repeated or foreign pair breaks the match.
                id = edge_to_id_user[new_num_edges - old_num_edges].id;
            }
            for (auto it = it_begin; it != it_end; ++it)
                cornerToEdge[it->id] = id;
            // Added in 64 bits so that the sum cannot wrap before safe_cast sees it.
            new_num_edges = safe_cast<I>(uint64_t{new_num_edges} + 1);
            it_begin = it_end;
        }
        if (user_edges)
            VELTRIX_ASSERT_MSG(new_num_edges - old_num_edges == num_user_edges,
                               "Incorrect number of edges in user-provided indexing!");
    }
    m_num_edges = new_num_edges;
    // The new edges need their rows in the first-corner table before the loop below indexes it by
    // edge id.
    resize_element_attributes_internal(AttributeElement::Edge, new_num_edges);

    const auto cornerVertex = get_corner_to_vertex().get_all();
    const auto cornerToEdge = read<I>(m_reserved_ids.corner_to_edge()).get_all();
    auto edgeFirst = write<I>(m_reserved_ids.edge_to_first_corner()).ref_all();
    auto edgeNext = write<I>(m_reserved_ids.next_corner_around_edge()).ref_all();
    // Each corner is put at the head of its list. With facets (0,1,2) and (2,1,3), edge (1,2) has
    // corners 1 and 3: its first corner ends up as 3, next of 3 is 1, and next of 1 is invalid.
    for (I c = firstCorner; c < endCorner; ++c) {
        edgeNext[c] = edgeFirst[cornerToEdge[c]];
        edgeFirst[cornerToEdge[c]] = c;
    }
    auto vertexFirst = write<I>(m_reserved_ids.vertex_to_first_corner()).ref_all();
    auto vertexNext = write<I>(m_reserved_ids.next_corner_around_vertex()).ref_all();
    for (I c = firstCorner; c < endCorner; ++c) {
        vertexNext[c] = vertexFirst[cornerVertex[c]];
        vertexFirst[cornerVertex[c]] = c;
    }
}

template <typename S, typename I>
void SurfaceMesh<S, I>::clear_edges() {
    if (!has_edges()) {
        logger().trace("Mesh already has no edge information, skipping clear_edges()");
        return;
    }
    for (const char* name : {"$corner_to_edge", "$edge_to_first_corner", "$next_corner_around_edge",
                             "$vertex_to_first_corner", "$next_corner_around_vertex"})
        delete_reserved_attribute_internal(name);
    m_num_edges = 0;
    // Edge attributes other than the deleted tables stay in the mesh, with no rows left.
    resize_element_attributes_internal(AttributeElement::Edge, 0);
}

template <typename S, typename I>
std::array<I, 2> SurfaceMesh<S, I>::get_edge_vertices(I e) const {
    const I c = read<I>(m_reserved_ids.edge_to_first_corner()).get(e);
    if (c == invalid<I>()) invalid_corner_for_edge(e);
    const I f = get_corner_facet(c);
    const I begin = get_facet_corner_begin(f);
    const I size = get_facet_corner_end(f) - begin;
    // The modulo closes the facet: with corners 3 to 5, corner 5 gives (5 - 3 + 1) % 3 = 0 and so
    // pairs with corner 3.
    return {get_corner_vertex(c), get_corner_vertex(begin + (c - begin + 1) % size)};
}

template <typename S, typename I>
bool SurfaceMesh<S, I>::is_boundary_edge(I e) const {
    const I c = read<I>(m_reserved_ids.edge_to_first_corner()).get(e);
    if (c == invalid<I>()) invalid_corner_for_edge(e);
    // Boundary means exactly one corner in the list; an edge shared by three or more facets is
    // therefore not a boundary.
    return read<I>(m_reserved_ids.next_corner_around_edge()).get(c) == invalid<I>();
}

template <typename S, typename I>
I SurfaceMesh<S, I>::previous_corner_in_facet(I c) const {
    const I f = get_corner_facet(c);
    const I begin = get_facet_corner_begin(f);
    // For a facet with corners 3 to 5, the corner before 3 is 5.
    return c == begin ? get_facet_corner_end(f) - 1 : c - 1;
}

template <typename S, typename I>
void SurfaceMesh<S, I>::foreach_corner_around_vertex(I v, function_ref<void(I)> function) const {
    const auto& next = read<I>(m_reserved_ids.next_corner_around_vertex());
    I visited = 0;
    for (I c = read<I>(m_reserved_ids.vertex_to_first_corner()).get(v); c != invalid<I>(); c = next.get(c)) {
        // A sound list holds each corner at most once, so needing one more step than the mesh has
        // corners proves a loop. The next link is read after the callback, which must therefore
        // leave the lists alone.
        if (visited++ == m_num_corners) throw Error("Corner chain is cyclic");
        function(c);
    }
}

template <typename S, typename I>
void SurfaceMesh<S, I>::foreach_edge_around_vertex(I v, function_ref<void(I)> function) const {
    const auto& cornerToEdge = read<I>(m_reserved_ids.corner_to_edge());
    foreach_corner_around_vertex(v, [&](I c) {
        // These are the two sides of the facet that meet at v: the one leaving it and the one
        // arriving.
        function(cornerToEdge.get(c));
        function(cornerToEdge.get(previous_corner_in_facet(c)));
    });
}

template <typename S, typename I>
void SurfaceMesh<S, I>::make_regular_if_uniform() {
    if (is_regular()) return;
    const I size = m_num_facets == 0 ? 0 : get_facet_corner_end(0) - get_facet_corner_begin(0);
    for (I f = 1; f < m_num_facets; ++f)
        if (get_facet_corner_end(f) - get_facet_corner_begin(f) != size) return;
    // Sizes had to be compared first, while the offsets still existed. Once this table is gone the
    // mesh counts as regular and corner ranges come from m_vertex_per_facet, so that must be set
    // before the next corner query: offsets 0, 4, 8 become f * 4.
    delete_reserved_attribute_internal("$facet_to_first_corner");
    delete_reserved_attribute_internal("$corner_to_facet");
    m_vertex_per_facet = size;
}

using Mesh32f = SurfaceMesh<float, uint32_t>;
// The header declares this instantiation extern, so other translation units rely on the bodies
// emitted here. A member template defined in this source needs its own line, or calls from
// elsewhere may fail to link.
template void Mesh32f::initialize_edges(std::span<const uint32_t>);
template void Mesh32f::initialize_edges_internal(uint32_t, const EdgePairs*);
template void Mesh32f::update_edges_range_internal(uint32_t, uint32_t, uint32_t, const EdgePairs*);
template void Mesh32f::check_facet_vertices(uint32_t, uint32_t) const;
template void Mesh32f::clear_edges();
template std::array<uint32_t, 2> Mesh32f::get_edge_vertices(uint32_t) const;
template bool Mesh32f::is_boundary_edge(uint32_t) const;
template uint32_t Mesh32f::previous_corner_in_facet(uint32_t) const;
template void Mesh32f::foreach_corner_around_vertex(uint32_t, function_ref<void(uint32_t)>) const;
template void Mesh32f::foreach_edge_around_vertex(uint32_t, function_ref<void(uint32_t)>) const;
template void Mesh32f::make_regular_if_uniform();

} // namespace veltrix
