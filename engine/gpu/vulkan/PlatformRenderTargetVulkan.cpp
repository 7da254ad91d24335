/*
 * Builds a framebuffer from a render target's textures and destroys it again. The constructor
 * gathers views and formats, gets a render pass of that shape from the device's cache, and creates
 * the framebuffer against it. The render pass stays the cache's; only the framebuffer is destroyed
 * here.
 */
#include "engine/gpu/vulkan/PlatformRenderTargetVulkan.h"

#include "engine/gpu/RenderTarget.h"
#include "engine/gpu/vulkan/PlatformDeviceVulkan.h"
#include "engine/gpu/vulkan/VulkanFormats.h"
#include "engine/gpu/vulkan/VulkanResult.h"

namespace morvane {

PlatformRenderTargetVulkan::PlatformRenderTargetVulkan(PlatformDeviceVulkan& device, const RenderTarget& target)
    : GraphicsResource(device), m_extent{target.width(), target.height()}, m_shape{.samples = target.samples()} {
    // The views must follow the attachment order of the render pass, colours before depth: two
    // colours and a depth texture become attachments 0, 1 and 2.
    std::vector<VkImageView> views;
    for (const auto& color : target.colorTextureList()) {
        m_colorTextures.push_back(color->platform());
        m_shape.colorFormats.push_back(toVkFormat(color->format()));
        views.push_back(color->platform()->mipView(0));
    }
    if (const Texture* depth = target.depthTextureRaw()) {
        m_depthTexture = depth->platform();
        m_shape.depthFormat = toVkFormat(depth->format());
        views.push_back(m_depthTexture->mipView(0));
    }

    // Any variant would do here, since load operations and layouts do not affect whether a
    // framebuffer fits a render pass.
    m_basicPass = device.renderPasses().get(m_shape, {});
    const VkFramebufferCreateInfo info{.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO,
                                       .renderPass = m_basicPass,
                                       .attachmentCount = static_cast<uint32_t>(views.size()),
                                       .pAttachments = views.data(),
                                       .width = m_extent.width,
                                       .height = m_extent.height,
                                       .layers = 1};
    VULKAN_VERIFY(vkCreateFramebuffer(device.handle(), &info, nullptr, &m_framebuffer));
}

PlatformRenderTargetVulkan::~PlatformRenderTargetVulkan() {
    vkDestroyFramebuffer(device().handle(), m_framebuffer, nullptr);
}

} // namespace morvane
