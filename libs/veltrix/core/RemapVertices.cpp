#include "libs/veltrix/core/RemapVertices.h"

#include <algorithm>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include <fmt/format.h>

#include "libs/veltrix/core/Error.h"
#include "libs/veltrix/core/Logger.h"
#include "libs/veltrix/core/internal/InvertMapping.h"
#include "libs/veltrix/core/internal/ParallelSort.h"
#include "libs/veltrix/core/internal/VisitValueType.h"
#include "libs/veltrix/core/internal/WideAccumulator.h"

namespace veltrix {
namespace {

using Mesh = SurfaceMesh<float, uint32_t>;
using Index = uint32_t;
using Groups = internal::InverseMapping<Index>;

using internal::Accumulator;

/// An old edge with its two vertices renumbered, the smaller first.
struct EdgeRecord {
    Index low;
    Index high;
    Index old_edge;
};

// Each routine writes into `target`, already `new_to_old.offsets.size() - 1` rows, the rows of `source` that each new
// row lists, combined by one collision policy.

/// The mean of each new row's sources, summed wide enough that no group overflows.
template <typename ValueType>
void remap_by_average(std::span<const ValueType> source, std::span<ValueType> target, size_t num_channels,
                      const Groups& new_to_old, AttributeUsage usage) {
    if (is_index_usage(usage)) throw Error("remap_vertices cannot average indices!");
    const size_t num_rows = new_to_old.offsets.size() - 1;
    std::vector<Accumulator<ValueType>> sum(num_channels);
    for (size_t i = 0; i < num_rows; ++i) {
        std::ranges::fill(sum, Accumulator<ValueType>{});
        const Index begin = new_to_old.offsets[i], end = new_to_old.offsets[i + 1];
        if (begin == end) continue;
        for (Index s = begin; s < end; ++s) {
            for (size_t k = 0; k < num_channels; ++k)
                sum[k] += source[new_to_old.data[s] * num_channels + k];
        }
        for (size_t k = 0; k < num_channels; ++k) {
            target[i * num_channels + k] =
                static_cast<ValueType>(sum[k] / static_cast<Accumulator<ValueType>>(end - begin));
        }
    }
}

/// Each new row takes the row of its lowest source; with `injective`, a new row of two sources is refused.
template <typename ValueType>
void copy_lowest_sources(std::span<const ValueType> source, std::span<ValueType> target, size_t num_channels,
                         const Groups& new_to_old, bool injective) {
    const size_t num_rows = new_to_old.offsets.size() - 1;
    for (size_t i = 0; i < num_rows; ++i) {
        const Index j = new_to_old.offsets[i];
        if (j == new_to_old.offsets[i + 1]) continue;
        if (injective)
            VELTRIX_ASSERT_MSG(new_to_old.offsets[i + 1] == j + 1, "Vertex mapping policy does not allow collision.");
        std::copy_n(source.begin() + new_to_old.data[j] * num_channels, num_channels,
                    target.begin() + i * num_channels);
    }
}

template <typename ValueType>
void remap_by_first(std::span<const ValueType> source, std::span<ValueType> target, size_t num_channels,
                    const Groups& new_to_old) {
    copy_lowest_sources(source, target, num_channels, new_to_old, false);
}

template <typename ValueType>
void remap_injective(std::span<const ValueType> source, std::span<ValueType> target, size_t num_channels,
                     const Groups& new_to_old) {
    copy_lowest_sources(source, target, num_channels, new_to_old, true);
}

template <typename ValueType>
void remap_vertex_attribute(std::span<const ValueType> source, std::span<ValueType> target, size_t num_channels,
                            const Groups& new_to_old, CollisionPolicy policy, AttributeUsage usage) {
    switch (policy) {
        case CollisionPolicy::Average: return remap_by_average(source, target, num_channels, new_to_old, usage);
        case CollisionPolicy::First: return remap_by_first(source, target, num_channels, new_to_old);
        case CollisionPolicy::Reject: return remap_injective(source, target, num_channels, new_to_old);
    }
    throw Error(fmt::format("Unsupported {} collision policy {}",
                            std::is_floating_point_v<ValueType> ? "float" : "integer", static_cast<uint32_t>(policy)));
}

template <typename ValueType>
CollisionPolicy policy_for(const RemapVerticesOptions& options) {
    return std::is_floating_point_v<ValueType> ? options.float_collision_policy : options.integer_collision_policy;
}

/// Rewrites the values of an integer index attribute through `old_to_new`; invalid indices stay invalid.
void renumber_index_values(Mesh& mesh, AttributeId id, std::span<const Index> old_to_new, const char* out_of_range) {
    internal::visit_value_type(mesh.get_attribute_base(id).get_value_type(), [&](auto value) {
        using ValueType = decltype(value);
        if constexpr (std::is_integral_v<ValueType>) {
            auto& values = mesh.is_attribute_indexed(id) ? mesh.ref_indexed_attribute<ValueType>(id).values()
                                                         : mesh.ref_attribute<ValueType>(id);
            for (ValueType& v : values.ref_all()) {
                if (static_cast<Index>(v) == invalid<Index>()) continue;
                VELTRIX_ASSERT_MSG(static_cast<size_t>(v) < old_to_new.size(), out_of_range);
                v = static_cast<ValueType>(old_to_new[static_cast<size_t>(v)]);
            }
        }
    });
}

/// Rewrites the values of every edge-index attribute from old to new edge numbers.
void renumber_edge_indices(Mesh& mesh, std::span<const Index> old_to_new_edge) {
    std::vector<AttributeId> ids;
    mesh.seq_foreach_attribute_id([&](std::string_view name, AttributeId id) {
        if (!Mesh::attr_name_is_reserved(name) &&
            mesh.get_attribute_base(id).get_usage() == AttributeUsage::EdgeIndex) {
            ids.push_back(id);
        }
    });
    for (const AttributeId id : ids)
        renumber_index_values(mesh, id, old_to_new_edge, "Edge index value out of range.");
}

} // namespace

void remap_vertices(Mesh& mesh, std::span<const Index> old_to_new, RemapVerticesOptions options) {
    const Index num_vertices = mesh.get_num_vertices();
    VELTRIX_ASSERT((Index)old_to_new.size() == num_vertices);
    // A vertex mapped nowhere would leave its corners without a vertex; entries beyond the vertices are refused as the
    // map is inverted.
    if (const auto nowhere = std::ranges::find(old_to_new, invalid<Index>()); nowhere != old_to_new.end()) {
        throw Error(fmt::format("Vertex {} is mapped to no new vertex.", nowhere - old_to_new.begin()));
    }
    const Groups new_to_old = internal::invert_mapping<Index>(old_to_new);
    const Index n = static_cast<Index>(new_to_old.offsets.size()) - 1;
    for (Index i = 0; i < n; ++i) {
        VELTRIX_ASSERT_MSG(new_to_old.offsets[i] < new_to_old.offsets[i + 1], "old_to_new mapping is not surjective!");
    }

    // Edge attributes are detached from the mesh while its edges are rebuilt, then merged onto the new edges.
    const bool had_edges = mesh.has_edges();
    std::vector<EdgeRecord> old_edges;
    std::vector<std::string> edge_attribute_names;
    // The old edge rows, shared with a mesh of the same counts that holds those attributes alone, so that no other
    // attribute is shared, and copied, when it is written below.
    std::optional<Mesh> edge_attributes;
    if (had_edges) {
        for (Index e = 0; e < mesh.get_num_edges(); ++e) {
            const auto [a, b] = mesh.get_edge_vertices(e);
            const auto [low, high] = std::minmax(old_to_new[a], old_to_new[b]);
            old_edges.push_back({low, high, e});
        }
        mesh.seq_foreach_attribute_id([&](std::string_view name, AttributeId id) {
            if (Mesh::attr_name_is_reserved(name) ||
                mesh.get_attribute_base(id).get_element_type() != AttributeElement::Edge) {
                return;
            }
            edge_attribute_names.emplace_back(name);
        });
        if (!edge_attribute_names.empty()) {
            edge_attributes.emplace(Mesh::stripped_copy(mesh));
            std::vector<std::string> own;
            edge_attributes->seq_foreach_attribute_id(
                [&](std::string_view name, AttributeId) { own.emplace_back(name); });
            for (const std::string& name : own)
                edge_attributes->delete_attribute(name, AttributeDeletePolicy::Force);
            for (const std::string& name : edge_attribute_names)
                edge_attributes->create_attribute_from(name, mesh);
        }
        mesh.clear_edges();
    }

    // One task per attribute, each writing only its own; vertex indices are renumbered once every vertex attribute
    // holds its merged rows. Rows 0 to n - 1 of each vertex attribute take the merged values; removing the vertices
    // from n upward then drops the rest, as no corner refers to them any more.
    // While the edges are rebuilt, a caller's edge-index values are plain numbers, merged like any other and
    // renumbered once the new edges exist.
    const auto merged_usage = [&](std::string_view name, AttributeUsage usage) {
        const bool renumbered_later =
            had_edges && usage == AttributeUsage::EdgeIndex && !Mesh::attr_name_is_reserved(name);
        return renumbered_later ? AttributeUsage::Scalar : usage;
    };
    mesh.par_foreach_attribute_id([&](std::string_view name, AttributeId id) {
        const AttributeBase& base = mesh.get_attribute_base(id);
        if (base.get_element_type() != AttributeElement::Vertex) return;
        internal::visit_value_type(base.get_value_type(), [&](auto value) {
            using ValueType = decltype(value);
            auto& attribute = mesh.ref_attribute<ValueType>(id);
            const std::vector<ValueType> source(attribute.get_all().begin(), attribute.get_all().end());
            remap_vertex_attribute<ValueType>(source, attribute.ref_all(), attribute.get_num_channels(), new_to_old,
                                              policy_for<ValueType>(options),
                                              merged_usage(name, attribute.get_usage()));
        });
    });
    mesh.par_foreach_attribute_id([&](AttributeId id) {
        if (mesh.get_attribute_base(id).get_usage() == AttributeUsage::VertexIndex) {
            renumber_index_values(mesh, id, old_to_new, "Vertex index value out of range.");
        }
    });
    mesh.remove_vertices([&](Index v) { return v >= n; });

    if (!had_edges) return;
    mesh.initialize_edges();
    // The rebuilt edges are numbered in ascending order of their vertex pairs, so the runs of equal pairs among the
    // sorted old edges count them in the same order.
    internal::parallel_sort(old_edges.begin(), old_edges.end(), [](const EdgeRecord& a, const EdgeRecord& b) {
        return std::tie(a.low, a.high) < std::tie(b.low, b.high);
    });
    std::vector<Index> old_to_new_edge(old_edges.size(), invalid<Index>());
    Index new_edge = 0;
    for (size_t r = 0; r < old_edges.size(); ++r) {
        if (r > 0 &&
            std::tie(old_edges[r].low, old_edges[r].high) != std::tie(old_edges[r - 1].low, old_edges[r - 1].high)) {
            ++new_edge;
        }
        old_to_new_edge[old_edges[r].old_edge] = new_edge;
    }
    const Groups edge_groups = internal::invert_mapping<Index>(old_to_new_edge, mesh.get_num_edges());
    for (const std::string& name : edge_attribute_names) {
        const AttributeId source_id = edge_attributes->get_attribute_id(name);
        const AttributeId target_id = mesh.get_attribute_id(name);
        internal::visit_value_type(edge_attributes->get_attribute_base(source_id).get_value_type(), [&](auto value) {
            using ValueType = decltype(value);
            const auto& source = edge_attributes->get_attribute<ValueType>(source_id);
            auto& target = mesh.ref_attribute<ValueType>(target_id);
            remap_vertex_attribute<ValueType>(source.get_all(), target.ref_all(), source.get_num_channels(),
                                              edge_groups, policy_for<ValueType>(options),
                                              merged_usage(name, source.get_usage()));
        });
        // The rows come from before the vertices were renumbered.
        if (mesh.get_attribute_base(target_id).get_usage() == AttributeUsage::VertexIndex)
            renumber_index_values(mesh, target_id, old_to_new, "Vertex index value out of range.");
    }
    renumber_edge_indices(mesh, old_to_new_edge);
}

} // namespace veltrix
