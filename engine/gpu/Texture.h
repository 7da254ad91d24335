#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "engine/core/EnumFlags.h"
#include "engine/formats/PixelFormat.h"
#include "engine/formats/TextureType.h"

namespace morvane {

class CopyCommandContext;
class PlatformTextureVulkan;
class RenderDevice;

/// Attachments, storage images, and textures with mip levels or initial data can be copied both ways without asking.
enum class TextureUsage : uint32_t {
    None = 0,
    Attachment = 0x01,
    StorageRead = 0x02,
    StorageWrite = 0x04,
    Sampled = 0x08,
    CopySource = 0x10,
    CopyDest = 0x20,
    PreferHostMemory = 0x40,
    /// Shared by the queue families of the device's queues, when they are more than one.
    Concurrent = 0x80,

    Storage = StorageRead | StorageWrite,
};
MORVANE_ENUM_FLAGS(TextureUsage);

/// The layout of a texture's memory, which suits one kind of use.
enum class TextureState : int32_t {
    Undefined,
    General, ///< For storage images.
    ColorAttachment,
    DepthStencilAttachment,
    DepthStencilReadOnly,
    ShaderReadOnly,
    TransferSrc,
    TransferDst,
    Preinitialized,
    Present,
};

/// The samples that an MSAA mode stands for: 1, 2, 4 or 8.
uint32_t msaaSampleCount(uint32_t msaaMode);

struct TextureDesc {
    uint32_t width = 0;
    uint32_t height = 0;
    /// Above 1 for a 3d texture.
    uint32_t depth = 1;
    uint32_t mipCount = 1;
    /// Array layers. Six make a cube map.
    uint32_t faceCount = 1;
    PixelFormat format = PixelFormat::None;
    TextureUsage usage = TextureUsage::Sampled;
    /// The MSAA mode. The texture gets the most samples up to this that the device has for the format.
    uint32_t samples = 1;
};

/// The tightly packed texels of one mip level of one layer, in the format that was asked for.
struct TextureSubresource {
    uint32_t mipLevel = 0;
    uint32_t layer = 0;
    const void* data = nullptr;
    uint64_t size = 0;
};

/// A GPU image. It may be dropped at any time: recorded work keeps the memory until it has run. Any thread may create
/// one.
class Texture {
public:
    /// An empty texture.
    Texture() = default;

    /// The upload of `initialData` is recorded on `context`, or submitted at once without one. A description that the
    /// device cannot serve is logged and leaves the texture empty.
    Texture(RenderDevice& device, const TextureDesc& desc, std::span<const TextureSubresource> initialData = {},
            CopyCommandContext* context = nullptr);

    /// The same with `texels` as the first level of one layer after another.
    Texture(RenderDevice& device, const TextureDesc& desc, const void* texels, CopyCommandContext* context = nullptr);
    Texture(RenderDevice& device, const TextureDesc& desc, std::nullptr_t, CopyCommandContext* = nullptr)
        : Texture(device, desc) {}
    /// An array of subresources would otherwise pass for texels.
    Texture(RenderDevice&, const TextureDesc&, const TextureSubresource*, CopyCommandContext* = nullptr) = delete;

    /// A view of some mip levels of `source`, which shares its memory. Only a texture whose usage is just `Sampled`
    /// (and perhaps `PreferHostMemory`) can be viewed in another format than its own.
    Texture(const Texture& source, PixelFormat format, uint32_t baseMip, uint32_t levelCount);

    /// Takes an image that the device's back end has wrapped.
    Texture(std::shared_ptr<PlatformTextureVulkan> platform, const TextureDesc& desc);

    Texture(Texture&&) = default;
    Texture& operator=(Texture&&) = default;

    bool empty() const { return !m_platform; }

    /// What the texture is, which is not always what was asked: see `storedPixelFormat` and `TextureDesc::samples`.
    const TextureDesc& desc() const { return m_desc; }
    TextureType type() const;
    uint32_t width() const { return m_desc.width; }
    uint32_t height() const { return m_desc.height; }
    uint32_t depth() const { return m_desc.depth; }
    uint32_t mipCount() const { return m_desc.mipCount; }
    uint32_t faceCount() const { return m_desc.faceCount; }
    uint32_t samples() const { return m_desc.samples; }
    PixelFormat format() const { return m_desc.format; }
    TextureUsage usageFlags() const { return m_desc.usage; }

    const std::shared_ptr<PlatformTextureVulkan>& platform() const { return m_platform; }

private:
    /// Makes the image, its memory and its views, and records the upload; the texture stays empty when any of it
    /// fails.
    void _create(RenderDevice& device, const TextureDesc& desc, std::span<const TextureSubresource> initialData,
                 CopyCommandContext* context);

    std::shared_ptr<PlatformTextureVulkan> m_platform;
    TextureDesc m_desc;
};

} // namespace morvane
