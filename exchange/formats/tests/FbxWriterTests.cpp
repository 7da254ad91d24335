#include <assimp/scene.h>
#include <gtest/gtest.h>
#include <assimp/Importer.hpp>

#include <fstream>

#include "exchange/formats/MeshWriters.h"
#include "exchange/formats/fbx/FbxWriter.h"
#include "exchange/formats/tests/ExternalReaders.h"
#include "exchange/formats/tests/FixtureStages.h"
#include "libs/usd/FileFormat.h"
#include "libs/usd/schema/MatrixMath.h"

namespace formats {
namespace {

using namespace formats::testing;

class FbxWriterTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { registerMeshWriters(usd::formatRegistry()); }
    TestFolder folder;
};

const nlohmann::json* objectNamed(const nlohmann::json& scene, const std::string& name) {
    for (const nlohmann::json& object : scene["objects"])
        if (object["name"] == name) return &object;
    return nullptr;
}

/// Blender's (x, y, z) for a stage point: the same axes for a Z-up stage, (x, -z, y) for a Y-up one, in metres.
std::array<double, 3> inBlender(const usd::Vec3d& p, char upAxis) {
    if (upAxis == 'Z') return {p[0] * 0.01, p[1] * 0.01, p[2] * 0.01};
    return {p[0] * 0.01, -p[2] * 0.01, p[1] * 0.01};
}

TEST_F(FbxWriterTest, BlenderImportsTheHierarchySharedMeshesQuadsAndSizesForEitherUpAxis) {
    for (const char upAxis : {'Z', 'Y'}) {
        const Fixture fixture = fixtureScene(upAxis);
        const auto path = folder / (std::string("fixture-") + upAxis + ".fbx");
        ASSERT_TRUE(fixture.stage->exportTo(path.string()).ok());
        const nlohmann::json scene = importInBlender(path);
        ASSERT_TRUE(scene.is_object()) << blenderImportFailure(path);

        for (const auto& [child, parent] : {std::pair{"Group", "Root"}, std::pair{"InstanceA", "Group"},
                                            std::pair{"InstanceB", "Group"}, std::pair{"Mirror", "Root"}}) {
            const nlohmann::json* object = objectNamed(scene, child);
            ASSERT_NE(object, nullptr) << child << " " << scene.dump();
            EXPECT_EQ((*object)["parent"], parent) << child;
        }
        std::map<std::string, int> users;
        std::array<double, 3> min{1e30, 1e30, 1e30}, max{-1e30, -1e30, -1e30};
        for (const nlohmann::json& object : scene["objects"]) {
            if (object["type"] != "MESH") continue;
            ++users[object["mesh"]];
            EXPECT_EQ(object["sides"], nlohmann::json::array({4})) << "quads stay quads";
            EXPECT_EQ(object["uvMaps"], 1) << object["name"];
            EXPECT_EQ(object["colorAttributes"].get<int>(), object["materials"][0] == "Painted" ? 1 : 0);
            for (int k = 0; k < 3; ++k) {
                min[k] = std::min(min[k], object["min"][k].get<double>());
                max[k] = std::max(max[k], object["max"][k].get<double>());
            }
        }
        EXPECT_EQ(users.size(), 3u) << "the two instances share one mesh";
        EXPECT_EQ(std::set<std::string>(scene["materials"].begin(), scene["materials"].end()).count("Painted"), 1u);
        EXPECT_EQ(std::set<std::string>(scene["materials"].begin(), scene["materials"].end()).count("Plain"), 1u);
        const std::array<double, 3> a = inBlender(fixture.worldMin, upAxis), b = inBlender(fixture.worldMax, upAxis);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(min[k], std::min(a[k], b[k]), 1e-4) << upAxis << " axis " << k;
            EXPECT_NEAR(max[k], std::max(a[k], b[k]), 1e-4) << upAxis << " axis " << k;
        }
    }
}

