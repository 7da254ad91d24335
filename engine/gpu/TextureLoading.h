#pragma once

#include <memory>

#include "engine/gpu/Texture.h"
#include "engine/resource/TextureResourceTypes.h"

namespace morvane {

class ResMan;
struct TextureLoadData;

/// Lets `ResRef<Texture>` load DDS, EXR and image files, onto `gRenderDevice`.
void registerTextureResources(ResMan& resources);

} // namespace morvane
