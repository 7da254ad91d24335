/*
 * Translates between the engine's formats and Vulkan's. Pixel formats go through one table of
 * pairs, searched from the front in either direction. Vertex attributes instead pick a row of four
 * formats by data type and normalization, then an entry by component count. What has no
 * counterpart comes back as VK_FORMAT_UNDEFINED or None, so callers have to check for these.
 */
#include "engine/gpu/vulkan/VulkanFormats.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "engine/formats/VertexFormat.h"

namespace morvane {
namespace {

using enum PixelFormat;

struct FormatPair {
    PixelFormat engine;
    VkFormat vulkan;
};

// Order matters where several engine formats share a Vulkan format, since the first entry wins on
// the way back. VK_FORMAT_R8G8B8A8_UNORM stands beside both RGBA8 and OVRRGBA8_UNORM, and turns
// into RGBA8 because that comes earlier. A new alias therefore belongs behind the entry that the
// reverse lookup should find.
constexpr FormatPair kFormatPairs[] = {
    {R8, VK_FORMAT_R8_UNORM},
    {R8_SNORM, VK_FORMAT_R8_SNORM},
    {R16, VK_FORMAT_R16_UNORM},
    {R16_SNORM, VK_FORMAT_R16_SNORM},
    {RG8, VK_FORMAT_R8G8_UNORM},
    {RG8_SNORM, VK_FORMAT_R8G8_SNORM},
    {RG16, VK_FORMAT_R16G16_UNORM},
    {RG16_SNORM, VK_FORMAT_R16G16_SNORM},
    {RGB8, VK_FORMAT_R8G8B8_UNORM},
    {RGB8_SNORM, VK_FORMAT_R8G8B8_SNORM},
    {RGB16_SNORM, VK_FORMAT_R16G16B16_SNORM},
    {RGBA4, VK_FORMAT_R4G4B4A4_UNORM_PACK16},
    {RGBA8, VK_FORMAT_R8G8B8A8_UNORM},
    {RGBA8_SNORM, VK_FORMAT_R8G8B8A8_SNORM},
    {RGB10A2, VK_FORMAT_A2R10G10B10_UNORM_PACK32},
    {RGB10A2UI, VK_FORMAT_A2R10G10B10_UINT_PACK32},
    {RGBA16, VK_FORMAT_R16G16B16A16_UNORM},
    {RGBA16_SNORM, VK_FORMAT_R16G16B16A16_SNORM},
    {SRGB8, VK_FORMAT_R8G8B8_SRGB},
    {SRGB8A8, VK_FORMAT_R8G8B8A8_SRGB},
    {SBGR8A8, VK_FORMAT_B8G8R8A8_SRGB},
    {BGRA8_UNORM, VK_FORMAT_B8G8R8A8_UNORM},
    {R16F, VK_FORMAT_R16_SFLOAT},
    {RG16F, VK_FORMAT_R16G16_SFLOAT},
    {RGB16F, VK_FORMAT_R16G16B16_SFLOAT},
    {RGBA16F, VK_FORMAT_R16G16B16A16_SFLOAT},
    {R32F, VK_FORMAT_R32_SFLOAT},
    {RG32F, VK_FORMAT_R32G32_SFLOAT},
    {RGB32F, VK_FORMAT_R32G32B32_SFLOAT},
    {RGBA32F, VK_FORMAT_R32G32B32A32_SFLOAT},
    {RG11B10F, VK_FORMAT_B10G11R11_UFLOAT_PACK32},
    {R8I, VK_FORMAT_R8_SINT},
    {R8UI, VK_FORMAT_R8_UINT},
    {R16I, VK_FORMAT_R16_SINT},
    {R16UI, VK_FORMAT_R16_UINT},
    {R32I, VK_FORMAT_R32_SINT},
    {R32UI, VK_FORMAT_R32_UINT},
    {RG8I, VK_FORMAT_R8G8_SINT},
    {RG8UI, VK_FORMAT_R8G8_UINT},
    {RG16I, VK_FORMAT_R16G16_SINT},
    {RG16UI, VK_FORMAT_R16G16_UINT},
    {RG32I, VK_FORMAT_R32G32_SINT},
    {RG32UI, VK_FORMAT_R32G32_UINT},
    {RGB8I, VK_FORMAT_R8G8B8_SINT},
    {RGB8UI, VK_FORMAT_R8G8B8_UINT},
    {RGB16I, VK_FORMAT_R16G16B16_SINT},
    {RGB16UI, VK_FORMAT_R16G16B16_UINT},
    {RGB32I, VK_FORMAT_R32G32B32_SINT},
    {RGB32UI, VK_FORMAT_R32G32B32_UINT},
    {RGBA8I, VK_FORMAT_R8G8B8A8_SINT},
    {RGBA8UI, VK_FORMAT_R8G8B8A8_UINT},
    {RGBA16I, VK_FORMAT_R16G16B16A16_SINT},
    {RGBA16UI, VK_FORMAT_R16G16B16A16_UINT},
    {RGBA32I, VK_FORMAT_R32G32B32A32_SINT},
    {RGBA32UI, VK_FORMAT_R32G32B32A32_UINT},
    {D16, VK_FORMAT_D16_UNORM},
    {D24, VK_FORMAT_X8_D24_UNORM_PACK32},
    {D32F, VK_FORMAT_D32_SFLOAT},
    {RGBDXT1, VK_FORMAT_BC1_RGB_UNORM_BLOCK},
    {RGBADXT1, VK_FORMAT_BC1_RGBA_UNORM_BLOCK},
    {RGBADXT3, VK_FORMAT_BC2_UNORM_BLOCK},
    {RGBADXT5, VK_FORMAT_BC3_UNORM_BLOCK},
    {RGBATI1N_UNORM, VK_FORMAT_BC4_UNORM_BLOCK},
    {RGBATI1N_SNORM, VK_FORMAT_BC4_SNORM_BLOCK},
    {RGBATI2N_UNORM, VK_FORMAT_BC5_UNORM_BLOCK},
    {RGBATI2N_SNORM, VK_FORMAT_BC5_SNORM_BLOCK},
    {RGB_BP_UNSIGNED_FLOAT, VK_FORMAT_BC6H_UFLOAT_BLOCK},
    {RGB_BP_SIGNED_FLOAT, VK_FORMAT_BC6H_SFLOAT_BLOCK},
    {RGB_BP_UNORM, VK_FORMAT_BC7_UNORM_BLOCK},
    {SRGBDXT1, VK_FORMAT_BC1_RGB_SRGB_BLOCK},
    {SRGBADXT1, VK_FORMAT_BC1_RGBA_SRGB_BLOCK},
    {SRGBADXT3, VK_FORMAT_BC2_SRGB_BLOCK},
    {SRGBADXT5, VK_FORMAT_BC3_SRGB_BLOCK},
    {SRGB_BP_UNORM, VK_FORMAT_BC7_SRGB_BLOCK},
    {OVRRGBA8_UNORM, VK_FORMAT_R8G8B8A8_UNORM},
    {OVRRGBA8_UNORM_SRGB, VK_FORMAT_R8G8B8A8_SRGB},
    {OVRBGRA8_UNORM, VK_FORMAT_B8G8R8A8_UNORM},
    {OVRBGRA8_UNORM_SRGB, VK_FORMAT_R8G8B8A8_SRGB},
    {OVRBGRX8_UNORM, VK_FORMAT_B8G8R8A8_UNORM},
    {OVRBGRX8_UNORM_SRGB, VK_FORMAT_B8G8R8A8_SRGB},
    {OVRRGBA16F, VK_FORMAT_R16G16B16A16_SFLOAT},
    {OVRD16_UNORM, VK_FORMAT_D16_UNORM},
    {OVRD32F, VK_FORMAT_D32_SFLOAT},
    {OVRBC1_UNORM, VK_FORMAT_BC1_RGBA_UNORM_BLOCK},
    {OVRBC1_UNORM_SRGB, VK_FORMAT_BC1_RGBA_SRGB_BLOCK},
    {OVRBC2_UNORM, VK_FORMAT_BC2_UNORM_BLOCK},
    {OVRBC2_UNORM_SRGB, VK_FORMAT_BC2_SRGB_BLOCK},
    {OVRBC3_UNORM, VK_FORMAT_BC3_UNORM_BLOCK},
    {OVRBC3_UNORM_SRGB, VK_FORMAT_BC3_SRGB_BLOCK},
    {OVRBC6HUF16, VK_FORMAT_BC6H_UFLOAT_BLOCK},
    {OVRBC6HSF16, VK_FORMAT_BC6H_SFLOAT_BLOCK},
    {OVRBC7_UNORM, VK_FORMAT_BC7_UNORM_BLOCK},
    {OVRBC7_UNORM_SRGB, VK_FORMAT_BC7_SRGB_BLOCK},
};

using FormatsByComponentCount = std::array<VkFormat, 4>;

// Pastes the names of the one- to four-component formats together. FORMATS(16, SFLOAT) gives R16,
// R16G16, R16G16B16 and R16G16B16A16, each ending in _SFLOAT, so the index is the component count
// less one.
#define FORMATS(bits, kind)                                                                                            \
    FormatsByComponentCount {                                                                                          \
        VK_FORMAT_R##bits##_##kind, VK_FORMAT_R##bits##G##bits##_##kind, VK_FORMAT_R##bits##G##bits##B##bits##_##kind, \
            VK_FORMAT_R##bits##G##bits##B##bits##A##bits##_##kind                                                      \
    }

// Normalization only matters for 8- and 16-bit integers, which a shader then reads as floats;
// otherwise they stay integers. The wider integers ignore the flag, because Vulkan has no
// normalized formats of 32 bits per component.
FormatsByComponentCount attributeFormats(DataType type, bool normalized) {
    switch (type) {
        case DataType::kByte: return normalized ? FORMATS(8, SNORM) : FORMATS(8, SINT);
        case DataType::kUnsignedByte: return normalized ? FORMATS(8, UNORM) : FORMATS(8, UINT);
        case DataType::kShort: return normalized ? FORMATS(16, SNORM) : FORMATS(16, SINT);
        case DataType::kUnsignedShort: return normalized ? FORMATS(16, UNORM) : FORMATS(16, UINT);
        case DataType::kInt: return FORMATS(32, SINT);
        case DataType::kUnsignedInt: return FORMATS(32, UINT);
        case DataType::kHalfFloat: return FORMATS(16, SFLOAT);
        case DataType::kFloat: return FORMATS(32, SFLOAT);
        case DataType::kDouble: return FORMATS(64, SFLOAT);
        // Value initialisation fills the row with zeros, and VK_FORMAT_UNDEFINED is 0, so an
        // unknown type is undefined at each component count.
        default: return {};
    }
}

#undef FORMATS

} // namespace

// A linear search through the table. A format without an entry gives VK_FORMAT_UNDEFINED.
VkFormat toVkFormat(PixelFormat format) {
    const auto pair = std::ranges::find(kFormatPairs, format, &FormatPair::engine);
    return pair == std::end(kFormatPairs) ? VK_FORMAT_UNDEFINED : pair->vulkan;
}

// Does not always undo toVkFormat(): formats that share a Vulkan format come back as the first of
// them. chooseSurfaceFormat() relies on None to pass over surface formats that the engine cannot
// name.
PixelFormat toPixelFormat(VkFormat format) {
    const auto pair = std::ranges::find(kFormatPairs, format, &FormatPair::vulkan);
    return pair == std::end(kFormatPairs) ? None : pair->engine;
}

VkFormat toVkFormat(const VertexAttribute& attribute) {
    const FormatsByComponentCount formats = attributeFormats(attribute.type, attribute.normalized);
    // A count of 0 wraps round to a huge index, so the single comparison below rejects it along
    // with counts above 4. Three floats give index 2, which is VK_FORMAT_R32G32B32_SFLOAT.
    const auto index = static_cast<size_t>(attribute.componentCount - 1);
    return index < formats.size() ? formats[index] : VK_FORMAT_UNDEFINED;
}

// Gives exactly one aspect and never stencil; the depth formats in the table above have no stencil
// part either.
VkImageAspectFlags aspectOf(PixelFormat format) {
    return pixelFormatInfo(format).isDepth() ? VK_IMAGE_ASPECT_DEPTH_BIT : VK_IMAGE_ASPECT_COLOR_BIT;
}

} // namespace morvane
