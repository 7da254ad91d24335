/*
 * Tests how a scene's facet budget is split among its meshes and how the whole scene is then
 * decimated under the different allocation strategies. Small scenes of flat sheets and spheres are
 * built with known facet counts, so that shares, work units and log lines can be worked out by
 * hand. The first tests call the budget and work-unit functions directly; the later ones run
 * decimate and look at the facet counts, the instances, the progress calls, the captured log and
 * the failure texts. The synchronized strategy gets tests of its own, because it derives one error
 * bound for the scene instead of fixed targets and fails where the other strategies return an
 * empty result.
 */
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <limits>
#include <vector>

#include <gmock/gmock.h>
#include <tbb/global_control.h>

#include "libs/veltrix/core/tests/LogLines.h"
#include "libs/veltrix/decimation/DecimateScene.h"
#include "libs/veltrix/decimation/tests/DecimationMeshes.h"

using namespace veltrix;
using namespace veltrix::decimation;
using namespace veltrix::fixtures;
using scene::FacetAllocationStrategy;
using scene::MeshInstance32f3;
using scene::SimpleScene32f3;
using scene::UninstancedMeshPolicy;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

/// A mesh of `facets` triangles with one instance, when `placed`.
void add_sheet(SimpleScene32f3& scene, uint32_t cells, bool placed = true, float scale = 1) {
    // The count passed in is cells along one side, each cell giving two triangles: 10 gives 200
    // facets, 5 gives 50 and 1 gives 2. The expected numbers in the tests below rest on this.
    const uint32_t index = scene.add_mesh(triangulated(open_grid(cells)));
    // The mesh is already in the scene at this point, so an unplaced sheet still takes up a mesh
    // index and counts in get_num_meshes.
    if (!placed) return;
    MeshInstance32f3 instance;
    instance.mesh_index = index;
    // Writes the three diagonal entries alone; the rest of the transform keeps its default.
    for (int k = 0; k < 3; ++k)
        instance.transform.at(k, k) = scale;
    scene.add_instance(instance);
}

// Bundles the three option structs that decimate takes, so that a test states its budget and
// strategy in one line and then changes single fields. What the constructor does not set keeps the
// library default, including the algorithm and the policy for uninstanced meshes.
struct SceneSettings {
    DecimationOptions options;
    QuadricCollapseOptions policy;
    scene::RemeshingOptions scene;

    SceneSettings(uint64_t budget, FacetAllocationStrategy strategy) {
        options.max_num_facets = budget;
        options.skip_manifold_check = true;
        scene.facet_allocation_strategy = strategy;
    }
};

} // namespace

TEST(SceneBudget, SharesFollowTheWeightsAndSettleSmallMeshes) {
    SimpleScene32f3 two;
    add_sheet(two, 5);
    two.ref_mesh(0).remove_facets([](uint32_t f) { return f >= 100 - 50; });
    add_sheet(two, 50);
    ASSERT_EQ(two.get_mesh(0).get_num_facets(), 50u);
    // The weights are passed in by the caller and need not match the facet counts of the scene:
    // 1000 * 100 / 10100 is about 9.9 and gives 10, and 1000 * 10000 / 10100 is about 990.1 and
    // gives 990.
    const std::vector<double> by_count{100.0 / 10100, 10000.0 / 10100};
    SimpleScene32f3 hundred_and_ten_thousand;
    add_sheet(hundred_and_ten_thousand, 7);
    hundred_and_ten_thousand.ref_mesh(0).remove_facets([](uint32_t f) { return f >= 100; });
    add_sheet(hundred_and_ten_thousand, 70);
    hundred_and_ten_thousand.ref_mesh(1).remove_facets([](uint32_t f) { return f >= 10000; });
    EXPECT_THAT(allocate_facet_budget(hundred_and_ten_thousand, by_count, 1000, 4), ElementsAre(10, 990));

    SimpleScene32f3 small_and_large;
    // Seven cells give 98 facets, cut to 80 here, and fifty give 5000, cut to 1000. The first mesh
    // thus lies below the minimum of 100 used next, the second well above it.
    add_sheet(small_and_large, 7);
    small_and_large.ref_mesh(0).remove_facets([](uint32_t f) { return f >= 80; });
    add_sheet(small_and_large, 50);
    small_and_large.ref_mesh(1).remove_facets([](uint32_t f) { return f >= 1000; });
    LogLines log;
    // The last argument is the least target a mesh may get. Mesh 0 has fewer facets than that, so
    // it keeps its 80 and they are taken off the budget. 50 - 80 would be negative, so the budget
    // becomes 0, and mesh 1 falls back to the minimum of 100. The result may therefore exceed the
    // requested budget.
    EXPECT_THAT(allocate_facet_budget(small_and_large, std::vector<double>{0.5, 0.5}, 50, 100), ElementsAre(80, 100));
    EXPECT_THAT(log.text(), HasSubstr("Scene max facet too low, setting it to 0"));
    EXPECT_THAT(log.text(),
                HasSubstr("Found 1 mesh with too few facets. Readjusting scene budget accordingly: 50 -> 0"));
    // With weights that sum to zero there is nothing to normalize by, so the targets are the
    // present counts, 80 and 1000, even though the budget is 50.
    EXPECT_THAT(allocate_facet_budget(small_and_large, std::vector<double>{0, 0}, 50, 4), ElementsAre(80, 1000))
        << "shares of no weight keep each mesh's own count";
}

