#pragma once

#include "engine/gpu/vulkan/GraphicsResource.h"
#include "engine/gpu/vulkan/VulkanLoader.h"

namespace morvane {

/// Owns the handles that program creation puts in it, and the pipelines made from them. Absent stages are null.
class PlatformProgramVulkan : public GraphicsResource {
public:
    explicit PlatformProgramVulkan(PlatformDeviceVulkan& device) : GraphicsResource(device) {}
    ~PlatformProgramVulkan();

    VkShaderModule vertexModule = VK_NULL_HANDLE;
    VkShaderModule taskModule = VK_NULL_HANDLE;
    VkShaderModule meshModule = VK_NULL_HANDLE;
    VkShaderModule fragmentModule = VK_NULL_HANDLE;
    VkShaderModule computeModule = VK_NULL_HANDLE;
    VkDescriptorSetLayout descriptorSetLayout = VK_NULL_HANDLE;
    VkPipelineLayout pipelineLayout = VK_NULL_HANDLE;
    /// A hash of the code of its stages, which names it from one run to the next; 0 for none.
    uint64_t code = 0;
    /// Whether its fragment stage does no more than write colours, so that a pass without colour attachments, such as
    /// a shadow map's, draws without it.
    bool fragmentWritesOnlyColors = false;
};

class PlatformSamplerVulkan : public GraphicsResource {
public:
    PlatformSamplerVulkan(PlatformDeviceVulkan& device, VkSampler ownedSampler)
        : GraphicsResource(device), sampler(ownedSampler) {}
    ~PlatformSamplerVulkan();

    const VkSampler sampler;
};

} // namespace morvane
