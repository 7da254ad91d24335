#pragma once

#include <array>
#include <vector>

#include "engine/gpu/Texture.h"
#include "engine/gpu/vulkan/VulkanLoader.h"

namespace morvane {

inline constexpr uint32_t kMaxMipCount = 16;

inline VkImageLayout layoutOf(TextureState state) {
    static_assert(static_cast<int>(TextureState::Preinitialized) == VK_IMAGE_LAYOUT_PREINITIALIZED);
    return state == TextureState::Present ? VK_IMAGE_LAYOUT_PRESENT_SRC_KHR : static_cast<VkImageLayout>(state);
}

struct MipRange {
    uint32_t first = 0;
    uint32_t count = 1;
};

/// The layout of each mip level of an image. All layers of a level share it.
class ImageLayoutState {
public:
    explicit ImageLayoutState(VkImageLayout layout = VK_IMAGE_LAYOUT_UNDEFINED) { m_mipLayouts.fill(layout); }

    VkImageLayout at(uint32_t level) const { return m_mipLayouts[level]; }
    bool isUniformly(VkImageLayout layout, MipRange range) const;
    void set(VkImageLayout layout, MipRange range);

private:
    std::array<VkImageLayout, kMaxMipCount> m_mipLayouts;
};

struct TransitionAccess {
    VkAccessFlags source = 0;
    VkAccessFlags destination = 0;
};
/// The accesses that a layout transition waits for and makes visible.
TransitionAccess transitionAccess(VkImageLayout from, VkImageLayout to);

/// Collects layout transitions, to record them as one barrier that waits for all earlier commands.
class ImageBarrierBatch {
public:
    /// Adds one transition for each run of levels that change alike.
    void add(VkImage image, VkImageAspectFlags aspect, uint32_t mipCount, const ImageLayoutState& from,
             const ImageLayoutState& to);

    bool empty() const { return m_barriers.empty(); }
    void record(VkCommandBuffer commandBuffer) const;

private:
    std::vector<VkImageMemoryBarrier> m_barriers;
};

} // namespace morvane
