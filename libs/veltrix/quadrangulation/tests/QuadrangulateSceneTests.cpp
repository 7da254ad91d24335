/*
 * Tests quadrangulate_scene, which divides one quad budget among the meshes of a scene and
 * remeshes each with its share. Most tests build a scene from spheres of known facet counts, so
 * that the expected shares can be worked out by hand and compared with the result or the log.
 * Others compare the scene's meshes with those of separate quadrangulate_mesh calls, cancel from
 * the progress function, or check that an error names the mesh at fault. Results are looked up by
 * mesh index, so the tests also rely on the output keeping the order of the input.
 */
#include <atomic>
#include <mutex>
#include <vector>

#include <gmock/gmock.h>

#include "libs/veltrix/core/tests/LogLines.h"
#include "libs/veltrix/quadrangulation/Quadrangulate.h"
#include "libs/veltrix/quadrangulation/internal/RemeshJob.h"
#include "libs/veltrix/quadrangulation/tests/RemeshingShapes.h"

using namespace veltrix;
using namespace veltrix::quadrangulation;
using namespace veltrix::fixtures;
using scene::FacetAllocationStrategy;
using scene::SimpleScene32f3;

namespace {

// Adds the meshes in order, so mesh i of the scene is element i of the vector. Each instanced mesh
// gets one instance with the default transform, so its share is not changed by scale or
// repetition.
SimpleScene32f3 scene_of(std::vector<Mesh> meshes, bool instanced = true) {
    SimpleScene32f3 scene;
    for (Mesh& mesh : meshes) {
        const uint32_t index = scene.add_mesh(std::move(mesh));
        if (instanced) scene.add_instance({.mesh_index = index});
    }
    return scene;
}

// Exact equality with no tolerance, and in the same order: the same surface with its vertices
// renumbered counts as different. The position arrays are compared only after the vertex counts
// agree, since std::equal reads as many values from the second range as the first holds.
bool same_mesh(const Mesh& a, const Mesh& b) {
    if (a.get_num_vertices() != b.get_num_vertices() || a.get_num_facets() != b.get_num_facets()) return false;
    const auto pa = a.get_vertex_to_position().get_all(), pb = b.get_vertex_to_position().get_all();
    const auto ca = a.get_corner_to_vertex().get_all(), cb = b.get_corner_to_vertex().get_all();
    return std::equal(pa.begin(), pa.end(), pb.begin()) && std::equal(ca.begin(), ca.end(), cb.begin());
}

} // namespace

TEST(QuadrangulateScene, TheBudgetIsSharedByTheStrategyAndMeshesWithoutInstancesFollowThePolicy) {
    SimpleScene32f3 scene = scene_of({icosphere(3), icosphere(4)});
    scene.add_mesh(icosphere(2));
    Options options;
    options.target_quad_count = 1000;
    scene::RemeshingOptions by_count{.facet_allocation_strategy = FacetAllocationStrategy::ByFacetCount,
                                     .uninstanced_meshes = scene::UninstancedMeshPolicy::Keep};
    const SimpleScene32f3 kept = quadrangulate_scene(scene, options, by_count);
    ASSERT_EQ(kept.get_num_meshes(), 3u);
    // 1280 and 5120 triangles stand 1 to 4, so 1000 quads split into 200 and 800. The third mesh
    // has no instance and takes nothing from the budget.
    EXPECT_NEAR(double(kept.get_mesh(0).get_num_facets()), 200, 20);
    EXPECT_NEAR(double(kept.get_mesh(1).get_num_facets()), 800, 80);
    EXPECT_TRUE(kept.get_mesh(1).is_quad_mesh());
    EXPECT_TRUE(same_mesh(kept.get_mesh(2), scene.get_mesh(2)));
    EXPECT_EQ(kept.get_num_instances(0), 1u);

    by_count.uninstanced_meshes = scene::UninstancedMeshPolicy::Remove;
    // Remove empties the mesh but leaves its place, so index 2 is still valid.
    EXPECT_EQ(quadrangulate_scene(scene, options, by_count).get_mesh(2).get_num_facets(), 0u);

    scene::RemeshingOptions synchronized{.facet_allocation_strategy = FacetAllocationStrategy::Synchronized};
    options.min_quads_per_facet = 0.02f;
    options.allow_downsampling = true;
    const SimpleScene32f3 together = quadrangulate_scene(scene_of({icosphere(4), icosphere(5)}), options, synchronized);
    // Only the sum is held to the budget here, as this strategy is not asked for a particular
    // split between the two; the first mesh must merely not be left empty.
    const uint32_t total = together.get_mesh(0).get_num_facets() + together.get_mesh(1).get_num_facets();
    EXPECT_NEAR(double(total), 1000, 100);
    EXPECT_GT(together.get_mesh(0).get_num_facets(), 0u);

    // A scene without meshes is not an error and gives an empty scene.
    EXPECT_EQ(quadrangulate_scene({}, options, by_count).get_num_meshes(), 0u);
}

