#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <limits>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <tbb/global_control.h>

#include "libs/veltrix/core/RemoveDuplicateVertices.h"
#include "libs/veltrix/core/ordering/Permutation.h"
#include "libs/veltrix/core/tests/LogLines.h"
#include "libs/veltrix/decimation/ActiveElementSet.h"
#include "libs/veltrix/decimation/Decimate.h"
#include "libs/veltrix/decimation/DynamicMesh.h"
#include "libs/veltrix/decimation/QuadricEdgeCollapsePolicy.h"
#include "libs/veltrix/decimation/internal/Engines.h"
#include "libs/veltrix/decimation/tests/DecimationMeshes.h"

using namespace veltrix;
using namespace veltrix::decimation;
using namespace veltrix::fixtures;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

struct Settings {
    DecimationOptions options;
    QuadricCollapseOptions policy;

    Settings(uint64_t target, DecimationAlgorithm algorithm) {
        options.max_num_facets = target;
        options.algorithm = algorithm;
        options.skip_manifold_check = true;
    }
};

/// The largest distance from the unit sphere of the vertices and the facet centres.
double sphere_distance(const Mesh& mesh) {
    double largest = 0;
    const auto measure = [&](double x, double y, double z) {
        largest = std::max(largest, std::abs(std::sqrt(x * x + y * y + z * z) - 1));
    };
    for (uint32_t v = 0; v < mesh.get_num_vertices(); ++v) {
        const auto p = mesh.get_position(v);
        measure(p[0], p[1], p[2]);
    }
    for (uint32_t f = 0; f < mesh.get_num_facets(); ++f) {
        double c[3] = {0, 0, 0};
        for (const uint32_t v : mesh.get_facet_vertices(f))
            for (int k = 0; k < 3; ++k)
                c[k] += mesh.get_position(v)[k] / 3.0;
        measure(c[0], c[1], c[2]);
    }
    return largest;
}

/// Facets whose normal points towards the centre of a star-shaped mesh about the origin.
int inward_facets(const Mesh& mesh) {
    int count = 0;
    for (uint32_t f = 0; f < mesh.get_num_facets(); ++f) {
        const auto v = mesh.get_facet_vertices(f);
        const auto a = mesh.get_position(v[0]), b = mesh.get_position(v[1]), c = mesh.get_position(v[2]);
        const double u[3] = {double(b[0]) - a[0], double(b[1]) - a[1], double(b[2]) - a[2]};
        const double w[3] = {double(c[0]) - a[0], double(c[1]) - a[1], double(c[2]) - a[2]};
        const double n[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
        if (n[0] * (a[0] + b[0] + c[0]) + n[1] * (a[1] + b[1] + c[1]) + n[2] * (a[2] + b[2] + c[2]) <= 0) ++count;
    }
    return count;
}

/// A cube of side 1 with every face cut into `cells` × `cells` quads, split into triangles.
Mesh tessellated_cube(uint32_t cells) {
    Mesh mesh;
    const uint32_t side = cells + 1;
    const auto add_face = [&](int axis, float sign) {
        const uint32_t first = mesh.get_num_vertices();
        for (uint32_t j = 0; j < side; ++j)
            for (uint32_t i = 0; i < side; ++i) {
                float p[3];
                const float s = float(i) / float(cells) - 0.5f, t = float(j) / float(cells) - 0.5f;
                p[axis] = 0.5f * sign;
                p[(axis + 1) % 3] = sign > 0 ? s : t;
                p[(axis + 2) % 3] = sign > 0 ? t : s;
                mesh.add_vertex({p[0], p[1], p[2]});
            }
        for (uint32_t j = 0; j < cells; ++j)
            for (uint32_t i = 0; i < cells; ++i) {
                const uint32_t a = first + j * side + i;
                mesh.add_triangle(a, a + 1, a + side + 1);
                mesh.add_triangle(a, a + side + 1, a + side);
            }
    };
    for (int axis = 0; axis < 3; ++axis) {
        add_face(axis, 1);
        add_face(axis, -1);
    }
    remove_duplicate_vertices(mesh);
    remove_isolated_vertices(mesh);
    return mesh;
}

bool has_vertex_at(const Mesh& mesh, float x, float y, float z) {
    for (uint32_t v = 0; v < mesh.get_num_vertices(); ++v) {
        const auto p = mesh.get_position(v);
        if (std::abs(p[0] - x) < 1e-5f && std::abs(p[1] - y) < 1e-5f && std::abs(p[2] - z) < 1e-5f) return true;
    }
    return false;
}

double area(const Mesh& mesh) {
    double sum = 0;
    for (uint32_t f = 0; f < mesh.get_num_facets(); ++f) {
        const auto v = mesh.get_facet_vertices(f);
        const auto a = mesh.get_position(v[0]), b = mesh.get_position(v[1]), c = mesh.get_position(v[2]);
        sum += 0.5 *
               std::abs((double(b[0]) - a[0]) * (double(c[1]) - a[1]) - (double(b[1]) - a[1]) * (double(c[0]) - a[0]));
    }
    return sum;
}

} // namespace

TEST(DecimateMesh, IcosphereStaysAClosedUnflippedSphereWithEveryEngine) {
    const Mesh sphere = icosphere(6);
    ASSERT_EQ(sphere.get_num_facets(), 81920u);
    for (const auto& [algorithm, spatial_sort] :
         {std::pair{DecimationAlgorithm::Sequential, 3}, std::pair{DecimationAlgorithm::Parallel, 3},
          std::pair{DecimationAlgorithm::Sequential, 2}}) {
        SCOPED_TRACE(engine_name(algorithm));
        Settings settings(2000, algorithm);
        settings.policy.spatial_sort_method = spatial_sort;
        const Mesh result = decimate_mesh(sphere, settings.options, settings.policy);
        const Topology t = topology(result);
        EXPECT_LE(result.get_num_facets(), 2000u);
        EXPECT_GE(result.get_num_facets(), 1990u);
        EXPECT_TRUE(t.closed());
        EXPECT_EQ(t.euler_characteristic(), 2);
        EXPECT_EQ(inward_facets(result), 0);
        EXPECT_LT(sphere_distance(result), 0.01);
        EXPECT_FALSE(result.has_edges());
    }
}

TEST(DecimateMesh, ParallelEngineStraysNoFurtherFromTheSphereThanTheSequentialOne) {
    // The export's engine collapses the cheapest of a few sampled edges many at once and the sequential engine
    // finishes; the sequential one alone goes edge by edge. With the export's weighting both stay within a small share
    // of the facets' size from the true sphere.
    const Mesh sphere = icosphere(6);
    std::vector<double> largest;
    for (const auto algorithm : {DecimationAlgorithm::Sequential, DecimationAlgorithm::Parallel}) {
        Settings settings(8000, algorithm);
        settings.policy.triangle_quality_weighting = true;
        const Mesh result = decimate_mesh(sphere, settings.options, settings.policy);
        EXPECT_LE(result.get_num_facets(), 8000u) << engine_name(algorithm);
        EXPECT_GE(result.get_num_facets(), 7999u) << engine_name(algorithm);
        EXPECT_TRUE(topology(result).closed()) << engine_name(algorithm);
        EXPECT_EQ(inward_facets(result), 0) << engine_name(algorithm);
        largest.push_back(sphere_distance(result));
    }
    // 8000 facets of a unit sphere have sides near 0.05, whose chords sag 0.0003 below it.
    EXPECT_LT(largest[0], 0.002);
    EXPECT_LE(largest[1], 1.2 * largest[0]);
}

