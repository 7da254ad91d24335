/*
 * Checks how a scene files placements under its meshes, how per-instance scaling is baked into
 * transforms and taken out again, and how meshes are weighted by number, facets or area. The tests
 * build small scenes from fixture meshes and use placed() for instances that are only translated,
 * so the expected values can be worked out by hand. Refused calls are mostly checked through the
 * text of the failure they raise. The scaling tests keep the earlier scene beside the scaled one,
 * because unbaking is judged by comparison with it.
 */
#include <any>
#include <stdexcept>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "libs/veltrix/core/Error.h"
#include "libs/veltrix/core/FacetArea.h"
#include "libs/veltrix/core/testing/TestMeshes.h"
#include "libs/veltrix/scene/SceneUtils.h"
#include "libs/veltrix/scene/SimpleScene.h"

using namespace veltrix;
using namespace veltrix::scene;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using veltrix::fixtures::failure_text;

namespace {

// Entry (0, 3) is the x translation; the other entries keep their defaults, so a scale read from
// the diagonal later comes from the test alone.
MeshInstance32f3 placed(uint32_t mesh, float dx = 0) {
    MeshInstance32f3 instance;
    instance.mesh_index = mesh;
    instance.transform.at(0, 3) = dx;
    return instance;
}

} // namespace

TEST(SimpleScene, FilesInstancesUnderTheirMeshes) {
    SimpleScene32f3 scene;
    EXPECT_EQ(scene.add_mesh(fixtures::cube_triangles()), 0u);
    EXPECT_EQ(scene.add_mesh(fixtures::icosphere(1)), 1u);
    EXPECT_EQ(scene.add_instance(placed(0)), 0u);
    EXPECT_EQ(scene.add_instance(placed(0, 3)), 1u);
    EXPECT_EQ(scene.compute_num_instances(), 2u);
    // Two meshes give the valid indices 0 and 1, so 2 is the first index refused.
    EXPECT_THAT(failure_text([&] { scene.add_instance(placed(2)); }),
                HasSubstr("instance.mesh_index < static_cast<Index>(m_instances.size())"));
    // A default instance carries the invalid index, so forgetting to set mesh_index is refused as
    // well.
    EXPECT_THAT(failure_text([&] { scene.add_instance(MeshInstance32f3{}); }), HasSubstr("mesh_index"));
    std::vector<float> offsets;
    scene.foreach_instances([&](const MeshInstance32f3& instance) { offsets.push_back(instance.transform.at(0, 3)); });
    EXPECT_THAT(offsets, ElementsAre(0, 3));
    EXPECT_EQ(scene.get_num_instances(1), 0u);
}

TEST(SimpleScene, BakedScalingComesBackExactly) {
    SimpleScene32f3 scene;
    scene.add_mesh(fixtures::cube_triangles());
    MeshInstance32f3 first = placed(0, 5);
    first.user_data = std::string("keep me");
    scene.add_instance(first);
    scene.add_instance(placed(0, -2));
    EXPECT_THAT(failure_text([&] { scene::internal::bake_scaling(scene, {2}); }),
                HasSubstr("Per-instance scaling vector must have the same size"));

    SimpleScene32f3 baked = scene::internal::bake_scaling(scene, {2, 3});
    EXPECT_EQ(baked.get_instance(0, 1).transform.at(1, 1), 3);
    EXPECT_EQ(baked.get_instance(0, 1).transform.at(0, 3), -2) << "the translation stays";
    // Weights are per mesh, not per instance, so the only mesh takes the whole weight.
    const std::vector<double> weights = compute_mesh_weights(baked, FacetAllocationStrategy::ByTransformedArea);
    ASSERT_EQ(weights.size(), 1u);
    EXPECT_DOUBLE_EQ(weights[0], 1);

    const SimpleScene32f3 back = scene::internal::unbake_scaling(std::move(baked));
    EXPECT_EQ(back.get_instance(0, 0).transform, scene.get_instance(0, 0).transform);
    EXPECT_EQ(std::any_cast<std::string>(back.get_instance(0, 0).user_data), "keep me");
    // The source scene was never baked, so the first instance visited already lacks a previous
    // transform.
    EXPECT_THAT(failure_text([&] { scene::internal::unbake_scaling(scene); }),
                HasSubstr("Cannot unbake scaling for instance 0 of mesh 0. No previous transform was found."));
}