TEST(QuadrangulateScene, TheLoggedBudgetIsTheSumOfTheTargetsAndALowSynchronizedBudgetIsRaised) {
    const struct {
        const char* name;
        std::vector<int> levels;
        FacetAllocationStrategy strategy;
        int32_t target;
        const char* expected;
    } cases[] = {
        {"by facet count",
         {1, 2},
         FacetAllocationStrategy::ByFacetCount,
         1000,
         "[QRLib] target num quads for scene: 1000"},
        // A share of 4 is below the smallest target of 16.
        {"equal", {1, 1, 1}, FacetAllocationStrategy::Equal, 10, "[QRLib] target num quads for scene: 48"},
        // 2 × 5120 facets at 0.02 quads each need at least 204 quads.
        {"synchronized",
         {4, 4},
         FacetAllocationStrategy::Synchronized,
         100,
         "[QRLib] target number of quads 100 is too low. Increasing to 204"},
    };
    for (const auto& [name, levels, strategy, target, expected] : cases) {
        std::vector<Mesh> meshes;
        for (const int level : levels)
            meshes.push_back(icosphere(level));
        Options options;
        options.target_quad_count = target;
        options.min_quads_per_facet = 0.02f;
        // With downsampling off, a budget that is too low has to be raised, which is what the last
        // case looks for in the log.
        options.allow_downsampling = false;
        LogLines log;
        const SimpleScene32f3 result =
            quadrangulate_scene(scene_of(std::move(meshes)), options, {.facet_allocation_strategy = strategy});
        EXPECT_EQ(result.get_num_meshes(), levels.size()) << name;
        EXPECT_THAT(log.text(), testing::HasSubstr(expected)) << name;
    }
}

TEST(QuadrangulateScene, EightConcurrentJobsEqualTheirSerialResults) {
    std::vector<Mesh> meshes;
    std::vector<Shape> shapes = closed_shapes();
    // Three rounds of the closed shapes, cut to eight below, so shapes can occur more than once
    // and jobs on equal input can run side by side.
    for (int copy = 0; copy < 3; ++copy)
        for (const Shape& shape : shapes)
            meshes.push_back(shape.mesh);
    meshes.resize(8);
    // Passes a copy, since the same meshes are remeshed one by one further down.
    const SimpleScene32f3 scene = scene_of(meshes);
    Options options;
    options.target_quad_count = 8 * 1500;
    const scene::RemeshingOptions equal{.facet_allocation_strategy = FacetAllocationStrategy::Equal};
    const SimpleScene32f3 together = quadrangulate_scene(scene, options, equal);
    ASSERT_EQ(together.get_num_meshes(), 8u);
    Options single = options;
    single.target_quad_count = 1500;
    // The budget of 8 × 1500 in equal shares gives each mesh 1500, the target of the single runs.
    // The comparison is exact, so a result that depended on the other jobs or on their timing
    // would fail.
    for (uint32_t i = 0; i < 8; ++i)
        EXPECT_TRUE(same_mesh(together.get_mesh(i), quadrangulate_mesh(meshes[i], single, false))) << i;
}

