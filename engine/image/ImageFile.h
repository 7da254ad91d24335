#pragma once

#include "engine/core/Result.h"
#include "engine/image/Image.h"

namespace morvane {

class Path;

enum class ImageChannels {
    Rgba8,    ///< `RGBA8`, whatever the file holds. High-dynamic-range files are clamped.
    Grey,     ///< `R8`, or `R16` for a 16-bit file. High-dynamic-range files are refused.
    AsStored, ///< One, two or four channels (three gain an alpha) of 8 or 16 bits. Likewise.
};

/// Decodes the content of a PNG, JPEG, TGA, BMP or GIF file. Empty on failure.
Image decodeImage(std::span<const std::byte> file, ImageChannels channels = ImageChannels::Rgba8);

/// Decodes the content of an OpenEXR or Radiance HDR file to `RGBA32F`. The error is the decoder's own text.
ResultOf<Image> decodeFloatImage(std::span<const std::byte> file);

/// Encodes the first level of an image with one to four unsigned channels of 8 bits, or one, two or four of 16.
ResultOf<std::vector<std::byte>> encodePng(const Image& image);
/// On failure a file that was at `path` is untouched.
Result writePng(const Image& image, const Path& path);

/// A 24-bit BMP with its 54-byte header, of an `RGB8` or `RGBA8` image, whose alpha is dropped.
ResultOf<std::vector<std::byte>> encodeBmp(const Image& image);
/// A Radiance file of an `RGB32F` image, with an exposure of 1, its pixels as flat RGBE.
ResultOf<std::vector<std::byte>> encodeRadiance(const Image& image);

} // namespace morvane
