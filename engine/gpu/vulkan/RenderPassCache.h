#pragma once

#include <compare>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "engine/gpu/vulkan/VulkanLoader.h"

namespace morvane {

/// What framebuffers and pipelines depend on. They serve every variant of their shape.
struct RenderPassShape {
    std::vector<VkFormat> colorFormats;
    VkFormat depthFormat = VK_FORMAT_UNDEFINED;
    uint32_t samples = 1;

    auto operator<=>(const RenderPassShape&) const = default;
};

/// What is not cleared is loaded; everything is stored.
struct RenderPassVariant {
    bool clearColor = false;
    bool clearDepth = false;
    bool depthReadOnly = false;

    VkImageLayout depthLayout() const {
        return depthReadOnly ? VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL
                             : VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
    }

    auto operator<=>(const RenderPassVariant&) const = default;
};

/// One render pass for each shape and variant in use, kept for the device's life. Any thread may call.
class RenderPassCache {
public:
    explicit RenderPassCache(VkDevice device) : m_device(device) {}
    ~RenderPassCache();

    VkRenderPass get(const RenderPassShape& shape, RenderPassVariant variant);
    size_t size() const;
    /// Of a pass that `get` gave; nothing for another.
    std::optional<RenderPassShape> shapeOf(VkRenderPass pass) const;

private:
    VkDevice m_device;
    mutable std::mutex m_mutex;
    std::map<RenderPassShape, std::map<RenderPassVariant, VkRenderPass>> m_passes;
};

} // namespace morvane