TEST(DecimateMesh, CubeKeepsItsCornersAndVolumeAndASheetItsOutline) {
    for (const auto algorithm : kEngines) {
        SCOPED_TRACE(engine_name(algorithm));
        Settings settings(100, algorithm);
        const Mesh cube = decimate_mesh(tessellated_cube(20), settings.options, settings.policy);
        EXPECT_LE(cube.get_num_facets(), 100u);
        EXPECT_NEAR(signed_volume(cube), 1.0, 1e-3);
        for (const float x : {-0.5f, 0.5f})
            for (const float y : {-0.5f, 0.5f})
                for (const float z : {-0.5f, 0.5f})
                    EXPECT_TRUE(has_vertex_at(cube, x, y, z)) << x << " " << y << " " << z;

        settings.options.max_num_facets = 50;
        const Mesh sheet = decimate_mesh(triangulated(open_grid(16)), settings.options, settings.policy);
        EXPECT_LE(sheet.get_num_facets(), 50u);
        EXPECT_NEAR(area(sheet), 1.0, 1e-4);
        for (const float x : {0.0f, 1.0f})
            for (const float y : {0.0f, 1.0f})
                EXPECT_TRUE(has_vertex_at(sheet, x, y, 0)) << x << " " << y;
        EXPECT_EQ(topology(sheet).euler_characteristic(), 1);
    }
}

TEST(DecimateMesh, ParallelEngineGivesTheSameBytesOnAnyNumberOfThreads) {
    const Mesh torus_mesh = triangulated(torus(200, 100));
    ASSERT_EQ(torus_mesh.get_num_facets(), 40000u);
    std::vector<Mesh> results;
    for (const auto& [threads, slots] :
         {std::pair{1, 8u}, std::pair{8, 8u}, std::pair{1, 1024u}, std::pair{8, 1024u}}) {
        const tbb::global_control workers(tbb::global_control::max_allowed_parallelism, size_t(threads));
        Settings settings(1000, DecimationAlgorithm::Parallel);
        settings.options.mc_num_collapses = slots;
        results.push_back(decimate_mesh(torus_mesh, settings.options, settings.policy));
        const Topology t = topology(results.back());
        EXPECT_TRUE(t.closed()) << threads << " threads, " << slots << " slots";
        EXPECT_EQ(t.euler_characteristic(), 0);
        EXPECT_LE(results.back().get_num_facets(), 1000u);
    }
    EXPECT_TRUE(same_bytes(results[0], results[1]));
    EXPECT_TRUE(same_bytes(results[2], results[3]));
}

/// The quadric policy, saying that its price reads more than the edge's ends: the engines then price every edge
/// that a collapse reached from scratch.
class PricingEveryReachedEdge final : public QuadricEdgeCollapsePolicy<float, uint32_t> {
public:
    using QuadricEdgeCollapsePolicy::QuadricEdgeCollapsePolicy;
    bool raw_cost_reads_only_edge_ends() const override { return false; }
};

TEST(DecimateMesh, PricesKeptAcrossANeighboursCollapseAreThePricesComputedAgain) {
    // A collapse moves the facets around its neighbours, but the other edges at those neighbours keep their ends
    // and so their unweighted prices: they are only weighed again. Pricing them from scratch gives the same bytes,
    // with few slots and with many collapsing at once, and with every candidate tested as it is drawn.
    const Mesh torus_mesh = triangulated(torus(100, 50));
    for (const auto& [slots, tested_when_drawn] :
         {std::pair{8u, false}, std::pair{1024u, false}, std::pair{8u, true}}) {
        Settings settings(250, DecimationAlgorithm::Parallel);
        settings.options.mc_num_collapses = slots;
        settings.options.prune_by_max_error = tested_when_drawn;
        settings.policy.triangle_quality_weighting = true;
        const Mesh kept = decimate_mesh(torus_mesh, settings.options, settings.policy);
        Mesh priced_again = torus_mesh;
        decimation::internal::make_parallel_engine(
            priced_again, std::make_unique<PricingEveryReachedEdge>(settings.policy), settings.options, {}, nullptr)
            ->run_to_completion();
        EXPECT_EQ(kept.get_num_facets(), priced_again.get_num_facets()) << slots << " slots";
        EXPECT_TRUE(same_bytes(kept, priced_again)) << slots << " slots, tested when drawn " << tested_when_drawn;
    }
}

TEST(DecimateMesh, ParallelStageStopsWithinOneIterationOfItsShare) {
    // Alone (ratio 1) the parallel engine runs while more than the target is left, and nothing finishes after it; an
    // iteration removes at most two facets for each of its collapses, so it ends at most that far below.
    const Mesh torus_mesh = triangulated(torus(200, 100));
    for (const uint32_t target : {25000u, 5000u, 1000u}) {
        Settings settings(target, DecimationAlgorithm::Parallel);
        settings.options.sequential_ratio = 1;
        LogLines log;
        const Mesh result = decimate_mesh(torus_mesh, settings.options, settings.policy);
        EXPECT_THAT(log.text(), ::testing::Not(HasSubstr("sequential"))) << target;
        EXPECT_LE(result.get_num_facets(), target);
        EXPECT_GE(result.get_num_facets(), target - 2 * settings.options.mc_num_collapses);
        EXPECT_TRUE(topology(result).closed()) << target;
        EXPECT_EQ(topology(result).euler_characteristic(), 0) << target;
    }
}

