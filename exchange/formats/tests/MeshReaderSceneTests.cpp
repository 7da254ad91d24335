// What of a file's scene the mesh reader keeps: objects as they are, and the materials of meshes that several nodes
// show.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include "engine/render/mesh/Material.h"
#include "engine/resource/ResMan.h"
#include "exchange/formats/MeshFileReaders.h"
#include "exchange/formats/MeshWriters.h"
#include "exchange/formats/tests/ExternalReaders.h"
#include "exchange/meshio/CanonizeUsdStage.h"
#include "exchange/meshio/MeshFromUsdStage.h"
#include "exchange/meshio/SplitUsdStage.h"
#include "exchange/meshio/UsdPayloadExport.h"
#include "exchange/meshio/UsdStageExport.h"
#include "libs/usd/schema/Geometry.h"
#include "libs/usd/schema/Shading.h"
#include "tests/support/UsdOracle.h"
#include "tests/support/home/ScratchHome.h"

namespace meshio {
namespace {

/// One red triangle, shown by two nodes side by side.
constexpr std::string_view kInstancedGltf = R"({
  "asset": {"version": "2.0"},
  "scene": 0,
  "scenes": [{"nodes": [0, 1]}],
  "nodes": [
    {"name": "WheelA", "mesh": 0, "translation": [-2, 0, 0]},
    {"name": "WheelB", "mesh": 0, "translation": [2, 0, 0]}
  ],
  "meshes": [{"name": "Wheel", "primitives": [{"attributes": {"POSITION": 0}, "material": 0}]}],
  "materials": [{"name": "Red", "pbrMetallicRoughness": {"baseColorFactor": [0.8, 0.1, 0.1, 1]}}],
  "accessors": [{"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3",
                 "min": [0, 0, 0], "max": [1, 1, 0]}],
  "bufferViews": [{"buffer": 0, "byteLength": 36}],
  "buffers": [{"byteLength": 36,
               "uri": "data:application/octet-stream;base64,AAAAAAAAAAAAAAAAAACAPwAAAAAAAAAAAAAAAAAAgD8AAAAA"}]
})";

/// Two chairs in a group, named as Blender writes them: each object by its own name, its mesh data by another.
constexpr std::string_view kNamedGltf = R"({
  "asset": {"version": "2.0", "generator": "Khronos glTF Blender I/O v3.4.50"},
  "scene": 0,
  "scenes": [{"name": "Scene", "nodes": [0]}],
  "nodes": [
    {"name": "Möbel 家具", "children": [1, 2]},
    {"name": "Stuhl_grün", "mesh": 0, "translation": [-2, 0, 0]},
    {"name": "椅子", "mesh": 1, "translation": [2, 0, 0]}
  ],
  "meshes": [{"name": "Cube.001", "primitives": [{"attributes": {"POSITION": 0}}]},
             {"name": "Cube.002", "primitives": [{"attributes": {"POSITION": 0}}]}],
  "accessors": [{"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3",
                 "min": [0, 0, 0], "max": [1, 1, 0]}],
  "bufferViews": [{"buffer": 0, "byteLength": 36}],
  "buffers": [{"byteLength": 36,
               "uri": "data:application/octet-stream;base64,AAAAAAAAAAAAAAAAAACAPwAAAAAAAAAAAAAAAAAAgD8AAAAA"}]
})";

/// One object of a triangle and a quad.
constexpr std::string_view kMixedObj = R"(o Mixed
v 0 0 0
v 1 0 0
v 1 1 0
v 0 1 0
v 2 0 0
f 1 2 3 4
f 2 5 3
)";

class MeshReaderScene : public ::testing::Test {
protected:
    /// In the scratch home's temporary folder.
    static std::string write(std::string_view name, std::string_view text) {
        const std::filesystem::path folder = std::filesystem::temp_directory_path() / "scene-test";
        std::filesystem::create_directories(folder);
        const std::filesystem::path path = folder / name;
        std::ofstream(path) << text;
        return path.string();
    }

    static std::shared_ptr<usd::Stage> canonical(const std::string& path) {
        auto layer = formats::readMeshFile(path);
        EXPECT_TRUE(layer) << (layer ? "" : layer.error());
        return layer ? canonizeUsdStage(usd::Stage::openLayer(*layer), {}) : nullptr;
    }

