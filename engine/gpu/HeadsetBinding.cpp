#include "engine/gpu/HeadsetBinding.h"

#include "engine/gpu/RenderDevice.h"
#include "engine/gpu/vulkan/PlatformDeviceVulkan.h"
#include "engine/gpu/vulkan/PlatformImageVulkan.h"
#include "engine/gpu/vulkan/PlatformTextureVulkan.h"
#include "engine/gpu/vulkan/QueueVulkan.h"

namespace morvane {

VulkanDeviceHandles vulkanDeviceHandles(const RenderDevice& device) {
    const PlatformDeviceVulkan& platform = device.platform();
    return {.instance = platform.instance(),
            .physicalDevice = platform.physicalDevice(),
            .device = platform.handle(),
            .queueFamily = platform.queueFamily(),
            .instanceExtensions = platform.instanceExtensions(),
            .deviceExtensions = platform.deviceExtensions()};
}

std::unique_lock<std::mutex> lockDeviceQueue(const RenderDevice& device) {
    return device.queue().lockForRuntime();
}

Texture wrapRuntimeImage(RenderDevice& device, VkImage image, const TextureDesc& desc, TextureState state) {
    auto wrapped =
        std::make_shared<PlatformImageVulkan>(device.platform(), image, desc, PlatformImageVulkan::Ownership::External);
    wrapped->submittedState = ImageLayoutState(layoutOf(state));
    return Texture(std::make_shared<PlatformTextureVulkan>(std::move(wrapped), desc), desc);
}

} // namespace morvane