TEST(DecimateMesh, StopConditions) {
    const Mesh sphere = icosphere(4);
    const struct {
        const char* name;
        DecimationAlgorithm algorithm;
        void (*adjust)(DecimationOptions&);
        const char* logged;
        uint32_t most_facets;
        uint32_t least_facets;
    } cases[] = {
        {"iteration limit, sequential", DecimationAlgorithm::Sequential,
         [](DecimationOptions& o) { o.max_iter_count = 3; }, "Reached max iter count of 3, break.", 5120 - 6, 5120 - 6},
        {"iteration limit, parallel", DecimationAlgorithm::Parallel,
         [](DecimationOptions& o) {
             o.max_iter_count = 3;
             o.sequential_ratio = 1;
         },
         "Reached max iter count of 3, break.", 5120 - 2, 5120 - 3 * 8 * 2},
        {"error bound", DecimationAlgorithm::Sequential, [](DecimationOptions& o) { o.max_error = 0; },
         "Reached target error cost", 5120, 5120},
        {"timeout, sequential", DecimationAlgorithm::Sequential, [](DecimationOptions& o) { o.max_timeout = 0; },
         "Reached max timeout", 5120, 5120},
        {"timeout, parallel", DecimationAlgorithm::Parallel, [](DecimationOptions& o) { o.max_timeout = 0; },
         "Reached max timeout", 5120, 5120},
        {"already small enough", DecimationAlgorithm::Sequential, [](DecimationOptions& o) { o.max_num_facets = 6000; },
         "No edge was collapsed", 5120, 5120},
    };
    for (const auto& c : cases) {
        Settings settings(10, c.algorithm);
        c.adjust(settings.options);
        LogLines log;
        const Mesh result = decimate_mesh(sphere, settings.options, settings.policy);
        EXPECT_THAT(log.text(), HasSubstr(c.logged)) << c.name;
        EXPECT_LE(result.get_num_facets(), c.most_facets) << c.name;
        EXPECT_GE(result.get_num_facets(), c.least_facets) << c.name;
        if (std::string(c.name) == "timeout, parallel")
            EXPECT_THAT(log.text(), ::testing::Not(HasSubstr("sequential")));
    }
}

TEST(DecimateMesh, ASequentialEngineStopsBeforeCollapsingBelowThreeVertices) {
    // The front and the back of one triangle: every edge has two facets, and any collapse would leave two vertices.
    Mesh mesh(3);
    mesh.add_vertex({0, 0, 0});
    mesh.add_vertex({1, 0, 0});
    mesh.add_vertex({0, 1, 0});
    mesh.add_triangle(0, 1, 2);
    mesh.add_triangle(0, 2, 1);
    for (const QueueType queue : {QueueType::Heap, QueueType::Set}) {
        SCOPED_TRACE(queue == QueueType::Heap ? "heap" : "set");
        Settings settings(1, DecimationAlgorithm::Sequential);
        settings.options.queue_type = queue;
        LogLines log;
        const Mesh result = decimate_mesh(mesh, settings.options, settings.policy);
        EXPECT_THAT(log.text(), HasSubstr("warning Cannot simplify to less than 3 vertices"));
        EXPECT_THAT(log.text(), HasSubstr("No edge was collapsed"));
        EXPECT_EQ(result.get_num_vertices(), 3u);
        EXPECT_EQ(result.get_num_facets(), 2u);
    }
}

/// The quadric policy, refusing every edge that it prices once `refusing` is set, and noting which edges the
/// engine asks to collapse while their last price was a refusal.
class RefusingLaterPrices final : public QuadricEdgeCollapsePolicy<float, uint32_t> {
public:
    using QuadricEdgeCollapsePolicy::QuadricEdgeCollapsePolicy;

    EdgeCost compute_raw_edge_cost(uint32_t e) const override {
        if (!refusing) return QuadricEdgeCollapsePolicy::compute_raw_edge_cost(e);
        refused.insert(e);
        return {{0, 0, 0}, EdgeCost::kRefused};
    }
    bool is_collapsible(uint32_t e, std::vector<uint32_t>& a, std::vector<uint32_t>& b,
                        std::vector<bool>* tagged) const override {
        tried += refused.contains(e);
        return QuadricEdgeCollapsePolicy::is_collapsible(e, a, b, tagged);
    }

    bool refusing = false;
    mutable std::set<uint32_t> refused;
    mutable int tried = 0;
};

TEST(DecimateMesh, AnEdgeRefusedWhenPricedAgainLeavesTheQueue) {
    // A collapse prices again the edges around its vertex's neighbours, some of which do not touch the collapsed
    // edge's ends and so are still queued at their old price. One refused now must not be collapsed at that price.
    for (const QueueType queue : {QueueType::Heap, QueueType::Set}) {
        SCOPED_TRACE(queue == QueueType::Heap ? "heap" : "set");
        Settings settings(10, DecimationAlgorithm::Sequential);
        settings.options.queue_type = queue;
        Mesh mesh = icosphere(3);
        auto owned = std::make_unique<RefusingLaterPrices>(settings.policy);
        RefusingLaterPrices& policy = *owned;
        const auto engine =
            decimation::internal::make_sequential_engine(queue, mesh, std::move(owned), settings.options, {}, nullptr);
        policy.refusing = true;
        EXPECT_GT(engine->run(), 0);
        EXPECT_FALSE(policy.refused.empty());
        EXPECT_EQ(policy.tried, 0) << "edges popped at a price that was refused since";
    }
}

TEST(DecimateMesh, ASequentialEngineStoppedAtItsTargetGoesOnFromItsQueueWhenTheTargetIsLowered) {
    for (const QueueType queue : {QueueType::Heap, QueueType::Set}) {
        SCOPED_TRACE(queue == QueueType::Heap ? "heap" : "set");
        Settings settings(1000, DecimationAlgorithm::Sequential);
        settings.options.queue_type = queue;
        Mesh mesh = icosphere(4);
        const auto engine = make_edge_collapse_engine(mesh, settings.options, settings.policy, {}, nullptr);
        const int32_t first = engine->run();
        EXPECT_EQ(first, 5120 - engine->get_num_facets());
        EXPECT_LE(engine->get_num_facets(), 1000);
        EXPECT_EQ(engine->run(), 0) << "nothing more at the same target";

        settings.options.max_num_facets = 200;
        const int32_t second = engine->run();
        EXPECT_GT(second, 0);
        EXPECT_LE(engine->get_num_facets(), 200);
        EXPECT_EQ(engine->finalize(), nullptr);
        engine->reset_if_canceled();
        EXPECT_EQ(int32_t(mesh.get_num_facets()), 5120 - first - second);
        EXPECT_TRUE(topology(mesh).closed());
        EXPECT_EQ(topology(mesh).euler_characteristic(), 2);
    }
}

/// The quadric policy with every edge at one price, noting the edges that the engine asks to collapse, in order, and
/// refusing them all when `refuse` is set.
class EvenPrices final : public QuadricEdgeCollapsePolicy<float, uint32_t> {
public:
    using QuadricEdgeCollapsePolicy::QuadricEdgeCollapsePolicy;

    EdgeCost compute_raw_edge_cost(uint32_t e) const override {
        return {QuadricEdgeCollapsePolicy::compute_raw_edge_cost(e).position, 1.0};
    }
    bool is_collapsible(uint32_t e, std::vector<uint32_t>& a, std::vector<uint32_t>& b,
                        std::vector<bool>* tagged) const override {
        asked.push_back(e);
        return !refuse && QuadricEdgeCollapsePolicy::is_collapsible(e, a, b, tagged);
    }

    bool refuse = false;
    mutable std::vector<uint32_t> asked;
};

