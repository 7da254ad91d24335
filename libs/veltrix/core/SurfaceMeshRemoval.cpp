/*
 * Deletes facets and vertices from a mesh and closes the gaps in its numbering. Each removal
 * builds a map from old to new numbers, with invalid marking what goes and survivors kept in
 * order. Index values are rewritten through the map and rows are moved down by it; only then are
 * the element counts lowered, since these passes run over the old ranges. Vertex removal ends by
 * removing the facets that named a lost vertex. The corner renumbering also serves facet flipping,
 * where the map exchanges corners instead of dropping them.
 */
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "libs/veltrix/core/Error.h"
#include "libs/veltrix/core/SurfaceMesh.h"
#include "libs/veltrix/core/internal/VisitValueType.h"

namespace veltrix {

namespace {

/// The rows of one attribute as bytes: moving, swapping and gathering rows depend only on their width. The writable
/// access, and with it the attribute's write policy, is asked for at the first row that changes, so an attribute whose
/// rows all stay where they are is left as it was, read-only data included.
class ByteRows {
public:
    ByteRows() = default;
    template <typename ValueType>
    explicit ByteRows(Attribute<ValueType>& attribute)
        : m_attribute(&attribute),
          m_open([](void* opened) {
              return reinterpret_cast<std::byte*>(static_cast<Attribute<ValueType>*>(opened)->ref_all().data());
          }),
          m_row_bytes(attribute.get_num_channels() * sizeof(ValueType)) {}

