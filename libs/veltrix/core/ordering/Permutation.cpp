/*
 * Renumbers the vertices or facets of a mesh in place and drops unused vertices. Both renumberings
 * check the order they are given, invert it to a table from old to new numbers, rewrite the
 * indices stored in attributes through such a table, and then move the attribute rows. Usage
 * decides which attributes are rewritten and element which are moved, so one attribute may go
 * through both steps.
 */
#include "libs/veltrix/core/ordering/Permutation.h"

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <vector>

#include <fmt/format.h>

#include "libs/veltrix/core/Error.h"
#include "libs/veltrix/core/Logger.h"
#include "libs/veltrix/core/internal/VisitValueType.h"

namespace veltrix {

namespace {

using Mesh = SurfaceMesh<float, uint32_t>;
using Index = uint32_t;

/// Inverts `new_to_old`, whose entries the caller has checked to lie in [0, n). An old index that no entry names keeps
/// `invalid_index`, which the caller refuses.
std::vector<Index> inverse_of(std::span<const Index> new_to_old, Index n) {
    std::vector<Index> old_to_new(n, invalid<Index>());
    for (Index i = 0; i < n; ++i)
        old_to_new[new_to_old[i]] = i;
    return old_to_new;
}

constexpr const char* kEntryOutOfBound = "`new_to_old` index out of bound!";

/// Moves row i of a table of `row_bytes`-wide rows to row `old_to_new[i]`, following each cycle once.
void permute_rows(std::byte* data, size_t row_bytes, std::span<const Index> old_to_new) {
    // Row r serves as the hand: each swap puts the row it holds into its place k and picks up the
    // row that was there, until the cycle returns to r. With `old_to_new` {1, 2, 0}, rows A B C
    // become B A C, then C A B. The table must be a true permutation, or a cycle might never come
    // back to r.
    std::vector<bool> visited(old_to_new.size(), false);
    std::vector<std::byte> spare(row_bytes);
    for (Index r = 0; r < old_to_new.size(); ++r) {
        if (visited[r]) continue;
        visited[r] = true;
        for (Index k = old_to_new[r]; k != r; k = old_to_new[k]) {
            std::memcpy(spare.data(), data + size_t(k) * row_bytes, row_bytes);
            std::memcpy(data + size_t(k) * row_bytes, data + size_t(r) * row_bytes, row_bytes);
            std::memcpy(data + size_t(r) * row_bytes, spare.data(), row_bytes);
            visited[k] = true;
        }
    }
}

template <typename ValueType>
void permute_attribute_rows(Attribute<ValueType>& attribute, std::span<const Index> old_to_new) {
    const auto values = attribute.ref_all();
    // Rows move as raw bytes, all channels together, so one routine serves each value type.
    permute_rows(reinterpret_cast<std::byte*>(values.data()), attribute.get_num_channels() * sizeof(ValueType),
                 old_to_new);
}

/// Replaces every stored index by its new number. The invalid value of the type stays invalid; any other value
/// beyond the table is refused.
template <typename ValueType>
void remap_values(std::span<ValueType> values, std::span<const Index> old_to_new, std::string_view name) {
    // Floating-point values pass through unchanged, so the visitor can instantiate this for them
    // too.
    if constexpr (std::is_integral_v<ValueType>) {
        for (ValueType& value : values) {
            if (value == invalid<ValueType>()) continue;
            if (value < 0 || uint64_t(value) >= old_to_new.size())
                throw Error(fmt::format("Attribute '{}' holds index {}, beyond the {} elements", name, int64_t(value),
                                        old_to_new.size()));
            value = ValueType(old_to_new[size_t(value)]);
        }
    }
}

/// Remaps the values of every attribute of `usage`, plain or indexed, one task per attribute.
void remap_index_attributes(Mesh& mesh, AttributeUsage usage, std::span<const Index> old_to_new) {
    // The tasks share `old_to_new`, which they only read; each rewrites the values of its own
    // attribute.
    mesh.par_foreach_attribute_id([&](std::string_view name, AttributeId id) {
        const AttributeBase& base = mesh.get_attribute_base(id);
        if (base.get_usage() != usage) return;
        internal::visit_value_type(base.get_value_type(), [&](auto value) {
            using ValueType = decltype(value);
            // In an indexed attribute the mesh indices are the values; its index table points into
            // those values and stays as it is.
            if (base.get_element_type() == AttributeElement::Indexed)
                remap_values(mesh.ref_indexed_attribute<ValueType>(id).values().ref_all(), old_to_new, name);
            else
                remap_values(mesh.ref_attribute<ValueType>(id).ref_all(), old_to_new, name);
        });
    });
}

/// Moves the rows of every plain attribute of `element`; for corners, the index tables of indexed ones too.
void move_element_rows(Mesh& mesh, AttributeElement element, std::span<const Index> old_to_new) {
    mesh.par_foreach_attribute_id([&](AttributeId id) {
        const AttributeBase& base = mesh.get_attribute_base(id);
        const bool indexed = base.get_element_type() == AttributeElement::Indexed;
        // The index table of an indexed attribute has a row per corner, so it moves with the
        // corners, while the values stay where the table points.
        if (base.get_element_type() != element && !(indexed && element == AttributeElement::Corner)) return;
        internal::visit_value_type(base.get_value_type(), [&](auto value) {
            using ValueType = decltype(value);
            if (indexed)
                permute_attribute_rows(mesh.ref_indexed_attribute<ValueType>(id).indices(), old_to_new);
            else
                permute_attribute_rows(mesh.ref_attribute<ValueType>(id), old_to_new);
        });
    });
}

} // namespace

void permute_vertices(Mesh& mesh, std::span<const Index> new_to_old) {
    VELTRIX_ASSERT(mesh.get_num_vertices() == (Index)(new_to_old.size()));
    const Index num_vertices = mesh.get_num_vertices();
    // This must precede the inversion, which writes at each entry without a range check.
    for (Index i = 0; i < num_vertices; ++i)
        VELTRIX_ASSERT_MSG(new_to_old[i] < num_vertices, kEntryOutOfBound);
    const std::vector<Index> old_to_new = inverse_of(new_to_old, num_vertices);
    const Index invalid_index = invalid<Index>();
    // With n entries in range, a repeated one leaves some old index unnamed, so this finds
    // duplicates too: {0, 0, 2} inverts to {1, invalid, 2}.
    VELTRIX_ASSERT_MSG(std::find(old_to_new.begin(), old_to_new.end(), invalid_index) == old_to_new.end(),
                       "`new_to_old` is not a valid permutation of [0, ..., num_vertices-1]!");
    remap_index_attributes(mesh, AttributeUsage::VertexIndex, old_to_new);
    move_element_rows(mesh, AttributeElement::Vertex, old_to_new);
}

void permute_facets(Mesh& mesh, std::span<const Index> new_to_old) {
    VELTRIX_ASSERT(mesh.get_num_facets() == static_cast<Index>(new_to_old.size()));
    const Index num_facets = mesh.get_num_facets();
    for (Index i = 0; i < num_facets; ++i)
        VELTRIX_ASSERT_MSG(new_to_old[i] < num_facets, kEntryOutOfBound);
    const std::vector<Index> old_to_new = inverse_of(new_to_old, num_facets);
    const Index invalid_index = invalid<Index>();
    VELTRIX_ASSERT_MSG(std::find(old_to_new.begin(), old_to_new.end(), invalid_index) == old_to_new.end(),
                       "`new_to_old` is not a valid permutation of [0, ..., num_facets-1]!");
    // Corners are numbered afresh by walking the facets in their new order. With a triangle
    // (corners 0 to 2) and a quad (3 to 6) under `new_to_old` {1, 0}, corners 3 to 6 become 0 to
    // 3, and 0 to 2 become 4 to 6. The walk reads the old corner ranges, so it must run before
    // stored indices or rows change.
    std::vector<Index> corner_old_to_new(mesh.get_num_corners(), invalid<Index>());
    Index next = 0;
    for (const Index f : new_to_old)
        for (Index c = mesh.get_facet_corner_begin(f); c < mesh.get_facet_corner_end(f); ++c)
            corner_old_to_new[c] = next++;
    remap_index_attributes(mesh, AttributeUsage::FacetIndex, old_to_new);
    remap_index_attributes(mesh, AttributeUsage::CornerIndex, corner_old_to_new);
    move_element_rows(mesh, AttributeElement::Facet, old_to_new);
    move_element_rows(mesh, AttributeElement::Corner, corner_old_to_new);
}

void remove_isolated_vertices(Mesh& mesh) {
    std::vector<bool> isolated(mesh.get_num_vertices(), true);
    // A corner with the invalid index, or one beyond the vertices, marks nothing as used.
    for (const Index v : mesh.get_corner_to_vertex().get_all())
        if (v != invalid<Index>() && v < isolated.size()) isolated[v] = false;
    if (std::find(isolated.begin(), isolated.end(), true) == isolated.end()) return;
    // The cast turns the proxy object of vector<bool> into a plain bool for the callback to
    // return.
    mesh.remove_vertices([&](Index v) { return bool(isolated[v]); });
}

} // namespace veltrix
