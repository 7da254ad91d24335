/*
 * Loads PNG, DDS, EXR and processed files through the resource manager and checks the decoded
 * image, its texture format and its mip settings, then tests alpha decoding and `CpuTexture` on
 * their own. No render device is needed: `Uploaded` is registered in place of the GPU texture and
 * just keeps the data that it would be made of. The same path can therefore be loaded as
 * `Uploaded` and as `CpuTexture`, which shows where the two differ.
 */
#include <gmock/gmock.h>

#include <cmath>

#include "engine/image/ImageFile.h"
#include "engine/image/testing/ImageFiles.h"
#include "engine/math/testing/MathAssertions.h"
#include "engine/resource/CpuTexture.h"
#include "engine/resource/TextureResourceTypes.h"
#include "engine/resource/tests/ResourceFixture.h"
#include "tests/support/LogCapture.h"

namespace morvane {
namespace {

using enum PixelFormat;

// Only the size matters to the tests that use it; the pixels are never looked at.
std::vector<std::byte> pngFile(uint32_t width, uint32_t height) {
    return encodePng(Image({.format = R8, .width = width, .height = height})).value();
}

/// Stands where the device's texture does, and keeps what that would be made of.
struct Uploaded : TextureLoadData {};

class Textures : public ResourceFixture {
protected:
    void SetUp() override {
        ResourceFixture::SetUp();
        registerResourceTypes(*resources);
        registerTextureLoaders<Uploaded>(*resources,
                                         [](const TextureLoadData& data) { return std::make_unique<Uploaded>(data); });
    }
    void TearDown() override {
        // The setting is global to the process, so a limit left behind would shrink the images of
        // later tests.
        settings::maxCpuTextureSize.set(settings::maxCpuTextureSize.defaultValue());
        ResourceFixture::TearDown();
    }

    template <class T = Uploaded>
    const T* load(const Path& path) {
        const ResRef<T> reference = resources->getRef<T>(path);
        settle();
        // The pointer stays good after `reference` is gone, since a plain reference does not own
        // the object. It ends with the manager at the latest.
        return reference.get();
    }
};

TEST_F(Textures, LargeImagesShrinkForTheDeviceOnly) {
    settings::maxCpuTextureSize.set(Vec2i(256));
    const std::pair<Vec2u, Vec2u> cases[] = {
        {{512, 128}, {256, 64}}, {{100, 300}, {85, 256}}, {{5000, 1}, {256, 1}}, {{256, 7}, {256, 7}}};
    for (const auto& [size, limited] : cases) {
        // The widths all differ, so each case gets a file and a record of its own.
        const Path file = write(asset(fmt::format("{}.png", size.x)), pngFile(size.x, size.y));
        const Uploaded* texture = load(file);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(Vec2u(texture->image.width(), texture->image.height()), limited);
        // The file is grey, but this path decodes to RGBA8, whose texture format is sRGB.
        EXPECT_EQ(texture->textureFormat(), SRGB8A8);
        EXPECT_TRUE(texture->generateMips);
        // The same file as a `CpuTexture` keeps its full width: the limit applies to the GPU
        // texture alone.
        EXPECT_EQ(load<CpuTexture>(file)->width(), static_cast<int>(size.x));
    }
}

TEST_F(Textures, ADdsFileStandsInForAnImageOfTheSameName) {
    write(asset("rock.dds"), test::ddsFile({.masks = {32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000}}, {1, 2, 3, 4}));
    // The PNG is asked for, but `.dds` was registered first and is preferred among the assets. The
    // BGRA order and the absent mip generation prove which file was read, as a PNG gives SRGB8A8
    // with mips.
    const Uploaded* texture = load(write(asset("rock.png"), pngFile(2, 2)));
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->textureFormat(), SBGR8A8);
    EXPECT_FALSE(texture->generateMips);

