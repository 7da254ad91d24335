/*
 * Exports fixture stages through the registered writers and reads the files back with independent
 * tools: a glTF validator, Blender and Assimp. Most tests follow one path: author a stage, call
 * exportTo with a name whose extension picks the format, then compare what the reader reports with
 * values known from the fixture. Besides glTF they cover OBJ and FBX where textures, colour
 * encoding or painted materials are handled differently. The writers must be registered before the
 * first export, which the suite's set-up does.
 */
#include <assimp/scene.h>
#include <gtest/gtest.h>
#include <assimp/Importer.hpp>

#include <fstream>
#include <map>
#include <regex>

#include "exchange/formats/MeshFileReaders.h"
#include "exchange/formats/MeshWriters.h"
#include "exchange/formats/gltf/GltfWriter.h"
#include "exchange/formats/tests/ExternalReaders.h"
#include "exchange/formats/tests/FixtureStages.h"
#include "libs/usd/FileFormat.h"
#include "libs/usd/Layer.h"
#include "libs/usd/schema/Shading.h"
#include "tests/support/LogCapture.h"

namespace formats {
namespace {

using namespace formats::testing;

class GltfWriterTest : public ::testing::Test {
protected:
    // Runs once before the suite's first test, since the registry outlives the single tests. The
    // folder, in contrast, is a member and so is made anew for each test.
    static void SetUpTestSuite() { registerMeshWriters(usd::formatRegistry()); }
    TestFolder folder;
};

TEST_F(GltfWriterTest, TheValidatorFindsNoIssueInTheGlbOrTheGltf) {
    const Fixture fixture = fixtureScene('Y');
    for (const char* name : {"fixture.glb", "fixture.gltf"}) {
        const auto path = folder / name;
        ASSERT_TRUE(fixture.stage->exportTo(path.string()).ok()) << name;
        const nlohmann::json report = validateGltf(path);
        // Anything but an object means that there is no report to judge, so the test stops here
        // before it looks up the counts.
        ASSERT_TRUE(report.is_object()) << "the validator did not run; run npm ci --prefix tests/mesh-readers";
        EXPECT_EQ(report["errors"], 0) << name << " " << report["messages"].dump(1);
        EXPECT_EQ(report["warnings"], 0) << name << " " << report["messages"].dump(1);
    }
    // Two directory entries after two exports show that the .gltf came without a separate buffer
    // file beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 2) << "one file each";
}

TEST_F(GltfWriterTest, NormalsReachTheFileAtUnitLengthAndAZeroNormalIsRefused) {
    auto stage = emptyStage(1, 'Y');
    MeshData box = boxMesh({{0, 0, 0}}, {{1, 1, 1}});
    // Normals of length 3 must be normalised on the way out, because glTF demands unit length and
    // the validator reports others as errors.
    for (usd::Vec3f& n : box.cornerNormals)
        n = {{n[0] * 3, n[1] * 3, n[2] * 3}};
    defineMesh(*stage, "/Scaled", box);
    const auto path = folder / "scaled.glb";
    ASSERT_TRUE(stage->exportTo(path.string()).ok());
    const nlohmann::json report = validateGltf(path);
    ASSERT_TRUE(report.is_object());
    EXPECT_EQ(report["errors"], 0) << report["messages"].dump(1);

    // Corner 4 is the first corner of the second face. A zero vector has no direction to
    // normalise, so the export has to fail, name the prim and leave no file behind.
    box.cornerNormals[4] = {{0, 0, 0}};
    // Defining the mesh at the same path again replaces the normals authored before.
    defineMesh(*stage, "/Scaled", box);
    const usd::Status refused = stage->exportTo((folder / "zero.glb").string());
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(refused.error().starts_with("Error.Export: /Scaled")) << refused.error();
    EXPECT_FALSE(std::filesystem::exists(folder / "zero.glb"));
}

TEST_F(GltfWriterTest, TheLengthOfAGlbPastFourGibibytesIsTooLarge) {
    // A 12-byte file header, then an 8-byte chunk header before each chunk, with contents padded
    // to a multiple of four: one byte of each takes 4, giving 36.
    EXPECT_EQ(glbLength(1, 1), 12u + 8 + 4 + 8 + 4);
    // With no binary data the second chunk is dropped along with its header, leaving 28 bytes.
    EXPECT_EQ(glbLength(8, 0), 12u + 8 + 8);
    // Before padding, this total is maxGlbBytes - 3 and the next one maxGlbBytes - 2. Both would
    // fit, so the second can exceed the limit only through its padding.
    EXPECT_LE(glbLength(100, maxGlbBytes - 12 - 8 - 100 - 8 - 3), maxGlbBytes);
    EXPECT_GT(glbLength(100, maxGlbBytes - 12 - 8 - 100 - 8 - 2), maxGlbBytes) << "the padding counts";
    // The sum has to be made in 64 bits: cut to 32, 5 GiB would wrap to 1 GiB and seem to fit.
    EXPECT_GT(glbLength(0, std::uint64_t{5} << 30), maxGlbBytes);
}

TEST_F(GltfWriterTest, BlenderImportsTheGlbWithSharedInstancesAndTheSizesInMetres) {
    const Fixture fixture = fixtureScene('Y');
    const auto path = folder / "fixture.glb";
    ASSERT_TRUE(fixture.stage->exportTo(path.string()).ok());
    const nlohmann::json scene = importInBlender(path);
    ASSERT_TRUE(scene.is_object()) << blenderImportFailure(path);
    // Counts the objects per mesh name, so that shared mesh data shows up as fewer names than
    // objects.
    std::map<std::string, int> users;
    // Starts from an inverted box, so the first object replaces every bound.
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
        // Only objects whose sole material is Painted must have a colour attribute; the plain
        // boxes were authored without colours.
        if (object["materials"].size() == 1 && object["materials"][0] == "Painted")
            EXPECT_EQ(object["colorAttributes"], 1) << object["name"];
    }
    // Two instances, the plain box and its mirrored copy.
    EXPECT_EQ(meshes, 4);
    EXPECT_EQ(users.size(), 3u) << "the two instances share one mesh";
    // glTF's Y up comes into Blender's Z up: Blender's (x, y, z) is the stage's (x, -z, y), in metres.
    const double stageMin[3] = {fixture.worldMin[0], -fixture.worldMax[2], fixture.worldMin[1]};
    // Negating z swaps its ends, so the minimum above takes worldMax[2] and this maximum takes
    // worldMin[2]: stage z 0 to 30 becomes Blender y -0.3 to 0 metres.
    const double stageMax[3] = {fixture.worldMax[0], -fixture.worldMin[2], fixture.worldMax[1]};
    for (int k = 0; k < 3; ++k) {
        // The tolerance is a thousandth of the expected value, 0.0005 for -0.5. The added 1e-6
        // leaves some room where the bound is zero.
        EXPECT_NEAR(min[k], stageMin[k] * 0.01, 0.001 * std::abs(stageMin[k] * 0.01) + 1e-6) << k;
        EXPECT_NEAR(max[k], stageMax[k] * 0.01, 0.001 * std::abs(stageMax[k] * 0.01) + 1e-6) << k;
    }
}

/// A two-by-two RGB image.
constexpr unsigned char texturePng[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00,
    0x02, 0x00, 0x00, 0x00, 0x02, 0x08, 0x02, 0x00, 0x00, 0x00, 0xfd, 0xd4, 0x9a, 0x73, 0x00, 0x00, 0x00, 0x12, 0x49,
    0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0xc0, 0x00, 0xc2, 0x0c, 0xff, 0x81, 0x00, 0x00, 0x1f, 0xee,
    0x05, 0xfb, 0x0b, 0xd9, 0x68, 0x8b, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

/// A box whose material takes its diffuse colour from the texture file.
std::shared_ptr<usd::Stage> texturedStage(const std::filesystem::path& texture) {
    auto stage = emptyStage(1, 'Y');
    const usd::Prim material = defineMaterial(*stage, "/Looks/Skin", {{1, 1, 1}}, false);
    usd::Shader reader = usd::Shader::define(*stage, material.path().appendChild("Texture"));
    (void)reader.setShaderId(usd::Token("UsdUVTexture"));
    (void)reader.createInput("file", *usd::ValueTypeName::parse("asset"))
        ->set(usd::AssetPath{.authored = texture.string(), .resolved = {}});
    // defineMaterial returns just the material's prim, so the input is looked up again by path.
    // The child name has to match the one that defineMaterial gives its surface shader.
    const usd::Attribute diffuse =
        usd::Shader(stage->primAt(material.path().appendChild("PreviewSurface"))).input("diffuseColor");
    (void)usd::connectToSource(diffuse, *reader.createOutput("rgb", *usd::ValueTypeName::parse("float3")));
    bind(material, defineMesh(*stage, "/Box", boxMesh({{0, 0, 0}}, {{1, 1, 1}})));
    return stage;
}

TEST_F(GltfWriterTest, ATextureIsEmbeddedInTheGlbLinkedFromTheFbxAndCopiedBesideTheObjAndAMissingOneIsLeftOut) {
    const auto texture = folder / "skin.png";
    std::ofstream(texture, std::ios::binary).write(reinterpret_cast<const char*>(texturePng), sizeof texturePng);
    auto stage = texturedStage(texture);
    // The exports go to a subfolder, so an image found there must have been put there by the
    // writer and cannot be the source itself.
    std::filesystem::create_directory(folder / "out");
    const auto glb = folder / "out" / "textured.glb";
    ASSERT_TRUE(stage->exportTo(glb.string()).ok());
    const nlohmann::json report = validateGltf(glb);
    ASSERT_TRUE(report.is_object());
    EXPECT_EQ(report["errors"], 0) << report["messages"].dump(1);
    EXPECT_EQ(report["warnings"], 0) << report["messages"].dump(1);
    const std::string bytes = readText(glb);
    // Searches for the whole PNG, so the image must be embedded byte for byte and not encoded
    // again.
    EXPECT_NE(bytes.find(std::string(reinterpret_cast<const char*>(texturePng), sizeof texturePng)), std::string::npos)
        << "the image is in the file";
    EXPECT_NE(bytes.find("\"baseColorTexture\""), std::string::npos);

    const auto obj = folder / "out" / "textured.obj";
    ASSERT_TRUE(stage->exportTo(obj.string()).ok());
    EXPECT_NE(readText(folder / "out" / "textured.mtl").find("map_Kd skin.png"), std::string::npos);
    EXPECT_EQ(readText(folder / "out" / "skin.png"), readText(texture));

    // Blender shows the texture of an FBX's material: one that the export put below the file's folder where it lies,
    // any other copied beside the file.
    std::filesystem::create_directories(folder / "fbx" / "dependencies");
    std::filesystem::copy_file(texture, folder / "fbx" / "dependencies" / "skin.png");
    // The first source lies outside the FBX's folder and must be copied beside the file; the
    // second already lies below that folder and must be linked in place. Both rounds write the
    // same textured.fbx, and the entry count after the loop depends on that.
    for (const auto& [source, shown] :
         {std::pair{texture, folder / "fbx" / "skin.png"},
          {folder / "fbx" / "dependencies" / "skin.png", folder / "fbx" / "dependencies" / "skin.png"}}) {
        const auto fbx = folder / "fbx" / "textured.fbx";
        ASSERT_TRUE(texturedStage(source)->exportTo(fbx.string()).ok());
        const nlohmann::json scene = importInBlender(fbx);
        ASSERT_TRUE(scene.is_object()) << blenderImportFailure(fbx);
        const nlohmann::json* skin = nullptr;
        for (const nlohmann::json& material : scene["materialValues"])
            if (material["name"] == "Skin") skin = &material;
        // The pointer stays null if no material is called Skin, so this has to stop the test
        // before the lookups below.
        ASSERT_NE(skin, nullptr) << scene.dump();
        ASSERT_EQ((*skin)["baseColorFrom"], "TEX_IMAGE") << skin->dump();
        // Two by two is the size of texturePng, so this checks the image's content as well as the
        // path.
        EXPECT_EQ((*skin)["baseColorImage"]["size"], nlohmann::json::array({2, 2}));
        EXPECT_EQ(std::filesystem::path((*skin)["baseColorImage"]["file"].get<std::string>()), shown);
        EXPECT_EQ(readText(shown), readText(texture));
    }
    // The FBX, the copy beside it and the export's folder: no second copy of the one below the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder / "fbx"), {}), 3);

    // A texture that the mesh reader's package holds is copied beside the OBJ under its member's name.
    auto read = readMeshFile("/usr/share/assimp/models/glTF2/BoxTextured-glTF/BoxTextured.gltf");
    ASSERT_TRUE(read) << read.error();
    std::filesystem::create_directory(folder / "read");
    // Exports the layer as the reader returned it, so the texture path comes from the reader and
    // not from a file that this test wrote.
    ASSERT_TRUE(usd::Stage::openLayer(*read)->exportTo((folder / "read" / "box.obj").string()).ok());
    const std::string mtl = readText(folder / "read" / "box.mtl");
    std::smatch map;
    ASSERT_TRUE(std::regex_search(mtl, map, std::regex("\nmap_Kd ([^\n]*)\n"))) << mtl;
    // A package path sets its member in brackets and may hold folders; neither may remain in the
    // name that the OBJ's material refers to.
    EXPECT_EQ(map[1].str().find_first_of("[]/"), std::string::npos) << map[1];
    EXPECT_TRUE(readText(folder / "read" / map[1].str()).starts_with("\x89PNG")) << map[1];

    std::filesystem::remove(texture);
    // Built after the file is gone, so the stage names a texture that cannot be read. The export
    // still has to succeed.
    auto missing = texturedStage(texture);
    // Must exist before the export, as the message about the missing texture is logged during it.
    morvane::test::LogCapture log;
    ASSERT_TRUE(missing->exportTo((folder / "missing.glb").string()).ok());
    EXPECT_TRUE(log.contains("skin.png"));
    EXPECT_EQ(readText(folder / "missing.glb").find("\"images\""), std::string::npos);
}

TEST_F(GltfWriterTest, SrgbColoursReachTheGlbLinearAndTheObjAsTheyStand) {
    auto stage = emptyStage(1, 'Y');
    // Marks the stage's colours as sRGB-encoded; the two formats must then treat the same 0.5
    // differently.
    stage->rootLayer()->setCustomLayerData({{"colorEncoding", usd::Value(std::string("SRGB"))}});
    MeshData box = boxMesh({{0, 0, 0}}, {{1, 1, 1}});
    box.vertexColors.assign(8, usd::Vec3f{{0.5f, 0.5f, 0.5f}});
    defineMesh(*stage, "/Box", box);
    const struct {
        const char* name;
        float red;
    } cases[] = {{"srgb.glb", 0.2140f}, {"srgb.obj", 0.5f}};
    // glTF stores vertex colours as linear values, so 0.5 is decoded: ((0.5 + 0.055) / 1.055) ^
    // 2.4 = 0.2140. The OBJ keeps 0.5.
    for (const auto& [name, red] : cases) {
        const auto path = folder / name;
        ASSERT_TRUE(stage->exportTo(path.string()).ok());
        // The importer owns the scene it returns, so it must live as long as read is used.
        Assimp::Importer importer;
        const aiScene* read = importer.ReadFile(path.string(), 0);
        ASSERT_NE(read, nullptr) << importer.GetErrorString();
        ASSERT_TRUE(read->mNumMeshes == 1 && read->mMeshes[0]->HasVertexColors(0)) << name;
        EXPECT_NEAR(read->mMeshes[0]->mColors[0][0].r, red, 1e-4) << name;
    }
}

TEST_F(GltfWriterTest, PaintShowsOnlyThroughTheInputThatReadsIt) {
    auto stage = emptyStage(1, 'Y');
    const usd::Vec3f cyan{{0, 1, 1}}, grey{{0.5f, 0.5f, 0.5f}};
    // A material that reads no paint keeps the vertex colours that tint it, as a model's do, unless they only repeat
    // its colour, as the export of a layer that shows no paint gives them.
    const struct {
        const char* name;
        usd::Vec3f diffuse;
        bool painted;
        const char* input;
        usd::Vec3f emissive;
        usd::Vec3f colours;
        bool tinted;
    } materials[] = {{"Plain", {{1, 0, 0}}, false, "diffuseColor", {{0, 0, 0}}, cyan, true},
                     {"Unpainted", grey, false, "diffuseColor", {{0, 0, 0}}, grey, false},
                     {"Painted", {{1, 1, 1}}, true, "diffuseColor", {{0, 0, 0}}, cyan, true},
                     {"Glow", {{0, 0, 1}}, true, "emissiveColor", {{1, 1, 0}}, cyan, false}};
    // Each box is one unit wide and x moves on by two, so the boxes stand at 0, 2, 4 and 6 without
    // touching.
    float x = 0;
    for (const auto& material : materials) {
        MeshData box = boxMesh({{x, 0, 0}}, {{x + 1, 1, 1}});
        // One colour on all eight points makes the mean paint exactly that colour, which the
        // expected emission of Glow relies on: cyan, in place of the authored yellow.
        box.vertexColors.assign(8, material.colours);
        x += 2;
        const std::string name = material.name;
        bind(defineMaterial(*stage, "/Materials/" + name, material.diffuse, material.painted, material.input,
                            material.emissive),
             defineMesh(*stage, "/" + name + "Box", box));
    }
    // A painted emission, which no format's vertex colours can carry, shows its mean paint.
    const std::map<std::string, std::pair<aiColor3D, aiColor3D>> shown{{"Plain", {{1, 0, 0}, {0, 0, 0}}},
                                                                       {"Unpainted", {{0.5f, 0.5f, 0.5f}, {0, 0, 0}}},
                                                                       {"Glow", {{0, 0, 1}, {0, 1, 1}}}};
    for (const char* file : {"paint.glb", "paint.obj"}) {
        const auto path = folder / file;
        ASSERT_TRUE(stage->exportTo(path.string()).ok()) << file;
        Assimp::Importer importer;
        const aiScene* read = importer.ReadFile(path.string(), 0);
        ASSERT_NE(read, nullptr) << importer.GetErrorString();
        int checked = 0;
        for (unsigned m = 0; m < read->mNumMeshes; ++m) {
            const aiMaterial& material = *read->mMaterials[read->mMeshes[m]->mMaterialIndex];
            const std::string name = material.GetName().C_Str();
            // Meshes are matched by material name, so their order in the file does not matter. A
            // name that was not authored fails the test.
            const auto made = std::ranges::find_if(materials, [&](const auto& entry) { return name == entry.name; });
            ASSERT_NE(made, std::end(materials)) << file << " " << name;
            // The tint is checked in the GLB alone. For Glow it must be missing, since vertex
            // colours would tint the base colour and not the emission.
            if (path.extension() == ".glb")
                EXPECT_EQ(read->mMeshes[m]->HasVertexColors(0), made->tinted) << file << " " << name;
            const auto expected = shown.find(name);
            // Painted has no entry in shown, so its material colours are not compared.
            if (expected == shown.end()) continue;
            aiColor3D diffuse, emissive;
            ASSERT_EQ(material.Get(AI_MATKEY_COLOR_DIFFUSE, diffuse), AI_SUCCESS) << file << " " << name;
            ASSERT_EQ(material.Get(AI_MATKEY_COLOR_EMISSIVE, emissive), AI_SUCCESS) << file << " " << name;
            // Inside this loop read is the colour taken from the file and hides the scene pointer
            // of the same name.
            for (const auto& [read, wanted] :
                 {std::pair{diffuse, expected->second.first}, std::pair{emissive, expected->second.second}}) {
                EXPECT_NEAR(read.r, wanted.r, 1e-5) << file << " " << name;
                EXPECT_NEAR(read.g, wanted.g, 1e-5) << file << " " << name;
                EXPECT_NEAR(read.b, wanted.b, 1e-5) << file << " " << name;
            }
            ++checked;
        }
        // Plain, Unpainted and Glow. Without this count, a file that lost its meshes would pass,
        // because the loop would have nothing to compare.
        EXPECT_EQ(checked, 3) << file;
    }
}

} // namespace
} // namespace formats