TEST(SceneBudget, WorkUnitsAddUpToAboutAThousand) {
    SimpleScene32f3 scene;
    add_sheet(scene, 50);
    add_sheet(scene, 30);
    add_sheet(scene, 10, false);
    // The local variable called scene does not hide the namespace here: a name in front of :: is
    // looked up among namespaces and types, not variables.
    scene::RemeshingOptions keep;
    keep.uninstanced_meshes = UninstancedMeshPolicy::Keep;
    std::vector<uint64_t> units(3, 0);
    uint64_t total = 0;
    compute_work_units(scene, keep, std::vector<uint64_t>{1000, 800, 0}, units, total);
    // A unit stands for facets to remove: 5000 - 1000 = 4000 and 1800 - 800 = 1000. The unplaced
    // sheet is kept as it is, so it adds no work although its target is 0. The sum of 5000 is
    // brought down to 1000, which divides each entry by five.
    EXPECT_THAT(units, ElementsAre(800, 200, 0));
    EXPECT_EQ(total, 1000u);

    SimpleScene32f3 one;
    add_sheet(one, 1);
    std::vector<uint64_t> single(1, 0);
    total = 0;
    // A single cell has two facets and the target is 0, so the two units stay as they are.
    compute_work_units(one, keep, std::vector<uint64_t>{0}, single, total);
    EXPECT_EQ(total, 2u) << "few units are not scaled";
}

