/*
 * Connects the render device with a headset runtime. A single installed binding lets the device
 * find the headset, and recreateXrSession hands it the device's Vulkan objects to make a session
 * on. In the other direction, the free functions give a runtime those handles, the queue's lock
 * and textures over its own images.
 */
#include "engine/gpu/HeadsetBinding.h"

#include "engine/core/Assert.h"
#include "engine/core/Log.h"
#include "engine/gpu/RenderDevice.h"
#include "engine/gpu/vulkan/OpenXr.h"
#include "engine/gpu/vulkan/PlatformDeviceVulkan.h"
#include "engine/gpu/vulkan/PlatformImageVulkan.h"
#include "engine/gpu/vulkan/PlatformTextureVulkan.h"
#include "engine/gpu/vulkan/QueueVulkan.h"

namespace morvane {
namespace {

// Not owned. It has no lock, so callers must order installing and removing against its use.
HeadsetBinding* gInstalledHeadset = nullptr;

} // namespace

HeadsetBinding* HeadsetBinding::installed() {
    return gInstalledHeadset;
}

void HeadsetBinding::install(HeadsetBinding* binding) {
    gInstalledHeadset = binding;
}

// The comparison protects a successor: if A and then B were installed, the end of A leaves B in
// place.
void HeadsetBinding::uninstall(const HeadsetBinding* binding) {
    if (gInstalledHeadset == binding) gInstalledHeadset = nullptr;
}

// Returns false without an installed headset; otherwise the result is the headset's own.
bool RenderDevice::recreateXrSession() {
    HeadsetBinding* headset = HeadsetBinding::installed();
    if (!headset) {
        MORVANE_FAIL("You are trying to use gVrUtil when VR is disabled");
        return false;
    }
    logInfo("VR -- RECREATE OPENXR SESSION");
    // The runtime submits on the graphics queue, the first of its family, under the queue's lock.
    XrGraphicsBindingVulkanKHR binding{XR_TYPE_GRAPHICS_BINDING_VULKAN_KHR};
    binding.instance = m_platform->instance();
    binding.physicalDevice = m_platform->physicalDevice();
    binding.device = m_platform->handle();
    binding.queueFamilyIndex = m_platform->queueFamily();
    binding.queueIndex = 0;
    // The info points to the binding on this stack frame, so the headset may use the chain only
    // during the call.
    const XrSessionCreateInfo info{XR_TYPE_SESSION_CREATE_INFO, &binding, 0, headset->systemId()};
    return headset->createSession(info);
}

VulkanDeviceHandles vulkanDeviceHandles(const RenderDevice& device) {
    const PlatformDeviceVulkan& platform = device.platform();
    return {.instance = platform.instance(),
            .physicalDevice = platform.physicalDevice(),
            .device = platform.handle(),
            .queueFamily = platform.queueFamily(),
            .instanceExtensions = platform.instanceExtensions(),
            .deviceExtensions = platform.deviceExtensions()};
}

// The returned lock is what holds the queue, so the caller has to keep it for the whole
// submission; a discarded result unlocks at once.
std::unique_lock<std::mutex> lockDeviceQueue(const RenderDevice& device) {
    return device.queue().lockForRuntime();
}

// The caller has to ask owns_lock() before submitting.
std::unique_lock<std::mutex> tryLockDeviceQueue(const RenderDevice& device) {
    return device.queue().tryLockForRuntime();
}

Texture wrapRuntimeImage(RenderDevice& device, VkImage image, const TextureDesc& desc, TextureState state) {
    auto wrapped =
        std::make_shared<PlatformImageVulkan>(device.platform(), image, desc, PlatformImageVulkan::Ownership::External);
    // Records the layout in which the runtime hands the image over as its starting state. It must
    // be set before the move below, which leaves this pointer null.
    wrapped->submittedState = ImageLayoutState(layoutOf(state));
    return Texture(std::make_shared<PlatformTextureVulkan>(std::move(wrapped), desc), desc);
}

} // namespace morvane