TEST_F(FbxWriterTest, BlenderReadsAUnitCubeOfQuadsAsEightVerticesAndSixFacesFromFbxAndObj) {
    auto stage = emptyStage(1, 'Z');
    MeshData cube = boxMesh({{0, 0, 0}}, {{1, 1, 1}});
    cube.cornerNormals.clear();
    cube.cornerUvs.clear();
    defineMesh(*stage, "/Cube", cube);
    for (const char* name : {"cube.fbx", "cube.obj"}) {
        const auto path = folder / name;
        ASSERT_TRUE(stage->exportTo(path.string()).ok());
        const nlohmann::json scene = importInBlender(path);
        ASSERT_TRUE(scene.is_object()) << blenderImportFailure(path);
        std::vector<nlohmann::json> meshes;
        std::copy_if(scene["objects"].begin(), scene["objects"].end(), std::back_inserter(meshes),
                     [](const nlohmann::json& object) { return object["type"] == "MESH"; });
        ASSERT_EQ(meshes.size(), 1u) << name << " " << scene.dump();
        EXPECT_EQ(meshes[0]["vertices"], 8) << name;
        EXPECT_EQ(meshes[0]["faces"], 6) << name;
        EXPECT_EQ(meshes[0]["sides"], nlohmann::json::array({4})) << name;
    }
}

TEST_F(FbxWriterTest, BlenderRefusesAssimpsOwnFbxThatThePassReframes) {
    const Fixture fixture = fixtureScene('Z');
    usd::Result<FlatScene> scene = flattenScene(*fixture.stage);
    ASSERT_TRUE(scene.ok());
    usd::Result<std::vector<std::byte>> assimpOwn = writeAssimpFbx(*scene);
    ASSERT_TRUE(assimpOwn.ok());
    const auto path = folder / "assimp.fbx";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(assimpOwn->data()), static_cast<std::streamsize>(assimpOwn->size()));
    // When Debian's assimp frames its records as readers need, this fails, and the pass can go.
    EXPECT_NE(blenderImportFailure(path).find("failed to read nested block sentinel"), std::string::npos);
}

/// A grid of quads, painted, with normals and UVs at every point.
MeshData gridMesh(int n) {
    MeshData mesh;
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i) {
            const float u = float(i) / float(n), v = float(j) / float(n);
            mesh.points.push_back({{u, v, 0.1f * std::sin(7 * u) * std::cos(5 * v)}});
            mesh.vertexColors.push_back({{u, v, 1 - u}});
        }
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const int a = j * (n + 1) + i;
            mesh.counts.push_back(4);
            for (const int k : {a, a + 1, a + n + 2, a + n + 1}) {
                mesh.indices.push_back(k);
                mesh.cornerNormals.push_back({{0, 0, 1}});
                mesh.cornerUvs.push_back({{mesh.points[std::size_t(k)][0], mesh.points[std::size_t(k)][1]}});
            }
        }
    return mesh;
}

TEST_F(FbxWriterTest, DeflatedArraysMakeTheFileSmallAndAssimpReadsThemBack) {
    auto stage = emptyStage(0.01, 'Z');
    defineMesh(*stage, "/Grid", gridMesh(100));
    usd::Result<FlatScene> scene = flattenScene(*stage);
    ASSERT_TRUE(scene.ok());
    usd::Result<std::vector<std::byte>> assimpOwn = writeAssimpFbx(*scene);
    usd::Result<std::vector<std::byte>> ours = writeFbx(*scene);
    ASSERT_TRUE(assimpOwn.ok() && ours.ok());
    EXPECT_LT(ours->size(), assimpOwn->size() * 15 / 100) << ours->size() << " against " << assimpOwn->size();

    Assimp::Importer importer;
    const aiScene* read = importer.ReadFileFromMemory(ours->data(), ours->size(), 0, "fbx");
    ASSERT_NE(read, nullptr) << importer.GetErrorString();
    ASSERT_EQ(read->mNumMeshes, 1u);
    EXPECT_EQ(read->mMeshes[0]->mNumFaces, 100u * 100u);
    EXPECT_TRUE(read->mMeshes[0]->HasVertexColors(0));
    EXPECT_TRUE(read->mMeshes[0]->HasTextureCoords(0));
}

} // namespace
} // namespace formats