TEST(DecimateScene, EveryStrategyMeetsTheBudgetAndKeepsTheScene) {
    for (const auto& [strategy, algorithm] :
         {std::pair{FacetAllocationStrategy::Equal, DecimationAlgorithm::Sequential},
          std::pair{FacetAllocationStrategy::ByTransformedArea, DecimationAlgorithm::Sequential},
          std::pair{FacetAllocationStrategy::ByFacetCount, DecimationAlgorithm::Sequential},
          std::pair{FacetAllocationStrategy::Synchronized, DecimationAlgorithm::Sequential},
          std::pair{FacetAllocationStrategy::ByTransformedArea, DecimationAlgorithm::Parallel},
          std::pair{FacetAllocationStrategy::Synchronized, DecimationAlgorithm::Parallel}}) {
        SCOPED_TRACE(engine_name(algorithm));
        SimpleScene32f3 scene;
        scene.add_mesh(icosphere(4));
        MeshInstance32f3 instance;
        instance.mesh_index = 0;
        // Moves the sphere away from the origin; the transform is compared with that of the input
        // after decimation.
        instance.transform.at(0, 3) = 4;
        scene.add_instance(instance);
        add_sheet(scene, 40, true, 2);
        add_sheet(scene, 6, false);
        SceneSettings settings(3000, strategy);
        settings.options.algorithm = algorithm;
        // One factor per instance, not per mesh: the scene has three meshes but two instances.
        settings.scene.per_instance_scaling = {1.5f, 1.0f};
        std::vector<float> progress;
        const SimpleScene32f3 result = decimate(scene, settings.options, settings.policy, settings.scene,
                                                [&](const std::string& section, float f) {
                                                    EXPECT_EQ(section, "Scene decimation");
                                                    progress.push_back(f);
                                                });
        ASSERT_EQ(result.get_num_meshes(), 3u);
        // Sums the two placed meshes and leaves out the third, which has no instance and is
        // checked separately below. The upper bound has a slack of 10 facets; the lower bound
        // catches a run that removes far more than the budget asks for.
        const uint64_t decimated = result.get_mesh(0).get_num_facets() + result.get_mesh(1).get_num_facets();
        EXPECT_LE(decimated, 3000u + 10) << int(strategy);
        EXPECT_GE(decimated, 2000u) << int(strategy);
        EXPECT_LT(result.get_mesh(2).get_num_facets(), scene.get_mesh(2).get_num_facets())
            << "a mesh without instances is decimated too, to the smallest target when it gets no share";
        EXPECT_EQ(result.get_instance(0, 0).transform, scene.get_instance(0, 0).transform);
        // The sphere starts without a boundary, so a hole here would mean that a collapse broke
        // the connectivity.
        EXPECT_TRUE(topology(result.get_mesh(0)).closed());
        // Progress may repeat a value but must not go back, also when several meshes report into
        // the same callback.
        EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    }
}

TEST(DecimateScene, SynchronizedSpendsTheBudgetWhereTheShapeNeedsIt) {
    SimpleScene32f3 scene;
    scene.add_mesh(icosphere(4));
    add_sheet(scene, 50);
    // Two instances share mesh 0, so its facets are stored once. The budget check below likewise
    // adds each mesh once, not once per instance.
    for (uint32_t i = 0; i < 2; ++i) {
        MeshInstance32f3 instance;
        instance.mesh_index = 0;
        scene.add_instance(instance);
    }
    SceneSettings settings(2000, FacetAllocationStrategy::Synchronized);
    const SimpleScene32f3 result = decimate(scene, settings.options, settings.policy, settings.scene);
    EXPECT_GT(result.get_mesh(0).get_num_facets(), 10 * result.get_mesh(1).get_num_facets())
        << "a flat sheet needs almost nothing, a sphere all it gets";
    EXPECT_LE(result.get_mesh(0).get_num_facets() + result.get_mesh(1).get_num_facets(), 2000u + 10);
    EXPECT_EQ(result.get_instance(0, 1).transform, scene.get_instance(0, 1).transform);
}

TEST(DecimateScene, SynchronizedTakesTheDearestCandidateWhenTheBudgetNeedsMoreThanThereAre) {
    // A sheet bent into a trough along y, under plane quadrics without point terms: every plane holds the y axis, so
    // the sums of the vertices inside and on the two ends are singular and only the edges that reach the two long
    // sides have a price at first, fewer than the collapses that the budget asks for.
    SimpleScene32f3 scene;
    add_sheet(scene, 20);
    // A writable view of the mesh's own coordinates, stored as x, y, z in turn, so the loop below
    // reshapes the mesh in place.
    const auto positions = scene.ref_mesh(0).ref_vertex_to_position().ref_all();
    // Lifts z by the parabola 4(x - 0.5)^2: 0 along the middle line x = 0.5 and 1 at x = 0 and x =
    // 1. y has no part in it, which is what makes the trough straight along y.
    for (size_t v = 0; v < positions.size(); v += 3)
        positions[v + 2] = 4 * (positions[v] - 0.5f) * (positions[v] - 0.5f);
    // The sheet has 800 facets, so with two facets lost per collapse a target of 10 asks for about
    // 395 collapses.
    SceneSettings settings(10, FacetAllocationStrategy::Synchronized);
    settings.policy.quadric_type = QuadricType::Q_PLANE;
    // With a positive weight the point terms would make the sums regular and give the inner edges
    // a price, and the case under test would not arise.
    settings.policy.vertex_weight = 0;
    LogLines log;
    const SimpleScene32f3 result = decimate(scene, settings.options, settings.policy, settings.scene);
    EXPECT_THAT(log.text(), HasSubstr("warning Estimated number of edges to collapse exceeds total number of "
                                      "collapsible edges in the scene. Setting max error to the largest cost."));
    // The bound starts at 0 and must be raised to the largest known cost; otherwise no collapse
    // with a positive cost could be taken.
    EXPECT_THAT(log.text(), HasSubstr("Updating max error 0 -> "));
    EXPECT_THAT(log.text(), HasSubstr("Mesh 0 has collapsed "));
    EXPECT_LT(result.get_mesh(0).get_num_facets(), scene.get_mesh(0).get_num_facets());
}

