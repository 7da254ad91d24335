#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/gpu/Texture.h"
#include "engine/gpu/vulkan/VulkanLoader.h"

struct XrSessionCreateInfo;

namespace morvane {

class RenderDevice;

/// What a headset's runtime asks of the device that renders for it: the device enables these extensions, runs on the
/// runtime's physical device, lets the runtime use its queue, and has the headset's session made on its own Vulkan
/// objects. The headset module fills it; the device only asks.
class HeadsetBinding {
public:
    virtual ~HeadsetBinding() = default;

    virtual std::vector<std::string> getVulkanInstanceExtensions() = 0;
    virtual std::vector<std::string> getVulkanDeviceExtensions() = 0;
    /// The physical device of `instance` that the runtime renders with; null leaves the choice to the device.
    virtual VkPhysicalDevice physicalDevice(VkInstance instance) = 0;
    /// The headset system that sessions are made for; 0 while no headset is known.
    virtual uint64_t systemId() const = 0;
    /// Makes the headset's session and its reference spaces from `info`, whose chain holds the device's Vulkan
    /// binding; true when the session exists afterwards.
    virtual bool createSession(const XrSessionCreateInfo& info) = 0;

    /// The headset's wrapper while one exists, null while VR is off. The wrapper installs itself when it is made and
    /// goes with its end, so that a device made before it still reaches it.
    static HeadsetBinding* installed();
    static void install(HeadsetBinding* binding);
    /// Clears the installed wrapper when it is `binding`.
    static void uninstall(const HeadsetBinding* binding);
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
/// The same lock without waiting: it owns nothing while a thread holds it. Never call it on a thread that holds it.
std::unique_lock<std::mutex> tryLockDeviceQueue(const RenderDevice& device);

/// A texture over an image that the runtime owns, on this device. The runtime hands it over in `state` and takes it
/// back in the same state; the texture never destroys it.
Texture wrapRuntimeImage(RenderDevice& device, VkImage image, const TextureDesc& desc, TextureState state);

} // namespace morvane