TEST(DecimateMesh, EqualPricesGoToTheSmallerEdgeAndARefusedCollapseLeavesTheQueue) {
    for (const QueueType queue : {QueueType::Heap, QueueType::Set}) {
        for (const bool weighted : {false, true}) {
            SCOPED_TRACE(std::string(queue == QueueType::Heap ? "heap" : "set") + (weighted ? ", weighted" : ""));
            Settings settings(10, DecimationAlgorithm::Sequential);
            settings.policy.triangle_quality_weighting = weighted;
            for (const bool refuse : {false, true}) {
                Mesh mesh = icosphere(2);
                const uint32_t num_edges = 3 * mesh.get_num_facets() / 2;
                auto owned = std::make_unique<EvenPrices>(settings.policy);
                EvenPrices& policy = *owned;
                policy.refuse = refuse;
                settings.options.max_iter_count = refuse ? 0 : 1;
                const auto engine = decimation::internal::make_sequential_engine(queue, mesh, std::move(owned),
                                                                                 settings.options, {}, nullptr);
                const int32_t removed = engine->run();
                decimation::internal::Engine::EdgeCostList left;
                engine->fill_edge_costs(left);
                if (!refuse) {
                    // No triangle of the sphere falls below the quality threshold, so weighing keeps every price.
                    EXPECT_EQ(removed, 2);
                    ASSERT_FALSE(policy.asked.empty());
                    EXPECT_EQ(policy.asked.front(), 0u) << "the first collapse";
                    continue;
                }
                // Each edge is popped once and, refused, does not come back: nothing re-prices it.
                EXPECT_EQ(removed, 0);
                std::vector<uint32_t> asked = policy.asked;
                std::sort(asked.begin(), asked.end());
                EXPECT_EQ(asked.size(), num_edges);
                EXPECT_TRUE(std::adjacent_find(asked.begin(), asked.end()) == asked.end()) << "asked twice";
                EXPECT_TRUE(std::is_sorted(policy.asked.begin(), policy.asked.end())) << "equal prices by edge";
                EXPECT_TRUE(left.empty());
            }
        }
    }
}

TEST(DecimateMesh, TheSequentialStageAfterTheParallelOneReportsItsOwnProgressFromNought) {
    Settings settings(200, DecimationAlgorithm::Parallel);
    std::vector<std::pair<std::string, float>> reported;
    const Mesh result = decimate_mesh(icosphere(4), settings.options, settings.policy,
                                      [&](const std::string& section, float f) { reported.emplace_back(section, f); });
    EXPECT_LE(result.get_num_facets(), 200u);
    std::vector<size_t> starts;
    for (size_t i = 0; i < reported.size(); ++i) {
        EXPECT_EQ(reported[i].first, "Decimation");
        if (reported[i].second == 0) starts.push_back(i);
    }
    ASSERT_EQ(starts.size(), 2u) << "the parallel stage, then the sequential one";
    EXPECT_GT(starts[1], starts[0] + 1) << "the parallel stage reported its own progress first";
    EXPECT_EQ(reported.back().second, 1.0f);
}

TEST(DecimateMesh, CancellingGivesAnEmptyMesh) {
    std::atomic<bool> cancel{true};
    for (const auto algorithm : kEngines) {
        SCOPED_TRACE(engine_name(algorithm));
        const Settings settings(100, algorithm);
        const Mesh result = decimate_mesh(icosphere(3), settings.options, settings.policy, {}, &cancel);
        EXPECT_EQ(result.get_num_vertices(), 0u);
        EXPECT_EQ(result.get_num_facets(), 0u);
        EXPECT_EQ(result.get_dimension(), 3u);
    }
    std::atomic<bool> later{false};
    std::vector<float> fractions;
    Settings settings(200, DecimationAlgorithm::Sequential);
    const Mesh result = decimate_mesh(
        icosphere(4), settings.options, settings.policy,
        [&](const std::string& section, float f) {
            EXPECT_EQ(section, "Decimation");
            fractions.push_back(f);
            if (f > 0.5f) later = true;
        },
        &later);
    EXPECT_EQ(result.get_num_facets(), 0u);
    EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
}

/// The threads of this process, as the system counts them.
int process_threads() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
    return -1;
}

/// Two scenes' meshes that the parallel engine decimates at the same moment share the collapse helpers: each comes out
/// as it comes out alone, and one cancelled while the helpers run ends as soon as the other, taking its helpers along.
TEST(DecimateMesh, TwoParallelDecimationsAtOnceMakeWhatEachMakesAloneAndACancelMidWayEndsCleanly) {
    const Mesh sphere = icosphere(6);
    const Settings settings(2000, DecimationAlgorithm::Parallel);
    const Mesh alone = decimate_mesh(sphere, settings.options, settings.policy);
    ASSERT_LE(alone.get_num_facets(), 2000u);

    // Bounded far above the time of a run: a team that never lets go would otherwise hang the suite.
    const auto finished = [](std::future<Mesh>& run) {
        if (run.wait_for(std::chrono::minutes(5)) == std::future_status::ready) return run.get();
        std::fputs("a decimation did not end\n", stderr);
        std::abort();
    };
    const auto decimate = [&](const std::atomic<bool>* cancel, ProgressCallback progress) {
        return std::async(std::launch::async, [&, cancel, progress] {
            return decimate_mesh(sphere, settings.options, settings.policy, progress, cancel);
        });
    };
    const auto together = [&] {
        auto first = decimate(nullptr, {});
        auto second = decimate(nullptr, {});
        EXPECT_TRUE(same_bytes(finished(first), alone));
        EXPECT_TRUE(same_bytes(finished(second), alone));

        std::atomic<bool> cancel{false};
        std::atomic<float> cancelled_at{0};
        auto cancelled = decimate(&cancel, [&](const std::string&, float f) {
            if (f > 0.2f && !cancel.exchange(true)) cancelled_at = f;
        });
        auto beside = decimate(nullptr, {});
        EXPECT_EQ(finished(cancelled).get_num_facets(), 0u);
        EXPECT_TRUE(same_bytes(finished(beside), alone));
        EXPECT_GT(cancelled_at.load(), 0.2f);
        EXPECT_LT(cancelled_at.load(), 1.0f);
    };
    // The first round also starts whatever pools the runs share, which stay; a team that a run or a cancel left behind
    // would add its threads again in the second.
    together();
    const int threads_before = process_threads();
    together();
    // Threads that have let go may take a moment to leave the count: wait for it, bounded far above that moment.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (process_threads() > threads_before && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_LE(process_threads(), threads_before);
}

