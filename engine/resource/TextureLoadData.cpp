/*
 * Decodes image files, or images held in memory, into `TextureLoadData`, from which a later step
 * makes a GPU texture or a `CpuTexture`. A failed decode ends as a null pointer, mostly by way of
 * `unlessEmpty`, so that callers test the pointer and not the image inside. `decodeTextureImage`
 * is `decodeCpuTextureImage` followed by a shrink to the configured limit. That setting is the one
 * piece of shared state here.
 */
#include "engine/resource/TextureLoadData.h"

#include <algorithm>
#include <climits>

#include "engine/core/Log.h"
#include "engine/core/progress/Cancellable.h"
#include "engine/image/DdsFile.h"
#include "engine/image/ImageFile.h"
#include "engine/resource/CpuTexture.h"
#include "engine/resource/TextureResourceTypes.h"

namespace morvane {

namespace {

// A view into `content`, which must outlive it. The temporary string in `loadExrTexture` lasts
// until its statement ends, long enough for the decoder.
std::span<const std::byte> bytesOf(const std::string& content) {
    return std::as_bytes(std::span(content));
}

std::unique_ptr<TextureLoadData> unlessEmpty(TextureLoadData data) {
    return data.image.empty() ? nullptr : std::make_unique<TextureLoadData>(std::move(data));
}

/// The longer side is cut to its limit, and the other keeps the proportion.
Vec2i limitedSize(Vec2i size, Vec2i limit) {
    if (size.x <= limit.x && size.y <= limit.y) return size;
    const int longer = size.y < size.x ? 0 : 1;
    const int shorter = 1 - longer;
    Vec2i limited;
    limited[longer] = std::min(size[longer], limit[longer]);
    // A 100x300 image under a limit of 256x256 becomes 85x256: 100 * 256 / 300 is 85.3, cut to 85.
    limited[shorter] = static_cast<int>(static_cast<float>(size[shorter]) * static_cast<float>(limited[longer]) /
                                        static_cast<float>(size[longer]));
    // At 5000x1 the short side works out as 0.05 and is cut to 0, but an image needs at least one
    // texel.
    return max(limited, Vec2i(1));
}

/// The high bytes of a 16-bit grey image.
Image toGrey8(const Image& image) {
    if (image.format() == PixelFormat::R8) return image;
    Image grey({.format = PixelFormat::R8, .width = image.width(), .height = image.height()});
    std::ranges::transform(image.channels<uint16_t>(), grey.channels<uint8_t>().begin(),
                           [](uint16_t value) { return static_cast<uint8_t>(value >> 8); });
    return grey;
}

} // namespace

PixelFormat TextureLoadData::textureFormat() const {
    using enum PixelFormat;
    switch (image.format()) {
        case RGB8: return SRGB8;
        case RGBA8: return SRGB8A8;
        case BGRA8_UNORM: return SBGR8A8;
        case RGBDXT1: return SRGBDXT1;
        case RGBADXT1: return SRGBADXT1;
        case RGBADXT3: return SRGBADXT3;
        case RGBADXT5: return SRGBADXT5;
        default: return image.format();
    }
}

std::unique_ptr<TextureLoadData> loadDdsTextureData(const Path& path, const Cancellable&) {
    std::optional<Image> image = loadDdsFile(path);
    if (!image) return nullptr;
    return std::make_unique<TextureLoadData>(TextureLoadData{.path = path, .image = std::move(*image)});
}

std::unique_ptr<TextureLoadData> loadExrTexture(const Path& path, const Cancellable&) {
    ResultOf<Image> image = decodeFloatImage(bytesOf(path.readAll().value_or("")));
    if (!image) {
        logInfo("ERROR reading EXR: {} name: {}\n", image.error().text(), path);
        return nullptr;
    }

    const bool isIrradiance = path.toString().find("/irradiance/") != std::string::npos;
    // The chain stops while the shorter side still has two texels.
    const int levels = static_cast<int>(fullMipCount(std::min(image->width(), image->height()), 1)) - 1;
    // 64x32 has six levels by its shorter side of 32 and keeps five; 1x1 would keep none and is
    // raised to one. The sizes are read before `image` is moved from below.
    const int mipCount = isIrradiance ? 1 : std::max(levels, 1);
    return unlessEmpty({.path = path, .image = std::move(*image), .generateMips = mipCount > 1, .mipCount = mipCount});
}

std::unique_ptr<TextureLoadData> decodeCpuTextureImage(const Path& path, const Cancellable& cancellable) {
    // The one check: a cancel that comes after this lets the read and the decode run to their end.
    if (cancellable.isCancelled()) return nullptr;
    const auto file = path.readAll();
    if (!file) {
        logSevere("CpuTexture failed to load '{}'", path.filename());
        return nullptr;
    }
    return unlessEmpty({.path = path, .image = decodeImage(bytesOf(*file)), .generateMips = true});
}

std::unique_ptr<TextureLoadData> decodeTextureImage(const Path& path, const Cancellable& cancellable) {
    auto data = decodeCpuTextureImage(path, cancellable);
    if (!data) return nullptr;
    const Vec2i size(static_cast<int>(data->image.width()), static_cast<int>(data->image.height()));
    const Vec2i limited = limitedSize(size, settings::maxCpuTextureSize.get());
    if (limited != size) data->image = resizeImage(data->image, limited.x, limited.y);
    return unlessEmpty(std::move(*data));
}

std::unique_ptr<TextureLoadData> decodeImageMemory(std::span<const std::byte> file) {
    return unlessEmpty({.image = decodeImage(file, ImageChannels::AsStored)});
}

AlphaImage decodeAlphaImage(std::span<const std::byte> file, int thumbWidth, int thumbHeight) {
    // The division tests for an overflow of the product without causing one: 65536 x 32768 is
    // refused because 65536 is above INT_MAX / 32768 = 65535. The checks before it keep the
    // divisor from being zero.
    if (thumbWidth < 1 || thumbHeight < 1 || thumbWidth > INT_MAX / thumbHeight) return {};
    Image alpha = decodeImage(file, ImageChannels::Grey);
    if (alpha.empty()) return {};
    Image thumbnail = convertToRgba8(resizeImage(toGrey8(alpha), thumbWidth, thumbHeight));
    if (thumbnail.empty()) return {};
    // `alpha` is moved out only now, since the thumbnail had to be made from it. Either both are
    // filled or neither.
    return {unlessEmpty({.image = std::move(alpha)}), unlessEmpty({.image = std::move(thumbnail)})};
}

std::unique_ptr<CpuTexture> createCpuTexture(const TextureLoadData& data) {
    if (data.image.empty()) return nullptr;
    // An empty `converted` means that the image is RGBA8 already or that the conversion gave
    // nothing; in both cases the image is copied as it is.
    Image converted = data.image.format() == PixelFormat::RGBA8 ? Image() : convertToRgba8(data.image);
    return std::make_unique<CpuTexture>(converted.empty() ? Image(data.image) : std::move(converted));
}

} // namespace morvane
