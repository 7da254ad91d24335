#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/gpu/Texture.h"

namespace morvane {

class PlatformRenderTargetVulkan;
class RenderDevice;

struct RenderTargetAttachmentDesc {
    /// `None` asks for no attachment.
    PixelFormat format = PixelFormat::None;
    /// Gives a single-sample colour texture room for a full mip chain.
    bool generateMips = false;
    /// Besides `Attachment` and `Sampled`.
    TextureUsage usageFlags = TextureUsage::None;

    bool operator==(const RenderTargetAttachmentDesc&) const = default;
};

struct RenderTargetDesc {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<RenderTargetAttachmentDesc> colors = {};
    RenderTargetAttachmentDesc depth = {};
    /// The MSAA mode. The target gets the most samples up to this that the device has for all its formats.
    uint32_t samples = 1;

    bool operator==(const RenderTargetDesc&) const = default;
};

/// Up to four colour textures and a depth texture of one size, to render into. It never changes shape, and may be
/// dropped while work that uses it is in flight.
class RenderTarget {
public:
    RenderTarget(RenderDevice& device, const RenderTargetDesc& desc);

    /// At most one colour texture.
    RenderTarget(RenderDevice& device, uint32_t width, uint32_t height, PixelFormat colorFormat,
                 PixelFormat depthFormat = PixelFormat::None, uint32_t msaaMode = 1);

    /// Renders into textures that exist, such as the colour of one target and the depth of another. Null ones are left
    /// out.
    RenderTarget(RenderDevice& device, std::vector<std::shared_ptr<Texture>> colorTextures,
                 std::shared_ptr<Texture> depthTexture);

    RenderTarget(RenderTarget&&) = default;
    RenderTarget& operator=(RenderTarget&&) = default;

    /// True when it has no attachment or one of them could not be made. Draws into it are dropped.
    bool empty() const { return !m_platform; }

    uint32_t width() const { return m_width; }
    uint32_t height() const { return m_height; }
    uint32_t samples() const { return m_samples; }
    bool isSrgb() const;

    /// Null where there is none.
    Texture* colorTexture(size_t index = 0) const { return colorTextureRef(index).get(); }
    std::shared_ptr<Texture> colorTextureRef(size_t index = 0) const {
        return index < m_colorTextures.size() ? m_colorTextures[index] : nullptr;
    }
    const std::vector<std::shared_ptr<Texture>>& colorTextureList() const { return m_colorTextures; }
    Texture* depthTextureRaw() const { return m_depthTexture.get(); }
    const std::shared_ptr<Texture>& depthTextureRef() const { return m_depthTexture; }

    const std::shared_ptr<PlatformRenderTargetVulkan>& platformTarget() const { return m_platform; }

private:
    /// Makes the textures that `desc` asks for, then the target of them.
    void createAttachments(RenderDevice& device, const RenderTargetDesc& desc);
    /// Of the textures held, when they fit together as one target's attachments.
    void createPlatformRenderTarget(RenderDevice& device);

    std::vector<std::shared_ptr<Texture>> m_colorTextures;
    std::shared_ptr<Texture> m_depthTexture;
    std::shared_ptr<PlatformRenderTargetVulkan> m_platform;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    uint32_t m_samples = 1;
};

} // namespace morvane
