/*
 * Follows colour from imported files to where it ends up. One test samples voxels of a converted
 * textured box, one checks a plain material's colour on a sculpted layer, and one reads back a
 * texture that lies beside its stage. Each registers the resource types before importing, as
 * textures and materials are loaded during the import. Expected values are computed from the
 * source texels or colours and compared with a few levels of tolerance, except for the lossless
 * PNG, which must match exactly.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "editor/document/forms/FormBigData.h"
#include "editor/document/stores/ModelBigData.h"
#include "editor/document/testing/TestScene.h"
#include "engine/core/async/ProcessExecutors.h"
#include "engine/image/ImageFile.h"
#include "engine/mesh/Mesh.h"
#include "engine/resource/CpuTexture.h"
#include "engine/resource/ResMan.h"
#include "exchange/formats/MeshFileReaders.h"
#include "exchange/meshio/UsdImport.h"
#include "libs/usd/FileFormat.h"
#include "sculpt/convert/StaticMeshConversion.h"
#include "sculpt/kernels/VoxelBlock.h"

namespace zq {
namespace {

TEST(TexturedConversion, TheSampleBoxCarriesItsTexelsOntoItsFaces) {
    // Declared first and so destroyed last, after the resources and all that was imported.
    const RealtimePoolScope workers(3);
    ResMan resources;
    registerResourceTypes(resources);
    formats::registerMeshReaders(usd::formatRegistry());
    meshio::ImportOptions options;
    // The sample must be installed at this path, or the import check below fails.
    options.path = Path::external("/usr/share/assimp/models/glTF2/BoxTextured-glTF-Binary/BoxTextured.glb");
    options.keepUsdSnapshot = false;
    ResultOf<meshio::ImportedMesh> imported = meshio::importMesh(options);
    ASSERT_TRUE(imported.ok());
    const auto materials = std::make_shared<const ModelMaterials>(std::move(imported.value().materials));
    const std::vector<const CpuTexture*> textures = diffuseTexturesOf(materials);
    ASSERT_EQ(textures.size(), 1u);
    // The texel reader below assumes four bytes per texel, so the format is settled here.
    ASSERT_TRUE(textures[0] && textures[0]->format() == PixelFormat::RGBA8);
    const CpuTexture& texture = *textures[0];
    // Every vertex has the same colour, which tints the texture.
    const std::array<uint8_t, 4> tint = imported.value().mesh->data().vertices.front().color;

    // The colour of a point is its vertex colour times the texel there. The box spans -0.5 to 0.5; at 64 voxels to the
    // unit its +z face lies at z = 32. The file maps that face's point (x, y) to u = 5.5 - x (repeating) and v = y +
    // 0.5, with v counted down from the image's top row.
    constexpr float kScale = 64;
    const PlacedCompactLevelSet placed = convertStaticMeshToPlacedSculpt(
        imported.value().mesh->data(), textures, Pose::fromScale(kScale), ConversionErrorPolicy::Fail);
    ASSERT_TRUE(placed.levelSet);
    // Texels lie row by row from the top without padding, so a texel starts at byte (row * width +
    // column) * 4.
    const auto texel = [&](int column, int row, int channel) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(texture.image().storage().data());
        return int(bytes[(size_t(row) * size_t(texture.width()) + size_t(column)) * 4 + size_t(channel)]);
    };
    // The points lie off the face's symmetry lines, apart from the centre, so a flipped or swapped
    // axis would read other texels.
    const Vec2 points[] = {{0, 0}, {-0.25f, 0.25f}, {0.3f, -0.2f}, {-0.4f, -0.1f}};
    for (const Vec2& point : points) {
        // The cast cuts towards zero and the offset leads into the level set's own grid: (-0.25,
        // 0.25) is voxel (-16, 16, 32) before the offset is subtracted.
        const Vec3i voxel = Vec3i(int(point.x * kScale), int(point.y * kScale), int(0.5f * kScale)) - placed.offset;
        const CompactLevelSet::Block* block = placed.levelSet->getBlock(voxel);
        ASSERT_TRUE(block);
        const uint32_t color = block->color[voxelIndex(voxel)];
        const float u = 5.5f - point.x, v = point.y + 0.5f;
        // Texel centres sit at half steps, hence the -0.5. For x = -0.25, u is 5.75 and its
        // fraction 0.75; in an image 256 wide that is column 191.5, midway between texels 191 and
        // 192.
        const float column = (u - std::floor(u)) * float(texture.width()) - 0.5f,
                    row = v * float(texture.height()) - 0.5f;
        const int c0 = std::clamp(int(std::floor(column)), 0, texture.width() - 1),
                  r0 = std::clamp(int(std::floor(row)), 0, texture.height() - 1);
        // Stays on the last texel at the border, so the neighbour never lies outside the image.
        const int c1 = std::min(c0 + 1, texture.width() - 1), r1 = std::min(r0 + 1, texture.height() - 1);
        for (int channel = 0; channel < 3; ++channel) {
            const auto tinted = [&](int column, int row) { return texel(column, row, channel) * tint[channel] / 255; };
            // A bilinear sample can't leave the range of its four surrounding texels, so the test
            // needs only their minimum and maximum and not the exact weights. The slack of 3
            // leaves room for rounding.
            const int corners[] = {tinted(c0, r0), tinted(c1, r0), tinted(c0, r1), tinted(c1, r1)};
            // Channel 0 is in the lowest byte, so channel 1 is read with a shift by 8.
            const int value = int(color >> (8 * channel) & 0xff);
            EXPECT_GE(value, *std::min_element(std::begin(corners), std::end(corners)) - 3)
                << point.x << "," << point.y << " channel " << channel;
            EXPECT_LE(value, *std::max_element(std::begin(corners), std::end(corners)) + 3)
                << point.x << "," << point.y << " channel " << channel;
        }
    }
}

/// A closed tetrahedron of unit legs in a plain material of linear red 0.8, 0.1, 0.1, as a glTF file and as a stage.
constexpr std::string_view kRedGltf = R"({
  "asset": {"version": "2.0"},
  "scenes": [{"nodes": [0]}],
  "nodes": [{"name": "Tetra", "mesh": 0}],
  "meshes": [{"primitives": [{"attributes": {"POSITION": 0}, "material": 0}]}],
  "materials": [{"name": "Red", "pbrMetallicRoughness": {"baseColorFactor": [0.8, 0.1, 0.1, 1]}}],
  "accessors": [{"bufferView": 0, "componentType": 5126, "count": 12, "type": "VEC3",
                 "min": [0, 0, 0], "max": [1, 1, 1]}],
  "bufferViews": [{"buffer": 0, "byteLength": 144}],
  "buffers": [{"byteLength": 144, "uri": "data:application/octet-stream;base64,AAAAAAAAAAAAAAAAAAAAAAAAgD8AAAAAAACAPwAAAAAAAAAAAAAAAAAAAAAAAAAAAACAPwAAAAAAAAAAAAAAAAAAAAAAAIA/AAAAAAAAAAAAAAAAAAAAAAAAAAAAAIA/AAAAAAAAgD8AAAAAAACAPwAAAAAAAAAAAAAAAAAAgD8AAAAAAAAAAAAAAAAAAIA/"}]
})";
// The header must be the very first characters of a usda file, so the text begins right after the
// parenthesis. Four shared points are indexed here, where the glTF text spells out 12 corners of
// 12 bytes each, 144 in all.
constexpr std::string_view kRedStage = R"(#usda 1.0
(
    defaultPrim = "World"
    upAxis = "Z"
    metersPerUnit = 1
)
def Xform "World" {
    def Mesh "Tetra" (prepend apiSchemas = ["MaterialBindingAPI"]) {
        int[] faceVertexCounts = [3, 3, 3, 3]
        int[] faceVertexIndices = [0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3]
        point3f[] points = [(0, 0, 0), (1, 0, 0), (0, 1, 0), (0, 0, 1)]
        rel material:binding = </World/Red>
    }
    def Material "Red" {
        token outputs:surface.connect = </World/Red/Surface.outputs:surface>
        def Shader "Surface" {
            uniform token info:id = "UsdPreviewSurface"
            color3f inputs:diffuseColor = (0.8, 0.1, 0.1)
            token outputs:surface
        }
    }
}
)";

// Adds the runtime whose manager runs the conversion below.
struct MaterialColourConversion : testing::Test, TestScene {};

TEST_F(MaterialColourConversion, APlainMaterialColourCarriesOntoTheLayer) {
    ResMan resources;
    registerResourceTypes(resources);
    formats::registerMeshReaders(usd::formatRegistry());
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "colour-test";
    std::filesystem::create_directories(folder);
    // The first element is spelled out as a pair to fix the list's type; the second is converted
    // to it. Both files must give the same colour.
    for (const auto& [name, text] : {std::pair{"red.gltf", kRedGltf}, {"red.usda", kRedStage}}) {
        const std::filesystem::path file = folder / name;
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // the import opens it.
        std::ofstream(file) << text;
        meshio::ImportOptions options;
        options.path = Path::external(file.string());
        options.keepUsdSnapshot = false;
        ResultOf<meshio::ImportedMesh> imported = meshio::importMesh(options);
        ASSERT_TRUE(imported.ok()) << name;
        // The materials go in with the mesh, as this is the only place where the colour is given;
        // there is no texture.
        ModelHandle model = ModelBigData::instance().create(
            std::move(imported.value().mesh), {},
            std::make_shared<const ModelMaterials>(std::move(imported.value().materials)));

        PendingForm pending = FormBigData::instance().createFromModel(runtime.manager(), *model.get(), 32,
                                                                      std::make_shared<ComposedProgressTracker>());
        // The form is filled by the manager's jobs, so its blocks may be read only after this wait
        // and a successful result.
        runtime.manager().waitUntilIdle();
        ASSERT_TRUE(pending.filled.get()) << name;
        // Every voxel near the surface has the material's colour, as sRGB bytes: 231, 89, 89.
        const std::array<int, 3> expected = {231, 89, 89};
        size_t near = 0;
        pending.form->layer->publishedState()->blocks.forEachBlock([&](BlockKey, const SDFBlockReadPtr& block) {
            for (int voxel = 0; voxel < kVoxelsPerBlock; ++voxel) {
                // Only voxels within half a voxel step of the surface are held to the colour;
                // those further off are not checked.
                if (std::abs(block.distance(voxel)) > 0.5f) continue;
                ++near;
                const uint32_t colour = block.color(voxel, 0);
                // An ASSERT in this lambda ends only the current block, so one wrong colour can be
                // reported again by later blocks.
                for (int channel = 0; channel < 3; ++channel)
                    ASSERT_NEAR(int(colour >> (8 * channel) & 0xff), expected[size_t(channel)], 2)
                        << name << " channel " << channel;
            }
        });
        // Without this, a form with no voxel near the surface would pass unchecked.
        EXPECT_GT(near, 100u) << name;
    }
}

TEST(TexturedConversion, ATextureBesideALooseStageIsLoadedAsInsideAPackage) {
    const RealtimePoolScope workers(3);
    ResMan resources;
    registerResourceTypes(resources);
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "loose";
    std::filesystem::create_directories(folder);
    // Three different colour values, so swapped channels would be noticed.
    const uint8_t green[] = {20, 200, 40, 255};
    Image image({.format = PixelFormat::RGBA8, .width = 1, .height = 1}, green);
    // PNG is lossless, which allows the exact comparison at the end. The image must be in the
    // folder before the stage that names it is imported.
    ASSERT_TRUE(writePng(image, Path::external((folder / "green.png").string())).ok());
    // The stage refers to the image by a relative path, which has to be resolved from the stage's
    // own folder and not from the working directory.
    std::ofstream(folder / "tri.usda") << R"(#usda 1.0
(
    defaultPrim = "World"
    upAxis = "Z"
    metersPerUnit = 1
)
def Xform "World" {
    def Mesh "Tri" (prepend apiSchemas = ["MaterialBindingAPI"]) {
        int[] faceVertexCounts = [3]
        int[] faceVertexIndices = [0, 1, 2]
        point3f[] points = [(0, 0, 0), (1, 0, 0), (0, 1, 0)]
        texCoord2f[] primvars:st = [(0, 0), (1, 0), (0, 1)] (interpolation = "vertex")
        rel material:binding = </World/Look>
    }
    def Material "Look" {
        token outputs:surface.connect = </World/Look/Surface.outputs:surface>
        def Shader "Surface" {
            uniform token info:id = "UsdPreviewSurface"
            color3f inputs:diffuseColor.connect = </World/Look/Image.outputs:rgb>
            token outputs:surface
        }
        def Shader "Image" {
            uniform token info:id = "UsdUVTexture"
            asset inputs:file = @./green.png@
            float3 outputs:rgb
        }
    }
}
)";
    meshio::ImportOptions options;
    options.path = Path::external((folder / "tri.usda").string());
    options.keepUsdSnapshot = false;
    ResultOf<meshio::ImportedMesh> imported = meshio::importMesh(options);
    ASSERT_TRUE(imported.ok());
    const std::vector<const CpuTexture*> textures =
        diffuseTexturesOf(std::make_shared<const ModelMaterials>(std::move(imported.value().materials)));
    ASSERT_EQ(textures.size(), 1u);
    // An entry can be null, so it is checked before its format and bytes are read.
    ASSERT_TRUE(textures[0]);
    ASSERT_EQ(textures[0]->format(), PixelFormat::RGBA8);
    const auto* texel = reinterpret_cast<const uint8_t*>(textures[0]->image().storage().data());
    EXPECT_EQ(std::vector<uint8_t>(texel, texel + 4), std::vector<uint8_t>(std::begin(green), std::end(green)));
}

} // namespace
} // namespace zq
