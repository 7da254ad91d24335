/*
 * Splits vertices so that chosen indexed attributes can be stored per vertex. The corners of each
 * vertex are gathered into a contiguous range, sorted by their indices in the chosen attributes
 * and cut into groups with equal indices; each group becomes one output vertex. Facets are rebuilt
 * in input order, which keeps corner numbers unchanged, so later steps can use one corner number
 * to look up rows in both meshes. Attributes are then carried over by element type, with edge
 * attributes last because they need the output's own edges.
 */
#include "libs/veltrix/core/UnifyIndexBuffer.h"

#include <algorithm>
#include <string>
#include <vector>

#include <spdlog/spdlog.h>

#include "libs/veltrix/core/Error.h"
#include "libs/veltrix/core/Logger.h"
#include "libs/veltrix/core/Parallel.h"
#include "libs/veltrix/core/internal/VisitValueType.h"

namespace veltrix {
namespace {

using Mesh = SurfaceMesh<float, uint32_t>;
using Index = uint32_t;

/// The corners of each vertex, listed contiguously: those of vertex v lie in `corners` from `offsets[v]` up to
/// `offsets[v + 1]`.
struct VertexCorners {
    std::vector<uint64_t> offsets;
    std::vector<Index> corners;
};

// Builds the table with a counting sort. For two vertices and corners that refer to vertices 1, 0,
// 1, the counts stored one place to the right give offsets {0, 1, 2}, the running sum turns them
// into {0, 1, 3}, and the corners come out as {1, 0, 2}: corner 1 for vertex 0, corners 0 and 2
// for vertex 1.
VertexCorners vertex_corners(const Mesh& mesh) {
    const Index num_vertices = mesh.get_num_vertices();
    const auto corner_to_vertex = mesh.get_corner_to_vertex().get_all();
    VertexCorners table{.offsets = std::vector<uint64_t>(size_t{num_vertices} + 1, 0),
                        .corners = std::vector<Index>(corner_to_vertex.size())};
    for (const Index v : corner_to_vertex)
        ++table.offsets[v + 1];
    for (Index v = 0; v < num_vertices; ++v)
        table.offsets[v + 1] += table.offsets[v];
    // One write position per vertex, starting at the vertex's offset. It is a separate copy
    // because filling advances it, while `offsets` must keep the range starts.
    std::vector<uint64_t> next(table.offsets.begin(), table.offsets.end() - 1);
    for (Index c = 0; c < corner_to_vertex.size(); ++c)
        table.corners[next[corner_to_vertex[c]]++] = c;
    return table;
}

// An id in the list that belongs to an attribute that is not indexed, or to one with a reserved
// name, is passed over without an error.
bool is_selected(const Mesh& mesh, AttributeId id, std::span<const AttributeId> attribute_ids) {
    if (!mesh.is_attribute_indexed(id) || Mesh::attr_name_is_reserved(mesh.get_attribute_name(id))) return false;
    return attribute_ids.empty() || std::ranges::find(attribute_ids, id) != attribute_ids.end();
}

/// The index table of the indexed attribute `id`, after checking that every entry names a row of its values.
std::span<const Index> checked_indices(const Mesh& mesh, AttributeId id) {
    std::span<const Index> indices;
    size_t num_values = 0;
    // The visitor's argument matters only for its type, which picks the typed accessor. The index
    // span refers to the mesh's storage, so it is usable only while the mesh keeps that attribute
    // unchanged.
    internal::visit_value_type(mesh.get_attribute_base(id).get_value_type(), [&](auto value) {
        const auto& attribute = mesh.get_indexed_attribute<decltype(value)>(id);
        indices = attribute.indices().get_all();
        num_values = attribute.values().get_num_elements();
    });
    for (const Index index : indices) {
        if (index >= num_values) {
            throw Error("Indexed attribute '" + std::string(mesh.get_attribute_name(id)) + "' has index " +
                        std::to_string(index) + " beyond its " + std::to_string(num_values) + " values.");
        }
    }
    return indices;
}

/// Creates the vertex attribute `name` of `output` with `num_rows` rows; row i copies row `source_rows[i]` of
/// `source`, and keeps the default value where that is the invalid index or lies past the list.
template <typename ValueType>
void create_vertex_rows(Mesh& output, std::string_view name, const AttributeBase& base, size_t num_rows,
                        std::span<const Index> source_rows, const Attribute<ValueType>& source) {
    const AttributeId id =
        output.create_attribute<ValueType>(name, AttributeElement::Vertex, base.get_usage(), base.get_num_channels());
    auto& target = output.ref_attribute<ValueType>(id);
    target.resize_elements(num_rows);
    for (size_t row = 0; row < source_rows.size(); ++row) {
        if (source_rows[row] == invalid<Index>()) continue;
        std::ranges::copy(source.get_row(source_rows[row]), target.ref_row(row).begin());
    }
}

} // namespace

Mesh unify_index_buffer(const Mesh& mesh, std::span<const AttributeId> attribute_ids) {
    std::vector<AttributeId> selected;
    std::vector<std::span<const Index>> index_tables;
    // `selected` and `index_tables` grow together, so one position refers to the same attribute in
    // both. The checks run here, before any output is built, and later lookups into the value
    // tables rely on them.
    mesh.seq_foreach_attribute_id([&](AttributeId id) {
        if (!is_selected(mesh, id, attribute_ids)) return;
        selected.push_back(id);
        index_tables.push_back(checked_indices(mesh, id));
    });

    VertexCorners table = vertex_corners(mesh);
    // Orders corners lexicographically by their indices, one chosen attribute after another.
    // Indices are compared, not values, so two equal values stored in different rows still split a
    // vertex. With no chosen attribute all corners compare equal and no vertex is split.
    const auto corner_less = [&](Index a, Index b) {
        for (const auto& indices : index_tables) {
            if (indices[a] != indices[b]) return indices[a] < indices[b];
        }
        return false;
    };
    const auto same_group = [&](Index a, Index b) { return !corner_less(a, b) && !corner_less(b, a); };
    const Index num_vertices = mesh.get_num_vertices();
    // Each task sorts only its own vertex's range and the ranges do not overlap, so the tasks can
    // share the table without locking.
    parallel_for(num_vertices, [&](size_t v) {
        std::sort(table.corners.begin() + table.offsets[v], table.corners.begin() + table.offsets[v + 1], corner_less);
    });

    // Group g spans `group_ends[g]` up to `group_ends[g + 1]`, hence the leading 0. A vertex whose
    // three corners at positions 0 to 2 have sorted indices 5, 5, 7 adds the ends 2 and 3, which
    // makes two groups.
    std::vector<uint64_t> group_ends{0};
    group_ends.reserve(size_t{num_vertices} * 2 + 1);
    std::vector<Index> isolated;
    for (Index v = 0; v < num_vertices; ++v) {
        const uint64_t begin = table.offsets[v];
        const uint64_t end = table.offsets[v + 1];
        // An empty range would add an empty group with no corner to stand for it, so vertices
        // without corners are kept apart and appended after the groups.
        if (begin == end) {
            isolated.push_back(v);
            continue;
        }
        // Sorting has put equal corners side by side, so comparing neighbours finds each boundary.
        // The last group of a vertex is closed by its range end, which keeps groups from crossing
        // vertices.
        for (uint64_t i = begin + 1; i < end; ++i) {
            if (!same_group(table.corners[i - 1], table.corners[i])) group_ends.push_back(i);
        }
        group_ends.push_back(end);
    }
    const Index num_groups = static_cast<Index>(group_ends.size() - 1);
    const size_t num_output_vertices = size_t{num_groups} + isolated.size();

    // The corner that stands for each output vertex, and the output vertex of each input corner.
    std::vector<Index> first_corners(num_groups);
    // The groups together cover the whole corner table, so each placeholder is replaced in the
    // loop below.
    std::vector<Index> corner_to_new(mesh.get_num_corners(), invalid<Index>());
    for (Index g = 0; g < num_groups; ++g) {
        first_corners[g] = table.corners[group_ends[g]];
        for (uint64_t i = group_ends[g]; i < group_ends[g + 1]; ++i)
            corner_to_new[table.corners[i]] = g;
    }

    Mesh output(3);
    logger().debug("Unified index buffer: {} vertices", num_groups);
    // The output has three coordinates. Extra input coordinates are dropped, and for a lower
    // dimension only the leading ones are written.
    const uint32_t dimension = std::min<uint32_t>(mesh.get_dimension(), 3);
    const auto copy_position = [&](Index source, std::span<float> target) {
        std::ranges::copy(mesh.get_position(source).first(dimension), target.begin());
    };
    output.add_vertices(
        num_groups, [&](Index g, std::span<float> p) { copy_position(mesh.get_corner_vertex(first_corners[g]), p); });
    output.add_vertices(static_cast<Index>(isolated.size()),
                        [&](Index k, std::span<float> p) { copy_position(isolated[k], p); });

    logger().debug("Unified index buffer: {} facets", mesh.get_num_facets());
    // Facets keep their order and sizes, so corner c of the output is corner c of the input. The
    // attribute and edge copies below depend on this.
    output.add_hybrid(
        mesh.get_num_facets(), [&](Index f) { return mesh.get_facet_corner_end(f) - mesh.get_facet_corner_begin(f); },
        [&](Index f, std::span<Index> corners) {
            const Index begin = mesh.get_facet_corner_begin(f);
            for (size_t k = 0; k < corners.size(); ++k)
                corners[k] = corner_to_new[begin + k];
        });

    // Rows of the output vertices in the input's vertex attributes, and in the chosen attributes' index tables.
    std::vector<Index> vertex_rows(num_output_vertices);
    // A group's corners all belong to one input vertex, so its first corner is enough to find the
    // source row.
    for (Index g = 0; g < num_groups; ++g)
        vertex_rows[g] = mesh.get_corner_vertex(first_corners[g]);
    std::ranges::copy(isolated, vertex_rows.begin() + num_groups);

    const auto each_unreserved = [&](auto&& body) {
        mesh.seq_foreach_attribute_id([&](std::string_view name, AttributeId id) {
            if (!Mesh::attr_name_is_reserved(name)) body(name, id, mesh.get_attribute_base(id));
        });
    };
    each_unreserved([&](std::string_view name, AttributeId id, const AttributeBase& base) {
        if (base.get_element_type() != AttributeElement::Vertex) return;
        logger().debug("Unified index buffer: mapping vertex attribute {}", name);
        internal::visit_value_type(base.get_value_type(), [&](auto value) {
            using ValueType = decltype(value);
            create_vertex_rows(output, name, base, num_output_vertices, vertex_rows, mesh.get_attribute<ValueType>(id));
        });
    });
    each_unreserved([&](std::string_view name, AttributeId, const AttributeBase& base) {
        const AttributeElement element = base.get_element_type();
        if (element != AttributeElement::Facet && element != AttributeElement::Corner &&
            element != AttributeElement::Value) {
            return;
        }
        // Facet, corner and value numbering is not affected by the split, so these attributes
        // carry over without remapping rows.
        logger().debug("Unified index buffer: mapping facet/corner/value attribute {}", name);
        output.create_attribute_from(name, mesh);
    });
    each_unreserved([&](std::string_view name, AttributeId id, const AttributeBase& base) {
        if (base.get_element_type() != AttributeElement::Indexed) return;
        const auto position = std::ranges::find(selected, id);
        if (position == selected.end()) {
            logger().debug("Unified index buffer: mapping indexed attribute \"{}\" as indexed attribute", name);
            output.create_attribute_from(name, mesh);
            return;
        }
        logger().debug("Unified index buffer: mapping indexed attribute \"{}\" as vertex attribute", name);
        const auto indices = index_tables[position - selected.begin()];
        // Vertices without corners have no index in the attribute, so their entries stay invalid
        // and their rows keep the default value.
        std::vector<Index> value_rows(num_output_vertices, invalid<Index>());
        for (Index g = 0; g < num_groups; ++g)
            value_rows[g] = indices[first_corners[g]];
        internal::visit_value_type(base.get_value_type(), [&](auto value) {
            using ValueType = decltype(value);
            create_vertex_rows(output, name, base, num_output_vertices, value_rows,
                               mesh.get_indexed_attribute<ValueType>(id).values());
        });
    });
    if (mesh.has_edges()) {
        output.initialize_edges();
        each_unreserved([&](std::string_view name, AttributeId id, const AttributeBase& base) {
            if (base.get_element_type() != AttributeElement::Edge) return;
            internal::visit_value_type(base.get_value_type(), [&](auto value) {
                using ValueType = decltype(value);
                const auto& source = mesh.get_attribute<ValueType>(id);
                const AttributeId target_id = output.create_attribute<ValueType>(
                    name, AttributeElement::Edge, base.get_usage(), base.get_num_channels());
                auto& target = output.ref_attribute<ValueType>(target_id);
                target.resize_elements(output.get_num_edges());
                // Edge numbers may differ between the meshes, so rows are matched through the
                // shared corner numbers. When a split turns one input edge into two, both receive
                // its value; an edge with several corners is simply written again with the same
                // row.
                for (Index c = 0; c < mesh.get_num_corners(); ++c) {
                    std::ranges::copy(source.get_row(mesh.get_corner_edge(c)),
                                      target.ref_row(output.get_corner_edge(c)).begin());
                }
            });
        });
    }
    return output;
}

Mesh unify_index_buffer(const Mesh& mesh, std::span<const std::string_view> attribute_names) {
    std::vector<AttributeId> ids;
    ids.reserve(attribute_names.size());
    // An empty name list yields an empty id list, which chooses every indexed attribute.
    for (const std::string_view name : attribute_names)
        ids.push_back(mesh.get_attribute_id(name));
    return unify_index_buffer(mesh, ids);
}

} // namespace veltrix
