/*
 * Merges similar value rows of an indexed attribute around each vertex. The entry point inverts
 * the corner-to-vertex map and dispatches on the value type; merge_values then settles the
 * tolerances and checks the indices. group_corners joins corners in a disjoint-set structure,
 * number_new_rows turns the groups into new row numbers, and if the row count changes, the table
 * is rebuilt and the indices are rewritten. Old indices and old values are both read during the
 * rebuild, so they may be replaced only after it.
 */
#include "libs/veltrix/core/attributes/MergeIndexedAttributeValues.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <type_traits>
#include <vector>

#include <fmt/format.h>

#include "libs/veltrix/core/DisjointSets.h"
#include "libs/veltrix/core/Error.h"
#include "libs/veltrix/core/Parallel.h"
#include "libs/veltrix/core/SafeCast.h"
#include "libs/veltrix/core/internal/InvertMapping.h"
#include "libs/veltrix/core/internal/VisitValueType.h"
#include "libs/veltrix/core/internal/WideAccumulator.h"

namespace veltrix {

namespace {

using Mesh = SurfaceMesh<float, uint32_t>;
using Index = uint32_t;
using Similar = function_ref<bool(Index, Index)>;

// A value row and a corner that uses it at the current vertex. Once rows are unique in the list,
// the corner is replaced by the root of its group.
struct IndexAndCornerT {
    Index index;
    Index corner;
};

/// Groups the corners that will share one row: around each vertex, corners of one row, then rows that `similar`
/// joins. `merged` marks the roots of groups that absorbed another row.
/// With `users`, the corners of each row, every user of a row joins the group of its lowest one, wherever it is.
void group_corners(const Mesh& mesh, std::span<const Index> indices, const internal::InverseMapping<Index>& around,
                   const std::vector<bool>& skipped, Similar similar,
                   const std::optional<internal::InverseMapping<Index>>& users, DisjointSets<Index>& groups,
                   std::vector<uint8_t>& merged) {
    const Index num_corners = mesh.get_num_corners();
    groups.init(num_corners);
    // One byte per corner, not vector<bool>: threads mark different corners at once, and packed
    // bits would share memory.
    merged.assign(num_corners, 0);
    // A corner belongs to one vertex, so the iterations join disjoint sets of corners. Merging
    // across vertices has to wait until this loop is done.
    parallel_for(mesh.get_num_vertices(), [&](size_t v) {
        if (skipped[v]) return;
        thread_local std::vector<IndexAndCornerT> list;
        list.clear();
        for (Index k = around.offsets[v]; k < around.offsets[v + 1]; ++k)
            list.push_back({indices[around.data[k]], around.data[k]});
        // Sorting puts corners of the same row side by side, so one pass joins them and keeps one
        // entry per row. It also makes the comparisons below run from the lower row to the higher.
        std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.index < b.index; });
        size_t kept = 0;
        for (size_t i = 0; i < list.size(); ++i) {
            if (kept > 0 && list[kept - 1].index == list[i].index) {
                groups.merge(list[kept - 1].corner, list[i].corner);
                continue;
            }
            list[kept++] = list[i];
        }
        list.resize(kept);
        if (list.size() < 2) return;
        // The test below recognises an absorbed row by its corner no longer being a root, so the
        // entries must hold roots first.
        for (auto& entry : list)
            entry.corner = groups.find(entry.corner);
        for (size_t p = 0; p < list.size(); ++p) {
            // A row already absorbed starts no comparisons of its own, but it can still be the
            // partner of a later one. Rows A, B, C in this order, with A like C and B like C, thus
            // end in one group even if A and B differ.
            if (groups.find(list[p].corner) != list[p].corner) continue;
            for (size_t q = p + 1; q < list.size(); ++q) {
                if (!similar(list[p].index, list[q].index)) continue;
                groups.merge(list[p].corner, list[q].corner);
                // The mark goes on the root of this moment. Later merges may change the root,
                // which number_new_rows allows for.
                merged[groups.find(list[p].corner)] = 1;
            }
        }
    });
    if (!users) return;
    // Starting one past the first user skips unused rows, whose range is empty. The loop joins
    // corners of different vertices and therefore runs serially.
    for (size_t row = 0; row + 1 < users->offsets.size(); ++row)
        for (Index k = users->offsets[row] + 1; k < users->offsets[row + 1]; ++k)
            groups.merge(users->data[users->offsets[row]], users->data[k]);
}

