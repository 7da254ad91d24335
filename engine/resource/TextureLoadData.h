#pragma once

#include <memory>

#include "engine/core/Path.h"
#include "engine/image/Image.h"

namespace morvane {

class Cancellable;
class CpuTexture;

/// A decoded image on its way from a worker thread to becoming a texture.
struct TextureLoadData {
    static constexpr int kFullMipChain = -1;

    Path path; ///< Empty for an image that was decoded from memory.
    Image image;
    /// The image holds only its first level, and the device makes the rest of `mipCount` levels.
    bool generateMips = false;
    int mipCount = kFullMipChain;

    /// The format of the GPU texture: colours of 8 bits, plain or in BC1 to BC3 blocks, count as sRGB.
    PixelFormat textureFormat() const;
};

// The decode steps of the resource types. They give null on failure.

std::unique_ptr<TextureLoadData> loadDdsTextureData(const Path& path, const Cancellable& cancellable);
/// Irradiance maps, which lie in a folder "irradiance", get no mip levels.
std::unique_ptr<TextureLoadData> loadExrTexture(const Path& path, const Cancellable& cancellable);
/// `RGBA8`, scaled down to `graphics.maxCpuTextureSize`.
std::unique_ptr<TextureLoadData> decodeTextureImage(const Path& path, const Cancellable& cancellable);
/// `RGBA8` at full size.
std::unique_ptr<TextureLoadData> decodeCpuTextureImage(const Path& path, const Cancellable& cancellable);

/// An image file that is embedded in a material, with the channels and depth that it stores.
std::unique_ptr<TextureLoadData> decodeImageMemory(std::span<const std::byte> file);

/// A brush alpha. Both are null on failure.
struct AlphaImage {
    std::unique_ptr<TextureLoadData> alpha;     ///< `R8` or `R16`
    std::unique_ptr<TextureLoadData> thumbnail; ///< opaque grey `RGBA8`
};
AlphaImage decodeAlphaImage(std::span<const std::byte> file, int thumbWidth, int thumbHeight);

/// A copy of the image, converted to `RGBA8` where its format allows.
std::unique_ptr<CpuTexture> createCpuTexture(const TextureLoadData& data);

} // namespace morvane
