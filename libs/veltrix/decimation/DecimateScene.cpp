/*
 * Decimates the meshes of a scene under one shared facet budget. decimate_scene bakes any
 * per-instance scaling in, then either hands the scene to the synchronized path or goes mesh by
 * mesh: weights become facet targets, targets become progress steps, and decimate_to_target
 * handles the meshes in parallel. Those tasks work on different meshes and share the cancel flag
 * and the progress counters, both atomic. Scaling is undone at the end, and a cancelled run gives
 * an empty scene.
 */
#include "libs/veltrix/decimation/DecimateScene.h"

#include <cmath>
#include <limits>
#include <utility>

#include <spdlog/spdlog.h>

#include "libs/veltrix/core/Error.h"
#include "libs/veltrix/core/Logger.h"
#include "libs/veltrix/core/Parallel.h"
#include "libs/veltrix/decimation/Decimate.h"
#include "libs/veltrix/decimation/internal/SceneDecimation.h"
#include "libs/veltrix/scene/SceneUtils.h"

namespace veltrix::decimation {

namespace {

using Scene = scene::SimpleScene32f3;
using scene::FacetAllocationStrategy;

/// The smallest target of a mesh when the options leave it open.
constexpr uint64_t kDefaultMinimumFacets = 4;
/// About this many progress steps for a whole scene.
constexpr float kSceneProgressSteps = 1000;

uint32_t count_facets(const Scene& scene) {
    uint32_t total = 0;
    for (uint32_t i = 0; i < scene.get_num_meshes(); ++i)
        total += scene.get_mesh(i).get_num_facets();
    return total;
}

/// Decimates mesh i to its target, unless it is left as it is.
void decimate_to_target(Scene& scene, uint32_t i, uint64_t target, const DecimationOptions& options,
                        const QuadricCollapseOptions& policy_options, UninstancedMeshPolicy uninstanced,
                        uint64_t minimum, internal::SceneProgress& progress, const std::atomic<bool>* is_canceled) {
    if (!internal::prepare_mesh_for_decimation(scene, i, uninstanced)) return;
    SurfaceMesh<float, uint32_t>& mesh = scene.ref_mesh(i);
    if (target >= mesh.get_num_facets()) {
        logger().debug("Mesh {} has {} facets, which is less than the target count {}, skipping", i,
                       mesh.get_num_facets(), target);
        return;
    }
    if (is_canceled && is_canceled->load()) return;
    // The engine keeps a reference to this copy of the options, so it must live until
    // run_to_completion has returned.
    DecimationOptions mesh_options = options;
    // A share of nothing would be refused: such a mesh goes down to the smallest target instead.
    mesh_options.max_num_facets = target == 0 ? std::max<uint64_t>(minimum, 1) : target;
    const std::unique_ptr<EdgeCollapseEngine<float, uint32_t>> engine =
        make_edge_collapse_engine(mesh, mesh_options, policy_options, progress.for_mesh(i), is_canceled);
    engine->run_to_completion();
}

} // namespace

namespace internal {

// The reporter's total is summed from m_mesh_steps, so that member has to be declared before the
// counters and the reporter: members are initialised in declaration order. The counters start at
// zero.
SceneProgress::SceneProgress(const ProgressCallback& callback, std::vector<uint64_t> mesh_steps)
    : m_enabled(bool(callback)),
      m_mesh_steps(std::move(mesh_steps)),
      m_mesh_steps_done(std::make_unique<std::atomic<uint64_t>[]>(m_mesh_steps.size())),
      m_reporter(callback, "Scene decimation", [&] {
          uint64_t total = 0;
          for (const uint64_t s : m_mesh_steps)
              total += s;
          return size_t(total);
      }()) {}

// Turns a mesh's own fraction into steps of the scene's total. The callback holds `this`, so it
// must not be called once this object is gone.
ProgressCallback SceneProgress::for_mesh(size_t i) {
    if (!m_enabled) return {};
    return [this, i](const std::string&, float fraction) {
        const auto steps = uint64_t(std::lround(float(m_mesh_steps[i]) * fraction));
        uint64_t done = m_mesh_steps_done[i].load();
        // Raises the counter to `steps`, never lowers it, and leaves the previous value in `done`,
        // so each step is reported once even when calls race. For a mesh of 200 steps, fractions
        // 0.5, 0.25 and 1 report 100, nothing and 100.
        while (steps > done && !m_mesh_steps_done[i].compare_exchange_weak(done, steps)) {
        }
        if (steps > done) m_reporter.update(size_t(steps - done));
    };
}

bool prepare_mesh_for_decimation(Scene& scene, uint32_t i, UninstancedMeshPolicy policy) {
    if (scene.get_num_instances(i) == 0) {
        if (policy == UninstancedMeshPolicy::Keep) return false;
        if (policy == UninstancedMeshPolicy::Remove) {
            // An empty mesh takes over the slot, so the indices of the other meshes stay valid.
            scene.ref_mesh(i) = SurfaceMesh<float, uint32_t>(3);
            return false;
        }
    }
    // Under any other policy a mesh without instances is treated like the rest: it needs a facet
    // and at least three vertices.
    const SurfaceMesh<float, uint32_t>& mesh = scene.get_mesh(i);
    return mesh.get_num_facets() > 0 && mesh.get_num_vertices() > 2;
}

} // namespace internal

// Meshes with fewer facets than their target are settled at their own count, and what they leave
// unused goes to the rest in another round. With budget 100, minimum 4, equal weights and meshes
// of 10 and 500 facets, shares of 50 settle the first at 10, then the second gets 90. Each repeat
// has settled at least one mesh, so the loop ends. A mesh without instances gets 0.
std::vector<uint64_t> allocate_facet_budget(const Scene& scene, std::span<const double> weights, uint64_t budget,
                                            uint64_t minimum) {
    const uint32_t n = scene.get_num_meshes();
    std::vector<uint64_t> targets(n, 0);
    std::vector<bool> settled(n, false);
    const auto takes_part = [&](uint32_t k) { return scene.get_num_instances(k) > 0 && !settled[k]; };
    for (;;) {
        double sum = 0;
        for (uint32_t k = 0; k < n; ++k)
            if (takes_part(k)) sum += weights[k];
        // The shares of one round all use the budget as it was at the start, so they do not depend
        // on the order of the meshes.
        const uint64_t start = budget;
        uint32_t counted = 0;
        for (uint32_t k = 0; k < n; ++k) {
            if (!takes_part(k)) continue;
            const uint64_t facets = scene.get_mesh(k).get_num_facets();
            // Shares of a sum of no weight are undefined: such a mesh keeps its own count.
            const uint64_t share = sum > 0 ? uint64_t(double(start) * weights[k] / sum + 0.5) : facets;
            const uint64_t t = std::max(share, minimum);
            if (facets < t || sum <= 0) {
                targets[k] = facets;
                settled[k] = true;
                ++counted;
                // Unsigned subtraction would wrap here. With budget 5, minimum 4 and two meshes of
                // 3 facets, both settle, and the second finds only 2 left.
                if (budget < facets) {
                    logger().warn("Scene max facet too low, setting it to 0");
                    budget = 0;
                } else {
                    budget -= facets;
                }
            } else {
                targets[k] = t;
            }
        }
        if (counted == 0) break;
        logger().debug("Found {} mesh{} with too few facets. Readjusting scene budget accordingly: {} -> {}", counted,
                       counted == 1 ? "" : "es", start, budget);
    }
    return targets;
}

// `work_units` must come in with a zero for each mesh and `total` as 0: skipped meshes are not
// written, and the sum is added to. Targets may not exceed the facet counts, which holds for those
// from allocate_facet_budget.
void compute_work_units(const Scene& scene, const SceneOptions& scene_options, std::span<const uint64_t> targets,
                        std::vector<uint64_t>& work_units, uint64_t& total) {
    const UninstancedMeshPolicy policy = scene_options.uninstanced_meshes;
    const bool process_uninstanced = policy != UninstancedMeshPolicy::Keep && policy != UninstancedMeshPolicy::Remove;
    for (uint32_t i = 0; i < scene.get_num_meshes(); ++i) {
        if (scene.get_num_instances(i) == 0 && !process_uninstanced) continue;
        work_units[i] = scene.get_mesh(i).get_num_facets() - targets[i];
        total += work_units[i];
    }
    const float q = float(total) / kSceneProgressSteps;
    if (!(q > 1.0f)) return;
    // Rounding down loses units, so the total is summed again. With 50000 units q is 50, and a
    // mesh of 120 units gets 2 steps.
    total = 0;
    for (uint64_t& units : work_units) {
        units = uint64_t(float(units) / q);
        total += units;
    }
}

scene::SimpleScene32f3 decimate(Scene scene, const DecimationOptions& options,
                                const QuadricCollapseOptions& policy_options, const SceneOptions& scene_options,
                                ProgressCallback progress, const std::atomic<bool>* is_canceled) {
    return decimate_scene(std::move(scene), options, policy_options, scene_options, progress, is_canceled);
}

scene::SimpleScene32f3 decimate_scene(Scene scene, const DecimationOptions& options,
                                      const QuadricCollapseOptions& policy_options, const SceneOptions& scene_options,
                                      ProgressCallback progress, const std::atomic<bool>* is_canceled) {
    logger().info("Decimating scene with {} meshes and {} instances", scene.get_num_meshes(),
                  scene.compute_num_instances());
    logger().info("Num facets in input scene: {}", count_facets(scene));
    const bool scaled = !scene_options.per_instance_scaling.empty();
    // Baking comes before the weights and the targets, so both are taken from the scaled meshes.
    if (scaled) scene = scene::internal::bake_scaling(std::move(scene), scene_options.per_instance_scaling);
    const uint64_t minimum = scene_options.min_target_per_mesh == std::numeric_limits<uint64_t>::max()
                                 ? kDefaultMinimumFacets
                                 : scene_options.min_target_per_mesh;
    const FacetAllocationStrategy strategy = scene_options.facet_allocation_strategy;
    if (uint32_t(strategy) > uint32_t(FacetAllocationStrategy::Synchronized))
        throw Error("Unknown facet allocation strategy");
    if (strategy == FacetAllocationStrategy::Synchronized) {
        internal::decimate_synchronized(scene, options, policy_options, scene_options, minimum, progress, is_canceled);
    } else {
        const std::vector<double> weights = scene::compute_mesh_weights(scene, strategy);
        const std::vector<uint64_t> targets = allocate_facet_budget(scene, weights, options.max_num_facets, minimum);
        std::vector<uint64_t> work_units(scene.get_num_meshes(), 0);
        uint64_t total = 0;
        compute_work_units(scene, scene_options, targets, work_units, total);
        internal::SceneProgress scene_progress(progress, work_units);
        parallel_for(scene.get_num_meshes(), [&](size_t i) {
            decimate_to_target(scene, uint32_t(i), targets[i], options, policy_options,
                               scene_options.uninstanced_meshes, minimum, scene_progress, is_canceled);
        });
    }
    if (scaled) scene = scene::internal::unbake_scaling(std::move(scene));
    // Tested after all the work, so a raised flag gives an empty scene, not a partly decimated
    // one, even if it came after the last mesh was done.
    if (is_canceled && is_canceled->load()) return {};
    logger().info("Num facets in decimated scene: {}", count_facets(scene));
    return scene;
}

} // namespace veltrix::decimation
