#include <gtest/gtest.h>

#include "editor/document/stores/ModelBigData.h"
#include "engine/core/async/ProcessExecutors.h"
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
    const RealtimePoolScope workers(3);
    ResMan resources;
    registerResourceTypes(resources);
    formats::registerMeshReaders(usd::formatRegistry());
    meshio::ImportOptions options;
    options.path = Path::external("/usr/share/assimp/models/glTF2/BoxTextured-glTF-Binary/BoxTextured.glb");
    options.keepUsdSnapshot = false;
    ResultOf<meshio::ImportedMesh> imported = meshio::importMesh(options);
    ASSERT_TRUE(imported.ok());
    const auto materials = std::make_shared<const ModelMaterials>(std::move(imported.value().materials));
    const std::vector<const CpuTexture*> textures = diffuseTexturesOf(materials);
    ASSERT_EQ(textures.size(), 1u);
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
    const auto texel = [&](int column, int row, int channel) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(texture.image().storage().data());
        return int(bytes[(size_t(row) * size_t(texture.width()) + size_t(column)) * 4 + size_t(channel)]);
    };
    const Vec2 points[] = {{0, 0}, {-0.25f, 0.25f}, {0.3f, -0.2f}, {-0.4f, -0.1f}};
    for (const Vec2& point : points) {
        const Vec3i voxel = Vec3i(int(point.x * kScale), int(point.y * kScale), int(0.5f * kScale)) - placed.offset;
        const CompactLevelSet::Block* block = placed.levelSet->getBlock(voxel);
        ASSERT_TRUE(block);
        const uint32_t color = block->color[voxelIndex(voxel)];
        const float u = 5.5f - point.x, v = point.y + 0.5f;
        const float column = (u - std::floor(u)) * float(texture.width()) - 0.5f,
                    row = v * float(texture.height()) - 0.5f;
        const int c0 = std::clamp(int(std::floor(column)), 0, texture.width() - 1),
                  r0 = std::clamp(int(std::floor(row)), 0, texture.height() - 1);
        const int c1 = std::min(c0 + 1, texture.width() - 1), r1 = std::min(r0 + 1, texture.height() - 1);
        for (int channel = 0; channel < 3; ++channel) {
            const auto tinted = [&](int column, int row) { return texel(column, row, channel) * tint[channel] / 255; };
            const int corners[] = {tinted(c0, r0), tinted(c1, r0), tinted(c0, r1), tinted(c1, r1)};
            const int value = int(color >> (8 * channel) & 0xff);
            EXPECT_GE(value, *std::min_element(std::begin(corners), std::end(corners)) - 3)
                << point.x << "," << point.y << " channel " << channel;
            EXPECT_LE(value, *std::max_element(std::begin(corners), std::end(corners)) + 3)
                << point.x << "," << point.y << " channel " << channel;
        }
    }
}

} // namespace
} // namespace zq