TEST(DecimateMesh, RefusesBadInputWithAnError) {
    Mesh with_nan = icosphere(2);
    with_nan.ref_position(5)[1] = std::numeric_limits<float>::quiet_NaN();
    Mesh out_of_range;
    out_of_range.add_vertices(3);
    out_of_range.add_triangle(0, 1, 7);
    const struct {
        const char* name;
        Mesh mesh;
        bool manifold_check;
        uint64_t target;
        const char* message;
        /// What the refusal logs first, or null.
        const char* logged;
    } cases[] = {
        {"no target", icosphere(1), false, 0, "Invalid argument",
         "error Please specify a max number of vertices or a max number of facets."},
        // The target is tested before the facets.
        {"no target for quads", cube_quads(), false, 0, "Invalid argument", nullptr},
        {"quads", cube_quads(), false, 4, "Input mesh must be triangulated", nullptr},
        {"three facets on an edge", non_manifold_fan(3), true, 1, "Input mesh must be edge-manifold",
         "warning The parameter 'skip_manifold_check' is deprecated and will be removed in a future version. Please "
         "set it to 'true' to remove this warning."},
        {"a NaN coordinate", with_nan, false, 10, "Numerical issues", nullptr},
        {"a vertex beyond the mesh", out_of_range, false, 1, "7", nullptr},
    };
    for (const auto& c : cases) {
        Settings settings(c.target, DecimationAlgorithm::Sequential);
        settings.options.skip_manifold_check = !c.manifold_check;
        LogLines log;
        // A missing target and a numerical failure are plain runtime errors; every other refusal is the library's
        // own error.
        const auto decimating = [&] { decimate_mesh(c.mesh, settings.options, settings.policy); };
        const std::string_view message = c.message;
        if (message == "Numerical issues" || message == "Invalid argument")
            EXPECT_EQ(runtime_failure_text(decimating), message) << c.name;
        else
            EXPECT_THAT(failure_text(decimating), HasSubstr(c.message)) << c.name;
        if (c.logged) EXPECT_THAT(log.text(), HasSubstr(c.logged)) << c.name;
    }
}

TEST(DecimateMesh, HandlesDegenerateAndNonManifoldInputSoundly) {
    Mesh flat_and_repeated = icosphere(2);
    flat_and_repeated.add_triangle(0, 0, 1);
    const uint32_t last = flat_and_repeated.get_num_vertices();
    flat_and_repeated.add_vertex({2, 0, 0});
    flat_and_repeated.add_vertex({3, 0, 0});
    flat_and_repeated.add_vertex({4, 0, 0});
    flat_and_repeated.add_triangle(last, last + 1, last + 2);
    const struct {
        const char* name;
        Mesh mesh;
    } cases[] = {{"empty", Mesh()},
                 {"a lone triangle", triangulated(open_grid(1))},
                 {"a fan of three", non_manifold_fan(3)},
                 {"repeated and collinear corners", flat_and_repeated}};
    for (const auto& c : cases) {
        for (const auto algorithm : kEngines) {
            SCOPED_TRACE(engine_name(algorithm));
            const Settings settings(1, algorithm);
            Mesh result;
            EXPECT_NO_THROW(result = decimate_mesh(c.mesh, settings.options, settings.policy)) << c.name;
            EXPECT_LE(result.get_num_facets(), c.mesh.get_num_facets()) << c.name;
        }
    }
}

TEST(DecimateMesh, KeepsOnlyTheListedFacetAttributes) {
    Mesh mesh = icosphere(2);
    const uint32_t n = mesh.get_num_facets();
    std::vector<int32_t> ids(n);
    for (uint32_t f = 0; f < n; ++f)
        ids[f] = int32_t(f);
    mesh.create_attribute<int32_t>("part", AttributeElement::Facet, AttributeUsage::Scalar, 1, ids);
    mesh.create_attribute<int32_t>("scratch", AttributeElement::Facet, AttributeUsage::Scalar, 1, ids);
    mesh.create_attribute<float>("normals", AttributeElement::Vertex, AttributeUsage::Normal, 3);
    Settings settings(60, DecimationAlgorithm::Sequential);
    settings.options.facet_attributes = {"part", "missing", "normals"};
    LogLines log;
    const Mesh result = decimate_mesh(mesh, settings.options, settings.policy);
    EXPECT_TRUE(result.has_attribute("part"));
    EXPECT_FALSE(result.has_attribute("scratch"));
    EXPECT_FALSE(result.has_attribute("normals"));
    EXPECT_THAT(log.text(), HasSubstr("Facet attribute 'missing' does not exist. Ignoring."));
    EXPECT_THAT(log.text(), HasSubstr("Attribute 'normals' exists, but is not a facet attribute. Ignoring."));
    const auto kept = result.get_attribute<int32_t>("part").get_all();
    EXPECT_TRUE(std::is_sorted(kept.begin(), kept.end())) << "surviving facets keep their input order";
}

TEST(QuadricPolicy, TriangleQualityWeighsByTheWorstFacetThatSurvivesTheCollapse) {
    // Four right triangles around vertex 0 in a unit square; the edge from 0 to 1 removes the two facets holding
    // both, and the two others, of quality 0.5 where they stand, are weighed with vertex 0 moved.
    Mesh fan = square_fan();
    QuadricCollapseOptions options;
    options.triangle_quality_weighting = true;
    options.backward_compatible_ordering = false;
    QuadricEdgeCollapsePolicy<float, uint32_t> policy(options);
    const EdgeCost raw{{0, 0, 0}, 3};
    EXPECT_THAT(failure_text([&] { policy.weight_by_triangle_quality(0, raw); }), HasSubstr("m_mesh"))
        << "no mesh before the policy is initialised";

    DynamicMesh3 dynamic(fan, true);
    policy.initialize(fan, dynamic);
    const uint32_t edge = edge_between(dynamic, 0, 1);
    ASSERT_NE(edge, invalid<uint32_t>());

    const struct {
        Vector3d position;
        double threshold;
        double cost;
    } cases[] = {
        {{0, 0, 0}, 0.3, 3},                       // worst quality 0.5, above the threshold
        {{0, 0, 0}, 1.0, 6},                       // 1 / 0.5
        {{0.5, 0.5, 0}, 0.8, 6},                   // the facet on 2 and 3 falls to 0.4
        {{-0.5, 0.5, 0}, 0.3, EdgeCost::kRefused}, // on the line through 2 and 3: a flat facet
    };
    for (const auto& c : cases) {
        options.triangle_quality_threshold = c.threshold;
        LogLines log;
        const EdgeCost weighted = policy.weight_by_triangle_quality(edge, {c.position, raw.cost});
        EXPECT_NEAR(weighted.cost, c.cost, 1e-12 * c.cost) << c.position[0] << ", " << c.position[1];
        EXPECT_EQ(weighted.position, c.position);
        EXPECT_EQ(log.text().find("Degenerate triangle found, using 0 error for this edge") != std::string::npos,
                  c.cost == EdgeCost::kRefused);
    }

    // A facet around an end with a corner that names no vertex is refused by the check on that corner.
    options.triangle_quality_threshold = 0.3;
    const struct {
        uint32_t corner;
        const char* check;
    } broken[] = {{3, "v0 != invalid<Index>()"}, {4, "v1 != invalid<Index>()"}, {8, "v2 != invalid<Index>()"}};
    auto corners = fan.ref_corner_to_vertex(AttributeRefPolicy::Force).ref_all();
    for (const auto& [corner, check] : broken) {
        const uint32_t vertex = corners[corner];
        corners[corner] = invalid<uint32_t>();
        EXPECT_THAT(failure_text([&] { policy.weight_by_triangle_quality(edge, raw); }), HasSubstr(check));
        corners[corner] = vertex;
    }
    EXPECT_EQ(policy.weight_by_triangle_quality(edge, raw).cost, raw.cost);
}