/// The meshes of a scene decimate side by side, each engine with what collapse helpers the others leave it: each
/// comes out as it does when the library has a single thread and no engine has a helper.
TEST(DecimateScene, MeshesThatDecimateSideBySideComeOutAsTheyDoOneAfterAnother) {
    SimpleScene32f3 scene;
    for (int k = 0; k < 3; ++k) {
        scene.add_mesh(icosphere(6));
        MeshInstance32f3 instance;
        instance.mesh_index = uint32_t(k);
        // Sets the spheres at x = 0, 3 and 6. Moving a sphere leaves its area unchanged, so the
        // three have equal weight and get about 2000 facets each out of 6000.
        instance.transform.at(0, 3) = 3.0f * float(k);
        scene.add_instance(instance);
    }
    SceneSettings settings(6000, FacetAllocationStrategy::ByTransformedArea);
    settings.options.algorithm = DecimationAlgorithm::Parallel;
    const SimpleScene32f3 side_by_side = decimate(scene, settings.options, settings.policy, settings.scene);
    const SimpleScene32f3 one_by_one = [&] {
        // The limit lasts as long as this object. Inside the lambda it covers the second run alone
        // and is lifted on return, so that the later tests get their threads back.
        const tbb::global_control single(tbb::global_control::max_allowed_parallelism, 1);
        return decimate(scene, settings.options, settings.policy, settings.scene);
    }();
    ASSERT_EQ(side_by_side.get_num_meshes(), 3u);
    ASSERT_EQ(one_by_one.get_num_meshes(), 3u);
    for (uint32_t k = 0; k < 3; ++k) {
        EXPECT_LT(side_by_side.get_mesh(k).get_num_facets(), 3000u) << k;
        // Compares exact bytes rather than counts or rough positions, so a result that depends on
        // thread timing in the order of collapses would show up.
        EXPECT_TRUE(same_bytes(side_by_side.get_mesh(k), one_by_one.get_mesh(k))) << k;
    }
}

