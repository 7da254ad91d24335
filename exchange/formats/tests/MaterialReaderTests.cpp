#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include <lodepng.h>

#include "exchange/formats/MeshWriters.h"
#include "exchange/formats/tests/ExternalReaders.h"
#include "exchange/meshio/UsdPayloadExport.h"
#include "libs/usd/FileFormat.h"

namespace formats {
namespace {

using namespace formats::testing;

/// A square of two triangles at `x`, its corners painted in `colours` (none when empty).
meshio::ExportMesh square(float x, const std::vector<std::array<float, 3>>& colours) {
    meshio::ExportMesh mesh(3);
    for (const auto& [u, v] : {std::pair{0.f, 0.f}, {1.f, 0.f}, {1.f, 1.f}, {0.f, 1.f}})
        mesh.add_vertex({x + u, v, 0});
    mesh.add_triangle(0, 1, 2);
    mesh.add_triangle(0, 2, 3);
    if (!colours.empty()) {
        std::vector<float> values;
        for (const auto& colour : colours)
            values.insert(values.end(), colour.begin(), colour.end());
        mesh.create_attribute<float>("displayColor", veltrix::AttributeElement::Vertex, veltrix::AttributeUsage::Color,
                                     3, values);
    }
    return mesh;
}

/// A painted, rough skin and glossy, slightly metallic eyes, as the export hands them to the writers.
void fillSkinAndEyes(meshio::Payload& payload) {
    payload.materials.push_back(
        meshio::ExportMaterial{.name = "Skin", .roughness = 0.7f, .paintedColour = meshio::PaintedColour::Diffuse});
    payload.materials.push_back(
        meshio::ExportMaterial{.name = "Eyes", .diffuse = {0.05f, 0.1f, 0.4f}, .roughness = 0.1f, .metallic = 0.3f});
    auto& head = payload.addLeaf(std::make_unique<meshio::LayerMeshPayload>("Head", 0, meshio::LeafDetail{}));
    head.mesh = square(0, {{0.6f, 0.4f, 0.2f}, {0.6f, 0.4f, 0.2f}, {0.6f, 0.4f, 0.2f}, {0.6f, 0.4f, 0.2f}});
    // Its chart: the middle of the texture, corner by corner of its two triangles.
    head.mesh.create_attribute<float>(
        "st", veltrix::AttributeElement::Corner, veltrix::AttributeUsage::UV, 2,
        std::vector<float>{0.1f, 0.1f, 0.9f, 0.1f, 0.9f, 0.9f, 0.1f, 0.1f, 0.9f, 0.9f, 0.1f, 0.9f});
    auto& eyes = payload.addLeaf(std::make_unique<meshio::LayerMeshPayload>("Eyes", 1, meshio::LeafDetail{}));
    eyes.mesh = square(2, {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}});
    payload.root().entries.push_back({.name = "Head", .leaf = &head});
    // The eyes are one mesh that two nodes of a group show, each through a group of its own, as the scene holds a
    // component that it shows twice.
    meshio::PayloadNode& face = payload.addNode("Face", morvane::Pose::identity());
    payload.root().children.push_back(&face);
    for (const auto& [name, x] : {std::pair{"EyeL", 0.f}, {"EyeR", 2.f}}) {
        const morvane::Pose pose = morvane::Pose::fromPosition({x, 0, 0});
        meshio::PayloadNode& eye = payload.addNode(name, pose);
        meshio::PayloadNode& component = payload.addNode("Component 2", pose);
        component.entries.push_back({.name = "Mesh 1", .pose = pose, .leaf = &eyes});
        eye.children.push_back(&component);
        face.children.push_back(&eye);
    }
}

double srgb(double linear) {
    return linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
}

const nlohmann::json* materialNamed(const nlohmann::json& scene, const std::string& name) {
    for (const nlohmann::json& material : scene["materialValues"])
        if (material["name"] == name) return &material;
    return nullptr;
}

// Blender shows each material of an FBX and an OBJ export with its own colour, roughness and metalness; a painted
// material shows its paint, as its colour and, where its meshes have UVs, as a texture drawn from it. A mesh that two
// nodes show is an object of each node's name.
TEST(MaterialReaders, BlenderShowsEachMaterialsColourRoughnessAndMetalnessAndEachPlacementInFbxAndObj) {
    registerMeshWriters(usd::formatRegistry());
    TestFolder folder;
    const struct {
        const char* name;
        std::array<float, 3> colour;
        float roughness, metallic;
    } expected[] = {{"Skin", {0.6f, 0.4f, 0.2f}, 0.7f, 0}, {"Eyes", {0.05f, 0.1f, 0.4f}, 0.1f, 0.3f}};
    for (const auto& [file, format] :
         {std::pair{"head.fbx", meshio::FileFormat::fbx}, {"head.obj", meshio::FileFormat::obj}}) {
        meshio::ExportOptions options;
        options.fileFormat = format;
        options.colorFormat = meshio::ColorFormat::VertexOrMesh;
        options.instancingMode = meshio::InstancingMode::InstanceCopiesAndLinks;
        const auto path = folder / file;
        meshio::Payload payload;
        fillSkinAndEyes(payload);
        ASSERT_TRUE(meshio::usdStageFromPayload(std::move(payload), morvane::Path::external(path.string()), "", options,
                                                nullptr)
                        .ok())
            << file;
        const nlohmann::json scene = importInBlender(path);
        ASSERT_TRUE(scene.is_object()) << blenderImportFailure(path);
        for (const auto& material : expected) {
            const nlohmann::json* shown = materialNamed(scene, material.name);
            ASSERT_NE(shown, nullptr) << file << " " << material.name << " " << scene.dump();
            ASSERT_TRUE(shown->contains("roughness")) << file << " " << shown->dump();
            EXPECT_NEAR((*shown)["roughness"].get<double>(), material.roughness, 0.01) << file << " " << material.name;
            EXPECT_NEAR((*shown)["metallic"].get<double>(), material.metallic, 0.01) << file << " " << material.name;
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR((*shown)["baseColor"][c].get<double>(), material.colour[c], 0.01)
                    << file << " " << material.name << " channel " << c;
        }
        // Each eye is one object under the name of the node that places it, with nothing of the groups between it
        // and the mesh that both show. The FBX keeps the nesting and the shared mesh; the OBJ, which has no
        // hierarchy, has an object for each placement, side by side.
        std::map<std::string, const nlohmann::json*> meshObjects;
        for (const nlohmann::json& object : scene["objects"]) {
            EXPECT_FALSE(object["name"].get<std::string>().starts_with("Component")) << file << " " << scene.dump();
            EXPECT_FALSE(object["name"].get<std::string>().starts_with("Mesh")) << file << " " << scene.dump();
            if (object["type"] == "MESH") meshObjects[object["name"]] = &object;
        }
        ASSERT_TRUE(meshObjects.contains("EyeL") && meshObjects.contains("EyeR")) << file << " " << scene.dump();
        if (format == meshio::FileFormat::fbx) {
            EXPECT_EQ((*meshObjects["EyeL"])["parent"], "Face");
            EXPECT_EQ((*meshObjects["EyeR"])["parent"], "Face");
            EXPECT_EQ((*meshObjects["EyeL"])["mesh"], (*meshObjects["EyeR"])["mesh"]);
        } else {
            EXPECT_EQ(meshObjects.size(), 3u) << scene.dump();
            EXPECT_TRUE(meshObjects.contains("Head")) << scene.dump();
        }
        const nlohmann::json& skin = *materialNamed(scene, "Skin");
        ASSERT_EQ(skin["baseColorFrom"], "TEX_IMAGE") << file << " " << skin.dump();
        EXPECT_EQ(skin["baseColorImage"]["size"], nlohmann::json::array({1024, 1024})) << file;
        EXPECT_TRUE((*materialNamed(scene, "Eyes"))["baseColorFrom"].is_null()) << file;
        // The texture holds the paint, sRGB encoded, across the chart.
        std::vector<unsigned char> pixels;
        unsigned width = 0, height = 0;
        ASSERT_EQ(lodepng::decode(pixels, width, height, skin["baseColorImage"]["file"].get<std::string>(), LCT_RGB),
                  0u)
            << file;
        for (const auto& [x, y] : {std::pair{512u, 512u}, {150u, 150u}, {870u, 870u}})
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(pixels[3 * (y * width + x) + unsigned(c)], 255 * srgb(expected[0].colour[c]), 1)
                    << file << " pixel " << x << ", " << y;
    }
}

} // namespace
} // namespace formats
