#pragma once

#include <memory>

#include "engine/gpu/Texture.h"

namespace morvane {

class ResMan;
struct TextureLoadData;

/// Uploads a decoded image, generates its mip levels if the data asks for that, and submits the work at once. Null when
/// the device cannot hold the image.
std::unique_ptr<Texture> loadTexture(RenderDevice& device, const TextureLoadData& data);

/// Lets `ResRef<Texture>` load DDS, EXR and image files, onto `gRenderDevice`.
void registerTextureResources(ResMan& resources);

} // namespace morvane
