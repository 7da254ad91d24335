#pragma once

#include <cstdint>
#include <string_view>

#include "engine/formats/DataType.h"

namespace morvane {

enum class PixelFormat : int32_t {
    R8,
    R8_SNORM,
    R16,
    R16_SNORM,
    RG8,
    RG8_SNORM,
    RG16,
    RG16_SNORM,
    R3G3B2,
    RGB4,
    RGB5,
    RGB8,
    RGB8_SNORM,
    RGB10,
    RGB12,
    RGB16_SNORM,
    RGBA2,
    RGBA4,
    RGB5A1,
    RGBA8,
    RGBA8_SNORM,
    RGB10A2,
    RGB10A2UI,
    RGBA12,
    RGBA16,
    RGBA16_SNORM,
    SRGB8,
    SRGB8A8,
    SBGR8A8,
    BGRA8_UNORM,
    R16F,
    RG16F,
    RGB16F,
    RGBA16F,
    R32F,
    RG32F,
    RGB32F,
    RGBA32F,
    RG11B10F,
    RGB9E5,
    R8I,
    R8UI,
    R16I,
    R16UI,
    R32I,
    R32UI,
    RG8I,
    RG8UI,
    RG16I,
    RG16UI,
    RG32I,
    RG32UI,
    RGB8I,
    RGB8UI,
    RGB16I,
    RGB16UI,
    RGB32I,
    RGB32UI,
    RGBA8I,
    RGBA8UI,
    RGBA16I,
    RGBA16UI,
    RGBA32I,
    RGBA32UI,
    D16,
    D24,
    D32,
    D32F,
    RGBDXT1,
    RGBADXT1,
    RGBADXT3,
    RGBADXT5,
    RGBATI1N_UNORM,
    RGBATI1N_SNORM,
    RGBATI2N_UNORM,
    RGBATI2N_SNORM,
    RGB_BP_UNSIGNED_FLOAT,
    RGB_BP_SIGNED_FLOAT,
    RGB_BP_UNORM,
    SRGBDXT1,
    SRGBADXT1,
    SRGBADXT3,
    SRGBADXT5,
    SRGB_BP_UNORM,
    OVRRGBA8_UNORM,
    OVRRGBA8_UNORM_SRGB,
    OVRBGRA8_UNORM,
    OVRBGRA8_UNORM_SRGB,
    OVRBGRX8_UNORM,
    OVRBGRX8_UNORM_SRGB,
    OVRRGBA16F,
    OVR11G11B10F,
    OVRD16_UNORM,
    OVRD32F,
    OVRBC1_UNORM,
    OVRBC1_UNORM_SRGB,
    OVRBC2_UNORM,
    OVRBC2_UNORM_SRGB,
    OVRBC3_UNORM,
    OVRBC3_UNORM_SRGB,
    OVRBC6HUF16,
    OVRBC6HSF16,
    OVRBC7_UNORM,
    OVRBC7_UNORM_SRGB,
    None,
};

inline constexpr int kPixelFormatCount = static_cast<int>(PixelFormat::None) + 1;

struct PixelFormatFlags {
    enum : uint32_t {
        Srgb = 0x01,
        Depth = 0x04,
        Normalized = 0x08,
        Unsigned = 0x10,
        Compressed = 0x20,
        Float = 0x40,
        Integer = 0x80,
    };
};

struct PixelFormatInfo {
    std::string_view name;
    uint32_t channels;
    /// 0 for packed, block-compressed and three-channel formats.
    uint32_t bytesPerChannel;
    /// Bytes per texel, or per block of 4 x 4 texels when compressed. 0 for formats that no device has.
    uint32_t blockBytes;
    DataType elementType;
    uint32_t flags = 0;
    /// The four-channel format in which a texture stores this three-channel one.
    PixelFormat substitute = PixelFormat::None;
    std::string_view glslImageFormat = {};

    bool isSrgb() const { return flags & PixelFormatFlags::Srgb; }
    bool isDepth() const { return flags & PixelFormatFlags::Depth; }
    bool isCompressed() const { return flags & PixelFormatFlags::Compressed; }
    bool isInteger() const { return flags & PixelFormatFlags::Integer; }
    bool isFloat() const { return flags & PixelFormatFlags::Float; }
};

const PixelFormatInfo& pixelFormatInfo(PixelFormat format);

/// The format in which a texture of `format` is stored: its substitute if it has one.
PixelFormat storedPixelFormat(PixelFormat format);

/// The layout qualifier of a storage image. A format without one asserts and gives the empty text.
std::string_view glslImageFormatName(PixelFormat format);

/// The size of one tightly packed mip level of one layer.
uint64_t imageByteSize(PixelFormat format, uint32_t width, uint32_t height, uint32_t depth = 1);

/// The number of levels down to 1 x 1.
uint32_t fullMipCount(uint32_t width, uint32_t height);

/// One dimension of mip `level`.
constexpr uint32_t mipExtent(uint32_t extent, uint32_t level) {
    return level < 32 && (extent >> level) > 1 ? extent >> level : 1;
}

} // namespace morvane