    const test::LogCapture log;
    // Only the four characters that open a DDS file, with no header after them.
    EXPECT_EQ(load(write(asset("bad.dds"), "DDS ")), nullptr);
    EXPECT_TRUE(log.contains("Could not load image from DDS"));
}

TEST_F(Textures, DdsColoursOfEightBitsAndInBc1To3BlocksLoadAsSrgb) {
    // `bytes` is the size of the pixel data: one texel for the plain formats, one 4x4 block for
    // the compressed ones. R8, R16 and RGBA16F must come through without an sRGB variant.
    const struct {
        test::DdsFields fields;
        size_t bytes;
        PixelFormat format;
    } cases[] = {{{.fourCC = "DX10", .dxgiFormat = 28}, 4, SRGB8A8},
                 {{.fourCC = "DX10", .dxgiFormat = 61}, 1, R8},
                 {{.fourCC = "DX10", .dxgiFormat = 56}, 2, R16},
                 {{.masks = {24, 0xFF, 0xFF00, 0xFF0000, 0}}, 3, SRGB8},
                 {{.fourCC = "DXT1"}, 8, SRGBADXT1},
                 {{.fourCC = "DXT5"}, 16, SRGBADXT5},
                 {{.fourCC = "DX10", .dxgiFormat = 10}, 8, RGBA16F}};
    int index = 0;
    for (const auto& [fields, bytes, format] : cases) {
        const Path file = write(asset(fmt::format("format{}.dds", index++)),
                                test::ddsFile(fields, std::vector<uint8_t>(bytes, 0x40)));
        const Uploaded* texture = load(file);
        ASSERT_NE(texture, nullptr) << index;
        EXPECT_EQ(texture->textureFormat(), format) << index;
    }
}

TEST_F(Textures, ExrMipCountsFollowTheShorterSide) {
    const struct {
        const char* name;
        int width, height, mipCount;
    } cases[] = {{"sky/a.exr", 64, 32, 5}, {"irradiance/a.exr", 64, 32, 1}, {"dot.exr", 1, 1, 1}};
    for (const auto& [name, width, height, mipCount] : cases) {
        const Uploaded* texture = load(write(asset(name), test::exrFile(width, height, {4, 0, 0, 1})));
        ASSERT_NE(texture, nullptr) << name;
        EXPECT_EQ(texture->textureFormat(), RGBA32F);
        EXPECT_EQ(texture->mipCount, mipCount) << name;
        EXPECT_EQ(texture->generateMips, mipCount > 1) << name;
    }
    const test::LogCapture log;
    EXPECT_EQ(load(write(asset("bad.exr"), "not an image")), nullptr);
    EXPECT_TRUE(log.contains("ERROR reading EXR: "));
}

TEST_F(Textures, AProcessedFileReplacesItsSourceUnlessItIsDamaged) {
    const std::vector<std::byte> dds = test::ddsFile({}, {1, 2, 3, 4});
    const auto processed = [&](std::string file, uint32_t claimedSize) {
        // The fifth field claims the size of the DDS data that follows, and the cases vary it to
        // disagree with the real one.
        const uint32_t header[] = {7, 8, 9, 28, claimedSize, 0};
        file.append(reinterpret_cast<const char*>(header), sizeof header);
        return file.append(reinterpret_cast<const char*>(dds.data()), dds.size());
    };
    const auto size = static_cast<uint32_t>(dds.size());
    // Only the first is sound. The others have a wrong letter at the start, a claim of one byte
    // too many, the largest possible claim, and nothing after the first four characters.
    const std::pair<std::string, bool> cases[] = {{processed("OPAA", size), true},
                                                  {processed("OPAB", size), false},
                                                  {processed("OPAA", size + 1), false},
                                                  {processed("OPAA", 0xFFFFFFFF), false},
                                                  {"OPAA", false}};
    int index = 0;
    for (const auto& [content, isUsed] : cases) {
        const Path source = write(asset(fmt::format("Textures/Rock{}.PNG", index)), pngFile(2, 2));
        const Path cached(PathRoot::InstalledCacheDirectory, fmt::format("windows/textures/rock{}.png.opa", index++));
        // The processed file must be newer than its source, or it would be passed over without
        // being read and no warning would be logged.
        dateAfter(write(cached, content), source, 1);
        const test::LogCapture log;
        // The processed image is one texel wide and the PNG two, so the width tells which was
        // used. A damaged file costs a warning, and the source is loaded instead.
        EXPECT_EQ(load<CpuTexture>(source)->width(), isUsed ? 1 : 2) << index;
        EXPECT_EQ(log.contains("Failed to load opa file"), !isUsed) << index;
    }
}

TEST(TextureLoadData, ABrushAlphaKeepsItsDepthAndGetsAGreyThumbnail) {
    Image grey({.format = R16, .width = 8, .height = 8});
    // The two bytes differ, so a loss of depth would show: `alpha` must keep 0x80FF, while the
    // thumbnail keeps only the high byte, 0x80.
    std::ranges::fill(grey.channels<uint16_t>(), 0x80FF);
    const auto file = encodePng(grey).value();

    const auto [alpha, thumbnail] = decodeAlphaImage(file, 2, 1);
    ASSERT_TRUE(alpha && thumbnail);
    EXPECT_EQ(alpha->textureFormat(), R16);
    EXPECT_EQ(alpha->image.channels<uint16_t>().back(), 0x80FF);
    // Two texels of four bytes each: the grey value three times, then full opacity.
    EXPECT_TRUE(std::ranges::equal(thumbnail->image.channels<uint8_t>(),
                                   std::array{0x80, 0x80, 0x80, 0xFF, 0x80, 0x80, 0x80, 0xFF}));
    // A thumbnail without width is refused before decoding, and the alpha is then null as well.
    EXPECT_EQ(decodeAlphaImage(file, 0, 16).alpha, nullptr);

    const auto embedded = createCpuTexture(*decodeImageMemory(file));
    EXPECT_TRUE(isNear(embedded->sampleBilinear(1, 1), Vec4(128, 128, 128, 255) / 255.f, 1e-6f));
}

TEST(CpuTexture, SamplingBlendsTexelsAndClampsToTheEdge) {
    // Black and red in the first row, green and yellow in the second. Red thus grows with u and
    // green with v, so each sample should give back its own coordinates.
    const uint8_t texels[] = {0, 0, 0, 255, 255, 0, 0, 255, 0, 255, 0, 255, 255, 255, 0, 255};
    const CpuTexture texture(Image({.format = RGBA8, .width = 2, .height = 2}, texels));
    const std::pair<Vec2, Vec2> cases[] = {{{0, 0}, {0, 0}},
                                           {{0.5f, 0.25f}, {0.5f, 0.25f}},
                                           {{1, 1}, {1, 1}},
                                           {{-0.5f, 1e30f}, {0, 1}},
                                           {{NAN, 1}, {0, 1}}};
    for (const auto& [uv, redAndGreen] : cases) {
        EXPECT_TRUE(isNear(texture.sampleBilinear(uv.x, uv.y), Vec4(redAndGreen.x, redAndGreen.y, 0, 1), 1e-6f));
    }
    // Channels that the format lacks read as 0, and a lacking alpha as 1.
    EXPECT_EQ(CpuTexture(Image({.format = R8, .width = 1, .height = 1})).sampleBilinear(0, 0), Vec4(0, 0, 0, 1));
}

TEST(CpuTexture, BlitsAreClippedToTheTexture) {
    const uint8_t source[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    CpuTexture texture(Image({.format = R8, .width = 3, .height = 2}));
    // The source has rows of 4, so the rectangle starts at the value 6. Placed at (1, 1) in a 3x2
    // texture, only 6 and 7 fit: 8 lies beyond the right edge, and the row 10, 11, 12 below the
    // last one.
    texture.blitR8(source, {{1, 1}, {4, 3}}, 4, {1, 1});
    texture.blitR8(source, {{0, 0}, {2, 2}}, 4, {-1, 0});
    EXPECT_TRUE(std::ranges::equal(texture.image().channels<uint8_t>(), std::array{0, 0, 0, 0, 6, 7}));
}

} // namespace
} // namespace morvane