    static std::vector<usd::Prim> meshes(const usd::Stage& stage) {
        std::vector<usd::Prim> found;
        for (const usd::Prim& prim : stage.traverse())
            if (auto type = prim.typeName(); type && type->view() == "Mesh") found.push_back(prim);
        return found;
    }

    morvane::test::ScratchHome home;
    morvane::ResMan resources;
};

morvane::color4 diffuseOf(const morvane::ResRef<morvane::Material>& material) {
    const auto* loaded = dynamic_cast<const morvane::DefaultMaterial*>(material.get());
    return loaded ? loaded->diffuseColor : morvane::color4{-1, -1, -1, -1};
}

TEST_F(MeshReaderScene, AMeshThatTwoNodesShowKeepsItsMaterialInBoth) {
    const std::string file = write("wheels.gltf", kInstancedGltf);
    const std::shared_ptr<usd::Stage> stage = canonical(file);
    ASSERT_TRUE(stage);

    std::shared_ptr<morvane::ProgressTracker> tracker;
    auto merged = meshFromUsdStage(stage, {}, tracker);
    ASSERT_TRUE(merged.ok()) << merged.error().text();
    const morvane::MeshData& data = merged->mesh->data();
    ASSERT_EQ(data.submeshes.size(), 2u);
    for (const morvane::MeshData::SubMesh& submesh : data.submeshes) {
        ASSERT_LT(submesh.materialIndex, merged->materials.size());
        const morvane::color4 colour = diffuseOf(merged->materials[submesh.materialIndex]);
        EXPECT_NEAR(colour.r, 0.8f, 1e-6f);
        EXPECT_NEAR(colour.g, 0.1f, 1e-6f);
        EXPECT_NEAR(colour.b, 0.1f, 1e-6f);
    }

    // Split, the wheel is one piece placed twice, and its stage holds the material. The merge cleared the instances.
    auto pieces = importUsdScene(canonical(file), nullptr);
    ASSERT_TRUE(pieces.ok()) << pieces.error().text();
    ASSERT_EQ(pieces->size(), 1u);
    EXPECT_EQ(pieces->front().instanceTransforms.size(), 2u);
    const std::vector<usd::Prim> pieceMeshes = meshes(*pieces->front().stage);
    ASSERT_EQ(pieceMeshes.size(), 1u);
    auto bound = usd::MaterialBinding(pieceMeshes.front()).computeBoundMaterial();
    ASSERT_TRUE(bound.ok());
    EXPECT_TRUE(bound->valid());
}

TEST_F(MeshReaderScene, AnObjectOfTrianglesAndQuadsStaysOneMeshNamedAfterItWithEachVertexOnce) {
    const std::shared_ptr<usd::Stage> stage = canonical(write("mixed.obj", kMixedObj));
    ASSERT_TRUE(stage);
    const std::vector<usd::Prim> found = meshes(*stage);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found.front().name().view(), "Mixed");
    auto counts = usd::Mesh(found.front()).faceVertexCounts().get();
    ASSERT_TRUE(counts.ok());
    const auto list = counts->getArray<int32_t>();
    ASSERT_TRUE(list);
    EXPECT_EQ(std::vector<int32_t>(list->begin(), list->end()), (std::vector<int32_t>{4, 3}));
    // The corners that the two faces share are the file's five vertices, each held once.
    auto points = usd::Mesh(found.front()).points().get();
    ASSERT_TRUE(points.ok());
    const auto positions = points->getArray<usd::Vec3f>();
    ASSERT_TRUE(positions);
    EXPECT_EQ(positions->size(), 5u);
}

/// A UV sphere of five rings of eight vertices, as many exporters write one: the first and last rings are the poles,
/// eight vertices each at one point, and the quads that touch a pole name two of them.
std::string repeatedPoleSphere() {
    constexpr int kRings = 5, kSegments = 8;
    std::string text = "o Sphere\n";
    for (int ring = 0; ring < kRings; ++ring)
        for (int segment = 0; segment < kSegments; ++segment) {
            const double polar = M_PI * ring / (kRings - 1), azimuth = 2 * M_PI * segment / kSegments;
            text += fmt::format("v {:.6f} {:.6f} {:.6f}\n", std::sin(polar) * std::cos(azimuth),
                                std::sin(polar) * std::sin(azimuth), std::cos(polar));
        }
    const auto vertex = [&](int ring, int segment) { return ring * kSegments + segment % kSegments + 1; };
    for (int ring = 0; ring + 1 < kRings; ++ring)
        for (int segment = 0; segment < kSegments; ++segment)
            text += fmt::format("f {} {} {} {}\n", vertex(ring, segment), vertex(ring + 1, segment),
                                vertex(ring + 1, segment + 1), vertex(ring, segment + 1));
    return text;
}