/// Numbers the new rows by their lowest corner; a group that absorbed no other row keeps its old row.
Index number_new_rows(std::span<const Index> indices, Index num_rows, DisjointSets<Index>& groups,
                      const std::vector<uint8_t>& merged, std::vector<Index>& corner_to_row) {
    const auto num_corners = Index(indices.size());
    std::vector<bool> merged_group(num_corners, false);
    // Carries each mark over to the final root of its group.
    for (Index c = 0; c < num_corners; ++c)
        if (merged[c]) merged_group[groups.find(c)] = true;
    corner_to_row.assign(num_corners, invalid<Index>());
    std::vector<Index> old_to_new(num_rows, invalid<Index>());
    Index n = 0;
    for (Index j = 0; j < num_corners; ++j) {
        const Index r = groups.find(j);
        if (corner_to_row[r] == invalid<Index>()) {
            // A merged group needs a row of its own, as its values will be a mean. In an unmerged
            // group all corners have the same old row, so the root's index speaks for them all.
            if (merged_group[r]) {
                corner_to_row[r] = n++;
            } else {
                const Index o = indices[r];
                // Unmerged groups at different vertices go on sharing their old row: corners with
                // rows 5, 5, 7 get new rows 0, 0, 1. Old rows that no such group uses get no
                // number here.
                if (old_to_new[o] == invalid<Index>()) old_to_new[o] = n++;
                corner_to_row[r] = old_to_new[o];
            }
        }
        corner_to_row[j] = corner_to_row[r];
    }
    return n;
}

