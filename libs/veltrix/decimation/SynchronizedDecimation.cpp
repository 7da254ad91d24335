/*
 * Simplifies the meshes of a scene under one shared facet budget, so that collapses happen where
 * they are cheapest scene-wide. Each mesh is first scaled in place to the typical size of its
 * instances, which makes edge costs comparable between meshes, and is scaled back when the run
 * ends or throws. In between, workers gather candidate edges per mesh, one thread picks the cost
 * that just meets the budget, and the engines run under that bound. This repeats until the bound
 * settles or no further collapse is needed; engines may then hand over to follow-ups. Per-mesh
 * state is indexed by mesh, with a null engine where a mesh takes no part.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include <spdlog/spdlog.h>
#include <tbb/parallel_sort.h>

#include "libs/veltrix/core/DisjointSets.h"
#include "libs/veltrix/core/Error.h"
#include "libs/veltrix/core/Logger.h"
#include "libs/veltrix/core/Parallel.h"
#include "libs/veltrix/core/SectionTimer.h"
#include "libs/veltrix/core/transforms/TransformMesh.h"
#include "libs/veltrix/decimation/Decimate.h"
#include "libs/veltrix/decimation/internal/SceneDecimation.h"
#include "libs/veltrix/scene/SceneUtils.h"

namespace veltrix::decimation {

namespace {

using Scene = scene::SimpleScene32f3;
using Engine = EdgeCollapseEngine<float, uint32_t>;
/// A candidate edge: its cost, then its id over all meshes.
using Candidate = std::pair<float, uint32_t>;

/// Below this many instance scales the median of all pairwise means is taken, a robust estimate of the typical one.
constexpr size_t kPairwiseMeansBelow = 1000;
/// From this many edge costs a mesh's list is sorted on the workers.
constexpr size_t kParallelSortFrom = 500;

/// The singular values of a 3 × 3 matrix, from the eigenvalues of MᵀM by cyclic Jacobi rotations.
std::array<float, 3> singular_values(const AffineTransform& transform) {
    // Accumulated in double because MᵀM squares the ratio between the largest and smallest
    // singular value, which single precision would resolve poorly.
    std::array<std::array<double, 3>, 3> s{};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < 3; ++k)
                s[r][c] += double(transform.at(k, r)) * double(transform.at(k, c));
    for (int sweep = 0; sweep < 32; ++sweep) {
        const double off = s[0][1] * s[0][1] + s[0][2] * s[0][2] + s[1][2] * s[1][2];
        // The test is relative, so it works at any scale: off-diagonal entries must fall to about
        // 1e-15 of the diagonal. A zero matrix passes at once, as 0 <= 0.
        if (off <= 1e-30 * (s[0][0] * s[0][0] + s[1][1] * s[1][1] + s[2][2] * s[2][2])) break;
        for (int p = 0; p < 2; ++p)
            for (int q = p + 1; q < 3; ++q) {
                // A zero entry needs no rotation and would make the division for `theta` fail.
                if (s[p][q] == 0) continue;
                const double theta = (s[q][q] - s[p][p]) / (2 * s[p][q]);
                // The root of t² + 2θt − 1 = 0 with the smaller magnitude, which keeps the
                // rotation within 45°. For diagonal entries 2 and 2 and off-diagonal 1, θ = 0 and
                // t = 1, and the diagonal becomes 1 and 3.
                const double t = (theta >= 0 ? 1 : -1) / (std::abs(theta) + std::sqrt(theta * theta + 1));
                const double cs = 1 / std::sqrt(t * t + 1), sn = t * cs;
                // Columns first, then rows: only both passes together form JᵀSJ, which keeps the
                // matrix symmetric and its eigenvalues unchanged. Both old values are saved first,
                // since each result needs the two of them.
                for (int k = 0; k < 3; ++k) {
                    const double a = s[k][p], b = s[k][q];
                    s[k][p] = cs * a - sn * b;
                    s[k][q] = sn * a + cs * b;
                }
                for (int k = 0; k < 3; ++k) {
                    const double a = s[p][k], b = s[q][k];
                    s[p][k] = cs * a - sn * b;
                    s[q][k] = sn * a + cs * b;
                }
            }
    }
    // Rounding can leave the eigenvalue of a flat transform slightly below zero, so it is clamped
    // before the root. The values come in diagonal order, not sorted by size.
    return {float(std::sqrt(std::max(s[0][0], 0.0))), float(std::sqrt(std::max(s[1][1], 0.0))),
            float(std::sqrt(std::max(s[2][2], 0.0)))};
}

/// The mesh among whose edges the scene-wide edge id `e` lies: the last whose first id is at most `e`.
uint32_t mesh_of_edge(const std::vector<uint32_t>& per_mesh_edge_offset, uint32_t e) {
    // Meshes without an engine have empty ranges, which the upper bound steps over. With offsets
    // {0, 5, 5, 9}, edge 5 finds the 9 at position 3 and so belongs to mesh 2, while edge 4
    // belongs to mesh 0.
    const auto mesh_index = uint32_t(std::upper_bound(per_mesh_edge_offset.begin(), per_mesh_edge_offset.end(), e) -
                                     per_mesh_edge_offset.begin() - 1);
    VELTRIX_ASSERT(per_mesh_edge_offset[mesh_index] <= e && e < per_mesh_edge_offset[mesh_index + 1]);
    return mesh_index;
}

/// Everything the shared error bound is estimated from, for one stage of engines.
class SynchronizedRun {
public:
    SynchronizedRun(Scene& scene, const DecimationOptions& options, const QuadricCollapseOptions& policy_options,
                    const SceneOptions& scene_options, uint64_t minimum, const ProgressCallback& progress,
                    const std::atomic<bool>* is_canceled)
        : m_scene(scene),
          m_options(options),
          m_policy_options(policy_options),
          m_scene_options(scene_options),
          m_minimum(minimum),
          m_callback(progress),
          m_is_canceled(is_canceled) {}

    // Drives the whole run. The feature box and the progress object must exist before the engines,
    // which are handed both, and the offsets must be summed before edges are collected, because
    // candidates carry scene-wide ids.
    void run() {
        const uint32_t n = m_scene.get_num_meshes();
        m_mesh_options.assign(n, m_options);
        for (DecimationOptions& mesh_options : m_mesh_options)
            mesh_options.prune_by_max_error = true;
        m_engines.resize(n);
        m_next_engines.resize(n);
        m_facet_counts.assign(n, 0);
        m_expected_removed.assign(n, 0);
        m_per_mesh_edge_offset.assign(n + 1, 0);
        build_feature_box();
        set_up_progress();
        create_engines();
        // Turns the edge counts, stored one slot to the right, into first ids: counts 5, 0 and 4
        // become {0, 5, 5, 9}.
        for (uint32_t i = 0; i < n; ++i)
            m_per_mesh_edge_offset[i + 1] += m_per_mesh_edge_offset[i];
        set_ratio();
        for_each_engine([&](uint32_t i) { collect_collapsible_edges(i); });
        SectionTimer timer("[decimation] ", spdlog::level::warn);
        timer.start();
        bool next_stage = true;
        while (next_stage) {
            if (estimate_max_edge_cost()) {
                // Every round changes the meshes, so the old candidates are dropped, the engines
                // run, and the surviving edges are priced afresh before the bound is estimated
                // again. The loop ends when the estimate selects the same candidate as before or
                // finds nothing to collapse.
                do {
                    logger().debug("Running parallel decimation per mesh");
                    m_candidates.clear();
                    for_each_engine([&](uint32_t i) {
                        const int32_t removed = m_engines[i]->run();
                        if (removed != 0)
                            logger().debug("Mesh {} has collapsed {} facets / {} expected", i, removed,
                                           m_expected_removed[i]);
                        collect_collapsible_edges(i);
                    });
                } while (estimate_max_edge_cost());
            }
            logger().debug("Cleanup and prepare next decimation engines (if any)");
            next_stage = change_stage();
            if (next_stage) {
                set_ratio();
                logger().debug("Scene max facets: {}", m_scene_max_facets);
            }
        }
        timer.report("Main decimation loop");
        logger().debug("Number of scene max cost estimates: {}", m_estimate_count);
        logger().debug("Done with synchronized decimation.");
    }

private:
    // Bodies run concurrently for different meshes, so a body may write only to slot `i` of the
    // shared vectors; anything else needs a lock or an atomic.
    void for_each_engine(const std::function<void(uint32_t)>& body) {
        parallel_for(m_engines.size(), [&](size_t i) {
            if (m_engines[i]) body(uint32_t(i));
        });
    }

    void build_feature_box() {
        for (uint32_t i = 0; i < m_scene.get_num_meshes(); ++i) {
            const SurfaceMesh<float, uint32_t>& mesh = m_scene.get_mesh(i);
            // A mesh without vertices has no range to add.
            if (mesh.get_num_vertices() == 0) continue;
            const FeatureBox box = compute_feature_bounding_box(mesh, m_policy_options.vertex_attribute_weights);
            // Dimension 0 marks that no mesh has contributed yet; the first one with vertices
            // fixes the dimension for the rest.
            if (m_scene_feature_box.dimension() == 0) m_scene_feature_box = FeatureBox::empty(box.dimension());
            VELTRIX_ASSERT_MSG(box.dimension() == m_scene_feature_box.dimension(),
                               "Every mesh of the scene must carry the same weighted attributes");
            m_scene_feature_box.extend(box);
        }
    }

    void set_up_progress() {
        const std::vector<double> weights =
            scene::compute_mesh_weights(m_scene, scene::FacetAllocationStrategy::ByFacetCount);
        // These targets only size the progress units; the budget that binds each mesh is
        // recomputed in every estimate.
        const std::vector<uint64_t> targets =
            allocate_facet_budget(m_scene, weights, m_options.max_num_facets, m_minimum);
        std::vector<uint64_t> units(m_scene.get_num_meshes(), 0);
        uint64_t total = 0;
        compute_work_units(m_scene, m_scene_options, targets, units, total);
        m_progress = std::make_unique<internal::SceneProgress>(m_callback, units);
    }

    void create_engines() {
        parallel_for(m_scene.get_num_meshes(), [&](size_t index) {
            const auto i = uint32_t(index);
            // Returning early leaves the engine slot null and the edge count at 0, which the later
            // loops and the edge lookup rely on to pass over the mesh.
            if (!internal::prepare_mesh_for_decimation(m_scene, i, m_scene_options.uninstanced_meshes)) return;
            if (m_is_canceled && m_is_canceled->load()) return;
            SurfaceMesh<float, uint32_t>& mesh = m_scene.ref_mesh(i);
            m_engines[i] = make_edge_collapse_engine(mesh, m_mesh_options[i], m_policy_options, m_progress->for_mesh(i),
                                                     m_is_canceled, &m_scene_feature_box);
            m_per_mesh_edge_offset[i + 1] = mesh.get_num_edges();
        });
    }

    /// The ratio of the first mesh, in index order, that has an engine, and the stage's budget from it. A stage
    /// without engines is refused: an empty scene, meshes without facets or instances, or a run cancelled before it
    /// began leave no bound to share.
    void set_ratio() {
        std::optional<double> ratio;
        for (const auto& engine : m_engines) {
            if (!engine) continue;
            ratio = engine->get_ratio();
            break;
        }
        VELTRIX_ASSERT(ratio.has_value());
        m_ratio = *ratio;
        // With a limit of 1000 facets and a ratio of 0.5, the stage aims for 500.
        m_scene_max_facets = uint64_t(std::llround(double(m_options.max_num_facets) * m_ratio));
    }

    // Lists the edges of one mesh that could all collapse independently of each other's outcome,
    // as Kruskal's algorithm builds a spanning forest: cheapest first, keeping an edge only if it
    // joins two separate groups of vertices. Of a triangle's three edges, the two cheapest are
    // kept. The scene-wide count thus isn't inflated by edges that earlier collapses would use up.
    void collect_collapsible_edges(uint32_t i) {
        Engine& engine = *m_engines[i];
        auto& costs = engine.m_edge_costs;
        engine.fill_edge_costs(costs);
        if (costs.size() >= kParallelSortFrom)
            tbb::parallel_sort(costs.begin(), costs.end());
        else
            std::sort(costs.begin(), costs.end());
        const SurfaceMesh<float, uint32_t>& mesh = engine.get_mesh();
        engine.m_components.init(mesh.get_num_vertices());
        engine.m_component_sizes.assign(mesh.get_num_vertices(), 1);
        std::vector<Candidate> kept;
        for (const auto& [cost, e] : costs) {
            const auto [a, b] = mesh.get_edge_vertices(e);
            const uint32_t ra = engine.m_components.find(a), rb = engine.m_components.find(b);
            // An edge whose ends cheaper edges already join adds no collapse the scene can count on.
            if (ra == rb) continue;
            // The smaller group goes under the larger, which keeps the trees shallow; sizes are
            // maintained only at the roots.
            const bool a_larger = engine.m_component_sizes[ra] >= engine.m_component_sizes[rb];
            const uint32_t root = a_larger ? ra : rb, child = a_larger ? rb : ra;
            engine.m_components.merge(root, child);
            engine.m_component_sizes[root] += engine.m_component_sizes[child];
            kept.emplace_back(cost, e + m_per_mesh_edge_offset[i]);
        }
        // Workers append in no fixed order, but candidates compare by cost and then by scene-wide
        // id, so which one is k-th doesn't depend on that order.
        const std::lock_guard lock(m_candidates_mutex);
        m_candidates.insert(m_candidates.end(), kept.begin(), kept.end());
    }

    // Chooses the shared bound from the current facet counts and candidates and passes it to the
    // engines. Returns true if the selected candidate differs from the last one, and false if it
    // is the same, the budget is met or no candidate is left.
    bool estimate_max_edge_cost() {
        ++m_estimate_count;
        logger().debug("Estimating max edge cost for scene decimation...");
        uint64_t total = 0;
        for (uint32_t i = 0; i < m_engines.size(); ++i) {
            if (!m_engines[i]) continue;
            m_facet_counts[i] = uint64_t(m_engines[i]->get_num_facets());
            total += m_facet_counts[i];
        }
        // Collapsing an interior edge removes two facets: with 1000 facets and a budget of 600,
        // 200 collapses are needed. An excess of a single facet rounds down to 0 and counts as
        // done.
        uint64_t k = total > m_scene_max_facets ? (total - m_scene_max_facets) / 2 : 0;
        for (uint32_t i = 0; i < m_engines.size(); ++i) {
            if (!m_engines[i]) continue;
            const uint64_t others = total - m_facet_counts[i];
            // What the budget leaves this mesh if all others stay as they are, converted back by
            // the ratio that scaled the budget. With a budget of 500, 400 facets elsewhere and a
            // ratio of 0.5, the mesh may keep 200.
            const uint64_t target =
                others < m_scene_max_facets ? uint64_t(std::floor(double(m_scene_max_facets - others) / m_ratio)) : 0;
            if (target != m_mesh_options[i].max_num_facets)
                logger().debug("Updating mesh {} max facets {} -> {}", i, m_mesh_options[i].max_num_facets, target);
            m_mesh_options[i].max_num_facets = target;
        }
        logger().debug("Num edges to collapse: {}, num remaining facets: {} / {}", k, total, m_scene_max_facets);
        if (k == 0 || m_candidates.empty()) return false;
        if (k < m_candidates.size()) {
            // A full sort isn't needed: the k cheapest candidates end up in front in any order,
            // and position k holds the cheapest one beyond them, whose cost becomes the bound.
            std::nth_element(m_candidates.begin(), m_candidates.begin() + ptrdiff_t(k), m_candidates.end());
        } else {
            logger().warn(
                "Estimated number of edges to collapse exceeds total number of collapsible edges in the "
                "scene. Setting max error to the largest cost.");
            k = m_candidates.size() - 1;
            // Puts the largest candidate last, so that the code below finds the bound at position
            // k here too. With 10 candidates and 25 wanted collapses, k becomes 9.
            std::iter_swap(std::max_element(m_candidates.begin(), m_candidates.end()),
                           m_candidates.begin() + ptrdiff_t(k));
        }
        std::fill(m_expected_removed.begin(), m_expected_removed.end(), 0);
        // Feeds only the log message that compares expected with actual removals.
        for (uint64_t p = 0; p < k; ++p)
            m_expected_removed[mesh_of_edge(m_per_mesh_edge_offset, m_candidates[p].second)] += 2;
        const Candidate selected = m_candidates[k];
        // Compared as a pair before the old one is overwritten, so a different edge of equal cost
        // still counts as a change.
        const bool changed = selected != m_max_error_pair;
        if (selected.first != m_max_error_pair.first)
            logger().debug("Updating max error {} -> {}", m_max_error_pair.first, selected.first);
        m_max_error_pair = selected;
        // The new bound is written to the mesh's options before its engine refreshes, and this
        // happens even when the selection hasn't changed.
        for_each_engine([&](uint32_t i) {
            m_mesh_options[i].max_error = double(selected.first);
            m_engines[i]->refresh();
        });
        return changed;
    }

    /// Finalises every engine; true when one of them handed over to a follow-up.
    bool change_stage() {
        // Atomic because several workers may set it at once.
        std::atomic<bool> next_stage{false};
        for_each_engine([&](uint32_t i) {
            std::unique_ptr<Engine> next = m_engines[i]->finalize();
            if (next) {
                next_stage = true;
                m_engines[i].reset();
            } else {
                m_engines[i]->reset_if_canceled();
            }
            m_next_engines[i] = std::move(next);
        });
        std::swap(m_engines, m_next_engines);
        return next_stage.load();
    }

    Scene& m_scene;
    const DecimationOptions& m_options;
    const QuadricCollapseOptions& m_policy_options;
    const SceneOptions& m_scene_options;
    uint64_t m_minimum;
    const ProgressCallback& m_callback;
    const std::atomic<bool>* m_is_canceled;

    // Covers all meshes with vertices; complete before its address is given to the engines.
    FeatureBox m_scene_feature_box;
    // One element per mesh, sized before the engines are built and rewritten by each estimate.
    std::vector<DecimationOptions> m_mesh_options;
    std::unique_ptr<internal::SceneProgress> m_progress;
    std::vector<std::unique_ptr<Engine>> m_engines;
    std::vector<std::unique_ptr<Engine>> m_next_engines;
    std::vector<uint64_t> m_facet_counts;
    std::vector<uint32_t> m_expected_removed;
    // First scene-wide edge id of each mesh, plus a final entry with the total.
    std::vector<uint32_t> m_per_mesh_edge_offset;
    std::mutex m_candidates_mutex;
    std::vector<Candidate> m_candidates;
    // The largest index serves as the starting id, so that a first selection of cost 0 is still
    // seen as a change.
    Candidate m_max_error_pair{0.0f, std::numeric_limits<uint32_t>::max()};
    uint64_t m_scene_max_facets = 0;
    double m_ratio = 1;
    uint64_t m_estimate_count = 0;
};

} // namespace

// Reorders the caller's values. For an even count the lower middle value is the maximum of the
// front half: {4, 1, 3, 2} gives 3 and 2, hence 2.5. An empty span fails the assertion.
float median(std::span<float> values) {
    const auto begin = values.begin(), end = values.end();
    VELTRIX_ASSERT(begin != end);
    const size_t middle = values.size() / 2;
    std::nth_element(begin, begin + ptrdiff_t(middle), end);
    const float upper = values[middle];
    if (values.size() % 2 == 1) return upper;
    const float lower = *std::max_element(values.begin(), values.begin() + ptrdiff_t(middle));
    return (lower + upper) * 0.5f;
}

void apply_mesh_scaling(SurfaceMesh<float, uint32_t>& mesh, float factor) {
    VELTRIX_ASSERT(mesh.get_dimension() == 3);
    transform_mesh_internal(mesh, AffineTransform::scaling(factor), {}, AttributeUsage::Position);
}

// Scales every mesh in place and returns the factors, which the caller needs to undo it. Each
// instance contributes three singular values; a mesh without instances keeps factor 1.
std::vector<float> estimate_mesh_scales(Scene& scene) {
    std::vector<float> scales(scene.get_num_meshes(), 1);
    for (uint32_t i = 0; i < scene.get_num_meshes(); ++i) {
        std::vector<float> values;
        scene.foreach_instances_for_mesh(i, [&](const scene::MeshInstance32f3& instance) {
            for (const float s : singular_values(instance.transform))
                values.push_back(s);
        });
        float s = 1;
        if (values.size() >= kPairwiseMeansBelow) {
            s = median(values);
        } else if (!values.empty()) {
            // Each value is also paired with itself, so n values give n(n + 1) / 2 means, which is
            // why large sets take the plain median. Values {1, 1, 4} give 1, 1, 1, 2.5, 2.5 and 4,
            // with median 1.75.
            std::vector<float> means;
            for (size_t a = 0; a < values.size(); ++a)
                for (size_t b = a; b < values.size(); ++b)
                    means.push_back((values[a] + values[b]) * 0.5f);
            s = median(means);
        }
        // A flat or broken instance would squash the mesh beyond repair.
        if (!(s > 0) || !std::isfinite(s)) s = 1;
        apply_mesh_scaling(scene.ref_mesh(i), s);
        scales[i] = s;
    }
    return scales;
}

namespace internal {

void decimate_synchronized(Scene& scene, const DecimationOptions& options, const QuadricCollapseOptions& policy_options,
                           const SceneOptions& scene_options, uint64_t minimum, const ProgressCallback& progress,
                           const std::atomic<bool>* is_canceled) {
    const std::vector<float> mesh_scales = estimate_mesh_scales(scene);
    // The division is defined because the estimate replaces any factor that isn't positive and
    // finite by 1.
    const auto unscale = [&] {
        for (uint32_t i = 0; i < scene.get_num_meshes(); ++i)
            apply_mesh_scaling(scene.ref_mesh(i), 1 / mesh_scales[i]);
    };
    try {
        // The run is a temporary, so its engines are destroyed before the meshes are scaled back.
        SynchronizedRun(scene, options, policy_options, scene_options, minimum, progress, is_canceled).run();
    } catch (...) {
        unscale();
        throw;
    }
    unscale();
}

} // namespace internal

} // namespace veltrix::decimation