// Once its pole vertices are joined, each quad at a pole names one point twice: it comes in as the triangle that it
// draws, and the sphere as a whole, closed, with no face told lost.
TEST_F(MeshReaderScene, AnObjSphereWhosePolesRepeatAVertexComesInWholeWithTrianglesAtThePoles) {
    auto layer = formats::readMeshFile(write("sphere.obj", repeatedPoleSphere()));
    ASSERT_TRUE(layer) << layer.error();
    CanonizeReport report;
    const auto stage = canonizeUsdStage(usd::Stage::openLayer(*layer), {}, morvane::Cancellable::none(), &report);
    ASSERT_TRUE(stage);
    const std::vector<usd::Prim> found = meshes(*stage);
    ASSERT_EQ(found.size(), 1u);
    const auto counts = usd::Mesh(found.front()).faceVertexCounts().get()->getArray<int32_t>();
    ASSERT_TRUE(counts);
    EXPECT_EQ(std::ranges::count(*counts, 3), 16);
    EXPECT_EQ(std::ranges::count(*counts, 4), 16);
    EXPECT_EQ(report.droppedFaces, 0u);

    std::shared_ptr<morvane::ProgressTracker> tracker;
    auto merged = meshFromUsdStage(stage, {}, tracker);
    ASSERT_TRUE(merged.ok()) << merged.error().text();
    const morvane::MeshData& data = merged->mesh->data();
    EXPECT_EQ(data.indices.size(), 3u * (16 + 2 * 16));
    // Closed: every edge of the triangles is shared by exactly two of them, by position.
    std::map<std::pair<std::array<float, 3>, std::array<float, 3>>, int> edges;
    const auto at = [&](uint32_t index) {
        const auto& p = data.vertices[index].position;
        return std::array<float, 3>{p.x, p.y, p.z};
    };
    for (size_t t = 0; t < data.indices.size(); t += 3)
        for (int k = 0; k < 3; ++k) {
            auto a = at(data.indices[t + k]), b = at(data.indices[t + (k + 1) % 3]);
            ++edges[std::minmax(a, b)];
        }
    EXPECT_TRUE(std::ranges::all_of(edges, [](const auto& edge) { return edge.second == 2; }));
}

// "mtllib" may name several libraries on one line: each is read, and each object takes its own colour.
TEST_F(MeshReaderScene, AnObjThatNamesTwoMaterialLibrariesOnOneLineTakesMaterialsFromBoth) {
    write("red.mtl", "newmtl Red\nKd 1 0 0\n");
    write("blue.mtl", "newmtl Blue\nKd 0 0 1\n");
    const std::string file = write("two-libraries.obj",
                                   "mtllib red.mtl blue.mtl\no A\nusemtl Red\n"
                                   "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"
                                   "o B\nusemtl Blue\nv 2 0 0\nv 3 0 0\nv 2 1 0\nf 4 5 6\n");
    std::shared_ptr<morvane::ProgressTracker> tracker;
    auto merged = meshFromUsdStage(canonical(file), {}, tracker);
    ASSERT_TRUE(merged.ok()) << merged.error().text();
    std::vector<std::array<float, 3>> colours;
    for (const morvane::MeshData::SubMesh& submesh : merged->mesh->data().submeshes) {
        ASSERT_LT(submesh.materialIndex, merged->materials.size());
        const morvane::color4 colour = diffuseOf(merged->materials[submesh.materialIndex]);
        colours.push_back({colour.r, colour.g, colour.b});
    }
    std::ranges::sort(colours);
    EXPECT_EQ(colours, (std::vector<std::array<float, 3>>{{0, 0, 1}, {1, 0, 0}}));
}

