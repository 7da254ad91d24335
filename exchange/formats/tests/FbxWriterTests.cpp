/*
 * Exports small stages and compares what Blender, assimp and zlib read back with values worked out
 * from the source data. The Blender tests write a file into the test's own folder and check the
 * JSON that importInBlender makes of it. The size test flattens a stage once and gives the same
 * scene to both FBX writers in memory, so that their sizes can be compared. The last test needs no
 * scene: it inflates the streams of deflateStreams directly.
 */
#include <assimp/scene.h>
#include <gtest/gtest.h>
#include <assimp/Importer.hpp>

#include <zlib.h>

#include <fstream>
#include <random>

#include "exchange/formats/MeshWriters.h"
#include "exchange/formats/fbx/FbxContainer.h"
#include "exchange/formats/fbx/FbxWriter.h"
#include "exchange/formats/tests/ExternalReaders.h"
#include "exchange/formats/tests/FixtureStages.h"
#include "libs/usd/FileFormat.h"
#include "libs/usd/schema/MatrixMath.h"

namespace formats {
namespace {

using namespace formats::testing;

// The writers are registered once, before the first test, because exportTo is given only a path
// ending in .fbx or .obj. Each test gets a new folder, so fixed file names cannot clash.
class FbxWriterTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { registerMeshWriters(usd::formatRegistry()); }
    TestFolder folder;
};

// The result points into `scene`, which must outlive it. Null when no object has the name.
const nlohmann::json* objectNamed(const nlohmann::json& scene, const std::string& name) {
    for (const nlohmann::json& object : scene["objects"])
        if (object["name"] == name) return &object;
    return nullptr;
}

/// Blender's (x, y, z) for a stage point: the same axes for a Z-up stage, (x, -z, y) for a Y-up one, in metres.
std::array<double, 3> inBlender(const usd::Vec3d& p, char upAxis) {
    if (upAxis == 'Z') return {p[0] * 0.01, p[1] * 0.01, p[2] * 0.01};
    // The stage point (100, 200, 300) comes out as (1, -3, 2): centimetres become metres, and the
    // sign of z turns.
    return {p[0] * 0.01, -p[2] * 0.01, p[1] * 0.01};
}

TEST_F(FbxWriterTest, BlenderImportsTheHierarchyWithInstancesAsObjectsSharedMeshesQuadsAndSizesForEitherUpAxis) {
    for (const char upAxis : {'Z', 'Y'}) {
        const Fixture fixture = fixtureScene(upAxis);
        const auto path = folder / (std::string("fixture-") + upAxis + ".fbx");
        ASSERT_TRUE(fixture.stage->exportTo(path.string()).ok());
        const nlohmann::json scene = importInBlender(path);
        // A null or discarded value fails here too. The message is built only on failure, and it
        // runs Blender a second time to get its output.
        ASSERT_TRUE(scene.is_object()) << blenderImportFailure(path);

        for (const auto& [child, parent] : {std::pair{"Group", "Root"}, std::pair{"InstanceA", "Group"},
                                            std::pair{"InstanceB", "Group"}, std::pair{"Mirror", "Root"}}) {
            const nlohmann::json* object = objectNamed(scene, child);
            ASSERT_NE(object, nullptr) << child << " " << scene.dump();
            EXPECT_EQ((*object)["parent"], parent) << child;
        }
        // Each instance is the object of the mesh that both show: no node of the prototype comes between.
        for (const char* shown : {"InstanceA", "InstanceB"})
            EXPECT_EQ((*objectNamed(scene, shown))["type"], "MESH") << shown;
        // The exact count also catches nodes that the export adds, which the lookups by name would
        // miss.
        EXPECT_EQ(scene["objects"].size(), 7u) << scene.dump();
        std::map<std::string, int> users;
        // The bounds start inside out, so that the first mesh sets both.
        std::array<double, 3> min{1e30, 1e30, 1e30}, max{-1e30, -1e30, -1e30};
        for (const nlohmann::json& object : scene["objects"]) {
            if (object["type"] != "MESH") continue;
            ++users[object["mesh"]];
            EXPECT_EQ(object["sides"], nlohmann::json::array({4})) << "quads stay quads";
            EXPECT_EQ(object["uvMaps"], 1) << object["name"];
            // Colours are expected only on a mesh whose first material is Painted; another one
            // must not gain an attribute.
            EXPECT_EQ(object["colorAttributes"].get<int>(), object["materials"][0] == "Painted" ? 1 : 0);
            for (int k = 0; k < 3; ++k) {
                min[k] = std::min(min[k], object["min"][k].get<double>());
                max[k] = std::max(max[k], object["max"][k].get<double>());
            }
        }
        // The keys are mesh names, so objects that share a mesh add one entry between them.
        EXPECT_EQ(users.size(), 3u) << "the two instances share one mesh";
        EXPECT_EQ(std::set<std::string>(scene["materials"].begin(), scene["materials"].end()).count("Painted"), 1u);
        EXPECT_EQ(std::set<std::string>(scene["materials"].begin(), scene["materials"].end()).count("Plain"), 1u);
        // Turning the sign of z swaps the ends of that axis: z from 100 to 300 gives -1 and -3.
        // Hence the min and max of each pair below.
        const std::array<double, 3> a = inBlender(fixture.worldMin, upAxis), b = inBlender(fixture.worldMax, upAxis);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(min[k], std::min(a[k], b[k]), 1e-4) << upAxis << " axis " << k;
            EXPECT_NEAR(max[k], std::max(a[k], b[k]), 1e-4) << upAxis << " axis " << k;
        }
    }
}

