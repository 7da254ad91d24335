#pragma once

#include <cstdint>

#include "engine/math/Vec.h"
#include "engine/reflect/Property.h"
#include "engine/resource/ResMan.h"
#include "engine/resource/TextureLoadData.h"

namespace morvane {

class RenderDevice;
class Texture;
enum class TextureUsage : uint32_t;

namespace settings {
/// An image file that is wider or taller is scaled down before it becomes a GPU texture.
extern ConfigProperty<Vec2i> maxCpuTextureSize;
} // namespace settings

/// The processed cache of both kinds of texture: DDS images that are installed with the program and never written.
class BaseTextureResourceManager : public ResTypeManager {
public:
    bool usesProcessedCache() const override { return true; }
    /// Gives a `TextureLoadData`.
    ResourceObject loadCache(const Path& cachePath) const override;
    void saveCache(const void* object, const Path& cachePath) const override {}
    Path cachePath(const Path& source) const override;
};

/// The manager of the GPU textures, type "Texture".
class TextureResourceManager final : public BaseTextureResourceManager {
public:
    /// Uploads a decoded image, generates its mip levels if the data asks for that, and submits the work at once. Null
    /// when the device cannot hold the image. The render device defines it. The texture may be sampled and copied.
    static std::unique_ptr<Texture> loadTexture(RenderDevice& device, const TextureLoadData& data);
    /// The same with other uses, such as sampling alone.
    static std::unique_ptr<Texture> loadTexture(RenderDevice& device, const TextureLoadData& data, TextureUsage usage);
};

/// The manager of the textures kept in memory, type "CpuTexture".
class CpuTextureResourceManager final : public BaseTextureResourceManager {};

/// The extensions of the files that `decodeImage` reads, in order of preference.
const std::vector<std::string>& imageFileExtensions();

/// Registers the type "Texture". `create(const TextureLoadData&)` makes the device's texture of a decoded image.
template <class Texture, class Create>
void registerTextureLoaders(ResMan& resources, Create create) {
    const ResourceTypeOptions options{.name = "Texture", .manager = std::make_shared<TextureResourceManager>()};
    resources.registerResourceType<Texture>(options, {".dds"}, loadDdsTextureData, create);
    resources.registerResourceType<Texture>(options, {".exr"}, loadExrTexture, create);
    resources.registerResourceType<Texture>(options, imageFileExtensions(), decodeTextureImage, create);
}

} // namespace morvane