TEST(QuadrangulateScene, CancellingDuringAnyStageReturnsAnEmptyScene) {
    const SimpleScene32f3 scene = scene_of({icosphere(5), icosphere(4), icosphere(3)});
    Options options;
    options.target_quad_count = 600;
    // The scene has 26880 triangles, which at 0.1 quads each would need 2688 quads. The budget of
    // 600 is far lower, so the synchronized case has decimation work to be cancelled in.
    options.min_quads_per_facet = 0.1f;
    options.allow_downsampling = true;
    const struct {
        const char* name;
        FacetAllocationStrategy strategy;
        float cancel_at;
    } cases[] = {{"remeshing", FacetAllocationStrategy::ByFacetCount, 0.2f},
                 {"synchronized decimation", FacetAllocationStrategy::Synchronized, 0.05f},
                 {"already cancelled", FacetAllocationStrategy::Equal, -1.0f}};
    for (const auto& [name, strategy, cancel_at] : cases) {
        // A negative cancel_at sets the flag before the call; the other cases leave that to the
        // progress function.
        std::atomic<bool> cancel{cancel_at < 0};
        std::mutex mutex;
        std::vector<std::string> sections;
        const SimpleScene32f3 result = quadrangulate_scene(
            scene, options, {.facet_allocation_strategy = strategy},
            [&](const std::string& section, float p) {
                // Several meshes may be remeshed at once, so progress can arrive from different
                // threads, and the vector must not grow in two of them together.
                std::lock_guard lock(mutex);
                sections.push_back(section);
                if (p > cancel_at) cancel = true;
            },
            &cancel);
        EXPECT_EQ(result.get_num_meshes(), 0u) << name;
        // At least one report is expected even when the flag was set from the start.
        EXPECT_FALSE(sections.empty()) << name;
        // Cancelled while the budget was being shared: the remeshing never began.
        if (strategy == FacetAllocationStrategy::Synchronized)
            EXPECT_THAT(sections, testing::Not(testing::Contains("Scene Quadrangulation"))) << name;
    }
}

// One bad mesh fails the whole call, although mesh 0 is good. The message gives the mesh index as
// well as the inner error about facet 12, the two-cornered one added after the cube's twelve
// triangles.
TEST(QuadrangulateScene, AMeshThatCannotBeRemeshedIsAnErrorNamingIt) {
    Mesh broken = cube_triangles();
    broken.add_polygon({0, 1});
    Options options;
    options.target_quad_count = 300;
    EXPECT_THAT(failure_text([&] { quadrangulate_scene(scene_of({icosphere(3), broken}), options, {}); }),
                testing::HasSubstr("Mesh 1 could not be quadrangulated: [QRLib] runtime error : facet 12"));
}

TEST(QuadrangulateScene, MeshesStartInOrderOfDecreasingWork) {
    const uint64_t work[] = {10, 30, 20, 30, 0};
    // Equal work keeps the original order: both 30s come first, index 1 before index 3. A mesh
    // with no work is still listed, at the end.
    EXPECT_THAT(order_by_work(work), testing::ElementsAre(1, 3, 2, 0, 4));
}

TEST(QuadrangulateScene, ScaleFactorsSteerTheBudgetAndLeaveTheTransformsAsTheyCame) {
    const SimpleScene32f3 scene = scene_of({icosphere(4), icosphere(4)});
    Options options;
    options.target_quad_count = 2000;
    scene::RemeshingOptions scaled{.facet_allocation_strategy = FacetAllocationStrategy::ByTransformedArea,
                                   .per_instance_scaling = {1.0f, 3.0f}};
    const SimpleScene32f3 result = quadrangulate_scene(scene, options, scaled);
    // Three times the size is nine times the area.
    EXPECT_NEAR(double(result.get_mesh(0).get_num_facets()), 200, 20);
    // The areas stand 1 to 9, so 2000 quads split into 200 and 1800.
    EXPECT_NEAR(double(result.get_mesh(1).get_num_facets()), 1800, 180);
    for (uint32_t i = 0; i < 2; ++i)
        EXPECT_EQ(result.get_instance(i, 0).transform.matrix, scene.get_instance(i, 0).transform.matrix) << i;

    // One factor for two instances must be refused; failure_text gives "(no error)" when nothing
    // was thrown.
    scaled.per_instance_scaling = {1.0f};
    EXPECT_NE(failure_text([&] { quadrangulate_scene(scene, options, scaled); }), "(no error)");
}