// Object names that no prim name can hold come in as the file gives them, and an export writes them back: as the
// objects of a GLB that Blender imports, and as the display names of valid prims in USD.
TEST_F(MeshReaderScene, NonAsciiObjectNamesComeInAsTheFileGivesThemAndGoOutAgain) {
    const std::vector<std::string> names = {"Stuhl_grün", "椅子"};
    for (const char* file : {"chairs.gltf", "chairs.obj"}) {
        const std::string text = std::string_view(file) == "chairs.gltf"
                                     ? std::string(kNamedGltf)
                                     : "o Stuhl_grün\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\no 椅子\nv 2 0 0\nv 3 0 0\n"
                                       "v 2 1 0\nf 4 5 6\n";
        auto pieces = importUsdScene(canonical(write(file, text)), nullptr);
        ASSERT_TRUE(pieces.ok()) << file << ": " << pieces.error().text();
        std::vector<std::string> found;
        for (const SplitStage& piece : *pieces)
            found.push_back(piece.name);
        EXPECT_EQ(found, names) << file;
    }

    // Each piece kept as the model store keeps it, and exported under its name.
    formats::registerMeshWriters(usd::formatRegistry());
    auto pieces = importUsdScene(canonical(write("chairs.gltf", kNamedGltf)), nullptr);
    ASSERT_TRUE(pieces.ok());
    const formats::testing::TestFolder folder;
    const auto fill = [&](Payload& payload) {
        for (const SplitStage& piece : *pieces) {
            const morvane::Path kept =
                morvane::Path::external((folder / (piece.stage->rootLayer()->identifier() + ".usdz")).string());
            EXPECT_TRUE(writeUsdz(piece.stage, kept, RootLayerEncoding::Crate).ok());
            auto& leaf = payload.addLeaf(std::make_unique<StaticMeshPayload>(piece.name, kept));
            payload.root().entries.push_back(InstanceEntry{.name = piece.name, .leaf = &leaf});
        }
    };
    for (const auto& [file, format] : {std::pair{"chairs.glb", FileFormat::glb}, {"chairs.usda", FileFormat::usda}}) {
        ExportOptions options;
        options.fileFormat = format;
        options.colorFormat = ColorFormat::VertexOrMesh;
        const morvane::Path target = morvane::Path::external((folder / file).string());
        Payload payload;
        fill(payload);
        auto exported = usdStageFromPayload(std::move(payload), target, "", options, nullptr);
        ASSERT_TRUE(exported.ok()) << file << ": " << exported.error().text();
    }
    const nlohmann::json blender = formats::testing::importInBlender(folder / "chairs.glb");
    ASSERT_FALSE(blender.is_null());
    std::vector<std::string> objects;
    // The objects placed under the export's root, and the mesh data below them.
    for (const nlohmann::json& object : blender["objects"])
        if (object["parent"] == "chairs") objects.push_back(object["name"]);
    std::vector<std::string> meshNames;
    for (const nlohmann::json& object : blender["objects"])
        if (object["type"] == "MESH") meshNames.push_back(object["mesh"]);
    std::ranges::sort(meshNames);
    std::ranges::sort(objects);
    std::vector<std::string> sorted = names;
    std::ranges::sort(sorted);
    EXPECT_EQ(objects, sorted) << blender.dump();
    EXPECT_EQ(meshNames, sorted) << blender.dump();

    auto written = usd::Stage::open((folder / "chairs.usda").string());
    ASSERT_TRUE(written);
    std::vector<std::string> shown;
    for (const usd::Prim& prim : (*written)->traverse()) {
        EXPECT_TRUE(usd::isValidIdentifier(prim.name().view())) << prim.path().text();
        if (auto type = prim.typeName(); type && type->view() == "Mesh") shown.push_back(*prim.displayName());
    }
    EXPECT_EQ(shown, names);
}

