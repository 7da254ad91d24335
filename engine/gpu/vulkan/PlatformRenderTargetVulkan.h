#pragma once

#include <memory>
#include <vector>

#include "engine/gpu/vulkan/PlatformTextureVulkan.h"
#include "engine/gpu/vulkan/RenderPassCache.h"

namespace morvane {

class RenderTarget;

/// The framebuffer over the first level of a target's textures.
class PlatformRenderTargetVulkan : public GraphicsResource {
public:
    PlatformRenderTargetVulkan(PlatformDeviceVulkan& device, const RenderTarget& target);
    ~PlatformRenderTargetVulkan();

    VkFramebuffer framebuffer() const { return m_framebuffer; }
    VkExtent2D extent() const { return m_extent; }
    const RenderPassShape& shape() const { return m_shape; }
    /// The variant that the framebuffer and the pipelines are created for.
    VkRenderPass basicPass() const { return m_basicPass; }

    const std::vector<std::shared_ptr<PlatformTextureVulkan>>& colorTextures() const { return m_colorTextures; }
    const std::shared_ptr<PlatformTextureVulkan>& depthTexture() const { return m_depthTexture; }

private:
    std::vector<std::shared_ptr<PlatformTextureVulkan>> m_colorTextures;
    std::shared_ptr<PlatformTextureVulkan> m_depthTexture;
    VkExtent2D m_extent;
    RenderPassShape m_shape;
    VkRenderPass m_basicPass = VK_NULL_HANDLE;
    VkFramebuffer m_framebuffer = VK_NULL_HANDLE;
};

} // namespace morvane