TEST(DecimateScene, EmptyCancelledAndUninstancedScenes) {
    for (const auto strategy : {FacetAllocationStrategy::ByFacetCount, FacetAllocationStrategy::Synchronized}) {
        const bool synchronized = strategy == FacetAllocationStrategy::Synchronized;
        SceneSettings settings(100, strategy);
        SimpleScene32f3 scene;
        add_sheet(scene, 10);
        add_sheet(scene, 10, false);
        // The shared bound has nothing to be estimated from before any engine exists: see the test below.
        if (!synchronized) {
            // An empty scene gives an empty scene, and a flag that is already set gives a result
            // without meshes, not a copy of the input.
            EXPECT_EQ(decimate({}, settings.options, settings.policy, settings.scene).get_num_meshes(), 0u);
            std::atomic<bool> cancel{true};
            EXPECT_EQ(decimate(scene, settings.options, settings.policy, settings.scene, {}, &cancel).get_num_meshes(),
                      0u);
        }
        // The flag starts clear and the callback sets it at the first progress above 0. The "or"
        // with its old value keeps it set, so a later call cannot clear it. Even the synchronized
        // strategy returns an empty scene here, since by then its engines exist.
        std::atomic<bool> cancel_on_progress{false};
        EXPECT_EQ(decimate(
                      scene, settings.options, settings.policy, settings.scene,
                      [&](const std::string&, float f) { cancel_on_progress = cancel_on_progress || f > 0; },
                      &cancel_on_progress)
                      .get_num_meshes(),
                  0u)
            << "cancelled while decimating";

        settings.scene.uninstanced_meshes = UninstancedMeshPolicy::Remove;
        const SimpleScene32f3 removed = decimate(scene, settings.options, settings.policy, settings.scene);
        // A removed mesh is emptied but its slot stays, so get_mesh(1) is still valid and the mesh
        // indices held by instances need no renumbering.
        EXPECT_EQ(removed.get_mesh(1).get_num_vertices(), 0u);
        settings.scene.uninstanced_meshes = UninstancedMeshPolicy::Keep;
        const SimpleScene32f3 kept = decimate(scene, settings.options, settings.policy, settings.scene);
        // The sheet of ten cells keeps its 200 facets even though that alone is twice the budget
        // of 100.
        EXPECT_EQ(kept.get_mesh(1).get_num_facets(), 200u);
        if (synchronized)
            EXPECT_LT(kept.get_mesh(0).get_num_facets(), 150u) << "the shared bound meets the budget only about";
        else
            EXPECT_LE(kept.get_mesh(0).get_num_facets(), 100u);
    }
}

TEST(DecimateScene, SynchronizedRefusesASceneInWhichNoMeshGetsAnEngine) {
    const SimpleScene32f3 empty;
    SimpleScene32f3 without_facets;
    // Four vertices and no facet: the mesh is placed, yet there is nothing to collapse.
    SurfaceMesh<float, uint32_t> points(3);
    points.add_vertices(4);
    without_facets.add_mesh(points);
    MeshInstance32f3 instance;
    instance.mesh_index = 0;
    without_facets.add_instance(instance);
    SimpleScene32f3 uninstanced;
    add_sheet(uninstanced, 10, false);
    add_sheet(uninstanced, 4, false);
    SimpleScene32f3 placed;
    add_sheet(placed, 10);
    std::atomic<bool> cancelled{true};
    const struct {
        const char* what;
        // The table refers to the scenes declared above instead of copying them, so they must
        // outlive it.
        const SimpleScene32f3& scene;
        UninstancedMeshPolicy policy;
        const std::atomic<bool>* cancel;
    } cases[] = {
        {"no mesh", empty, UninstancedMeshPolicy::Process, nullptr},
        {"no facet", without_facets, UninstancedMeshPolicy::Process, nullptr},
        {"no instance, kept", uninstanced, UninstancedMeshPolicy::Keep, nullptr},
        {"no instance, removed", uninstanced, UninstancedMeshPolicy::Remove, nullptr},
        {"cancelled before it began", placed, UninstancedMeshPolicy::Process, &cancelled},
    };
    // In these cases no engine is set up, so the ratio from which the shared bound is estimated
    // has no value and the call fails. The last scene could be decimated; it is the flag set
    // beforehand that stops it, where the other strategies return an empty scene.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SceneSettings settings(100, FacetAllocationStrategy::Synchronized);
        settings.scene.uninstanced_meshes = c.policy;
        EXPECT_THAT(
            failure_text([&] { decimate(c.scene, settings.options, settings.policy, settings.scene, {}, c.cancel); }),
            HasSubstr("ratio.has_value()"));
    }
}