    size_t row_bytes() const { return m_row_bytes; }
    std::byte* row(size_t i) {
        // The base address is fetched once and kept, so the attribute must not be resized while
        // this object is in use.
        if (!m_data) m_data = m_open(m_attribute);
        return m_data + i * m_row_bytes;
    }

private:
    void* m_attribute = nullptr;
    std::byte* (*m_open)(void*) = nullptr;
    std::byte* m_data = nullptr;
    size_t m_row_bytes = 0;
};

/// Copies row i to row `old_to_new(i)` for a compaction map, which never sends a row beyond itself.
template <typename Index>
void compact_rows(ByteRows& rows, Index num_rows, function_ref<Index(Index)> old_to_new) {
    // Ascending order matters: as j never exceeds i, row j has already been moved or dropped when
    // it is overwritten. For the map 0, invalid, 1, 2, row 0 stays, row 2 goes to 1 and row 3 goes
    // to 2.
    for (Index i = 0; i < num_rows; ++i) {
        const Index j = old_to_new(i);
        if (j == invalid<Index>() || j == i) continue;
        std::byte* target = rows.row(j);
        std::memcpy(target, rows.row(i), rows.row_bytes());
    }
}

/// Exchanges rows i and `pairing(i)` once per pair, for a map that is its own inverse.
template <typename Index>
void swap_rows(ByteRows& rows, Index num_rows, function_ref<Index(Index)> pairing) {
    std::vector<std::byte> spare(rows.row_bytes());
    for (Index i = 0; i < num_rows; ++i) {
        const Index j = pairing(i);
        // Of a pair such as 3 and 5, the swap happens at i = 5 and is skipped at i = 3; doing both
        // would restore the old order.
        if (j == invalid<Index>() || j >= i) continue;
        std::byte* first = rows.row(i);
        std::byte* second = rows.row(j);
        std::memcpy(spare.data(), first, rows.row_bytes());
        std::memcpy(first, second, rows.row_bytes());
        std::memcpy(second, spare.data(), rows.row_bytes());
    }
}

bool follows_shifted_edges(std::string_view name) {
    return name == "$corner_to_edge" || name == "$next_corner_around_edge";
}

} // namespace

// Moves rows without touching the values in them or the number of rows, so the caller renumbers
// index values and resizes separately.
template <typename S, typename I>
void SurfaceMesh<S, I>::move_element_rows_internal(AttributeElement element, I num_elements, IndexMap old_to_new) {
    seq_foreach_attribute_id([&](AttributeId id) {
        const AttributeBase& base = get_attribute_base(id);
        if (base.get_element_type() != element) return;
        internal::visit_value_type(base.get_value_type(), [&](auto value) {
            ByteRows rows(ref_attribute<decltype(value)>(id));
            compact_rows(rows, num_elements, old_to_new);
        });
    });
}

// Covers corner attributes and the index tables of indexed attributes. The values of an indexed
// attribute are not stored per corner and stay where they are.
template <typename S, typename I>
void SurfaceMesh<S, I>::move_corner_rows_internal(IndexMap old_to_new, CornerRenumbering mode,
                                                  std::span<const I> edge_shift) {
    const I numCorners = m_num_corners;
    seq_foreach_attribute_id([&](std::string_view name, AttributeId id) {
        const AttributeBase& base = get_attribute_base(id);
        const bool indexed = base.get_element_type() == AttributeElement::Indexed;
        if (!indexed && base.get_element_type() != AttributeElement::Corner) return;
        ByteRows rows{};
        internal::visit_value_type(base.get_value_type(), [&](auto value) {
            using ValueType = decltype(value);
            rows = indexed ? ByteRows(ref_indexed_attribute<ValueType>(id).indices())
                           : ByteRows(ref_attribute<ValueType>(id));
        });
        if (mode == CornerRenumbering::Compaction) return compact_rows(rows, numCorners, old_to_new);
        const bool shifted = !edge_shift.empty() && !indexed && follows_shifted_edges(name);
        // A flip sends an edge row to edge_shift[old_to_new(i)]. On a triangle with corners 0 to
        // 2, row 0 maps to 2 and shifts to 1, row 1 maps to 1 and shifts to 0, and row 2 ends at
        // 2. The combined map is still its own inverse, as swap_rows needs.
        const auto pairing = [&](I i) {
            const I j = old_to_new(i);
            return shifted ? edge_shift[j] : j;
        };
        swap_rows<I>(rows, numCorners, pairing);
    });
}

template <typename S, typename I>
void SurfaceMesh<S, I>::update_element_index(Attribute<I>& attribute, AttributeUsage usage, I num_elems,
                                             IndexMap old_to_new) {
    if (attribute.get_usage() != usage) return;
    // Write access is asked for at the first value that is renumbered: invalid values stay as they are, and an
    // attribute holding only those is left as it was. The write may replace read-only values by a copy, which is read
    // from then on.
    std::span<const I> values = attribute.get_all();
    std::span<I> written;
    for (size_t i = 0; i < values.size(); ++i) {
        const I x = values[i];
        if (x == invalid<I>()) continue;
        VELTRIX_ASSERT(x >= 0 && x < num_elems);
        if (written.empty()) {
            written = attribute.ref_all();
            values = written;
        }
        // A removed element maps to invalid, so references to it become invalid here.
        // remove_vertices finds the facets it must drop that way.
        written[i] = old_to_new(x);
    }
}

// Selects attributes by usage, so index attributes added by a caller are renumbered along with the
// mesh's own. Values are rewritten only where the value type is the mesh's index type.
template <typename S, typename I>
void SurfaceMesh<S, I>::renumber_index_attributes_internal(AttributeUsage usage, I num_elements, IndexMap old_to_new,
                                                           CornerRenumbering mode, std::span<const I> edge_shift) {
    seq_foreach_attribute_id([&](std::string_view name, AttributeId id) {
        const AttributeBase& base = get_attribute_base(id);
        const bool indexed = base.get_element_type() == AttributeElement::Indexed;
        // Every attribute is taken for writing, so that none still shares storage afterwards.
        internal::visit_value_type(base.get_value_type(), [&](auto value) {
            using ValueType = decltype(value);
            if (indexed) {
                auto& attribute = ref_indexed_attribute<ValueType>(id);
                if constexpr (std::is_same_v<ValueType, I>)
                    if (base.get_usage() == usage && attribute.values().get_num_elements() > 0)
                        update_element_index(attribute.values(), usage, num_elements, old_to_new);
                return;
            }
            auto& attribute = ref_attribute<ValueType>(id);
            if constexpr (std::is_same_v<ValueType, I>) {
                // A facet's offset names no corner of its own when the facet has none, so the offsets are left to
                // the caller: a flip keeps them, a removal counts them again.
                if (usage == AttributeUsage::CornerIndex && name == "$facet_to_first_corner") return;
                if (mode == CornerRenumbering::Flip && usage == AttributeUsage::CornerIndex) {
                    // The corners held by these two attributes stand for edges, so their values
                    // take the edge shift. Chains around vertices hold plain corners and go
                    // through old_to_new alone.
                    if (name == "$edge_to_first_corner" || name == "$next_corner_around_edge") {
                        const auto shifted = [&](I v) {
                            const I j = old_to_new(v);
                            return edge_shift.empty() ? j : edge_shift[j];
                        };
                        return update_element_index(attribute, usage, num_elements, shifted);
                    }
                }
                update_element_index(attribute, usage, num_elements, old_to_new);
            }
        });
    });
}

// Relinks each chain around removed corners, still in old numbers. For the chain 2, 5, 7 with
// corner 5 removed, next[2] becomes 7; if corner 2 goes as well, the head becomes 7. A chain
// without survivors ends with an invalid head, by which remove_facets_internal recognises an edge
// to drop.
template <typename S, typename I>
void SurfaceMesh<S, I>::repair_chains_internal(AttributeId first_corner, AttributeId next_corner, IndexMap old_to_new) {
    if (first_corner == invalid_attribute_id()) return;
    auto first = write<I>(first_corner).ref_all();
    auto next = write<I>(next_corner).ref_all();
    const I numCorners = m_num_corners;
    const auto removed = [&](I c) { return old_to_new(c) == invalid<I>(); };
    const auto step = [&](I c, I& steps) {
        // A chain can hold each corner once: a longer walk is a cycle in damaged connectivity.
        if (++steps > numCorners || c >= numCorners) throw Error("Corner chain is damaged");
        return next[c];
    };
    for (I& head : first) {
        // One count covers the whole chain, so skipping removed heads and relinking share the same
        // limit.
        I steps = 0;
        while (head != invalid<I>() && removed(head))
            head = step(head, steps);
        for (I x = head; x != invalid<I>(); x = next[x]) {
            I y = step(x, steps);
            while (y != invalid<I>() && removed(y))
                y = step(y, steps);
            next[x] = y;
        }
    }
}

template <typename S, typename I>
void SurfaceMesh<S, I>::reindex_corners_internal(IndexMap old_to_new, CornerRenumbering mode) {
    // Stays empty for a compaction or a mesh without edges; the callees take an empty span to mean
    // no shift.
    std::vector<I> edgeShift;
    if (mode == CornerRenumbering::Flip && has_edges()) {
        edgeShift.resize(m_num_corners);
        for (I c = 0; c < m_num_corners; ++c)
            edgeShift[c] = c;
        for (I f = 0; f < m_num_facets; ++f) {
            const I c = get_facet_corner_begin(f);
            // A first corner that maps to itself means the facet was not flipped, since reversing
            // two or more corners moves the first.
            const I n = get_facet_corner_end(f) - c;
            // A facet of one corner or none has nothing to shift, and one without corners no corner to ask about.
            if (n < 2 || old_to_new(c) == c) continue;
            // The edge from corner k to k + 1 lies between positions n - 1 - k and n - 2 - k after
            // the reversal and now starts at the latter, one step back from where corner k went.
            // Adding n before subtracting 1 keeps k = 0 from wrapping below zero; it gives n - 1.
            for (I k = 0; k < n; ++k)
                edgeShift[c + k] = c + (k + n - 1) % n;
        }
    }
    // Chains are repaired before anything is renumbered, because the links and the map's input are
    // both old corner numbers. A flip drops no corner, so its chains need no repair.
    if (mode == CornerRenumbering::Compaction) {
        repair_chains_internal(m_reserved_ids.vertex_to_first_corner(), m_reserved_ids.next_corner_around_vertex(),
                               old_to_new);
        repair_chains_internal(m_reserved_ids.edge_to_first_corner(), m_reserved_ids.next_corner_around_edge(),
                               old_to_new);
    }
    renumber_index_attributes_internal(AttributeUsage::CornerIndex, m_num_corners, old_to_new, mode, edgeShift);
    move_corner_rows_internal(old_to_new, mode, edgeShift);
}

// Applies the facet map to corners, then edges, then facets, and returns the new corner and edge
// counts. The mesh keeps its old counts, so the caller must resize afterwards.
template <typename S, typename I>
typename SurfaceMesh<S, I>::RemovedCounts SurfaceMesh<S, I>::remove_facets_internal(
    std::span<const I> old_to_new_facets) {
    const I numFacets = m_num_facets;
    RemovedCounts counts{0, 0};
    std::vector<I> cornerMap;
    if (is_regular()) {
        const I k = m_vertex_per_facet;
        for (const I f : old_to_new_facets)
            if (f != invalid<I>()) counts.num_corners += k;
        // A corner keeps its place within its facet. With k = 3 and facet 2 becoming facet 1,
        // corner 7 is place 1 of facet 2 and turns into 1 + 3 * 1 = 4.
        const auto map = [&](I c) {
            const I f = old_to_new_facets[c / k];
            return f == invalid<I>() ? invalid<I>() : c % k + k * f;
        };
        reindex_corners_internal(map, CornerRenumbering::Compaction);
    } else {
        // Each facet starts at the number of kept corners before it, which holds for a facet without corners too.
        std::vector<I> firstCorners(numFacets);
        cornerMap.resize(m_num_corners);
        // For facets of 3, 4 and 3 corners with the middle one removed, the starts become 0, 3 and
        // 3, and corners 7 to 9 become 3 to 5.
        for (I f = 0; f < numFacets; ++f) {
            firstCorners[f] = counts.num_corners;
            for (I c = get_facet_corner_begin(f); c < get_facet_corner_end(f); ++c)
                cornerMap[c] = old_to_new_facets[f] == invalid<I>() ? invalid<I>() : counts.num_corners++;
        }
        reindex_corners_internal([&](I c) { return cornerMap[c]; }, CornerRenumbering::Compaction);
        // The starts are stored by old facet number, so they are written before the facet rows
        // move below, which discards the entries of removed facets.
        std::ranges::copy(firstCorners, write<I>(m_reserved_ids.facet_to_first_corner()).ref_all().begin());
    }

    if (has_edges()) {
        const auto firstCorners = read<I>(m_reserved_ids.edge_to_first_corner()).get_all();
        std::vector<I> edgeMap(firstCorners.size());
        // An edge survives if its repaired chain still has a first corner, so the corners must be
        // reindexed before this. edgeMap holds the answer on its own, because the rows of
        // firstCorners are moved below.
        for (size_t e = 0; e < edgeMap.size(); ++e)
            edgeMap[e] = firstCorners[e] == invalid<I>() ? invalid<I>() : counts.num_edges++;
        const auto map = [&](I e) { return edgeMap[e]; };
        renumber_index_attributes_internal(AttributeUsage::EdgeIndex, m_num_edges, map);
        move_element_rows_internal(AttributeElement::Edge, m_num_edges, map);
    }

    const auto facetMap = [&](I f) { return old_to_new_facets[f]; };
    renumber_index_attributes_internal(AttributeUsage::FacetIndex, numFacets, facetMap);
    move_element_rows_internal(AttributeElement::Facet, numFacets, facetMap);
    return counts;
}

template <typename S, typename I>
void SurfaceMesh<S, I>::remove_mapped_facets(std::span<const I> old_to_new_facets, I num_kept) {
    const RemovedCounts counts = remove_facets_internal(old_to_new_facets);
    logger().debug("New #f {}, #c {}, #e {}", num_kept, counts.num_corners, counts.num_edges);
    // Resizing waits until here because the removal walks the old ranges; the kept rows now all
    // sit below the new counts. Without edges, num_edges is 0.
    resize_facets_internal(num_kept);
    resize_corners_internal(counts.num_corners);
    m_num_edges = counts.num_edges;
    resize_element_attributes_internal(AttributeElement::Edge, counts.num_edges);
}

template <typename S, typename I>
void SurfaceMesh<S, I>::remove_facets(std::span<const I> facets_to_remove) {
    if (facets_to_remove.empty()) return;
    const I num_facets_old = m_num_facets;
    // Starts out invalid, so only kept facets are written. Removing 1 and 3 from 5 facets gives 0,
    // invalid, 1, invalid, 2 and kept = 3.
    std::vector<I> facetMap(num_facets_old, invalid<I>());
    I kept = 0;
    I f_first = 0;
    const auto ensure_positive = [](I) { return true; };
    for (const I f_last : facets_to_remove) {
        // A repeated index fails too: after 3, f_first is 4. The whole list is checked before the
        // mesh changes.
        VELTRIX_ASSERT_MSG(f_first <= f_last, "Indices to remove should be sorted");
        VELTRIX_ASSERT(ensure_positive(f_last) && f_last < num_facets_old);
        for (I f = f_first; f < f_last; ++f)
            facetMap[f] = kept++;
        f_first = f_last + 1;
    }
    // Keeps the facets behind the last removed one.
    for (I f = f_first; f < num_facets_old; ++f)
        facetMap[f] = kept++;
    remove_mapped_facets(facetMap, kept);
}

template <typename S, typename I>
void SurfaceMesh<S, I>::remove_facets(function_ref<bool(I)> should_remove) {
    std::vector<I> facetMap(m_num_facets);
    I kept = 0;
    // should_remove is asked once per facet, in ascending order and before the mesh changes.
    for (I f = 0; f < m_num_facets; ++f)
        facetMap[f] = should_remove(f) ? invalid<I>() : kept++;
    if (kept == m_num_facets) return;
    remove_mapped_facets(facetMap, kept);
}

template <typename S, typename I>
void SurfaceMesh<S, I>::remove_vertices(function_ref<bool(I)> should_remove) {
    const I numVertices = m_num_vertices;
    std::vector<I> vertexMap(numVertices);
    I kept = 0;
    for (I v = 0; v < numVertices; ++v)
        vertexMap[v] = should_remove(v) ? invalid<I>() : kept++;
    if (kept == numVertices) return;
    const auto map = [&](I v) { return vertexMap[v]; };
    renumber_index_attributes_internal(AttributeUsage::VertexIndex, numVertices, map);
    move_element_rows_internal(AttributeElement::Vertex, numVertices, map);
    resize_vertices_internal(kept);
    // The renumbering above turned removed vertices into invalid corner values, so one such corner
    // is enough to drop the facet. Vertices that lose their last facet here are kept, as the
    // vertex count is already settled.
    remove_facets([&](I f) {
        for (const I v : get_facet_vertices(f))
            if (v == invalid<I>()) {
                logger().trace("Removing f{}", f);
                return true;
            }
        return false;
    });
}

using Mesh32f = SurfaceMesh<float, uint32_t>;
template void Mesh32f::move_element_rows_internal(AttributeElement, uint32_t, IndexMap);
template void Mesh32f::move_corner_rows_internal(IndexMap, CornerRenumbering, std::span<const uint32_t>);
template void Mesh32f::update_element_index(Attribute<uint32_t>&, AttributeUsage, uint32_t, IndexMap);
template void Mesh32f::renumber_index_attributes_internal(AttributeUsage, uint32_t, IndexMap, CornerRenumbering,
                                                          std::span<const uint32_t>);
template void Mesh32f::repair_chains_internal(AttributeId, AttributeId, IndexMap);
template void Mesh32f::reindex_corners_internal(IndexMap, CornerRenumbering);
template Mesh32f::RemovedCounts Mesh32f::remove_facets_internal(std::span<const uint32_t>);
template void Mesh32f::remove_mapped_facets(std::span<const uint32_t>, uint32_t);
template void Mesh32f::remove_facets(std::span<const uint32_t>);
template void Mesh32f::remove_facets(function_ref<bool(uint32_t)>);
template void Mesh32f::remove_vertices(function_ref<bool(uint32_t)>);

} // namespace veltrix
