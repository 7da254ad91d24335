/*
 * Vertices with exactly equal rows are found by sorting vertex indices by value, so that equal
 * ones stand side by side in runs. Each run elects its lowest index as representative, and a final
 * pass in index order closes the gaps to give the map that `remap_vertices` applies. The spans
 * being compared point into the mesh's own attributes, so the mesh is left unwritten until that
 * last call. A map that changes nothing returns before it.
 */
#include "libs/veltrix/core/RemoveDuplicateVertices.h"

#include <algorithm>
#include <cmath>
#include <span>

#include <spdlog/spdlog.h>

#include "libs/veltrix/core/Logger.h"
#include "libs/veltrix/core/RemapVertices.h"
#include "libs/veltrix/core/internal/ParallelSort.h"

namespace veltrix {
namespace {

using Mesh = SurfaceMesh<float, uint32_t>;
using Index = uint32_t;
/// The value type of the attributes that vertices are compared on.
using Scalar = float;

/// The vertices on a boundary edge, each once, in the order the edges list them.
std::vector<Index> boundary_vertices(const Mesh& mesh) {
    // Edges are built on a copy: the mesh is const here, and it must not gain edges merely because
    // they were needed for this question.
    Mesh copy = mesh;
    copy.initialize_edges();
    std::vector<bool> seen(mesh.get_num_vertices(), false);
    std::vector<Index> vertices;
    for (Index e = 0; e < copy.get_num_edges(); ++e) {
        if (!copy.is_boundary_edge(e)) continue;
        for (const Index v : copy.get_edge_vertices(e)) {
            if (!seen[v]) vertices.push_back(v);
            seen[v] = true;
        }
    }
    return vertices;
}

/// Orders -1, 1 and NaN as less, greater and unordered; -0 equals +0. NaN sorts above every number, so the order
/// stays strict and weak.
int compare_values(float a, float b) {
    // Two NaN compare as equal here, which the sort needs but a merge must not accept; `has_nan`
    // keeps them apart later.
    const bool a_nan = std::isnan(a), b_nan = std::isnan(b);
    if (a_nan || b_nan) return int(a_nan) - int(b_nan);
    return a < b ? -1 : (a > b ? 1 : 0);
}

} // namespace

void remove_duplicate_vertices(Mesh& mesh, const RemoveDuplicateVerticesOptions& options) {
    std::vector<std::span<const float>> rows_of;
    std::vector<size_t> channels_of;
    rows_of.push_back(mesh.get_vertex_to_position().get_all());
    channels_of.push_back(mesh.get_dimension());
    for (const AttributeId id : options.compared_attributes) {
        const AttributeBase& attr = mesh.get_attribute_base(id);
        VELTRIX_ASSERT_MSG(attr.get_element_type() == AttributeElement::Vertex, "Only vertex attribute are supported.");
        VELTRIX_ASSERT_MSG(mesh.template is_attribute_type<Scalar>(id), "Attribute type must be Scalar.");
        rows_of.push_back(mesh.get_attribute<Scalar>(id).get_all());
        channels_of.push_back(attr.get_num_channels());
    }

    const Index num_vertices = mesh.get_num_vertices();
    std::vector<Index> candidates;
    if (options.boundary_vertices_only) {
        candidates = boundary_vertices(mesh);
    } else {
        candidates.resize(num_vertices);
        for (Index v = 0; v < num_vertices; ++v)
            candidates[v] = v;
    }
    const auto compare = [&](Index a, Index b) {
        for (size_t t = 0; t < rows_of.size(); ++t) {
            const size_t width = channels_of[t];
            for (size_t k = 0; k < width; ++k) {
                if (const int order = compare_values(rows_of[t][a * width + k], rows_of[t][b * width + k])) {
                    return order;
                }
            }
        }
        return 0;
    };
    const auto has_nan = [&](Index v) {
        for (size_t t = 0; t < rows_of.size(); ++t) {
            const auto row = rows_of[t].subspan(v * channels_of[t], channels_of[t]);
            if (std::ranges::any_of(row, [](float x) { return std::isnan(x); })) return true;
        }
        return false;
    };
    internal::parallel_sort(candidates.begin(), candidates.end(), [&](Index a, Index b) { return compare(a, b) < 0; });

    // Starts as the identity, so vertices that are not candidates, such as interior ones under
    // `boundary_vertices_only`, map to themselves.
    std::vector<Index> old_to_new(num_vertices);
    std::vector<bool> duplicate(num_vertices, false);
    for (Index v = 0; v < num_vertices; ++v)
        old_to_new[v] = v;
    for (size_t begin = 0; begin < candidates.size();) {
        size_t end = begin + 1;
        // A vertex with a NaN forms a run of its own. Testing the first is enough, since a row
        // without NaN never compares equal to one with it.
        const bool mergeable = !has_nan(candidates[begin]);
        while (mergeable && end < candidates.size() && compare(candidates[begin], candidates[end]) == 0)
            ++end;
        // The sort looks at values alone, so the lowest index can stand anywhere in the run.
        const Index representative = *std::min_element(candidates.begin() + begin, candidates.begin() + end);
        for (size_t i = begin; i < end; ++i) {
            old_to_new[candidates[i]] = representative;
            duplicate[candidates[i]] = candidates[i] != representative;
        }
        begin = end;
    }

    Index kept = 0;
    bool changed = false;
    for (Index v = 0; v < num_vertices; ++v) {
        // A representative is lower than its duplicates, so its entry already holds its new number
        // when they look it up. With four vertices where 2 equals 0, the entries 0, 1, 0, 3 become
        // 0, 1, 0, 2.
        old_to_new[v] = duplicate[v] ? old_to_new[old_to_new[v]] : kept++;
        changed = changed || old_to_new[v] != v;
    }
    if (!changed) {
        logger().debug("No duplicate vertices detected. Returning early.");
        return;
    }
    remap_vertices(
        mesh, old_to_new,
        {.float_collision_policy = CollisionPolicy::Average, .integer_collision_policy = CollisionPolicy::First});
}

} // namespace veltrix
