#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/gpu/Texture.h"
#include "engine/gpu/vulkan/VulkanLoader.h"

namespace morvane {

class RenderDevice;

/// What a headset's runtime asks of the device that renders for it: the device enables these extensions, runs on the
/// runtime's physical device, and lets the runtime use its queue. The headset module fills it; the device only asks.
class HeadsetBinding {
public:
    virtual ~HeadsetBinding() = default;

    virtual std::vector<std::string> getVulkanInstanceExtensions() = 0;
    virtual std::vector<std::string> getVulkanDeviceExtensions() = 0;
    /// The physical device of `instance` that the runtime renders with; null leaves the choice to the device.
    virtual VkPhysicalDevice physicalDevice(VkInstance instance) = 0;
};

/// The device's Vulkan objects, for a runtime that creates its session on them.
struct VulkanDeviceHandles {
    VkInstance instance = VK_NULL_HANDLE;
    VkPhysicalDevice physicalDevice = VK_NULL_HANDLE;
    VkDevice device = VK_NULL_HANDLE;
    uint32_t queueFamily = 0;
    /// The extensions that the instance and the device were created with.
    std::vector<std::string> instanceExtensions;
    std::vector<std::string> deviceExtensions;
};

VulkanDeviceHandles vulkanDeviceHandles(const RenderDevice& device);

/// Held while a runtime submits to the device's queue, which the device's own submissions also take.
std::unique_lock<std::mutex> lockDeviceQueue(const RenderDevice& device);

/// A texture over an image that the runtime owns, on this device. The runtime hands it over in `state` and takes it
/// back in the same state; the texture never destroys it.
Texture wrapRuntimeImage(RenderDevice& device, VkImage image, const TextureDesc& desc, TextureState state);

} // namespace morvane
