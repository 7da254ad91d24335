/*
 * Checks how flattenScene resolves materials on instances of one class prim and when it lets them
 * share a mesh. The test authors four placements with different bindings, then follows the
 * flattened indices from node to mesh to material.
 */
#include <gtest/gtest.h>

#include <map>

#include "exchange/formats/flatten/FlatScene.h"
#include "exchange/formats/tests/FixtureStages.h"

namespace formats {
namespace {

using namespace formats::testing;

TEST(FlatScene, InstancesTakeTheMaterialBoundAboveThemAndShareAMeshOnlyUnderOneMaterial) {
    auto stage = emptyStage(1, 'Y');
    const usd::Prim red = defineMaterial(*stage, "/Looks/Red", {{1, 0, 0}}, false);
    const usd::Prim blue = defineMaterial(*stage, "/Looks/Blue", {{0, 0, 1}}, false);
    stage->createClassPrim(usd::ScenePath("/Prototypes/Ball"));
    // The mesh gets no binding of its own, so its material can come only from the instance or from
    // above it.
    defineMesh(*stage, "/Prototypes/Ball/Mesh", octahedronMesh());
    const usd::Prim group = stage->definePrim(usd::ScenePath("/Blues"), usd::Token("Xform"));
    bind(blue, group);
    // Bound on the instance, or on a group above it.
    const struct {
        const char* path;
        const usd::Prim* material;
    } placements[] = {{"/RedA", &red}, {"/RedB", &red}, {"/Blues/Inherited", nullptr}, {"/Blues/Own", &red}};
    // A null material leaves the instance unbound, so /Blues/Inherited has to pick up Blue from
    // its group, while /Blues/Own overrides that with Red.
    for (const auto& [path, material] : placements) {
        const usd::Prim instance = stage->definePrim(usd::ScenePath(path), usd::Token("Xform"));
        (void)instance.addReference(usd::Reference{.primPath = usd::ScenePath("/Prototypes/Ball")});
        (void)instance.setInstanceable(true);
        if (material) bind(*material, instance);
    }

    const usd::Result<FlatScene> scene = flattenScene(*stage);
    ASSERT_TRUE(scene.ok()) << scene.error();
    // Each placement's mesh node sits below the node of its instance.
    std::map<std::string, std::size_t> meshOf;
    for (const FlatNode& node : scene->nodes)
        if (node.mesh && node.parent) meshOf[scene->nodes[*node.parent].name] = *node.mesh;
    ASSERT_EQ(meshOf.size(), 4u);
    // The lookup uses at(), which throws on a name that was not found, so the operator[] lookups
    // further down cannot quietly insert index 0.
    const auto materialOf = [&](const std::string& name) {
        const std::optional<std::size_t> material = scene->meshes[meshOf.at(name)].material;
        return material ? scene->materials[*material].name : std::string("none");
    };
    EXPECT_EQ(materialOf("RedA"), "Red");
    EXPECT_EQ(materialOf("RedB"), "Red");
    EXPECT_EQ(materialOf("Inherited"), "Blue");
    EXPECT_EQ(materialOf("Own"), "Red");
    EXPECT_EQ(meshOf["RedA"], meshOf["RedB"]);
    EXPECT_EQ(meshOf["RedA"], meshOf["Own"]);
    EXPECT_NE(meshOf["RedA"], meshOf["Inherited"]);
    // Four placements, two materials, hence two meshes: Red's is shared even across different
    // parents.
    EXPECT_EQ(scene->meshes.size(), 2u);
}

} // namespace
} // namespace formats