// An ASCII STL is read as text however its keywords are written, while a binary STL whose header happens to begin
// with "SOLID" is still read as binary.
TEST_F(MeshReaderScene, AnAsciiStlInCapitalsIsReadAsTextAndABinaryOneWhoseHeaderSaysSolidAsBinary) {
    const std::string facet =
        "facet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\nendloop\n"
        "endfacet\n";
    std::string capitals = "SOLID Part\n" + facet + "ENDSOLID Part\n";
    std::ranges::transform(capitals, capitals.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    std::string binary = "SOLID header of a binary file";
    binary.resize(80, ' ');
    const uint32_t one = 1;
    const float triangle[12] = {0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0};
    binary.append(reinterpret_cast<const char*>(&one), sizeof(one));
    binary.append(reinterpret_cast<const char*>(triangle), sizeof(triangle));
    binary.append(2, '\0');
    for (const auto& [name, text] : {std::pair{"first.stl", "SOLID Part\n" + facet + "endsolid Part\n"},
                                     {"capitals.stl", capitals},
                                     {"binary.stl", binary}}) {
        const std::shared_ptr<usd::Stage> stage = canonical(write(name, text));
        ASSERT_TRUE(stage) << name;
        std::shared_ptr<morvane::ProgressTracker> tracker;
        auto merged = meshFromUsdStage(stage, {}, tracker);
        ASSERT_TRUE(merged.ok()) << name << ": " << merged.error().text();
        EXPECT_EQ(merged->mesh->data().indices.size(), 3u) << name;
    }
}

/// A box 1 m wide and 2 m tall along the file's up axis, with its foot at the origin, under a prim named as given.
std::string standingBox(std::string_view name) {
    return fmt::format(R"(def Mesh "{}" {{
    int[] faceVertexCounts = [4, 4, 4, 4, 4, 4]
    int[] faceVertexIndices = [0, 3, 2, 1, 4, 5, 6, 7, 0, 1, 5, 4, 1, 2, 6, 5, 2, 3, 7, 6, 3, 0, 4, 7]
    point3f[] points = [(-0.5, 0, -0.5), (0.5, 0, -0.5), (0.5, 2, -0.5), (-0.5, 2, -0.5), (-0.5, 0, 0.5), (0.5, 0, 0.5),
                        (0.5, 2, 0.5), (-0.5, 2, 0.5)]
}}
)",
                       name);
}

// A stage whose default prim is a Scope, and the placements of a point instancer, come in and go out as the file has
// them: three's GLB loader finds the Y-up box standing up its Y axis, and a box at each of the three placements.
TEST_F(MeshReaderScene, AScopeRootAndAPointInstancerGoOutAsTheyCameIn) {
    formats::registerMeshWriters(usd::formatRegistry());
    const formats::testing::TestFolder folder;
    const std::string scope =
        "#usda 1.0\n(\n    defaultPrim = \"Root\"\n    upAxis = \"Y\"\n    metersPerUnit = 1\n)\n"
        "def Scope \"Root\" {\n" +
        standingBox("Box") + "}\n";
    const std::string instancer =
        "#usda 1.0\n(\n    defaultPrim = \"World\"\n    upAxis = \"Y\"\n    metersPerUnit = 1\n)\n"
        "def Xform \"World\" {\n    def PointInstancer \"Columns\" {\n"
        "        rel prototypes = </World/Columns/Prototypes/Column>\n        int[] protoIndices = [0, 0, 0]\n"
        "        point3f[] positions = [(-3, 0, 0), (0, 0, 0), (3, 0, 0)]\n        def Scope \"Prototypes\" {\n" +
        standingBox("Column") + "}\n    }\n}\n";
    const struct {
        const char* name;
        std::string text;
        std::vector<double> centresAlongX;
    } cases[] = {{"scope", scope, {0}}, {"instancer", instancer, {-3, 0, 3}}};
    for (const auto& c : cases) {
        auto opened = usd::Stage::open(write(fmt::format("{}.usda", c.name), c.text));
        ASSERT_TRUE(opened) << c.name << ": " << opened.error();
        const std::shared_ptr<usd::Stage> stage = canonizeUsdStage(*opened, {});
        ASSERT_TRUE(stage) << c.name;
        const morvane::Path kept = morvane::Path::external((folder / fmt::format("{}.usdz", c.name)).string());
        ASSERT_TRUE(writeUsdz(stage, kept, RootLayerEncoding::Crate).ok());
        Payload payload;
        auto& leaf = payload.addLeaf(std::make_unique<StaticMeshPayload>(c.name, kept));
        payload.root().entries.push_back(InstanceEntry{.name = c.name, .leaf = &leaf});
        ExportOptions options;
        options.fileFormat = FileFormat::glb;
        options.unit = Unit::Meters;
        const std::filesystem::path target = folder / fmt::format("{}.glb", c.name);
        auto exported =
            usdStageFromPayload(std::move(payload), morvane::Path::external(target.string()), "", options, nullptr);
        ASSERT_TRUE(exported.ok()) << c.name << ": " << exported.error().text();

        const morvane::test::usd_oracle::NodeReading theirs =
            morvane::test::usd_oracle::readMeshes(morvane::test::usd_oracle::NodeReader::ThreeMeshFiles, target);
        ASSERT_TRUE(theirs.error.empty()) << c.name << ": " << theirs.error;
        std::vector<double> centres;
        for (const morvane::test::usd_oracle::Mesh& mesh : theirs.meshes) {
            EXPECT_NEAR(mesh.min[1], 0, 1e-4) << c.name << " " << mesh.name;
            EXPECT_NEAR(mesh.max[1], 2, 1e-4) << c.name << " " << mesh.name;
            EXPECT_NEAR(mesh.max[2] - mesh.min[2], 1, 1e-4) << c.name << " " << mesh.name;
            centres.push_back(std::round((mesh.min[0] + mesh.max[0]) / 2 * 1000) / 1000);
        }
        std::ranges::sort(centres);
        EXPECT_EQ(centres, c.centresAlongX) << c.name;
    }
}

