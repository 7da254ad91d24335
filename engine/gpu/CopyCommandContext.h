#pragma once

#include <cstdint>
#include <span>

#include "engine/gpu/Buffer.h"
#include "engine/gpu/GpuCommandContext.h"
#include "engine/gpu/PixelRect.h"
#include "engine/gpu/Texture.h"

namespace morvane {

struct BufferCopyRegion {
    uint64_t sourceOffset = 0;
    uint64_t destinationOffset = 0;
    uint64_t size = 0;
};

/// Tightly packed texels that go to the top-left corner of one mip level of one layer.
struct BufferTextureCopyRegion {
    uint32_t mipLevel = 0;
    uint32_t layer = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t depth = 1;
    uint64_t bufferOffset = 0;
};

/// Records copies. Textures are brought into the state that each command needs; buffers need the caller's barriers.
class CopyCommandContext : public GpuCommandContext {
public:
    using GpuCommandContext::GpuCommandContext;

    void copyBuffer(const Buffer& source, const Buffer& destination, uint64_t sourceOffset, uint64_t destinationOffset,
                    uint64_t size);
    void copyBufferRegions(const Buffer& source, const Buffer& destination, std::span<const BufferCopyRegion> regions);

    /// Uploads a copy of `data` through staging memory.
    void updateBuffer(const Buffer& destination, uint64_t offset, const void* data, uint64_t size);

    /// `offset` and `size` are multiples of 4.
    void fillBuffer(const Buffer& buffer, uint64_t offset, uint64_t size, uint32_t value);

    void copyBufferToTexture(const Buffer& source, const Texture& destination,
                             std::span<const BufferTextureCopyRegion> regions);

    /// Copies the first level of the first layer, rows packed. A multisampled colour texture is resolved on the way.
    void copyTextureToBuffer(const Texture& source, const Buffer& destination);

    /// Uploads the rectangle `source` of an image with `rowLength` texels a row to the texture's top-left corner.
    void updateTexture(const Texture& texture, const PixelRect& source, uint32_t rowLength, const void* texels);

    /// Draws and dispatches do this for what they bind. Doing it ahead of a render pass spares the pass a break.
    void transitionTexture(const Texture& texture, TextureState state);

protected:
    /// A new single-sample copy of a multisampled colour texture.
    Texture resolved(const Texture& source);
};

} // namespace morvane
