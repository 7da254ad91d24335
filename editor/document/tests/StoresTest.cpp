/*
 * Exercises the stores behind handles. Material lists hand out slots, numbers and replacements and
 * survive a trip through JSON, while models answer ray queries, prepare them on a background pool
 * and own a package file until their last handle goes. The model tests share one process-wide
 * store, so they compare handles and indices with each other and not with fixed slots.
 */
#include "editor/document/stores/MaterialJson.h"
#include "editor/document/stores/ModelBigData.h"
#include "engine/core/PendingFile.h"
#include "engine/core/async/ProcessExecutors.h"
#include "engine/math/testing/MathAssertions.h"
#include "engine/mesh/Mesh.h"
#include "engine/mesh/testing/TorusMesh.h"
#include "tests/support/ExpectAssertion.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <future>

namespace zq {
namespace {

TEST(Materials, ANewOneTakesTheFirstFreeSlotAndNumberButNoOldHandle) {
    MaterialList list;
    // A new list already holds a material in slot 0, so the one added here gets slot 1.
    const MaterialHandle first = list.getHandle(0), deleted = list.addDefaultMaterial();
    list.addDefaultMaterial();
    EXPECT_EQ(list.findReplacement(first), deleted);
    list.remove(deleted);

    const MaterialHandle successor = list.addDefaultMaterial();
    EXPECT_EQ(successor.index(), 1u);
    EXPECT_STREQ(list.find(successor)->name.text(), "Material 1");
    // The old handle shares its index with the successor, yet must not find it.
    EXPECT_EQ(list.find(deleted), nullptr);
    EXPECT_FALSE(list.findReplacement(deleted));
    // A copied material gets a number of its own: 0, 1 and 2 are taken, so it is 3.
    EXPECT_EQ(list.find(list.addMaterial(*list.find(first)))->exportId, 3u);

    // Fills the list until number 18 is used, so that slot 18 exists. Its colour is stored linear
    // and compared as sRGB bytes.
    while (list.nextExportId() <= 18)
        list.addDefaultMaterial();
    EXPECT_TRUE(isNear(linearToSrgb(list.slots()[18].diffuseColor).toVec() * 255, Vec3(128, 89, 70), 1e-3f));
}

TEST(Materials, JsonKeepsSlotsAndValues) {
    MaterialList list;
    list.addMaterial({.name = LocId::literal("@{odd} name"),
                      .vertexColorRole = VertexColorRole::Emissive,
                      .diffuseColor = {0.1f, 0.2f, 0.3f},
                      .ior = 1.5f,
                      .metallic = 0.75f,
                      .roughness = 0.25f,
                      .emissiveColor = {1, 2, 3}});
    // The emptied slot must still be written out, or the material after it would move from index 1
    // to 0.
    list.remove(list.getHandle(0));
    nlohmann::json json = materialListToJson(list);
    EXPECT_EQ(json[0].dump(), R"({"free":true})");
    EXPECT_EQ(json[1]["name"], "@{odd} name");
    EXPECT_EQ(json[1]["vertexColorRole"], 2);
    // Goes through text, so values that don't survive printing and parsing would show.
    EXPECT_EQ(materialListToJson(*materialListFromJson(nlohmann::json::parse(json.dump()))), json);

    // Whatever it says, a "free" key frees the slot, and nothing else of it is read.
    json[1]["free"] = false;
    json[1].erase("name");
    EXPECT_TRUE(materialListFromJson(json)->allFree());
    json[1].erase("free");
    json[1]["name"] = "restored";
    EXPECT_FALSE(materialListFromJson(json)->allFree());
    // A boolean stands for a number everywhere but in the role.
    json[1]["id"] = true;
    json[1]["metallic"] = false;
    EXPECT_EQ(materialListFromJson(json)->slots()[1].exportId, 1u);
    EXPECT_EQ(materialListFromJson(json)->slots()[1].metallic, 0.0f);
    // The three reports belong to the three failing reads below: a boolean role, a missing "ior"
    // and an object in place of the array.
    test::ExpectAssertion reported("exc", 3);
    json[1]["vertexColorRole"] = true;
    const ResultOf<MaterialList> boolRole = materialListFromJson(json);
    ASSERT_FALSE(boolRole);
    EXPECT_NE(std::string(boolRole.error().text()).find("type must be number, but is boolean"), std::string::npos)
        << boolRole.error().text();
    // Repairs the role first, so that the missing key is the only reason left to fail.
    json[1]["vertexColorRole"] = 2;
    json[1].erase("ior");
    EXPECT_FALSE(materialListFromJson(json));
    const ResultOf<MaterialList> notAList = materialListFromJson(json[1]);
    ASSERT_FALSE(notAList);
    EXPECT_NE(std::string(notAList.error().text()).find("type must be array, but is object"), std::string::npos)
        << notAList.error().text();
}

TEST(Models, RaysAreMeasuredInTheSceneEvenThroughAMirror) {
    MeshData torus;
    test::addTorus(torus, {}, 2, 0.5f, 64);
    const ModelHandle model = ModelBigData::instance().create(std::make_shared<Mesh>(std::move(torus)));
    // The torus reaches 2 + 0.5 = 2.5 from its centre. Scaled by -2 and moved to x = 1 it ends at
    // x = 6, so a ray from x = 10 travels 4; the negative scale must not make that distance
    // negative.
    const Pose pose{Quat(), {1, 0, 0}, -2};
    Ray ray{{10, 0.001f, 0.001f}, {-1, 0, 0}};
    EXPECT_NEAR(model->raycast(pose, ray)->distance, 4, 1e-3);
    EXPECT_TRUE(isNear(model->raycast(pose, ray)->position, Vec3(6, 0, 0), 2e-3f));
    // Just short of the hit at 4.
    ray.maxDistance = 3.9f;
    EXPECT_FALSE(model->raycast(pose, ray));
    EXPECT_FALSE(ModelBigData::instance().create()->raycast(pose, ray));
}

TEST(Models, AModelsQueriesAreBuiltInTheBackgroundWhenItIsCreated) {
    const AsyncPoolScope pool(1);
    std::promise<void> release;
    // Occupies the pool's only worker, so the queries can't be built before the check below. The
    // shared future keeps the lambda copyable.
    asyncExecutor().add([held = release.get_future().share()] { held.wait(); });

    MeshData torus;
    test::addTorus(torus, {}, 2, 0.5f, 64);
    const auto mesh = std::make_shared<Mesh>(std::move(torus));
    const ModelHandle model = ModelBigData::instance().create(mesh);
    EXPECT_FALSE(mesh->queriesReady());

    // Must come before the wait for idle, which would otherwise never end while the held job
    // blocks.
    release.set_value();
    asyncPool()->helpUntilIdle();
    EXPECT_TRUE(mesh->queriesReady());
    EXPECT_NEAR(model->raycast(Pose(), {{10, 0.001f, 0.001f}, {-1, 0, 0}})->distance, 7.5f, 1e-3);
}

// Resetting one of two handles empties only that handle; the file goes with the second reset.
TEST(Models, TheLastHandleDeletesThePackageAndFreesTheSlot) {
    ModelBigData& store = ModelBigData::instance();
    const Path package = *Path::createTempDirectory("models") / "model.usdz";
    ASSERT_TRUE(replaceFile(package, "stage"));
    ModelHandle model = store.create({}, package);
    const uint32_t index = model.index();

    ModelHandle copy = model;
    model.reset();
    EXPECT_EQ(model.tryGet(), nullptr);
    EXPECT_TRUE(package.isFile());
    copy.reset();
    EXPECT_FALSE(package.isFile());

    test::ExpectAssertion reported("Invalid _deref: free", 1);
    // Has to run before the next create, which fills the freed slot again.
    EXPECT_EQ(store._deref(index), nullptr);
    EXPECT_EQ(store.create().index(), index);
}

} // namespace
} // namespace zq
