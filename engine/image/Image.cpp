/*
 * Computes where each face and mip level lies in one contiguous byte buffer, and makes new images
 * from the first level of an existing one. The layout's size sums drive both the allocation and
 * every offset, so the buffer and the spans into it agree as long as the layout stays unchanged.
 * Conversion and resizing leave their source untouched and return an empty image when they cannot
 * work, so callers check `empty()`.
 */
#include "engine/image/Image.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include <stb/stb_image_resize.h>

#include "engine/core/Assert.h"

namespace morvane {

namespace {

// Not a byte index: the conversion writes 0xFF for it instead of reading the pixel.
constexpr int kOpaque = -1;
constexpr int kAlphaChannel = 3;

/// For each of red, green, blue and alpha, the byte of a pixel that holds it.
struct ByteSelection {
    PixelFormat format;
    std::array<int, 4> source;
};

// The odd indices in the 16-bit rows below rest on this: `RG16` takes grey from byte 1 and alpha
// from byte 3.
static_assert(std::endian::native == std::endian::little, "The high byte of a 16-bit channel is its second");
constexpr ByteSelection kByteSelections[] = {
    {PixelFormat::R8, {0, 0, 0, kOpaque}},    {PixelFormat::R16, {1, 1, 1, kOpaque}},
    {PixelFormat::RG8, {0, 0, 0, 1}},         {PixelFormat::RG16, {1, 1, 1, 3}},
    {PixelFormat::RGB8, {0, 1, 2, kOpaque}},  {PixelFormat::SRGB8, {0, 1, 2, kOpaque}},
    {PixelFormat::RGBA8, {0, 1, 2, 3}},       {PixelFormat::SRGB8A8, {0, 1, 2, 3}},
    {PixelFormat::BGRA8_UNORM, {2, 1, 0, 3}}, {PixelFormat::SBGR8A8, {2, 1, 0, 3}},
    {PixelFormat::RGBA16, {1, 3, 5, 7}},
};

} // namespace

uint64_t ImageLayout::levelBytes(uint32_t level) const {
    // Without width or height every level counts zero bytes, which makes the whole image empty.
    if (width == 0 || height == 0) return 0;
    return imageByteSize(format, mipExtent(width, level), mipExtent(height, level), mipExtent(depth, level));
}

uint64_t ImageLayout::chainBytes(uint32_t count) const {
    uint64_t sum = 0;
    for (uint32_t level = 0; level < count; ++level) {
        sum += levelBytes(level);
    }
    return sum;
}

Image::Image(const ImageLayout& layout, const void* pixels)
    : m_layout(layout),
      m_bytes(static_cast<const std::byte*>(pixels), static_cast<const std::byte*>(pixels) + layout.totalBytes()) {}

uint64_t Image::offsetOf(uint32_t face, uint32_t level) const {
    // Skips whole faces, then the larger levels of this one. For `RGBA8` at 4x4 with 3 levels a
    // face takes 64 + 16 + 4 = 84 bytes, so face 1, level 1 starts at 84 + 64 = 148.
    return face * m_layout.chainBytes(levels()) + m_layout.chainBytes(level);
}

std::span<const std::byte> Image::bytes(uint32_t face, uint32_t level) const {
    return storage().subspan(offsetOf(face, level), m_layout.levelBytes(level));
}

std::span<std::byte> Image::bytes(uint32_t face, uint32_t level) {
    return storage().subspan(offsetOf(face, level), m_layout.levelBytes(level));
}

Image convertToRgba8(const Image& image) {
    const auto* selection = std::ranges::find(kByteSelections, image.format(), &ByteSelection::format);
    if (selection == std::end(kByteSelections) || image.empty()) return {};

    // Depth stays 1, so only the first slice of a volume is converted.
    Image converted({.format = PixelFormat::RGBA8, .width = image.width(), .height = image.height()});
    const size_t stride = pixelFormatInfo(image.format()).blockBytes;
    const std::byte* pixel = image.bytes().data();
    const std::span<std::byte> target = converted.bytes();
    // The target's size ends the loop; the source pointer keeps pace, one source pixel for every
    // four bytes written.
    for (auto out = target.begin(); out != target.end(); pixel += stride) {
        for (const int source : selection->source) {
            *out++ = source == kOpaque ? std::byte{0xFF} : pixel[source];
        }
    }
    return converted;
}

Image resizeImage(const Image& image, uint32_t width, uint32_t height) {
    const bool hasAlpha = image.format() == PixelFormat::RGBA8;
    if (!MORVANE_VERIFY(hasAlpha || image.format() == PixelFormat::R8, "Cannot resize an image of format {}",
                        pixelFormatInfo(image.format()).name)) {
        return {};
    }

    Image resized({.format = image.format(), .width = width, .height = height});
    // The strides of 0 mean tightly packed rows. Naming the alpha channel weights colours by
    // alpha, so transparent pixels do not bleed into their neighbours.
    const int succeeded = stbir_resize_uint8_generic(
        image.channels<uint8_t>().data(), static_cast<int>(image.width()), static_cast<int>(image.height()), 0,
        resized.channels<uint8_t>().data(), static_cast<int>(width), static_cast<int>(height), 0,
        static_cast<int>(pixelFormatInfo(image.format()).channels), hasAlpha ? kAlphaChannel : STBIR_ALPHA_CHANNEL_NONE,
        0, STBIR_EDGE_CLAMP, STBIR_FILTER_DEFAULT, STBIR_COLORSPACE_LINEAR, nullptr);
    // Without the move, the conditional would copy the pixels.
    return succeeded ? std::move(resized) : Image();
}

} // namespace morvane
