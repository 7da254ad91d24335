/*
 * Creates the image views through which a texture is sampled, rendered to or written, and destroys
 * them with it. The usage flags decide which views exist: one over all the texture's levels, and
 * also one for each level when a written texture has several. Callers count levels from the
 * texture's own first level, while the views count from the image's.
 */
#include "engine/gpu/vulkan/PlatformTextureVulkan.h"

#include "engine/gpu/vulkan/PlatformDeviceVulkan.h"
#include "engine/gpu/vulkan/VulkanFormats.h"
#include "engine/gpu/vulkan/VulkanResult.h"

namespace morvane {
namespace {

VkImageViewType viewTypeOf(TextureType type) {
    switch (type) {
        case TextureType::k2dArray:
        case TextureType::k2dMultisampleArray: return VK_IMAGE_VIEW_TYPE_2D_ARRAY;
        case TextureType::k3d: return VK_IMAGE_VIEW_TYPE_3D;
        case TextureType::kCubeMap: return VK_IMAGE_VIEW_TYPE_CUBE;
        default: return VK_IMAGE_VIEW_TYPE_2D;
    }
}

} // namespace

// The base class reads the device from `image` before the move into `m_image`, because bases are
// initialised before members.
PlatformTextureVulkan::PlatformTextureVulkan(std::shared_ptr<PlatformImageVulkan> image, const TextureDesc& desc,
                                             uint32_t baseMip)
    : GraphicsResource(image->device()), m_image(std::move(image)), m_mips{baseMip, desc.mipCount} {
    const bool isWritten = hasAny(desc.usage, TextureUsage::Attachment | TextureUsage::Storage);
    // Vulkan has no views of images that are only copied.
    if (isWritten || hasAny(desc.usage, TextureUsage::Sampled)) m_view = createView(desc, m_mips);
    if (isWritten && desc.mipCount > 1) {
        for (uint32_t level = 0; level < desc.mipCount; ++level)
            m_mipViews.push_back(createView(desc, mip(level)));
    }
}

PlatformTextureVulkan::~PlatformTextureVulkan() {
    vkDestroyImageView(device().handle(), m_view, nullptr);
    for (const VkImageView view : m_mipViews)
        vkDestroyImageView(device().handle(), view, nullptr);
}

// A texture that is only sampled and has four levels has no level views, so even level 0 gives
// null.
VkImageView PlatformTextureVulkan::mipView(uint32_t level) const {
    if (level == 0 && m_mips.count == 1) return m_view;
    return level < m_mipViews.size() ? m_mipViews[level] : VK_NULL_HANDLE;
}

// Runs inside the constructor, so `m_image` must be set by then. `mips` counts the image's levels.
VkImageView PlatformTextureVulkan::createView(const TextureDesc& desc, MipRange mips) const {
    const VkImageViewCreateInfo info{
        .sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO,
        .image = m_image->handle(),
        .viewType = viewTypeOf(m_image->type()),
        .format = toVkFormat(desc.format),
        .subresourceRange = {m_image->aspect(), mips.first, mips.count, 0, desc.faceCount}};
    VkImageView view = VK_NULL_HANDLE;
    VULKAN_VERIFY(vkCreateImageView(device().handle(), &info, nullptr, &view));
    return view;
}

} // namespace morvane