TEST_F(FbxWriterTest, BlenderReadsAUnitCubeOfQuadsAsEightVerticesAndSixFacesFromFbxAndObj) {
    // Each face of the cube has UVs and a normal of its own; its edges still join it to its neighbours.
    for (const bool cornerValues : {false, true}) {
        auto stage = emptyStage(1, 'Z');
        MeshData cube = boxMesh({{0, 0, 0}}, {{1, 1, 1}});
        // The counts below must be the same with and without corner values. A writer that split
        // points by normal or UV would give 6 x 4 = 24 vertices instead of 8, and faces that no
        // longer share edges.
        if (!cornerValues) {
            cube.cornerNormals.clear();
            cube.cornerUvs.clear();
        }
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
            EXPECT_EQ(meshes[0]["vertices"], 8) << name << " " << cornerValues;
            EXPECT_EQ(meshes[0]["faces"], 6) << name << " " << cornerValues;
            EXPECT_EQ(meshes[0]["sides"], nlohmann::json::array({4})) << name << " " << cornerValues;
            // An edge is open when only one face uses it, so zero shows that the faces are really
            // joined and do not merely touch.
            EXPECT_EQ(meshes[0]["openEdges"], 0) << name << " " << cornerValues;
            EXPECT_EQ(meshes[0]["uvMaps"], cornerValues ? 1 : 0) << name;
        }
    }
}

TEST_F(FbxWriterTest, BlenderRefusesAssimpsOwnFbxThatThePassReframes) {
    const Fixture fixture = fixtureScene('Z');
    usd::Result<FlatScene> scene = flattenScene(*fixture.stage);
    ASSERT_TRUE(scene.ok());
    // These bytes go to disk as assimp made them, not through exportTo, so Blender sees the
    // framing before the pass.
    usd::Result<std::vector<std::byte>> assimpOwn = writeAssimpFbx(*scene);
    ASSERT_TRUE(assimpOwn.ok());
    const auto path = folder / "assimp.fbx";
    // The stream is a temporary: it is flushed and closed at the end of this statement, before
    // Blender opens the file.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(assimpOwn->data()), static_cast<std::streamsize>(assimpOwn->size()));
    // When Debian's assimp frames its records as readers need, this fails, and the pass can go.
    EXPECT_NE(blenderImportFailure(path).find("failed to read nested block sentinel"), std::string::npos);
}