template <typename ValueType>
void merge_values(Mesh& mesh, AttributeId id, const MergeIndexedAttributeValuesOptions& options,
                  const internal::InverseMapping<Index>& around, const std::vector<bool>& skipped) {
    auto& attribute = mesh.ref_indexed_attribute<ValueType>(id);
    const Attribute<ValueType>& table = attribute.values();
    const auto values = table.get_all();
    const size_t channels = table.get_num_channels();
    const auto num_rows = Index(table.get_num_elements());
    const auto indices = attribute.indices().ref_all();
    using Real = std::conditional_t<std::is_same_v<ValueType, float>, float, double>;
    constexpr bool is_float = std::is_same_v<ValueType, float>;
    const double relative_default = is_float ? double(1e-5f) : 1e-12;
    const double absolute_default = is_float ? 0x1p-23 : 0x1p-52;
    const Real relative = is_float ? Real(safe_cast<float>(options.relative_tolerance.value_or(relative_default)))
                                   : Real(options.relative_tolerance.value_or(relative_default));
    const Real absolute = is_float ? Real(safe_cast<float>(options.absolute_tolerance.value_or(absolute_default)))
                                   : Real(options.absolute_tolerance.value_or(absolute_default));
    // No cosine exceeds 1, so 2 stands for no angle limit.
    const Real cosine = options.max_angle ? Real(std::cos(*options.max_angle)) : Real(2);

    // The tolerances are settled before the index table is read: one that no float holds is refused whatever it holds.
    // Keeping the sharing needs the users of each row, whose inversion refuses a row beyond the table.
    std::optional<internal::InverseMapping<Index>> users;
    if (options.keep_value_sharing) users = internal::invert_mapping<Index>(indices, num_rows);
    // The row numbers later index both the value table and old_to_new without further checks.
    for (Index c = 0; c < indices.size(); ++c)
        if (indices[c] >= num_rows)
            throw Error(fmt::format("Corner {} names value row {} of {}", c, indices[c], num_rows));

    const auto similar = [&](Index i, Index j) {
        const ValueType* a = values.data() + size_t(i) * channels;
        const ValueType* b = values.data() + size_t(j) * channels;
        // Identical rows match at once, even where they hold the invalid value; in rows that
        // differ, a channel equal to it rules the pair out.
        if (std::equal(a, a + channels, b)) return true;
        for (size_t k = 0; k < channels; ++k)
            if (a[k] == invalid<ValueType>() || b[k] == invalid<ValueType>()) return false;
        Real dot = 0, aa = 0, bb = 0;
        for (size_t k = 0; k < channels; ++k) {
            const Real x = Real(a[k]), y = Real(b[k]);
            // The tolerance scales with y, the value of the higher row. With relative 0.25 and
            // absolute 0, x = 3 and y = 4 pass (1 <= 1), while x = 4 and y = 3 would not (1 <=
            // 0.75). The negated form also rejects NaN.
            if (!(std::abs(x - y) <= std::abs(y) * relative + absolute)) return false;
            dot += x * y;
            aa += x * x;
            bb += y * y;
        }
        // Comparing products avoids a division by the lengths, so a zero row passes the angle test
        // with 0 on both sides.
        return cosine > 1 || dot >= cosine * std::sqrt(aa) * std::sqrt(bb);
    };
    DisjointSets<Index> groups;
    std::vector<uint8_t> merged;
    group_corners(mesh, indices, around, skipped, similar, users, groups, merged);
    std::vector<Index> corner_to_row;
    const Index n = number_new_rows(indices, num_rows, groups, merged, corner_to_row);
    if (n == num_rows) return;

    const internal::InverseMapping<Index> row_corners = internal::invert_mapping<Index>(corner_to_row, n);
    Attribute<ValueType> rebuilt(table.get_element_type(), table.get_usage(), channels);
    rebuilt.resize_elements(n);
    const auto out = rebuilt.ref_all();
    parallel_for(n, [&](size_t row) {
        thread_local std::vector<Index> old_rows;
        old_rows.clear();
        // The indices still hold old rows here, which is why they are overwritten last.
        for (Index k = row_corners.offsets[row]; k < row_corners.offsets[row + 1]; ++k)
            old_rows.push_back(indices[row_corners.data[k]]);
        // Each old row counts once, however many corners use it: corners with rows 3, 3, 5 holding
        // 1, 1 and 2 give 1.5. A single old row is carried over without a division.
        std::sort(old_rows.begin(), old_rows.end());
        old_rows.erase(std::unique(old_rows.begin(), old_rows.end()), old_rows.end());
        using Wide = internal::Accumulator<ValueType>;
        for (size_t k = 0; k < channels; ++k) {
            Wide sum{};
            for (const Index o : old_rows)
                sum += Wide(values[size_t(o) * channels + k]);
            out[row * channels + k] = ValueType(old_rows.size() > 1 ? sum / Wide(old_rows.size()) : sum);
        }
    });
    // This ends the use of the old values span, which pointed into the replaced table.
    attribute.values() = std::move(rebuilt);
    parallel_for(indices.size(), [&](size_t c) { indices[c] = corner_to_row[c]; });
}

} // namespace

void merge_indexed_attribute_values(Mesh& mesh, AttributeId attribute_id,
                                    const MergeIndexedAttributeValuesOptions& options) {
    const Index num_vertices = mesh.get_num_vertices();
    const auto corner_vertices = mesh.get_corner_to_vertex().get_all();
    const internal::InverseMapping<Index> around = internal::invert_mapping<Index>(corner_vertices, num_vertices);
    std::vector<bool> skipped(num_vertices, false);
    // Vertex numbers beyond the mesh are ignored. The flags are only read once the parallel loop
    // runs.
    for (const uint64_t v : options.skipped_vertices)
        if (v < num_vertices) skipped[v] = true;
    const AttributeBase& base = mesh.get_attribute_base(attribute_id);
    internal::visit_value_type(base.get_value_type(), [&](auto value) {
        using ValueType = decltype(value);
        if (base.get_element_type() != AttributeElement::Indexed) {
            mesh.ref_attribute<ValueType>(attribute_id);
            return;
        }
        merge_values<ValueType>(mesh, attribute_id, options, around, skipped);
    });
}

} // namespace veltrix
