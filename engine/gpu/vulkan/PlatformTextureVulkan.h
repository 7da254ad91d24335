#pragma once

#include <memory>
#include <vector>

#include "engine/gpu/vulkan/PlatformImageVulkan.h"

namespace morvane {

/// The views through which a texture sees some or all mip levels of an image.
class PlatformTextureVulkan : public GraphicsResource {
public:
    /// `desc` describes the texture, whose first level is the image's level `baseMip`.
    PlatformTextureVulkan(std::shared_ptr<PlatformImageVulkan> image, const TextureDesc& desc, uint32_t baseMip = 0);
    ~PlatformTextureVulkan();

    const std::shared_ptr<PlatformImageVulkan>& image() const { return m_image; }
    VkImage imageHandle() const { return m_image->handle(); }

    /// Its levels, or one of them, as the image counts.
    MipRange mips() const { return m_mips; }
    MipRange mip(uint32_t level) const { return {m_mips.first + level, 1}; }
    VkImageSubresourceLayers subresource(uint32_t level = 0, uint32_t layer = 0, uint32_t layerCount = 1) const {
        return {m_image->aspect(), m_mips.first + level, layer, layerCount};
    }

    VkImageView view() const { return m_view; }
    /// One level alone, for attachments and storage images. Null when the texture has no such level or use.
    VkImageView mipView(uint32_t level) const;

private:
    VkImageView createView(const TextureDesc& desc, MipRange mips) const;

    std::shared_ptr<PlatformImageVulkan> m_image;
    MipRange m_mips;
    VkImageView m_view = VK_NULL_HANDLE;
    /// Empty for a texture of one level.
    std::vector<VkImageView> m_mipViews;
};

} // namespace morvane
