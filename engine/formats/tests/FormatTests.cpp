/*
 * Checks the pixel format table and its size arithmetic, then how vertex layouts are built, shared
 * and turned into GLSL. The tests share no state of their own, so they can run in any order. Where
 * a call is meant to trip an assertion, an `ExpectAssertion` with the message is created first and
 * stays in scope around that call.
 */
#include <gmock/gmock.h>

#include "engine/formats/PixelFormat.h"
#include "engine/formats/VertexFormat.h"
#include "tests/support/ExpectAssertion.h"

namespace morvane {
namespace {

using enum DataType;
using test::ExpectAssertion;

TEST(PixelFormats, TheTableIsConsistent) {
    for (int value = 0; value < kPixelFormatCount; ++value) {
        const PixelFormatInfo& info = pixelFormatInfo(static_cast<PixelFormat>(value));
        if (info.bytesPerChannel != 0 && !info.isDepth()) {
            EXPECT_EQ(info.blockBytes, info.channels * info.bytesPerChannel) << info.name;
        }
        // A substitute holds four channels where the format has three, so a block of 6 bytes needs
        // one of 8: 8 * 3 == 6 * 4. Multiplying both sides avoids a division that could round.
        if (info.substitute != PixelFormat::None) {
            const PixelFormatInfo& stored = pixelFormatInfo(info.substitute);
            EXPECT_EQ(stored.blockBytes * 3, info.blockBytes * 4) << info.name;
            EXPECT_EQ(stored.flags, info.flags) << info.name;
        }
    }
    EXPECT_EQ(pixelFormatInfo(PixelFormat::OVRBC7_UNORM_SRGB).name, "OVRBC7_UNORM_SRGB");
    // A value outside the table must give the "None" entry.
    EXPECT_EQ(pixelFormatInfo(static_cast<PixelFormat>(-1)).name, "None");
}

TEST(PixelFormats, ImageSizesCountWholeBlocks) {
    EXPECT_EQ(imageByteSize(PixelFormat::RGB16F, 5, 3, 2), 180u);
    // Blocks cover 4 by 4 texels, so 5 by 3 texels take two blocks of 8 bytes.
    EXPECT_EQ(imageByteSize(PixelFormat::RGBDXT1, 5, 3), 16u);
    EXPECT_EQ(imageByteSize(PixelFormat::SRGBADXT5, 1, 1), 16u);
    // 2^11 * 2^11 * 2^9 texels of 4 bytes make 2^33, which 32-bit arithmetic would lose.
    EXPECT_EQ(imageByteSize(PixelFormat::RGBA8, 2048, 2048, 512), 1ull << 33);
    EXPECT_EQ(fullMipCount(1024, 256), 11u);
    // The larger side halves, rounding down, until it is 1: 5, 2, 1.
    EXPECT_EQ(fullMipCount(5, 3), 3u);
}

TEST(PixelFormats, OnlyStorageFormatsHaveAGlslQualifier) {
    EXPECT_EQ(glslImageFormatName(PixelFormat::RG11B10F), "r11f_g11f_b10f");
    const ExpectAssertion expected{"Invalid Buffer format"};
    EXPECT_EQ(glslImageFormatName(PixelFormat::BGRA8_UNORM), "");
}

TEST(VertexFormats, EqualLayoutsShareOneCopy) {
    const auto make = [](const char* name, const char* first, const char* second) {
        // The builder is a temporary that dies here, so the pointer must refer to the shared copy.
        return VertexFormat(name).addAttribute(first, kFloat, 2).addAttribute(second, kFloat, 2).finalize();
    };
    EXPECT_EQ(make("A", "x", "y"), make("A", "x", "y"));
    EXPECT_NE(make("A", "x", "y"), make("B", "x", "y"));
    EXPECT_NE(make("A", "x", "y"), make("A", "y", "x"));
}

TEST(VertexFormats, StandardFormatsDeclareTheirInputs) {
    EXPECT_EQ(standardVertexFormat(VertexType::Rigid)->stride(), 32u);
    EXPECT_EQ(standardVertexFormat(VertexType::AvatarSkinned)->stride(), 96u);
    const VertexFormat& skinned = *standardVertexFormat(VertexType::Skinned);
    EXPECT_EQ(skinned.stride(), 44u);
    // Locations 0 to 6 set the low seven bits.
    EXPECT_EQ(skinned.locationMask(), 0x7Fu);
    EXPECT_EQ(skinned.glslInputDeclarations(),
              "layout (location = 0) in vec3 a_position;\n"
              "layout (location = 1) in vec2 a_normal;\n"
              "layout (location = 2) in vec2 a_tangent;\n"
              "layout (location = 3) in vec4 a_color;\n"
              "layout (location = 4) in vec4 a_texcoords;\n"
              "layout (location = 5) in vec4 a_weights;\n"
              "layout (location = 6) in uvec4 a_indices;\n");
    EXPECT_EQ(VertexFormat("Instance", 3).addAttribute("a_id", kUnsignedInt, 1).glslInputDeclarations(),
              "layout (location = 3) in uint a_id;\n");
}

TEST(VertexFormats, AnUnknownTypeTakesNoRoom) {
    const ExpectAssertion expected{"Unknown vertex attribute type 0x8"};
    EXPECT_EQ(VertexFormat("Wide").addAttribute("a_position", kDouble, 3).stride(), 0u);
}

} // namespace
} // namespace morvane
