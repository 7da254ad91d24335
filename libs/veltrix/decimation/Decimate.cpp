/*
 * Builds and runs an edge-collapse engine for one triangle mesh. make_edge_collapse_engine
 * reorders the mesh, picks a policy from the attribute weights, checks the input and drops
 * unwanted facet attributes before the options choose a parallel or a sequential engine.
 * decimate_mesh runs that engine, then the follow-up engine that finalize may hand back. The mesh
 * is edited in place and has to outlive the engine.
 */
#include "libs/veltrix/decimation/Decimate.h"

#include <stdexcept>
#include <string>
#include <unordered_set>
#include <vector>

#include <spdlog/spdlog.h>

#include "libs/veltrix/core/Error.h"
#include "libs/veltrix/core/Logger.h"
#include "libs/veltrix/core/ordering/SpatialReordering.h"
#include "libs/veltrix/decimation/HighDimQuadricEdgeCollapsePolicy.h"
#include "libs/veltrix/decimation/QuadricEdgeCollapsePolicy.h"
#include "libs/veltrix/decimation/SeamAwareCollapsePolicy.h"
#include "libs/veltrix/decimation/internal/Engines.h"

namespace veltrix::decimation {

namespace {

using Mesh = SurfaceMesh<float, uint32_t>;

void check_input(Mesh& mesh, const DecimationOptions& options) {
    // Zero counts as no target at all, so a caller that wants as little as possible left has to
    // pass at least 1.
    if (options.max_num_facets == 0) {
        logger().error("Please specify a max number of vertices or a max number of facets.");
        throw std::runtime_error("Invalid argument");
    }
    if (!mesh.is_triangle_mesh()) throw Error("Input mesh must be triangulated");
    if (!options.skip_manifold_check) {
        logger().warn(
            "The parameter 'skip_manifold_check' is deprecated and will be removed in a future version. "
            "Please set it to 'true' to remove this warning.");
        // Edges must be set up before they can be counted. In a triangle mesh, more than two
        // corners around an edge means that more than two facets share it.
        mesh.initialize_edges();
        for (uint32_t e = 0; e < mesh.get_num_edges(); ++e)
            if (mesh.count_num_corners_around_edge(e) > 2) throw Error("Input mesh must be edge-manifold");
    }
    logger().debug("[decimation] num_vertices: {}, num_facets: {}", mesh.get_num_vertices(), mesh.get_num_facets());
}

/// Deletes every plain facet attribute that is not the mesh's own and that `options` does not keep.
void prune_facet_attributes(Mesh& mesh, const DecimationOptions& options) {
    // Holding ids in a set lets a name be listed twice; unknown names and attributes of another
    // element kind only cause a warning.
    std::unordered_set<AttributeId> kept;
    for (const std::string& name : options.facet_attributes) {
        if (!mesh.has_attribute(name)) {
            logger().warn("Facet attribute '{}' does not exist. Ignoring.", name);
        } else if (mesh.get_attribute_base(name).get_element_type() != AttributeElement::Facet) {
            logger().warn("Attribute '{}' exists, but is not a facet attribute. Ignoring.", name);
        } else {
            kept.insert(mesh.get_attribute_id(name));
        }
    }
    // Names are copied out here and deleted after the walk, so the set of attributes does not
    // change while it is being iterated.
    std::vector<std::string> doomed;
    mesh.seq_foreach_attribute_id([&](std::string_view name, AttributeId id) {
        if (mesh.get_attribute_base(id).get_element_type() != AttributeElement::Facet) return;
        if (Mesh::attr_name_is_reserved(name) || kept.contains(id)) return;
        doomed.emplace_back(name);
    });
    for (const std::string& name : doomed)
        mesh.delete_attribute(name);
}

std::unique_ptr<internal::Engine> make_engine_for_policy(Mesh& mesh, std::unique_ptr<internal::Policy> policy,
                                                         const DecimationOptions& options, ProgressCallback progress,
                                                         const std::atomic<bool>* is_canceled) {
    // The check comes before the pruning, so a mesh that is refused keeps its facet attributes.
    check_input(mesh, options);
    prune_facet_attributes(mesh, options);
    switch (options.algorithm) {
        case DecimationAlgorithm::Parallel:
            return internal::make_parallel_engine(mesh, std::move(policy), options, std::move(progress), is_canceled);
        case DecimationAlgorithm::Sequential:
            return internal::make_sequential_engine(options.queue_type, mesh, std::move(policy), options,
                                                    std::move(progress), is_canceled);
    }
    // Reached for an algorithm value outside the cases above, such as one cast from an integer.
    throw Error("Unknown decimation algorithm.");
}

std::unique_ptr<internal::Policy> make_policy(const QuadricCollapseOptions& policy_options,
                                              const FeatureBox* feature_box) {
    // Indexed weights win when both kinds are given. The feature box goes to the vertex-weight
    // policy alone and has no effect with the other two.
    if (!policy_options.indexed_attribute_weights.empty())
        return std::make_unique<SeamAwareCollapsePolicy<float, uint32_t>>(policy_options);
    if (!policy_options.vertex_attribute_weights.empty())
        return std::make_unique<HighDimQuadricEdgeCollapsePolicy<float, uint32_t>>(policy_options, feature_box);
    return std::make_unique<QuadricEdgeCollapsePolicy<float, uint32_t>>(policy_options);
}

} // namespace

std::unique_ptr<EdgeCollapseEngine<float, uint32_t>> make_edge_collapse_engine(
    Mesh& mesh, const DecimationOptions& options, const QuadricCollapseOptions& policy_options,
    ProgressCallback progress, const std::atomic<bool>* is_canceled, const FeatureBox* feature_box) {
    // Reordering changes the order of the mesh's elements, so it has to come before the engine is
    // built and prices the edges.
    reorder_mesh(mesh, SpatialSortMethod(policy_options.spatial_sort_method));
    return make_engine_for_policy(mesh, make_policy(policy_options, feature_box), options, std::move(progress),
                                  is_canceled);
}

Mesh decimate_mesh(Mesh mesh, const DecimationOptions& options, const QuadricCollapseOptions& policy_options,
                   ProgressCallback progress, const std::atomic<bool>* is_canceled) {
    std::unique_ptr<internal::Engine> engine =
        make_edge_collapse_engine(mesh, options, policy_options, progress, is_canceled);
    engine->run();
    if (engine->is_canceled()) {
        engine->reset_if_canceled();
    } else if (std::unique_ptr<internal::Engine> next = engine->finalize()) {
        next->run_to_completion();
    } else {
        // finalize gave no further engine. The cancel flag can be raised from another thread at
        // any moment, so it may have changed since the test above.
        engine->reset_if_canceled();
    }
    return mesh;
}

} // namespace veltrix::decimation
