/*
 * Answers questions about pixel formats from one constant table that is indexed by the value of
 * PixelFormat. pixelFormatInfo is the single way into the table, and the substitute, GLSL name and
 * byte size are all read through it, so they share its handling of unknown values. Nothing here
 * changes after compilation, so the functions need no order of calls. A caller that sizes memory
 * for a texture has to pass a format through storedPixelFormat first, because imageByteSize
 * measures exactly the format it is given.
 */
#include "engine/formats/PixelFormat.h"

#include <algorithm>
#include <bit>
#include <iterator>

#include "engine/core/Assert.h"

namespace morvane {
namespace {

using enum DataType;
using enum PixelFormat;
using Flag = PixelFormatFlags;

// Texels along each side of a compressed block. The compressed rows below hold 8 or 16 bytes per
// block, which over 16 texels makes half a byte or one byte per texel. A compressed format with
// blocks of another shape could not be described by this one constant.
constexpr uint32_t kCompressedBlockExtent = 4;

// Name, channels, bytes per channel, bytes per block, element type, flags, substitute, GLSL image format.
constexpr PixelFormatInfo kFormats[] = {
    {"R8", 1, 1, 1, kByte, 0, None, "r8"},
    {"R8_SNORM", 1, 1, 1, kByte, Flag::Normalized, None, "r8_snorm"},
    {"R16", 1, 2, 2, kShort, 0, None, "r16"},
    {"R16_SNORM", 1, 2, 2, kShort, Flag::Normalized, None, "r16_snorm"},
    {"RG8", 2, 1, 2, kByte, 0, None, "rg8"},
    {"RG8_SNORM", 2, 1, 2, kByte, Flag::Normalized, None, "rg8_snorm"},
    {"RG16", 2, 2, 4, kShort, 0, None, "rg16"},
    {"RG16_SNORM", 2, 2, 4, kShort, Flag::Normalized, None, "rg16_snorm"},
    {"R3G3B2", 3, 0, 0, kNone},
    {"RGB4", 3, 0, 0, kNone},
    {"RGB5", 3, 0, 0, kNone},
    {"RGB8", 3, 0, 3, kByte, 0, RGBA8},
    {"RGB8_SNORM", 3, 0, 3, kByte, Flag::Normalized, RGBA8_SNORM},
    {"RGB10", 3, 0, 0, kNone},
    {"RGB12", 3, 0, 0, kNone},
    {"RGB16_SNORM", 3, 0, 6, kNone, Flag::Normalized, RGBA16_SNORM},
    {"RGBA2", 4, 0, 0, kNone},
    {"RGBA4", 4, 0, 2, kNone},
    {"RGB5A1", 4, 0, 0, kNone},
    {"RGBA8", 4, 1, 4, kByte, 0, None, "rgba8"},
    {"RGBA8_SNORM", 4, 1, 4, kByte, Flag::Normalized, None, "rgba8_snorm"},
    {"RGB10A2", 4, 0, 4, kNone, 0, None, "rgb10_a2"},
    {"RGB10A2UI", 4, 0, 4, kNone, Flag::Unsigned | Flag::Integer, None, "rgb10_a2ui"},
    {"RGBA12", 4, 0, 0, kNone},
    {"RGBA16", 4, 2, 8, kShort, 0, None, "rgba16"},
    {"RGBA16_SNORM", 4, 2, 8, kShort, Flag::Normalized, None, "rgba16_snorm"},
    {"SRGB8", 3, 0, 3, kByte, Flag::Srgb, SRGB8A8},
    {"SRGB8A8", 4, 1, 4, kByte, Flag::Srgb},
    {"SBGR8A8", 4, 1, 4, kByte, Flag::Srgb},
    {"BGRA8_UNORM", 4, 1, 4, kUnsignedByte, Flag::Normalized | Flag::Unsigned},
    {"R16F", 1, 2, 2, kHalfFloat, Flag::Float, None, "r16f"},
    {"RG16F", 2, 2, 4, kHalfFloat, Flag::Float, None, "rg16f"},
    {"RGB16F", 3, 0, 6, kHalfFloat, Flag::Float, RGBA16F},
    {"RGBA16F", 4, 2, 8, kHalfFloat, Flag::Float, None, "rgba16f"},
    {"R32F", 1, 4, 4, kFloat, Flag::Float, None, "r32f"},
    {"RG32F", 2, 4, 8, kFloat, Flag::Float, None, "rg32f"},
    {"RGB32F", 3, 0, 12, kFloat, Flag::Float, RGBA32F},
    {"RGBA32F", 4, 4, 16, kFloat, Flag::Float, None, "rgba32f"},
    {"RG11B10F", 3, 0, 4, kNone, Flag::Float, None, "r11f_g11f_b10f"},
    {"RGB9E5", 3, 0, 0, kNone},
    {"R8I", 1, 1, 1, kByte, Flag::Integer, None, "r8i"},
    {"R8UI", 1, 1, 1, kUnsignedByte, Flag::Unsigned | Flag::Integer, None, "r8ui"},
    {"R16I", 1, 2, 2, kShort, Flag::Integer, None, "r16i"},
    {"R16UI", 1, 2, 2, kUnsignedShort, Flag::Unsigned | Flag::Integer, None, "r16ui"},
    {"R32I", 1, 4, 4, kInt, Flag::Integer, None, "r32i"},
    {"R32UI", 1, 4, 4, kUnsignedInt, Flag::Unsigned | Flag::Integer, None, "r32ui"},
    {"RG8I", 2, 1, 2, kByte, Flag::Integer, None, "rg8i"},
    {"RG8UI", 2, 1, 2, kUnsignedByte, Flag::Unsigned | Flag::Integer, None, "rg8ui"},
    {"RG16I", 2, 2, 4, kShort, Flag::Integer, None, "rg16i"},
    {"RG16UI", 2, 2, 4, kUnsignedShort, Flag::Unsigned | Flag::Integer, None, "rg16ui"},
    {"RG32I", 2, 4, 8, kInt, Flag::Integer, None, "rg32i"},
    {"RG32UI", 2, 4, 8, kUnsignedInt, Flag::Unsigned | Flag::Integer, None, "rg32ui"},
    {"RGB8I", 3, 0, 3, kByte, Flag::Integer, RGBA8I},
    {"RGB8UI", 3, 0, 3, kUnsignedByte, Flag::Unsigned | Flag::Integer, RGBA8UI},
    {"RGB16I", 3, 0, 6, kShort, Flag::Integer, RGBA16I},
    {"RGB16UI", 3, 0, 6, kUnsignedShort, Flag::Unsigned | Flag::Integer, RGBA16UI},
    {"RGB32I", 3, 0, 12, kInt, Flag::Integer, RGBA32I},
    {"RGB32UI", 3, 0, 12, kUnsignedInt, Flag::Unsigned | Flag::Integer, RGBA32UI},
    {"RGBA8I", 4, 1, 4, kByte, Flag::Integer, None, "rgba8i"},
    {"RGBA8UI", 4, 1, 4, kUnsignedByte, Flag::Unsigned | Flag::Integer, None, "rgba8ui"},
    {"RGBA16I", 4, 2, 8, kShort, Flag::Integer, None, "rgba16i"},
    {"RGBA16UI", 4, 2, 8, kUnsignedShort, Flag::Unsigned | Flag::Integer, None, "rgba16ui"},
    {"RGBA32I", 4, 4, 16, kInt, Flag::Integer, None, "rgba32i"},
    {"RGBA32UI", 4, 4, 16, kUnsignedInt, Flag::Unsigned | Flag::Integer, None, "rgba32ui"},
    {"D16", 1, 2, 2, kNone, Flag::Depth},
    {"D24", 1, 3, 4, kNone, Flag::Depth},
    {"D32", 1, 4, 0, kNone, Flag::Depth},
    {"D32F", 1, 4, 4, kFloat, Flag::Depth | Flag::Float},
    {"RGBDXT1", 3, 0, 8, kNone, Flag::Compressed},
    {"RGBADXT1", 4, 0, 8, kNone, Flag::Compressed},
    {"RGBADXT3", 4, 0, 16, kNone, Flag::Compressed},
    {"RGBADXT5", 4, 0, 16, kNone, Flag::Compressed},
    {"RGBATI1N_UNORM", 4, 0, 8, kNone, Flag::Normalized | Flag::Unsigned | Flag::Compressed},
    {"RGBATI1N_SNORM", 4, 0, 8, kNone, Flag::Normalized | Flag::Compressed},
    {"RGBATI2N_UNORM", 4, 0, 16, kNone, Flag::Normalized | Flag::Unsigned | Flag::Compressed},
    {"RGBATI2N_SNORM", 4, 0, 16, kNone, Flag::Normalized | Flag::Compressed},
    {"RGB_BP_UNSIGNED_FLOAT", 3, 0, 16, kNone, Flag::Unsigned | Flag::Compressed | Flag::Float},
    {"RGB_BP_SIGNED_FLOAT", 3, 0, 16, kNone, Flag::Compressed | Flag::Float},
    {"RGB_BP_UNORM", 3, 0, 16, kNone, Flag::Compressed},
    {"SRGBDXT1", 3, 0, 8, kNone, Flag::Srgb | Flag::Compressed},
    {"SRGBADXT1", 4, 0, 8, kNone, Flag::Srgb | Flag::Compressed},
    {"SRGBADXT3", 4, 0, 16, kNone, Flag::Srgb | Flag::Compressed},
    {"SRGBADXT5", 4, 0, 16, kNone, Flag::Srgb | Flag::Compressed},
    {"SRGB_BP_UNORM", 3, 0, 16, kNone, Flag::Srgb | Flag::Normalized | Flag::Unsigned | Flag::Compressed},
    {"OVRRGBA8_UNORM", 4, 1, 4, kUnsignedByte, Flag::Normalized | Flag::Unsigned},
    {"OVRRGBA8_UNORM_SRGB", 4, 1, 4, kUnsignedByte, Flag::Srgb | Flag::Normalized | Flag::Unsigned},
    {"OVRBGRA8_UNORM", 4, 1, 4, kUnsignedByte, Flag::Normalized | Flag::Unsigned},
    {"OVRBGRA8_UNORM_SRGB", 4, 1, 4, kUnsignedByte, Flag::Srgb | Flag::Normalized | Flag::Unsigned},
    {"OVRBGRX8_UNORM", 4, 1, 4, kUnsignedByte, Flag::Normalized | Flag::Unsigned},
    {"OVRBGRX8_UNORM_SRGB", 4, 1, 4, kUnsignedByte, Flag::Srgb | Flag::Normalized | Flag::Unsigned},
    {"OVRRGBA16F", 4, 2, 8, kHalfFloat, Flag::Float},
    {"OVR11G11B10F", 3, 0, 0, kNone},
    {"OVRD16_UNORM", 1, 2, 2, kNone, Flag::Depth | Flag::Normalized | Flag::Unsigned},
    {"OVRD32F", 1, 4, 4, kFloat, Flag::Depth | Flag::Float},
    {"OVRBC1_UNORM", 3, 0, 8, kNone, Flag::Normalized | Flag::Unsigned | Flag::Compressed},
    {"OVRBC1_UNORM_SRGB", 3, 0, 8, kNone, Flag::Srgb | Flag::Normalized | Flag::Unsigned | Flag::Compressed},
    {"OVRBC2_UNORM", 4, 0, 16, kNone, Flag::Normalized | Flag::Unsigned | Flag::Compressed},
    {"OVRBC2_UNORM_SRGB", 4, 0, 16, kNone, Flag::Srgb | Flag::Normalized | Flag::Unsigned | Flag::Compressed},
    {"OVRBC3_UNORM", 4, 0, 16, kNone, Flag::Normalized | Flag::Unsigned | Flag::Compressed},
    {"OVRBC3_UNORM_SRGB", 4, 0, 16, kNone, Flag::Srgb | Flag::Normalized | Flag::Unsigned | Flag::Compressed},
    {"OVRBC6HUF16", 3, 0, 16, kNone, Flag::Compressed | Flag::Float},
    {"OVRBC6HSF16", 3, 0, 16, kNone, Flag::Compressed | Flag::Float},
    {"OVRBC7_UNORM", 4, 0, 16, kNone, Flag::Normalized | Flag::Unsigned | Flag::Compressed},
    {"OVRBC7_UNORM_SRGB", 4, 0, 16, kNone, Flag::Srgb | Flag::Normalized | Flag::Unsigned | Flag::Compressed},
    {"None", 0, 0, 0, kNone},
};
// Catches a missing or surplus row but not a wrong order: two swapped rows would still compile and
// describe each other's format. A new format needs its row at the same position as its enumerator;
// RGB8, for example, has the value 11 and row 11. None must stay last in both lists, since the
// count is derived from it.
static_assert(std::size(kFormats) == kPixelFormatCount);

} // namespace

const PixelFormatInfo& pixelFormatInfo(PixelFormat format) {
    // Values past the end are clamped to the last row, None, which has no channels and no bytes.
    // Negative ones land there too, because the cast to size_t turns them into huge numbers. The
    // reference points into the constant table and stays valid for the whole run.
    return kFormats[std::min(static_cast<size_t>(format), static_cast<size_t>(None))];
}

PixelFormat storedPixelFormat(PixelFormat format) {
    // One lookup is enough, as no substitute has a substitute of its own. RGB8 gives RGBA8, while
    // RGBA8 comes back unchanged. So do three-channel formats whose row names no substitute, such
    // as RG11B10F and RGBDXT1, and values outside the enum.
    const PixelFormat substitute = pixelFormatInfo(format).substitute;
    return substitute == None ? format : substitute;
}

std::string_view glslImageFormatName(PixelFormat format) {
    // The sRGB, depth and compressed rows have no name here, nor do three-channel formats that are
    // stored as four-channel ones. For those, ask with the stored format: RGB8 has none, but its
    // substitute RGBA8 gives "rgba8". SRGB8 stays without one even then, because SRGB8A8 has none
    // either.
    const std::string_view name = pixelFormatInfo(format).glslImageFormat;
    MORVANE_ASSERT(!name.empty(), "Invalid Buffer format");
    return name;
}

uint64_t imageByteSize(PixelFormat format, uint32_t width, uint32_t height, uint32_t depth) {
    const PixelFormatInfo& info = pixelFormatInfo(format);
    // Being 64 bits wide, it lifts the whole calculation to 64 bits. Adding to a width near the
    // 32-bit limit cannot wrap, and a 32768 x 32768 RGBA32F image comes out as 17179869184 bytes.
    const uint64_t extent = info.isCompressed() ? kCompressedBlockExtent : 1;
    // Sides are rounded up to whole blocks, so even a 1 x 1 mip of a compressed format takes a
    // full block. A 10 x 8 RGBADXT5 image has 3 x 2 blocks of 16 bytes, 96 in all. The brackets
    // around the second division matter: without them 3 * 11 / 4 would give 8 blocks instead of 6.
    // Depth is not rounded, as blocks are one slice deep. A side of 0 gives 0 bytes, and so does a
    // format whose blockBytes is 0.
    return (width + extent - 1) / extent * ((height + extent - 1) / extent) * depth * info.blockBytes;
}

uint32_t fullMipCount(uint32_t width, uint32_t height) {
    // The bit width of the longer side is the number of halvings down to 1, plus one. For 5 x 3 it
    // is 3, matching the levels 5 x 3, 2 x 1 and 1 x 1 that mipExtent yields. The 1u makes an
    // empty image count one level instead of none.
    return std::bit_width(std::max({width, height, 1u}));
}

} // namespace morvane