TEST(QuadricPolicy, TriangleQualityIsTwiceTheAreaOverTheLongestSideSquared) {
    // The quality is the cross product's length divided by the longest squared side, rounded in that order: its
    // square's root rounds differently for some triangles, and the weighting scales costs by the quality itself.
    const auto quality = [](const Vector3d& p0, const Vector3d& p1, const Vector3d& p2) {
        const Vector3d n = cross(sub(p1, p0), sub(p2, p0));
        const double twice_area = std::sqrt(dot(n, n));
        if (twice_area == 0) return 0.0;
        const double sides[] = {dot(sub(p1, p0), sub(p1, p0)), dot(sub(p2, p0), sub(p2, p0)),
                                dot(sub(p1, p2), sub(p1, p2))};
        if (*std::min_element(std::begin(sides), std::end(sides)) == 0) return 0.0;
        return twice_area / *std::max_element(std::begin(sides), std::end(sides));
    };
    const auto root_of_square = [](const Vector3d& p0, const Vector3d& p1, const Vector3d& p2) {
        const Vector3d n = cross(sub(p1, p0), sub(p2, p0));
        const double longest =
            std::max({dot(sub(p1, p0), sub(p1, p0)), dot(sub(p2, p0), sub(p2, p0)), dot(sub(p1, p2), sub(p1, p2))});
        return std::sqrt(dot(n, n) / (longest * longest));
    };

    // Around vertex 0 of the fan, the edge to vertex 1 leaves the facets (2, 3, 0) and (0, 3, 4); a threshold of 1
    // scales every cost by the inverse of the worse one's quality.
    Mesh fan = square_fan();
    QuadricCollapseOptions options;
    options.triangle_quality_weighting = true;
    options.triangle_quality_threshold = 1;
    options.backward_compatible_ordering = false;
    QuadricEdgeCollapsePolicy<float, uint32_t> policy(options);
    DynamicMesh3 dynamic(fan, true);
    policy.initialize(fan, dynamic);
    const uint32_t edge = edge_between(dynamic, 0, 1);
    ASSERT_NE(edge, invalid<uint32_t>());
    const Vector3d p2{0, 1, 0}, p3{-1, 0, 0}, p4{0, -1, 0};

    int rounded_apart = 0;
    for (int i = 1; i < 40; ++i)
        for (int j = -19; j < 20; ++j) {
            const Vector3d p{0.023 * i, 0.031 * j, 0.0};
            const double worst = std::min(quality(p2, p3, p), quality(p, p3, p4));
            const double cost = policy.weight_by_triangle_quality(edge, {p, 3}).cost;
            EXPECT_EQ(cost, 3 * (1 / worst)) << p[0] << ", " << p[1];
            EXPECT_EQ(triangle_quality(p2, p3, p), quality(p2, p3, p)) << p[0] << ", " << p[1];
            if (root_of_square(p2, p3, p) != quality(p2, p3, p)) ++rounded_apart;
        }
    EXPECT_GT(rounded_apart, 0) << "the positions tell the two roundings apart";

    // Two surviving facets whose qualities differ only in their last bit, the first the better one: the weighting
    // takes the worse, although the squares of the two qualities, each rounded on its own, rank them the other way.
    const Vector3d a{0.543249726f, 0.171499014f, 0}, b{0.156934619f, -0.180968642f, 0},
        c{0.697556257f, 0.974333286f, 0};
    const Vector3d moved{-0.077847453857802201, double(-0.479845345f), 0};
    Mesh near_tie;
    for (const Vector3d& p : {moved, Vector3d{0.9, -0.2, 0}, a, b, c})
        near_tie.add_vertex({float(p[0]), float(p[1]), float(p[2])});
    near_tie.add_triangle(0, 1, 2);
    near_tie.add_triangle(0, 2, 3);
    near_tie.add_triangle(0, 3, 4);
    near_tie.add_triangle(0, 4, 1);
    QuadricEdgeCollapsePolicy<float, uint32_t> near_tie_policy(options);
    DynamicMesh3 near_tie_dynamic(near_tie, true);
    near_tie_policy.initialize(near_tie, near_tie_dynamic);
    const double first = quality(moved, a, b);
    const double second = quality(moved, b, c);
    ASSERT_GT(first, second);
    ASSERT_LT(first - second, 1e-15 * first);
    EXPECT_EQ(near_tie_policy.weight_by_triangle_quality(edge_between(near_tie_dynamic, 0, 1), {moved, 3}).cost,
              3 * (1 / second));
}

TEST(DecimateMesh, EngineOptionsOutsideTheirRangeAreRefused) {
    const struct {
        const char* name;
        void (*adjust)(DecimationOptions&);
        const char* failure; // none: the mesh is decimated
        const char* logged;
    } cases[] = {
        {"the first value past the two engines", [](DecimationOptions& o) { o.algorithm = DecimationAlgorithm(2); },
         "Unknown decimation algorithm.", nullptr},
        {"unknown engine", [](DecimationOptions& o) { o.algorithm = DecimationAlgorithm(7); },
         "Unknown decimation algorithm.", nullptr},
        {"unknown queue", [](DecimationOptions& o) { o.queue_type = QueueType(7); }, "Unsupported queue type.",
         nullptr},
        {"the parallel engine has no queue",
         [](DecimationOptions& o) {
             o.algorithm = DecimationAlgorithm::Parallel;
             o.queue_type = QueueType(7);
         },
         nullptr, nullptr},
        {"sequential ratio below 1",
         [](DecimationOptions& o) {
             o.algorithm = DecimationAlgorithm::Parallel;
             o.sequential_ratio = 0.5;
         },
         "Invalid argument", "Please specify a sequential ratio >= 1.0"},
        {"fewer choices than slots",
         [](DecimationOptions& o) {
             o.algorithm = DecimationAlgorithm::Parallel;
             o.mc_num_choices = 0.5;
         },
         "m_options.mc_num_choices >= 1", nullptr},
        {"no slots",
         [](DecimationOptions& o) {
             o.algorithm = DecimationAlgorithm::Parallel;
             o.mc_num_collapses = 0;
         },
         "m_num_collapses >= 1", nullptr},
    };
    const Mesh sphere = icosphere(2);
    for (const auto& c : cases) {
        Settings settings(100, DecimationAlgorithm::Sequential);
        c.adjust(settings.options);
        LogLines log;
        const auto decimating = [&] { decimate_mesh(sphere, settings.options, settings.policy); };
        if (c.failure && std::string_view(c.failure) == "Invalid argument") {
            // A refused option is a plain runtime error; the other refusals are the library's own.
            EXPECT_EQ(runtime_failure_text(decimating), c.failure) << c.name;
        } else if (c.failure) {
            EXPECT_THAT(failure_text(decimating), HasSubstr(c.failure)) << c.name;
        } else {
            EXPECT_LE(decimate_mesh(sphere, settings.options, settings.policy).get_num_facets(), 100u) << c.name;
        }
        if (c.logged) EXPECT_THAT(log.text(), HasSubstr(c.logged)) << c.name;
    }
}

