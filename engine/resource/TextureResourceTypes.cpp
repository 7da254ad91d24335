/*
 * Reads the processed DDS file that stands in for a source image, and registers `CpuTexture` with
 * the steps that decode and create it.
 */
#include "engine/resource/TextureResourceTypes.h"

#include <climits>

#include "engine/core/File.h"
#include "engine/core/Log.h"
#include "engine/core/Text.h"
#include "engine/image/DdsFile.h"
#include "engine/resource/CpuTexture.h"
#include "engine/resource/ProcessedAsset.h"

namespace morvane {

// The default is the largest int on both sides, so no image is scaled down until the setting is
// changed.
ConfigProperty<Vec2i> settings::maxCpuTextureSize{"graphics.maxCpuTextureSize", Vec2i(INT_MAX)};

namespace {

/// The processed cache is laid out for the one platform that its tool knows.
constexpr std::string_view kCachePlatform = "Windows";

const ResourceTypeRegistration cpuTextureRegistration{[](ResMan& resources) {
    resources.registerResourceType<CpuTexture>(
        {.name = "CpuTexture", .manager = std::make_shared<CpuTextureResourceManager>()}, imageFileExtensions(),
        decodeCpuTextureImage, createCpuTexture);
}};

} // namespace

ResourceObject BaseTextureResourceManager::loadCache(const Path& cachePath) const {
    // A file that does not exist is an ordinary miss and logs nothing; one that is there but
    // cannot be opened, read or decoded gives a warning.
    if (!cachePath.isFile()) return nullptr;
    const std::unique_ptr<File> file = cachePath.open();
    const std::optional<ProcessedAsset> asset = file ? readProcessedAsset(*file) : std::nullopt;
    Image image = asset ? decodeDds(asset->payload) : Image();
    if (image.empty()) {
        logWarning("Failed to load opa file {}", cachePath);
        return nullptr;
    }
    return std::make_shared<TextureLoadData>(TextureLoadData{.path = cachePath, .image = std::move(image)});
}

Path BaseTextureResourceManager::cachePath(const Path& source) const {
    // The whole path is lowered, platform and extension too: `Textures/Rock0.PNG` becomes
    // `windows/textures/rock0.png.opa`.
    return Path(PathRoot::InstalledCacheDirectory,
                toLower(fmt::format("{}/{}.OPA", kCachePlatform, source.relative())));
}

const std::vector<std::string>& imageFileExtensions() {
    static const std::vector<std::string> extensions{".png", ".jpg", ".jpeg", ".jpe", ".tga", ".bmp", ".gif"};
    return extensions;
}

} // namespace morvane
