/*
 * Tracks image layouts by mip level and turns the difference between two such states into
 * barriers. A batch compares the states level by level, asks `transitionAccess` for the masks of
 * each change and gathers the results. Recording then issues them all in a single command.
 */
#include "engine/gpu/vulkan/ImageLayoutState.h"

#include <algorithm>
#include <span>

namespace morvane {
namespace {

VkAccessFlags accessOf(VkImageLayout layout) {
    switch (layout) {
        case VK_IMAGE_LAYOUT_PREINITIALIZED: return VK_ACCESS_HOST_WRITE_BIT;
        case VK_IMAGE_LAYOUT_GENERAL: return VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT;
        case VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL:
            return VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
        case VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL:
            return VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
        // A pass that only tests depth still stores it.
        case VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL:
            return VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT |
                   VK_ACCESS_SHADER_READ_BIT;
        case VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL: return VK_ACCESS_SHADER_READ_BIT;
        case VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL: return VK_ACCESS_TRANSFER_READ_BIT;
        case VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL: return VK_ACCESS_TRANSFER_WRITE_BIT;
        // Undefined and present layouts, among others, name no access; `transitionAccess` relies
        // on the zero to spot a source that says nothing of its writers.
        default: return 0;
    }
}

} // namespace

TransitionAccess transitionAccess(VkImageLayout from, VkImageLayout to) {
    TransitionAccess access{.source = accessOf(from), .destination = accessOf(to)};
    // Host writes go to a preinitialised image before it leaves that layout; nothing writes it in that layout after.
    if (to == VK_IMAGE_LAYOUT_PREINITIALIZED) access.destination = 0;
    // An image that comes to be sampled from a layout that says nothing of its writers may have been filled by the
    // host or by a copy.
    if (to == VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL && access.source == 0)
        access.source = VK_ACCESS_HOST_WRITE_BIT | VK_ACCESS_TRANSFER_WRITE_BIT;
    return access;
}

// The range must lie within the fixed array of levels. An empty range counts as uniform.
bool ImageLayoutState::isUniformly(VkImageLayout layout, MipRange range) const {
    return std::ranges::count(std::span(m_mipLayouts).subspan(range.first, range.count), layout) == range.count;
}

void ImageLayoutState::set(VkImageLayout layout, MipRange range) {
    std::fill_n(m_mipLayouts.begin() + range.first, range.count, layout);
}

void ImageBarrierBatch::add(VkImage image, VkImageAspectFlags aspect, uint32_t mipCount, const ImageLayoutState& from,
                            const ImageLayoutState& to) {
    for (uint32_t level = 0; level < mipCount; ++level) {
        const VkImageLayout oldLayout = from.at(level);
        const VkImageLayout newLayout = to.at(level);
        // Unchanged levels get no barrier and end the current run.
        if (oldLayout == newLayout) continue;
        // The level before made the same change, so the last barrier is its own and ends just
        // there. If levels 2 and 3 of four change alike, level 2 adds a barrier with a count of 1
        // and level 3 raises it to 2.
        if (level > 0 && from.at(level - 1) == oldLayout && to.at(level - 1) == newLayout) {
            ++m_barriers.back().subresourceRange.levelCount;
            continue;
        }
        const TransitionAccess access = transitionAccess(oldLayout, newLayout);
        // No queue family changes hands, and the barrier covers every layer, since a level's
        // layers share their layout.
        m_barriers.push_back({.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER,
                              .srcAccessMask = access.source,
                              .dstAccessMask = access.destination,
                              .oldLayout = oldLayout,
                              .newLayout = newLayout,
                              .srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
                              .dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
                              .image = image,
                              .subresourceRange = {aspect, level, 1, 0, VK_REMAINING_ARRAY_LAYERS}});
    }
}

// The batch is not emptied, so recording it twice repeats the transitions.
void ImageBarrierBatch::record(VkCommandBuffer commandBuffer) const {
    vkCmdPipelineBarrier(commandBuffer, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 0,
                         nullptr, 0, nullptr, static_cast<uint32_t>(m_barriers.size()), m_barriers.data());
}

} // namespace morvane