TEST(DecimateScene, AMeshAtItsTargetIsSkippedAndAShortScalingListFailsBeforeAnyDecimation) {
    SimpleScene32f3 scene;
    add_sheet(scene, 10);
    add_sheet(scene, 5);
    // The budget equals the facets present, 200 + 50, so shares by count give each mesh the number
    // it already has. The logged "less than" thus covers equality too.
    SceneSettings settings(250, FacetAllocationStrategy::ByFacetCount);
    LogLines log;
    const SimpleScene32f3 result = decimate(scene, settings.options, settings.policy, settings.scene);
    EXPECT_THAT(log.text(), HasSubstr("Mesh 0 has 200 facets, which is less than the target count 200, skipping"));
    EXPECT_THAT(log.text(), HasSubstr("Mesh 1 has 50 facets, which is less than the target count 50, skipping"));
    EXPECT_THAT(log.text(), ::testing::Not(HasSubstr("Initializing collapse policy")));
    EXPECT_EQ(result.get_mesh(0).get_num_facets(), 200u);

    // Lowers the budget so that the meshes are no longer skipped as being at their target. The
    // missing log line below then shows that the size check comes before any engine starts. The
    // list holds one factor while the scene has two instances.
    settings.options.max_num_facets = 100;
    settings.scene.per_instance_scaling = {2.0f};
    LogLines refused;
    EXPECT_THAT(failure_text([&] { decimate(scene, settings.options, settings.policy, settings.scene); }),
                HasSubstr("Per-instance scaling vector must have the same size"));
    EXPECT_THAT(refused.text(), ::testing::Not(HasSubstr("Initializing collapse policy")));
}

TEST(DecimateScene, SynchronizedScalesEachMeshByTheTypicalScaleOfItsInstancesAndBackAgain) {
    // The linear part of an instance: a rotation about a slanted axis after a scaling by `d` along the axes, so that
    // its singular values are d whatever the rotation.
    const auto instance_with = [](uint32_t mesh, std::array<float, 3> d) {
        // The factors 0.6 and 0.8 are the cosine and sine of the tilt, as 0.36 + 0.64 = 1, so the
        // columns are unit vectors at right angles. Column k is then multiplied by d[k], which
        // makes the scales readable as singular values but not from the diagonal.
        const double c = std::cos(0.7), s = std::sin(0.7);
        const double rotation[3][3] = {{c, -s * 0.6, s * 0.8}, {s, c * 0.6, -c * 0.8}, {0, 0.8, 0.6}};
        MeshInstance32f3 instance;
        instance.mesh_index = mesh;
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k)
                instance.transform.at(r, k) = float(rotation[r][k] * d[size_t(k)]);
        // A translation must not affect the estimated scale, so it is set to something other than
        // zero.
        instance.transform.at(0, 3) = 7;
        return instance;
    };
    // Each instance adds its three scales to the list of its mesh. Without instances there is
    // nothing to take a median of and the scale is 1. In the case of two at 1 and one at 7, the 45
    // pairs, each value also paired with itself, give 21 ones, 18 fours and 6 sevens; the 23rd is
    // a 4.
    const struct {
        const char* what;
        std::vector<std::pair<int, std::array<float, 3>>> instances; // count, scales
        float scale;
    } cases[] = {
        {"no instance", {}, 1},
        {"identity", {{1, {1, 1, 1}}}, 1},
        {"uniform scale 2", {{1, {2, 2, 2}}}, 2},
        {"scales 1, 2, 3: the median of the pairwise means", {{1, {1, 2, 3}}}, 2},
        // Six ones and three sevens: the plain median is 1, the median of the 45 pairwise means 4.
        {"two at 1 and one at 7", {{2, {1, 1, 1}}, {1, {7, 7, 7}}}, 4},
        // 1002 values, 600 ones and 402 fives: from a thousand values on the plain median is taken, 1; the pairwise
        // means would give 3.
        {"334 instances", {{200, {1, 1, 1}}, {134, {5, 5, 5}}}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SimpleScene32f3 scene;
        scene.add_mesh(icosphere(1));
        for (const auto& [count, d] : c.instances)
            for (int k = 0; k < count; ++k)
                scene.add_instance(instance_with(0, d));
        const auto positions = scene.get_mesh(0).get_vertex_to_position().get_all();
        // A copy is needed because estimate_mesh_scales changes the vertex positions of the scene
        // it is given; a view would show the scaled values.
        const std::vector<float> original(positions.begin(), positions.end());
        const std::vector<float> scales = estimate_mesh_scales(scene);
        ASSERT_EQ(scales.size(), 1u);
        // The tolerance grows with the scale, so that single-precision rounding is judged alike at
        // 1 and at 4.
        EXPECT_NEAR(scales[0], c.scale, 1e-5f * c.scale);
        const auto scaled = scene.get_mesh(0).get_vertex_to_position().get_all();
        float off = 0;
        for (size_t k = 0; k < original.size(); ++k)
            off = std::max(off, std::abs(scaled[k] - original[k] * c.scale));
        EXPECT_LE(off, 1e-5f * c.scale) << "the mesh itself is scaled";
    }

    // An even count gives the mean of the two middle values, (2 + 3) / 2 = 2.5, and an odd count
    // the middle one. The inputs are unsorted on purpose, and an empty range fails instead of
    // giving a number.
    std::vector<float> even{4, 1, 3, 2};
    EXPECT_FLOAT_EQ(median(even), 2.5f);
    std::vector<float> odd{5, 1, 4};
    EXPECT_FLOAT_EQ(median(odd), 4);
    EXPECT_THAT(failure_text([] { median({}); }), HasSubstr("begin != end"));

    // A mesh placed at scale 3 is decimated at that scale and comes back at its own.
    SimpleScene32f3 scene;
    scene.add_mesh(icosphere(3));
    scene.add_instance(instance_with(0, {3, 3, 3}));
    SceneSettings settings(200, FacetAllocationStrategy::Synchronized);
    const SimpleScene32f3 result = decimate(scene, settings.options, settings.policy, settings.scene);
    // Makes sure that collapses took place; an untouched mesh would pass the size check below
    // without showing anything.
    ASSERT_LT(result.get_mesh(0).get_num_facets(), scene.get_mesh(0).get_num_facets());
    float largest = 0;
    for (const float x : result.get_mesh(0).get_vertex_to_position().get_all())
        largest = std::max(largest, std::abs(x));
    // The largest coordinate would be near 3 if the scaling were not undone. The slack of 0.05
    // allows for vertices moved by the collapses. The instance's shift of 7 plays no part, since
    // these are the mesh's own coordinates.
    EXPECT_NEAR(largest, 1, 0.05f) << "the unit sphere keeps its size";
}