/// The names of the nodes of a GLB, read from its JSON chunk, each under its parents' names.
std::vector<std::string> glbNodes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    if (bytes.size() < 20) return {};
    uint32_t length = 0;
    std::memcpy(&length, bytes.data() + 12, 4);
    const nlohmann::json json = nlohmann::json::parse(bytes.substr(20, length));
    std::vector<std::string> names;
    const auto walk = [&](const auto& self, int node, const std::string& parent) -> void {
        const nlohmann::json& entry = json["nodes"][size_t(node)];
        const std::string name = parent + "/" + entry.value("name", std::string("?"));
        names.push_back(name);
        for (const nlohmann::json& child : entry.value("children", nlohmann::json::array()))
            self(self, child.get<int>(), name);
    };
    for (const nlohmann::json& root : json["scenes"][0]["nodes"])
        walk(walk, root.get<int>(), "");
    return names;
}

// A GLB brought in and sent out again, as the program keeps and exports a model, holds the nodes that it came with:
// however often it goes round, the scene is not wrapped in more.
TEST_F(MeshReaderScene, AGlbThatGoesInAndOutAgainKeepsItsNodes) {
    formats::registerMeshWriters(usd::formatRegistry());
    const formats::testing::TestFolder folder;
    std::string source = write("chairs.gltf", kNamedGltf);
    std::vector<std::vector<std::string>> rounds;
    for (int round = 0; round < 3; ++round) {
        const std::shared_ptr<usd::Stage> stage = canonical(source);
        ASSERT_TRUE(stage);
        const morvane::Path kept = morvane::Path::external((folder / fmt::format("kept{}.usdz", round)).string());
        ASSERT_TRUE(writeUsdz(stage, kept, RootLayerEncoding::Crate).ok());
        Payload payload;
        auto& leaf = payload.addLeaf(std::make_unique<StaticMeshPayload>("chairs", kept));
        payload.root().entries.push_back(InstanceEntry{.name = "chairs", .leaf = &leaf});
        ExportOptions options;
        options.fileFormat = FileFormat::glb;
        const std::filesystem::path target = folder / fmt::format("chairs{}.glb", round);
        auto exported =
            usdStageFromPayload(std::move(payload), morvane::Path::external(target.string()), "", options, nullptr);
        ASSERT_TRUE(exported.ok()) << exported.error().text();
        rounds.push_back(glbNodes(target));
        source = target.string();
    }
    // Below the node named after the file they are the same nodes each time, and the mesh nodes are the file's own.
    for (std::vector<std::string>& nodes : rounds)
        for (std::string& node : nodes)
            if (node.starts_with("/root/chairs")) node.replace(0, node.find('/', 6), "/root/file");
    EXPECT_EQ(rounds[0].size(), 6u) << fmt::format("{}", fmt::join(rounds[0], " "));
    EXPECT_EQ(rounds[1], rounds[0]);
    EXPECT_EQ(rounds[2], rounds[0]);
}

} // namespace
} // namespace meshio