TEST(SimpleScene, BakedFactorsWeighAreasSquaredAndBakesNest) {
    SimpleScene32f3 scene;
    scene.add_mesh(fixtures::cube_triangles());
    scene.add_mesh(fixtures::cube_triangles());
    scene.add_instance(placed(0, 1));
    scene.add_instance(placed(0, 2));
    scene.add_instance(placed(1));
    // Factors follow mesh order and then instance order: 2 and 3 go to mesh 0, 1 goes to mesh 1.
    // The largest area factor of mesh 0 is 3 squared and that of mesh 1 is 1, hence the ratio 9.
    SimpleScene32f3 once = scene::internal::bake_scaling(scene, {2, 3, 1});
    EXPECT_EQ(once.get_num_meshes(), 2u) << "each mesh stays stored once";
    EXPECT_EQ(once.get_mesh(0).get_num_vertices(), scene.get_mesh(0).get_num_vertices());
    const std::vector<double> weights = compute_mesh_weights(once, FacetAllocationStrategy::ByTransformedArea);
    ASSERT_EQ(weights.size(), 2u);
    EXPECT_NEAR(weights[0] / weights[1], 9, 1e-5) << "the larger placement, three times the size, counts";

    // The second bake multiplies onto the first, 3 * 5 = 15, and one unbake must return to 3
    // rather than 1.
    SimpleScene32f3 twice = scene::internal::bake_scaling(once, {5, 5, 5});
    EXPECT_EQ(twice.get_instance(0, 1).transform.at(2, 2), 15);
    const SimpleScene32f3 back = scene::internal::unbake_scaling(std::move(twice));
    EXPECT_EQ(back.get_instance(0, 1).transform, once.get_instance(0, 1).transform) << "one unbake, one level";

    // Added after the bake, this instance has no previous transform, while instance 0 of mesh 1
    // has one, so the message names instance 1.
    once.add_instance(placed(1, 7));
    EXPECT_THAT(failure_text([&] { scene::internal::unbake_scaling(once); }),
                HasSubstr("Cannot unbake scaling for instance 1 of mesh 1."));
}

TEST(SimpleScene, MeshWeights) {
    SimpleScene32f3 scene;
    scene.add_mesh(fixtures::cube_triangles());
    scene.add_mesh(fixtures::icosphere(1));
    scene.add_mesh(fixtures::icosphere(2));
    scene.add_instance(placed(0));
    MeshInstance32f3 doubled = placed(0);
    for (int k = 0; k < 3; ++k)
        doubled.transform.at(k, k) = 2;
    scene.add_instance(doubled);
    scene.add_instance(placed(1));
    EXPECT_THAT(compute_mesh_weights(scene, FacetAllocationStrategy::Equal), ElementsAre(1 / 3.0, 1 / 3.0, 1 / 3.0));
    // 12 + 80 + 320 = 412 facets; the second placement of the cube does not count its 12 facets
    // again.
    EXPECT_THAT(compute_mesh_weights(scene, FacetAllocationStrategy::ByFacetCount),
                ElementsAre(12 / 412.0, 80 / 412.0, 320 / 412.0));
    const std::vector<double> areas = compute_mesh_weights(scene, FacetAllocationStrategy::ByTransformedArea);
    EXPECT_EQ(areas[2], 0) << "a mesh without instances covers nothing";
    EXPECT_NEAR(areas[0] / areas[1], 24 / compute_mesh_area(fixtures::icosphere(1)), 1e-5)
        << "the cube counts at its larger placement, twice its size: area 24";
    try {
        compute_mesh_weights(scene, FacetAllocationStrategy::Synchronized);
        ADD_FAILURE() << "a synchronized strategy has no weights";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(dynamic_cast<const Error*>(&error), nullptr) << "a plain runtime error, not the library's own";
        EXPECT_THAT(error.what(), HasSubstr("should not call `compute_mesh_weights()`"));
    }
    EXPECT_TRUE(compute_mesh_weights(SimpleScene32f3{}, FacetAllocationStrategy::Equal).empty());
}