TEST(DecimateMesh, ParallelEngineCollapsesOnlyDisjointRegionsAndStopsWhenNothingCanBePicked) {
    // Around any edge of an icosahedron lie ten of its twelve vertices, so two slots always overlap: the smaller
    // edge id collapses alone, and the other slot counts as a failed claim.
    {
        Settings settings(1, DecimationAlgorithm::Parallel);
        settings.options.mc_num_collapses = 2;
        settings.options.sequential_ratio = 1;
        settings.options.max_iter_count = 1;
        LogLines log;
        const Mesh result = decimate_mesh(icosphere(0), settings.options, settings.policy);
        EXPECT_EQ(result.get_num_facets(), 18u);
        EXPECT_THAT(log.text(), HasSubstr("Stats: invalid choices 0, could not lock 1"));
        // The pick's five parts are listed as bare numbers, with the unit once after the last.
        EXPECT_THAT(log.text(),
                    ::testing::ContainsRegex("Timings:\n\tpick [^ ]+s \\(([^ s]+ \\+ ){4}[^ s]+s\\),\n\tlock"));
    }
    // More slots than edges: nothing to pick from.
    {
        Settings settings(1, DecimationAlgorithm::Parallel);
        settings.options.mc_num_collapses = 31;
        settings.options.sequential_ratio = 1;
        LogLines log;
        EXPECT_EQ(decimate_mesh(icosphere(0), settings.options, settings.policy).get_num_facets(), 20u);
        EXPECT_THAT(log.text(), HasSubstr("Too few elements to pick from"));
        EXPECT_THAT(log.text(), Not(HasSubstr("Finished iter")));
    }
    // Every edge costs more than the bound: ten picks find nothing and still count as iterations; the eleventh ends
    // the run.
    {
        Settings settings(1, DecimationAlgorithm::Parallel);
        settings.options.sequential_ratio = 1;
        settings.options.max_error = 1e-300;
        LogLines log;
        EXPECT_EQ(decimate_mesh(icosphere(2), settings.options, settings.policy).get_num_facets(), 320u);
        const std::string text = log.text();
        const auto count = [&](const std::string& line) {
            size_t n = 0;
            for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
                ++n;
            return n;
        };
        EXPECT_EQ(count("Could not pick any edge to collapse.\n"), 11u);
        EXPECT_EQ(count("Could not pick any edge to collapse after 10 attempts."), 1u);
        EXPECT_EQ(count("Finished iter"), 10u);
        EXPECT_THAT(text, HasSubstr("Stats: invalid choices 88, could not lock 0"));
    }
}

/// The quadric policy, pricing every fifth edge at `price` instead of its own.
class PricingSomeEdgesAt final : public QuadricEdgeCollapsePolicy<float, uint32_t> {
public:
    PricingSomeEdgesAt(const QuadricCollapseOptions& options, double price)
        : QuadricEdgeCollapsePolicy(options), m_price(price) {}
    EdgeCost compute_raw_edge_cost(uint32_t e) const override {
        if (e % 5 == 0) return {{0, 0, 0}, m_price};
        return QuadricEdgeCollapsePolicy::compute_raw_edge_cost(e);
    }

private:
    double m_price;
};

TEST(DecimateMesh, AnEdgePricedAtNotANumberIsPassedOverLikeARefusedOne) {
    // A singular quadric prices an edge at NaN. Such an edge must not collapse, exactly as one the policy refuses:
    // the edges picked around it are the cheapest, as they are when it is refused outright.
    const Mesh torus_mesh = triangulated(torus(100, 50));
    for (const bool weighted : {false, true}) {
        Settings settings(1000, DecimationAlgorithm::Parallel);
        settings.options.sequential_ratio = 1;
        settings.policy.triangle_quality_weighting = weighted;
        std::vector<Mesh> results;
        for (const double price : {std::numeric_limits<double>::quiet_NaN(), EdgeCost::kRefused}) {
            Mesh mesh = torus_mesh;
            decimation::internal::make_parallel_engine(
                mesh, std::make_unique<PricingSomeEdgesAt>(settings.policy, price), settings.options, {}, nullptr)
                ->run_to_completion();
            results.push_back(std::move(mesh));
        }
        EXPECT_EQ(results[0].get_num_facets(), results[1].get_num_facets()) << "weighted " << weighted;
        EXPECT_TRUE(same_bytes(results[0], results[1])) << "weighted " << weighted;
    }
}

namespace {

/// The parallel engine's iterations done plainly, one step after another: every sampled candidate is priced in full
/// when it is drawn stale, the cheapest are chosen by a partition over those prices, and the chosen slots collapse
/// in slot order. It stops at the target and hands over to nothing.
class PlainParallelIterations {
public:
    PlainParallelIterations(Mesh& mesh, const DecimationOptions& options, const QuadricCollapseOptions& policy_options)
        : m_mesh(mesh),
          m_options(options),
          m_policy(policy_options),
          m_dynamic(mesh, policy_options.preserve_topology) {
        m_policy.initialize(mesh, m_dynamic);
        const uint32_t num_edges = m_dynamic.get_num_edges();
        m_data.assign(num_edges, {{0, 0, 0}, std::numeric_limits<double>::infinity()});
        m_fresh.assign(num_edges, false);
        m_owner.assign(m_dynamic.get_num_vertices(), -1);
        m_active.init(num_edges);
        m_num_facets = m_dynamic.get_num_facets();
    }