/// A grid of quads, painted, with UVs and normals at every point that all corners of the point share.
MeshData gridMesh(int n) {
    MeshData mesh;
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i) {
            const float u = float(i) / float(n), v = float(j) / float(n);
            // Position, colour and UV all come from u and v, so a reader's vertex can be checked
            // from its position alone, whatever order the vertices come back in.
            mesh.points.push_back({{u, v, 0.1f * std::sin(7 * u) * std::cos(5 * v)}});
            mesh.vertexColors.push_back({{u, v, 1 - u}});
        }
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            // The corner with the lowest indices; the loop below goes round the quad from it. With
            // n = 100, i = 2 and j = 1, a is 103 and the corners are 103, 104, 205 and 204.
            const int a = j * (n + 1) + i;
            mesh.counts.push_back(4);
            for (const int k : {a, a + 1, a + n + 2, a + n + 1}) {
                mesh.indices.push_back(k);
                const usd::Vec3f& p = mesh.points[std::size_t(k)];
                // The normal is (x - 0.5, y - 0.5, 1) made unit length, not the true normal of the
                // wavy surface. The test that reads it back repeats this formula, so the two must
                // change together. At (0, 0) the length is the root of 1.5, about 1.225, and the
                // normal about (-0.41, -0.41, 0.82).
                const float length = std::sqrt((p[0] - 0.5f) * (p[0] - 0.5f) + (p[1] - 0.5f) * (p[1] - 0.5f) + 1);
                mesh.cornerNormals.push_back({{(p[0] - 0.5f) / length, (p[1] - 0.5f) / length, 1 / length}});
                mesh.cornerUvs.push_back({{mesh.points[std::size_t(k)][0], mesh.points[std::size_t(k)][1]}});
            }
        }
    return mesh;
}

TEST_F(FbxWriterTest, DeflatedArraysMakeTheFileSmallAndAssimpReadsThemBack) {
    auto stage = emptyStage(0.01, 'Z');
    // 101 x 101 = 10,201 points and 10,000 quads, enough for the arrays to outweigh the rest of
    // the file.
    defineMesh(*stage, "/Grid", gridMesh(100));
    // Its faces' normals differ at every corner point, so they stay given for each corner.
    defineMesh(*stage, "/Box", boxMesh({{2, 0, 0}}, {{3, 1, 1}}));
    usd::Result<FlatScene> scene = flattenScene(*stage);
    ASSERT_TRUE(scene.ok());
    usd::Result<std::vector<std::byte>> assimpOwn = writeAssimpFbx(*scene);
    usd::Result<std::vector<std::byte>> ours = writeFbx(*scene);
    ASSERT_TRUE(assimpOwn.ok() && ours.ok());
    // Multiplying before dividing keeps the integer limit exact to a byte: 1,000,000 bytes from
    // assimp allow fewer than 150,000 here.
    EXPECT_LT(ours->size(), assimpOwn->size() * 15 / 100) << ours->size() << " against " << assimpOwn->size();

    Assimp::Importer importer;
    // With no post-processing flags the quads are not cut into triangles, so the face counts below
    // hold. The hint names the format, as there is no file name to tell it. The importer owns the
    // scene.
    const aiScene* read = importer.ReadFileFromMemory(ours->data(), ours->size(), 0, "fbx");
    ASSERT_NE(read, nullptr) << importer.GetErrorString();
    ASSERT_EQ(read->mNumMeshes, 2u);
    // The meshes may come in either order, so the face count tells them apart; the assertion on
    // the grid's faces fails if neither has it.
    const aiMesh* grid = read->mMeshes[0]->mNumFaces == 100u * 100u ? read->mMeshes[0] : read->mMeshes[1];
    const aiMesh* box = grid == read->mMeshes[0] ? read->mMeshes[1] : read->mMeshes[0];
    ASSERT_EQ(grid->mNumFaces, 100u * 100u);
    ASSERT_TRUE(grid->HasVertexColors(0) && grid->HasNormals());
    EXPECT_TRUE(grid->HasTextureCoords(0));
    // Every corner has its own point's colour and normal.
    for (unsigned v = 0; v < grid->mNumVertices; ++v) {
        const aiVector3D& p = grid->mVertices[v];
        const aiColor4D& color = grid->mColors[0][v];
        ASSERT_NEAR(color.r, p.x, 1e-6f) << v;
        ASSERT_NEAR(color.g, p.y, 1e-6f) << v;
        ASSERT_NEAR(color.b, 1 - p.x, 1e-6f) << v;
        const aiVector3D expected = aiVector3D(p.x - 0.5f, p.y - 0.5f, 1).Normalize();
        ASSERT_NEAR((grid->mNormals[v] - expected).Length(), 0, 1e-5f) << v;
    }
    ASSERT_TRUE(box->HasNormals());
    // A box face is flat, so each of its corners must carry the normal of its first.
    for (unsigned f = 0; f < box->mNumFaces; ++f) {
        const aiFace& face = box->mFaces[f];
        for (unsigned k = 1; k < face.mNumIndices; ++k)
            EXPECT_EQ(box->mNormals[face.mIndices[k]], box->mNormals[face.mIndices[0]]) << "face " << f;
    }
}

