/*
 * Creates GPU textures from loaded image data, taking either the stored mip levels or only level 0
 * with the remaining levels generated on the device. One render context serves both the texture's
 * creation and the mip generation, and it is submitted only once the texture has turned out not to
 * be empty. A null result stands for an empty image, an empty texture or a missing device. The
 * registered loader reads gRenderDevice at each load, so the device may be set after registration.
 */
#include "engine/gpu/TextureLoading.h"

#include <algorithm>
#include <vector>

#include "engine/core/Log.h"
#include "engine/gpu/RenderDevice.h"
#include "engine/resource/TextureLoadData.h"
#include "engine/resource/TextureResourceTypes.h"

namespace morvane {
namespace {

constexpr uint32_t kCubeFaces = 6;

// A requested count is capped at the full chain, and 0 asks for all of it: with a full chain of 9,
// a request for 4 gives 4, while 20 and 0 both give 9.
uint32_t generatedMipCount(const TextureLoadData& data) {
    const uint32_t fullChain = fullMipCount(data.image.width(), data.image.height());
    return data.mipCount > 0 ? std::min<uint32_t>(data.mipCount, fullChain) : fullChain;
}

std::vector<TextureSubresource> subresourcesOf(const Image& image, uint32_t faces, uint32_t levels) {
    std::vector<TextureSubresource> subresources;
    for (uint32_t face = 0; face < faces; ++face) {
        for (uint32_t level = 0; level < levels; ++level) {
            const std::span<const std::byte> bytes = image.bytes(face, level);
            // Each entry points into the image's own bytes, so the image must stay alive while the
            // list is in use.
            subresources.push_back({.mipLevel = level, .layer = face, .data = bytes.data(), .size = bytes.size()});
        }
    }
    return subresources;
}

} // namespace

std::unique_ptr<Texture> TextureResourceManager::loadTexture(RenderDevice& device, const TextureLoadData& data) {
    return loadTexture(device, data, TextureUsage::Sampled | TextureUsage::CopySource | TextureUsage::CopyDest);
}

std::unique_ptr<Texture> TextureResourceManager::loadTexture(RenderDevice& device, const TextureLoadData& data,
                                                             TextureUsage usage) {
    const Image& image = data.image;
    if (image.empty()) return nullptr;
    // A file that lists some of a cube's faces but not all six is shown by its first face.
    uint32_t faces = image.faces();
    if (faces != 1 && faces != kCubeFaces) {
        logWarning("Unexpected number of faces ({})", faces);
        faces = 1;
    }
    const TextureDesc desc{.width = image.width(),
                           .height = image.height(),
                           .depth = image.depth(),
                           .mipCount = data.generateMips ? generatedMipCount(data) : image.levels(),
                           .faceCount = faces,
                           .format = data.textureFormat(),
                           .usage = usage};

    auto context = device.beginRenderContext(data.generateMips ? "TextureWithGenMipmaps" : "LoadTextureDDS");
    // With generated mips the description counts all levels but only level 0 of each face is
    // passed: a cube then brings 6 subresources, against 6 times its stored levels otherwise.
    auto texture = std::make_unique<Texture>(
        device, desc, subresourcesOf(image, faces, data.generateMips ? 1 : image.levels()), context.get());
    if (texture->empty()) return nullptr;
    logDebug("{}: {}x{}x{} w/ {} faces, 1 layers, {} levels, format {}", textureTypeName(texture->type()), desc.width,
             desc.height, desc.depth, desc.faceCount, desc.mipCount, pixelFormatInfo(desc.format).name);
    if (data.generateMips) context->generateMipmaps(*texture);
    device.submit(std::move(context));
    return texture;
}

void registerTextureResources(ResMan& resources) {
    registerTextureLoaders<Texture>(resources, [](const TextureLoadData& data) -> std::unique_ptr<Texture> {
        return gRenderDevice ? TextureResourceManager::loadTexture(*gRenderDevice, data) : nullptr;
    });
}

} // namespace morvane
