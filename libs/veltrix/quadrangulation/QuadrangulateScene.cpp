/*
 * Remeshes the meshes of a scene into quads, either to one edge length or to a quad budget shared
 * among them. In budget mode, targets come from the facet counts of a decimated copy of the scene
 * or from per-mesh weights. The meshes then go in parallel through `quadrangulate_mesh`, the one
 * with the most work first, and each result replaces its source in a working copy of the scene.
 * Scaling baked in at the start is taken out at the end, and a raised cancel flag yields an empty
 * scene.
 */
#include <algorithm>
#include <cmath>
#include <numeric>

#include <spdlog/spdlog.h>

#include "libs/veltrix/core/Error.h"
#include "libs/veltrix/core/Logger.h"
#include "libs/veltrix/core/Parallel.h"
#include "libs/veltrix/core/ProgressReporter.h"
#include "libs/veltrix/decimation/DecimateScene.h"
#include "libs/veltrix/quadrangulation/Quadrangulate.h"
#include "libs/veltrix/quadrangulation/internal/RemeshJob.h"
#include "libs/veltrix/scene/SceneUtils.h"

namespace veltrix::quadrangulation {

namespace {

using Scene = scene::SimpleScene32f3;
using scene::FacetAllocationStrategy;
using scene::UninstancedMeshPolicy;
using SectionProgress = std::function<void(const std::string&, float)>;

constexpr const char* kSection = "Scene Quadrangulation";
/// The smallest per-mesh target when the options leave it unset.
constexpr uint64_t kDefaultMinimumTarget = 16;

bool is_set(const std::atomic<bool>* cancel) {
    return cancel && cancel->load();
}

// An instanced mesh takes part whatever the policy. One without instances does so unless the
// policy is Keep or Remove; under those two its target stays 0, and the parallel loop must leave
// it alone or empty it to match.
bool is_eligible(const Scene& scene, uint32_t mesh, UninstancedMeshPolicy policy) {
    return scene.get_num_instances(mesh) > 0 ||
           (policy != UninstancedMeshPolicy::Keep && policy != UninstancedMeshPolicy::Remove);
}

uint64_t count_facets(const Scene& scene) {
    uint64_t facets = 0;
    for (uint32_t i = 0; i < scene.get_num_meshes(); ++i)
        facets += scene.get_mesh(i).get_num_facets();
    return facets;
}

// Maps [0, 1] onto [lo, hi]: with 0.5 and 1, a half becomes 0.75. The closure holds its own copy
// of `progress`, so a caller may assign the result back to the variable it passed in. An empty
// function stays empty, which keeps later tests for a listener working.
SectionProgress remap(const SectionProgress& progress, float lo, float hi) {
    if (!progress) return {};
    return [progress, lo, hi](const std::string& section, float p) { progress(section, lo + (hi - lo) * p); };
}

/// Shares the budget by decimating a copy of the scene to it, possibly after decimating the scene itself when the
/// budget is far below its facets. False when cancelled during either decimation.
bool synchronized_targets(Scene& scene, Options& options, const scene::RemeshingOptions& remeshing_options,
                          SectionProgress& progress, const std::atomic<bool>* cancel, std::vector<int32_t>& targets) {
    const uint64_t facets = count_facets(scene);
    // The same test as for a single mesh, but on the facets of the whole scene.
    const int32_t lowest = int32_t(float(facets) * options.min_quads_per_facet);
    float lo = 0;
    if (options.target_quad_count < lowest) {
        if (options.allow_downsampling) {
            logger().warn(
                "[QRLib] target number of quads {} is too low. Downsampling scene from {} -> {} facets to "
                "improve performances.",
                options.target_quad_count, facets, float(options.target_quad_count) / options.min_quads_per_facet);
            const auto [decimation, collapse] = make_decimation_options(options);
            const uint64_t quads = uint64_t(std::max(options.target_quad_count, 0));
            // Splits the first half of the progress by facets removed. Going from 100000 facets to
            // 20000 for 5000 quads, the first decimation removes 80000 of 95000 and ends at about
            // 0.42. The inner `std::min` calls keep the unsigned differences from wrapping, and
            // the `std::max` avoids a division by zero.
            const float hi = 0.5f * std::clamp(float(facets - std::min(facets, decimation.max_num_facets)) /
                                                   float(std::max<uint64_t>(1, facets - std::min(facets, quads))),
                                               0.0f, 1.0f);
            scene = decimation::decimate(std::move(scene), decimation, collapse, remeshing_options,
                                         remap(progress, lo, hi), cancel);
            if (is_set(cancel)) return false;
            lo = hi;
        } else {
            logger().warn("[QRLib] target number of quads {} is too low. Increasing to {}", options.target_quad_count,
                          lowest);
            options.target_quad_count = lowest;
        }
    }
    auto [budget, collapse] = make_decimation_options(options);
    // Replaces the derived budget with the quad target itself, because the facets a mesh keeps in
    // the copy are read below as its number of quads.
    budget.max_num_facets = uint64_t(std::max(options.target_quad_count, 1));
    collapse.vertex_attribute_weights.clear();
    // Only the facet counts of this copy are used. `scene` keeps its detail and remains what gets
    // remeshed.
    const Scene shared =
        decimation::decimate(scene, budget, collapse, remeshing_options, remap(progress, lo, 0.5f), cancel);
    if (is_set(cancel)) return false;
    for (uint32_t i = 0; i < scene.get_num_meshes(); ++i)
        if (is_eligible(scene, i, remeshing_options.uninstanced_meshes))
            targets[i] = int32_t(shared.get_mesh(i).get_num_facets());
    // The caller's function is replaced, so that remeshing reports into the second half.
    progress = remap(progress, 0.5f, 1.0f);
    return true;
}

// Gives each eligible mesh its weight's share of the target, rounded up and raised to the minimum.
// The sum can therefore exceed the budget: 50 quads at weights 0.75 and 0.25 with a minimum of 16
// give 38 and 16, which is 54.
void shared_targets(const Scene& scene, const Options& options, const scene::RemeshingOptions& remeshing_options,
                    std::vector<int32_t>& targets) {
    const std::vector<double> weights = scene::compute_mesh_weights(scene, remeshing_options.facet_allocation_strategy);
    // The largest uint64_t stands for an unset minimum.
    const uint64_t minimum = remeshing_options.min_target_per_mesh == std::numeric_limits<uint64_t>::max()
                                 ? kDefaultMinimumTarget
                                 : remeshing_options.min_target_per_mesh;
    for (uint32_t i = 0; i < scene.get_num_meshes(); ++i)
        if (is_eligible(scene, i, remeshing_options.uninstanced_meshes))
            targets[i] = std::max(int32_t(minimum), int32_t(std::ceil(double(options.target_quad_count) * weights[i])));
}

} // namespace

// Indices by falling work, with ties going to the lower index so that the order is the same on
// every run: work of 5, 9, 5 gives 1, 0, 2.
std::vector<uint32_t> order_by_work(std::span<const uint64_t> work) {
    std::vector<uint32_t> order(work.size());
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(),
              [&](uint32_t a, uint32_t b) { return work[a] != work[b] ? work[a] > work[b] : a < b; });
    return order;
}

