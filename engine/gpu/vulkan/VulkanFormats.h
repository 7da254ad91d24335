#pragma once

#include "engine/formats/PixelFormat.h"
#include "engine/gpu/vulkan/VulkanLoader.h"

namespace morvane {

struct VertexAttribute;

/// `VK_FORMAT_UNDEFINED` where Vulkan has no equivalent.
VkFormat toVkFormat(PixelFormat format);
VkFormat toVkFormat(const VertexAttribute& attribute);

/// The first engine format that maps to `format`, or `None`.
PixelFormat toPixelFormat(VkFormat format);

VkImageAspectFlags aspectOf(PixelFormat format);

} // namespace morvane