TEST(DecimateScene, SynchronizedEstimateSharesTheBudgetLeftByTheOtherMeshes) {
    // Sheets of 200 and 50 facets under a budget of 100, with sequential engines (ratio 1): 75 collapses are
    // needed; the larger mesh may keep what the smaller leaves, 50, and the smaller nothing, since the larger alone
    // exceeds the budget.
    SimpleScene32f3 scene;
    add_sheet(scene, 10);
    add_sheet(scene, 5);
    SceneSettings settings(100, FacetAllocationStrategy::Synchronized);
    LogLines log;
    const SimpleScene32f3 result = decimate(scene, settings.options, settings.policy, settings.scene);
    const std::string text = log.text();
    // (250 - 100) / 2 = 75, as a collapse inside a surface removes two facets.
    EXPECT_THAT(text, HasSubstr("Num edges to collapse: 75, num remaining facets: 250 / 100"));
    // The cap of a mesh is the budget less the facets of the other meshes, and not below zero: 100
    // - 50 = 50 for mesh 0, and 100 - 200 gives 0 for mesh 1.
    EXPECT_THAT(text, HasSubstr("Updating mesh 0 max facets 100 -> 50"));
    EXPECT_THAT(text, HasSubstr("Updating mesh 1 max facets 100 -> 0"));
    EXPECT_THAT(text, HasSubstr("Number of scene max cost estimates: "));
    EXPECT_THAT(text, HasSubstr("Done with synchronized decimation."));
    EXPECT_THAT(text,
                ::testing::ContainsRegex("warning \\[decimation\\] Main decimation loop time: [0-9.e-]+ \\(s\\)"));
    // Checks merely that something was removed; the shared bound meets the budget approximately,
    // so an exact count is not expected.
    EXPECT_LT(result.get_mesh(0).get_num_facets() + result.get_mesh(1).get_num_facets(), 250u);
}