Scene quadrangulate_scene(const Scene& input, const Options& input_options,
                          const scene::RemeshingOptions& remeshing_options, SectionProgress progress,
                          const std::atomic<bool>* cancel) {
    Scene scene = input;
    Options options = input_options;
    const bool edge_length_mode = options.target_edge_length > 0;
    // One edge length applies to all meshes alike, so scaling, which bears on how a budget is
    // shared, is left out in that mode.
    const bool scaled = !edge_length_mode && !remeshing_options.per_instance_scaling.empty();
    if (scaled) scene = scene::internal::bake_scaling(std::move(scene), remeshing_options.per_instance_scaling);

    const uint32_t num_meshes = scene.get_num_meshes();
    const UninstancedMeshPolicy policy = remeshing_options.uninstanced_meshes;
    std::vector<int32_t> targets(num_meshes, 0);
    if (!edge_length_mode) {
        if (remeshing_options.facet_allocation_strategy == FacetAllocationStrategy::Synchronized) {
            if (!synchronized_targets(scene, options, remeshing_options, progress, cancel, targets)) return {};
        } else {
            shared_targets(scene, options, remeshing_options, targets);
        }
        logger().info("[QRLib] target num quads for scene: {}", std::accumulate(targets.begin(), targets.end(), 0ll));
    } else {
        logger().info("[QRLib] target edge length for scene: {}", options.target_edge_length);
    }

    // A target above a mesh's facet count is no work to report.
    std::vector<uint64_t> clamped(num_meshes);
    for (uint32_t i = 0; i < num_meshes; ++i)
        clamped[i] = std::min<uint64_t>(uint64_t(std::max(targets[i], 0)), scene.get_mesh(i).get_num_facets());
    std::vector<uint64_t> work(num_meshes, 0);
    uint64_t total = 0;
    decimation::compute_work_units(scene, remeshing_options, clamped, work, total);
    const std::vector<uint32_t> order = order_by_work(work);

    // Has to come after the targets are computed, since the synchronized strategy may have
    // narrowed `progress` to its second half.
    ProgressReporter reporter(progress, kSection, total);
    if (is_set(cancel)) return {};

    std::vector<uint64_t> reported(num_meshes, 0);
    std::atomic<uint32_t> started{0};
    parallel_for(num_meshes, [&](size_t) {
        // The loop's own index is ignored. Taking the next position from the counter starts the
        // meshes in `order`, however the range is divided among threads, and gives each position
        // to one task.
        const uint32_t k = started.fetch_add(1);
        const uint32_t i = order[k];
        if (scene.get_num_instances(i) == 0) {
            if (policy == UninstancedMeshPolicy::Keep) return;
            if (policy == UninstancedMeshPolicy::Remove) {
                scene.ref_mesh(i) = SurfaceMesh<float, uint32_t>(3);
                return;
            }
        }
        Options mesh_options = options;
        // `quadrangulate_mesh` tests this target against the mesh's own facet count, so a single
        // mesh may still be downsampled, or its target raised, after the scene as a whole has
        // passed.
        if (!edge_length_mode) mesh_options.target_quad_count = targets[i];
        std::function<void(float)> mesh_progress;
        if (progress) {
            mesh_progress = [&, i](float p) {
                // Turns the fraction into the units gained since the last call: with 200 units of
                // work, 0.25 and then 0.5 report 50 each. A fraction that goes back is dropped,
                // since the unsigned difference would wrap.
                const uint64_t units = uint64_t(std::lround(float(work[i]) * p));
                if (units < reported[i]) return;
                reporter.update(units - reported[i]);
                reported[i] = units;
            };
        }
        const auto& mesh = scene.get_mesh(i);
        if (edge_length_mode)
            logger().debug("Quadrangulating mesh {}/{} ({:.2f}%). Going from {} facets -> target edge length {}", i,
                           num_meshes, 100.0 * k / num_meshes, mesh.get_num_facets(), options.target_edge_length);
        else
            logger().debug("Quadrangulating mesh {}/{} ({:.2f}%). Going from {} facets -> {} quads", i, num_meshes,
                           100.0 * k / num_meshes, mesh.get_num_facets(), targets[i]);
        try {
            // The callee takes its mesh by value and works on a copy, so the source stays intact
            // until the finished quads are assigned over it.
            scene.ref_mesh(i) = quadrangulate_mesh(mesh, mesh_options, false, mesh_progress, cancel);
        } catch (const std::runtime_error& error) {
            // The export must hear of a mesh that is lost rather than receive a scene without it.
            throw Error(fmt::format("Mesh {} could not be quadrangulated: {}", i, error.what()));
        }
    });

    if (scaled) scene = scene::internal::unbake_scaling(std::move(scene));
    // A cancel during the loop can leave some meshes empty and others remeshed, so the whole scene
    // is dropped rather than returned half done.
    if (is_set(cancel)) return {};
    return scene;
}

} // namespace veltrix::quadrangulation