// Checks that splitting the input into blocks loses no bytes and costs little size. The generator
// has a fixed seed, so each run sees the same data.
TEST(FbxDeflate, StreamsDeflatedInBlocksInflateToTheirInputAndStaySmall) {
    // Words that come back from further than a block, so that matches cross the blocks' borders.
    std::mt19937 random(3);
    std::vector<std::uint32_t> words(2048);
    for (std::uint32_t& word : words)
        word = static_cast<std::uint32_t>(random());
    // The odd remainder makes the last block a partial one. The loop below writes whole words, and
    // a tail shorter than four bytes stays zero.
    std::vector<std::byte> source(3 * deflateBlockBytes + 12345);
    for (std::size_t i = 0; i + 4 <= source.size(); i += 4) {
        // One of the 2048 words with its two low bits changed at random, so that repeats are
        // frequent but seldom long.
        const std::uint32_t word = words[random() % words.size()] ^ static_cast<std::uint32_t>(random() % 4);
        std::memcpy(source.data() + i, &word, 4);
    }
    // Empty and tiny inputs, the lengths on either side of a block border, and the whole source
    // last, which the size check at the end relies on.
    const std::vector<std::size_t> lengths{
        0, 1, 1024, deflateBlockBytes - 1, deflateBlockBytes, deflateBlockBytes + 1, source.size()};
    std::vector<std::span<const std::byte>> inputs;
    for (const std::size_t length : lengths)
        inputs.push_back(std::span(source).first(length));
    const auto streams = deflateStreams(inputs);
    ASSERT_TRUE(streams.has_value());
    ASSERT_EQ(streams->size(), inputs.size());
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const std::vector<std::byte>& stream = (*streams)[i];
        // The spare byte gives the empty input a real buffer too, and lets output that is one byte
        // too long show in `length`.
        std::vector<std::byte> back(inputs[i].size() + 1);
        uLongf length = back.size();
        // uncompress accepts only a complete zlib stream whose checksum fits, so this also tests
        // how the blocks are joined and closed.
        ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(back.data()), &length,
                             reinterpret_cast<const Bytef*>(stream.data()), stream.size()),
                  Z_OK)
            << "length " << lengths[i];
        ASSERT_EQ(length, inputs[i].size());
        EXPECT_EQ(std::memcmp(back.data(), inputs[i].data(), length), 0) << "length " << lengths[i];
    }
    // Against one deflate of the whole at the same level.
    uLongf whole = compressBound(source.size());
    std::vector<std::byte> once(whole);
    ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(once.data()), &whole, reinterpret_cast<const Bytef*>(source.data()),
                        source.size(), 1),
              Z_OK);
    // Blocks may cost less than two per cent: if the single deflate takes 1,000,000 bytes, the
    // stream must stay below 1,020,000.
    EXPECT_LT(streams->back().size(), whole * 102 / 100) << streams->back().size() << " against " << whole;
}

} // namespace
} // namespace formats
