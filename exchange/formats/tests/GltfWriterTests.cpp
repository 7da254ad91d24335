#include <gtest/gtest.h>

#include <fstream>

#include "exchange/formats/MeshWriters.h"
#include "exchange/formats/gltf/GltfWriter.h"
#include "exchange/formats/tests/ExternalReaders.h"
#include "exchange/formats/tests/FixtureStages.h"
#include "libs/usd/FileFormat.h"

namespace formats {
namespace {

using namespace formats::testing;

class GltfWriterTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { registerMeshWriters(usd::formatRegistry()); }
    TestFolder folder;
};

TEST_F(GltfWriterTest, TheValidatorFindsNoIssueInTheGlbOrTheGltf) {
    const Fixture fixture = fixtureScene('Y');
    for (const char* name : {"fixture.glb", "fixture.gltf"}) {
        const auto path = folder / name;
        ASSERT_TRUE(fixture.stage->exportTo(path.string()).ok()) << name;
        const nlohmann::json report = validateGltf(path);
        ASSERT_TRUE(report.is_object()) << "the validator did not run; run npm ci --prefix tests/mesh-readers";
        EXPECT_EQ(report["errors"], 0) << name << " " << report["messages"].dump(1);
        EXPECT_EQ(report["warnings"], 0) << name << " " << report["messages"].dump(1);
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 2) << "one file each";
}

TEST_F(GltfWriterTest, NormalsReachTheFileAtUnitLengthAndAZeroNormalIsRefused) {
    auto stage = emptyStage(1, 'Y');
    MeshData box = boxMesh({{0, 0, 0}}, {{1, 1, 1}});
    for (usd::Vec3f& n : box.cornerNormals)
        n = {{n[0] * 3, n[1] * 3, n[2] * 3}};
    defineMesh(*stage, "/Scaled", box);
    const auto path = folder / "scaled.glb";
    ASSERT_TRUE(stage->exportTo(path.string()).ok());
    const nlohmann::json report = validateGltf(path);
    ASSERT_TRUE(report.is_object());
    EXPECT_EQ(report["errors"], 0) << report["messages"].dump(1);

    box.cornerNormals[4] = {{0, 0, 0}};
    defineMesh(*stage, "/Scaled", box);
    const usd::Status refused = stage->exportTo((folder / "zero.glb").string());
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(refused.error().starts_with("Error.Export: /Scaled")) << refused.error();
    EXPECT_FALSE(std::filesystem::exists(folder / "zero.glb"));
}

TEST_F(GltfWriterTest, TheLengthOfAGlbPastFourGibibytesIsTooLarge) {
    EXPECT_EQ(glbLength(1, 1), 12u + 8 + 4 + 8 + 4);
    EXPECT_EQ(glbLength(8, 0), 12u + 8 + 8);
    EXPECT_LE(glbLength(100, maxGlbBytes - 12 - 8 - 100 - 8 - 3), maxGlbBytes);
    EXPECT_GT(glbLength(100, maxGlbBytes - 12 - 8 - 100 - 8 - 2), maxGlbBytes) << "the padding counts";
    EXPECT_GT(glbLength(0, std::uint64_t{5} << 30), maxGlbBytes);
}

TEST_F(GltfWriterTest, BlenderImportsTheGlbWithSharedInstancesAndTheSizesInMetres) {
    const Fixture fixture = fixtureScene('Y');
    const auto path = folder / "fixture.glb";
    ASSERT_TRUE(fixture.stage->exportTo(path.string()).ok());
    const nlohmann::json scene = importInBlender(path);
    ASSERT_TRUE(scene.is_object()) << blenderImportFailure(path);
    std::map<std::string, int> users;
    double min[3] = {1e30, 1e30, 1e30}, max[3] = {-1e30, -1e30, -1e30};
    int meshes = 0;
    for (const nlohmann::json& object : scene["objects"]) {
        if (object["type"] != "MESH") continue;
        ++meshes;
        ++users[object["mesh"]];
        EXPECT_EQ(object["uvMaps"], 1) << object["name"];
        for (int k = 0; k < 3; ++k) {
            min[k] = std::min(min[k], object["min"][k].get<double>());
            max[k] = std::max(max[k], object["max"][k].get<double>());
        }
        if (object["materials"].size() == 1 && object["materials"][0] == "Painted")
            EXPECT_EQ(object["colorAttributes"], 1) << object["name"];
    }
    EXPECT_EQ(meshes, 4);
    EXPECT_EQ(users.size(), 3u) << "the two instances share one mesh";
    // glTF's Y up comes into Blender's Z up: Blender's (x, y, z) is the stage's (x, -z, y), in metres.
    const double stageMin[3] = {fixture.worldMin[0], -fixture.worldMax[2], fixture.worldMin[1]};
    const double stageMax[3] = {fixture.worldMax[0], -fixture.worldMin[2], fixture.worldMax[1]};
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(min[k], stageMin[k] * 0.01, 0.001 * std::abs(stageMin[k] * 0.01) + 1e-6) << k;
        EXPECT_NEAR(max[k], stageMax[k] * 0.01, 0.001 * std::abs(stageMax[k] * 0.01) + 1e-6) << k;
    }
}

} // namespace
} // namespace formats