    void run() {
        uint32_t failed_picks = 0;
        const auto slots = size_t(m_options.mc_num_collapses);
        while (double(m_num_facets) > double(m_options.max_num_facets) * m_options.sequential_ratio) {
            if (m_active.get_num_active() < slots) break;
            const auto wanted = uint64_t(std::llround(double(slots) * m_options.mc_num_choices));
            std::vector<uint32_t> candidates;
            m_active.sample(uint32_t(std::min<uint64_t>(m_active.get_num_active(), wanted)), candidates);
            for (const uint32_t e : candidates)
                price(e);
            if (m_options.prune_by_max_error)
                for (const uint32_t e : candidates) {
                    const auto c = float(m_data[e].cost);
                    if (!std::isfinite(c) || c >= m_options.max_error) m_active.deactivate(e);
                }
            const auto before = [&](uint32_t a, uint32_t b) {
                return m_data[a].cost < m_data[b].cost || (!(m_data[b].cost < m_data[a].cost) && a < b);
            };
            std::nth_element(candidates.begin(), candidates.begin() + ptrdiff_t(slots - 1), candidates.end(), before);
            candidates.resize(slots);
            std::sort(candidates.begin(), candidates.end());
            std::vector<bool> valid(slots);
            for (size_t i = 0; i < slots; ++i) {
                const double cost = m_data[candidates[i]].cost;
                valid[i] = !(cost == EdgeCost::kRefused || (m_options.max_error != 0 && cost >= m_options.max_error));
            }
            if (std::find(valid.begin(), valid.end(), true) == valid.end() && ++failed_picks > 10) break;
            const auto region = [&](size_t i, const std::function<void(uint32_t)>& visit) {
                if (valid[i]) m_dynamic.foreach_vertex_around_edge(candidates[i], visit);
            };
            for (size_t i = 0; i < slots; ++i)
                region(i, [&](uint32_t v) { m_owner[v] = -1; });
            for (size_t i = 0; i < slots; ++i)
                region(i, [&](uint32_t v) {
                    if (uint32_t(i) < uint32_t(m_owner[v])) m_owner[v] = int32_t(i);
                });
            std::vector<bool> locked(slots);
            for (size_t i = 0; i < slots; ++i) {
                locked[i] = valid[i];
                region(i, [&](uint32_t v) { locked[i] = locked[i] && m_owner[v] == int32_t(i); });
            }
            std::vector<std::vector<uint32_t>> removed(slots), affected(slots);
            for (size_t i = 0; i < slots; ++i)
                if (locked[i]) collapse(candidates[i], removed[i], affected[i]);
            for (size_t i = 0; i < slots; ++i) {
                for (const uint32_t x : removed[i])
                    m_active.erase(x);
                for (const uint32_t x : affected[i])
                    m_active.activate(x);
            }
        }
        m_policy.finalize(m_mesh);
    }

private:
    void price(uint32_t e) {
        if (m_fresh[e]) return;
        m_fresh[e] = true;
        std::vector<uint32_t> a, b;
        if (!m_policy.is_collapsible(e, a, b, nullptr)) {
            m_data[e].cost = EdgeCost::kRefused;
            return;
        }
        // The policy's full-precision placement is what the weighting and the tests judge; only the collapse
        // narrows it to the mesh's precision.
        EdgeCost data = m_policy.compute_edge_cost(e);
        if (!is_valid_edge_cost(data, e) || !m_policy.check_geometry(e, data)) data.cost = EdgeCost::kRefused;
        m_data[e] = data;
    }

    void collapse(uint32_t e, std::vector<uint32_t>& removed, std::vector<uint32_t>& affected) {
        const auto [v0, v1] = m_dynamic.get_edge_vertices(e);
        m_policy.pre_collapse_callback(e, v0, v1);
        m_num_facets -= m_dynamic.get_num_facets_around_edge(e);
        std::vector<uint32_t> work, ring, edges;
        const uint32_t v = m_dynamic.collapse_edge(e, &work, &removed);
        const auto position = m_dynamic.ref_position(v);
        for (int k = 0; k < 3; ++k)
            position[k] = float(m_data[e].position[k]);
        m_dynamic.get_vertices_around_vertex(v, ring, nullptr, true);
        for (const uint32_t u : ring) {
            m_dynamic.get_edges_around_vertex(u, edges, nullptr, false);
            for (const uint32_t x : edges) {
                m_fresh[x] = false;
                affected.push_back(x);
            }
        }
    }

    Mesh& m_mesh;
    const DecimationOptions& m_options;
    QuadricEdgeCollapsePolicy<float, uint32_t> m_policy;
    DynamicMesh3 m_dynamic;
    std::vector<EdgeCost> m_data;
    std::vector<bool> m_fresh;
    std::vector<int32_t> m_owner;
    ActiveElementSet<uint32_t> m_active;
    uint32_t m_num_facets = 0;
};

} // namespace

TEST(DecimateMesh, ParallelEngineCollapsesWhatItsPlainIterationsCollapse) {
    // The engine prices lazily, weighs and tests a candidate only when it could be chosen, and keeps prices that a
    // neighbour's collapse leaves true; none of that may change what it collapses.
    const Mesh torus_mesh = triangulated(torus(60, 30));
    // Large enough for the engine to take team threads for its collapses.
    const Mesh fine_torus = triangulated(torus(120, 60));
    Mesh sheet = triangulated(open_grid(40));
    const struct {
        const char* name;
        const Mesh* mesh;
        uint32_t slots;
        bool weighted;
        double max_error;
        bool keep_topology;
        bool prune = false;
    } cases[] = {
        {"torus", &torus_mesh, 8, false, std::numeric_limits<double>::max(), true},
        {"torus, weighted", &torus_mesh, 8, true, std::numeric_limits<double>::max(), true},
        {"fine torus, weighted", &fine_torus, 8, true, std::numeric_limits<double>::max(), true},
        {"torus, many slots, weighted", &torus_mesh, 200, true, std::numeric_limits<double>::max(), true},
        {"open sheet, weighted", &sheet, 8, true, std::numeric_limits<double>::max(), true},
        {"torus, weighted, error bound", &torus_mesh, 8, true, 1e-7, true},
        {"open sheet, topology free to change", &sheet, 8, false, std::numeric_limits<double>::max(), false},
        {"torus, weighted, error bound, pruned", &torus_mesh, 8, true, 1e-7, true, true},
        {"open sheet, weighted, pruned", &sheet, 8, true, std::numeric_limits<double>::max(), true, true},
    };
    for (const auto& c : cases) {
        Settings settings(c.mesh->get_num_facets() / 10, DecimationAlgorithm::Parallel);
        settings.options.sequential_ratio = 1;
        settings.options.mc_num_collapses = c.slots;
        settings.options.max_error = c.max_error;
        settings.policy.triangle_quality_weighting = c.weighted;
        settings.policy.preserve_topology = c.keep_topology;
        settings.options.prune_by_max_error = c.prune;
        Mesh engine_result = *c.mesh;
        decimation::internal::make_parallel_engine(
            engine_result, std::make_unique<QuadricEdgeCollapsePolicy<float, uint32_t>>(settings.policy),
            settings.options, {}, nullptr)
            ->run_to_completion();
        Mesh plain_result = *c.mesh;
        PlainParallelIterations(plain_result, settings.options, settings.policy).run();
        EXPECT_LT(engine_result.get_num_facets(), c.mesh->get_num_facets()) << c.name;
        EXPECT_EQ(engine_result.get_num_facets(), plain_result.get_num_facets()) << c.name;
        EXPECT_TRUE(same_bytes(engine_result, plain_result)) << c.name;
    }
}
