/*
 * Creates render passes of one subpass on demand and keeps them until the cache is destroyed. A
 * lookup goes by shape and then by variant, and a miss creates the pass, so equal requests share
 * one handle. The variant sets the load operations and the depth layout; the formats and sample
 * count come from the shape. A mutex guards the map, but the destructor does not take it, so other
 * threads must be done with the cache by then.
 */
#include "engine/gpu/vulkan/RenderPassCache.h"

#include "engine/gpu/vulkan/VulkanResult.h"

namespace morvane {
namespace {

// Depth is tested and written in the early and late fragment tests, colour at the output stage; a
// pass may do either, so the dependency covers all three.
constexpr VkPipelineStageFlags kAttachmentStages = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT |
                                                   VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT |
                                                   VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT;
constexpr VkAccessFlags kAttachmentWrites =
    VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
// Needed only on the later pass's side: loading, blending and depth testing read what the earlier
// pass wrote, while earlier reads need no flush.
constexpr VkAccessFlags kAttachmentReads =
    VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT;

/// Two passes in a row on one target change no layout, so nothing else would order them.
constexpr VkSubpassDependency kAfterEarlierPasses{.srcSubpass = VK_SUBPASS_EXTERNAL,
                                                  .dstSubpass = 0,
                                                  .srcStageMask = kAttachmentStages,
                                                  .dstStageMask = kAttachmentStages,
                                                  .srcAccessMask = kAttachmentWrites,
                                                  .dstAccessMask = kAttachmentWrites | kAttachmentReads};

VkRenderPass createRenderPass(VkDevice device, const RenderPassShape& shape, RenderPassVariant variant) {
    std::vector<VkAttachmentDescription> attachments;
    std::vector<VkAttachmentReference> references;
    // Each attachment enters, is used in and leaves in the same layout, so the pass makes no
    // transitions and the images must already be in that layout when it begins. The reference is
    // pushed first, while the size of `attachments` is still the index of the new entry.
    const auto attach = [&](VkFormat format, bool clear, VkImageLayout layout) {
        references.push_back({static_cast<uint32_t>(attachments.size()), layout});
        attachments.push_back({.format = format,
                               .samples = static_cast<VkSampleCountFlagBits>(shape.samples),
                               .loadOp = clear ? VK_ATTACHMENT_LOAD_OP_CLEAR : VK_ATTACHMENT_LOAD_OP_LOAD,
                               .storeOp = VK_ATTACHMENT_STORE_OP_STORE,
                               .stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE,
                               .stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE,
                               .initialLayout = layout,
                               .finalLayout = layout});
    };
    for (const VkFormat format : shape.colorFormats) {
        attach(format, variant.clearColor, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
    }
    const bool hasDepth = shape.depthFormat != VK_FORMAT_UNDEFINED;
    if (hasDepth) attach(shape.depthFormat, variant.clearDepth, variant.depthLayout());

    // The pointers are taken after the last `attach`, since growth would move the references. With
    // two colours and depth there are three references: the colour count of 2 covers the first
    // two, and the last is the depth.
    const VkSubpassDescription subpass{.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS,
                                       .colorAttachmentCount = static_cast<uint32_t>(shape.colorFormats.size()),
                                       .pColorAttachments = references.data(),
                                       .pDepthStencilAttachment = hasDepth ? &references.back() : nullptr};
    const VkRenderPassCreateInfo info{.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO,
                                      .attachmentCount = static_cast<uint32_t>(attachments.size()),
                                      .pAttachments = attachments.data(),
                                      .subpassCount = 1,
                                      .pSubpasses = &subpass,
                                      .dependencyCount = 1,
                                      .pDependencies = &kAfterEarlierPasses};
    VkRenderPass pass = VK_NULL_HANDLE;
    VULKAN_VERIFY(vkCreateRenderPass(device, &info, nullptr, &pass));
    return pass;
}

} // namespace

RenderPassCache::~RenderPassCache() {
    for (const auto& [shape, variants] : m_passes) {
        for (const auto& [variant, pass] : variants)
            vkDestroyRenderPass(m_device, pass, nullptr);
    }
}

VkRenderPass RenderPassCache::get(const RenderPassShape& shape, RenderPassVariant variant) {
    // Held during creation too, so two threads that ask for the same new pass cannot both make
    // one.
    const std::lock_guard lock(m_mutex);
    // A miss inserts a null handle, which the next line fills. An entry that is still null is
    // tried again on the next call.
    VkRenderPass& pass = m_passes[shape][variant];
    if (!pass) pass = createRenderPass(m_device, shape, variant);
    return pass;
}

std::optional<RenderPassShape> RenderPassCache::shapeOf(VkRenderPass pass) const {
    const std::lock_guard lock(m_mutex);
    // The map is keyed the other way round, so this looks through every pass. The shape is
    // returned as a copy, which stays valid once the lock is released.
    for (const auto& [shape, variants] : m_passes)
        for (const auto& [variant, made] : variants)
            if (made == pass) return shape;
    return std::nullopt;
}

size_t RenderPassCache::size() const {
    const std::lock_guard lock(m_mutex);
    size_t count = 0;
    // Counts variants, not shapes: one shape with two variants and another with one make 3.
    for (const auto& [shape, variants] : m_passes)
        count += variants.size();
    return count;
}

} // namespace morvane
