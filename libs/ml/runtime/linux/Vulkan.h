#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#define VK_NO_PROTOTYPES
#include <vulkan/vulkan.h>

#include "libs/ml/core/Exception.h"

namespace OrvelQuorra {

/// A Vulkan device that can serve as a GPU device.
struct VulkanDeviceInfo {
    std::string name;
    uint64_t deviceId = 0;
    uint32_t vendorId = 0;
    /// The device's LUID when valid, else the first 8 bytes of its UUID.
    uint64_t luid = 0;
    /// A GPU of its own, not one that shares the processor's memory or a software renderer.
    bool discrete = false;
};

/// The order in which `devices` are tried for high-performance work: the discrete GPUs, then the others, each in the
/// order given.
std::vector<const VulkanDeviceInfo*> highPerformanceOrder(const std::vector<VulkanDeviceInfo>& devices);

/// Whether devices of CPU type (software renderers) count as qualifying; only tests and benchmarks admit them.
void setSoftwareVulkanDevicesAdmitted(bool admitted);
/// Turns on the validation layer, and its messenger, for instances made after the call; `onMessage` receives every
/// warning and error.
void setVulkanValidation(void (*onMessage)(const char* message));

/// The process-wide instance's devices with Vulkan 1.2 or later, timeline semaphores, a compute queue and memory
/// exportable as a file descriptor, in the order Vulkan lists them; empty without a loader.
std::vector<VulkanDeviceInfo> qualifyingVulkanDevices();
/// Makes `qualifyingVulkanDevices` return `devices` in place of the instance's own until called with none; only tests
/// hand a list, to show the choice among kinds of device this machine lacks. Vulkan devices are still made only on
/// the instance's own.
void setQualifyingVulkanDevicesOverride(std::optional<std::vector<VulkanDeviceInfo>> devices);

/// The functions of one Vulkan device, with its compute queue behind a lock (Vulkan queues need it).
class VulkanDevice {
public:
    ~VulkanDevice();
    VulkanDevice(const VulkanDevice&) = delete;
    VulkanDevice& operator=(const VulkanDevice&) = delete;

    VkPhysicalDevice physical = VK_NULL_HANDLE;
    VkDevice device = VK_NULL_HANDLE;
    VkQueue queue = VK_NULL_HANDLE;
    uint32_t queueFamily = 0;
    VkPhysicalDeviceProperties properties{};
    VkPhysicalDeviceMemoryProperties memory{};
    std::mutex queueMutex;
    PFN_vkGetDeviceProcAddr getDeviceProcAddr = nullptr;

    /// A device function by name; throws `Exception` 13 when the device lacks it.
    PFN_vkVoidFunction function(const char* name) const;
    /// An instance function by name, or null.
    PFN_vkVoidFunction instanceFunction(const char* name) const;
    /// A memory type among `allowed` with all of `flags`; throws `Exception` 13 without one.
    uint32_t memoryType(uint32_t allowed, VkMemoryPropertyFlags flags) const;

    // The device functions that the runtime calls.
    PFN_vkDestroyDevice vkDestroyDevice = nullptr;
    PFN_vkDeviceWaitIdle vkDeviceWaitIdle = nullptr;
    PFN_vkCreateBuffer vkCreateBuffer = nullptr;
    PFN_vkDestroyBuffer vkDestroyBuffer = nullptr;
    PFN_vkGetBufferMemoryRequirements vkGetBufferMemoryRequirements = nullptr;
    PFN_vkAllocateMemory vkAllocateMemory = nullptr;
    PFN_vkFreeMemory vkFreeMemory = nullptr;
    PFN_vkBindBufferMemory vkBindBufferMemory = nullptr;
    PFN_vkMapMemory vkMapMemory = nullptr;
    PFN_vkUnmapMemory vkUnmapMemory = nullptr;
    PFN_vkGetMemoryFdKHR vkGetMemoryFdKHR = nullptr;
    PFN_vkCreateCommandPool vkCreateCommandPool = nullptr;
    PFN_vkDestroyCommandPool vkDestroyCommandPool = nullptr;
    PFN_vkAllocateCommandBuffers vkAllocateCommandBuffers = nullptr;
    PFN_vkBeginCommandBuffer vkBeginCommandBuffer = nullptr;
    PFN_vkEndCommandBuffer vkEndCommandBuffer = nullptr;
    PFN_vkCmdCopyBuffer vkCmdCopyBuffer = nullptr;
    PFN_vkCmdPipelineBarrier vkCmdPipelineBarrier = nullptr;
    PFN_vkQueueSubmit vkQueueSubmit = nullptr;
    PFN_vkCreateFence vkCreateFence = nullptr;
    PFN_vkDestroyFence vkDestroyFence = nullptr;
    PFN_vkWaitForFences vkWaitForFences = nullptr;
    PFN_vkCreateSemaphore vkCreateSemaphore = nullptr;
    PFN_vkDestroySemaphore vkDestroySemaphore = nullptr;
    PFN_vkWaitSemaphores vkWaitSemaphores = nullptr;
    PFN_vkGetSemaphoreCounterValue vkGetSemaphoreCounterValue = nullptr;

    /// Runs `record` in a fresh command buffer on the queue and waits for it and for all work submitted before it. The
    /// queue is locked while `record` runs and the buffer is submitted, not during the wait.
    void submitAndWait(const std::function<void(VkCommandBuffer)>& record);
    /// The same, with the submission signalling `value` on the timeline semaphore `timeline`, which is waited for.
    void submitAndWait(const std::function<void(VkCommandBuffer)>& record, VkSemaphore timeline, uint64_t value);

private:
    friend std::shared_ptr<VulkanDevice> createVulkanDevice(uint64_t luid);
    VulkanDevice() = default;
    VkCommandPool m_pool = VK_NULL_HANDLE;
};

/// A new Vulkan device on the qualifying device of `luid`. Throws `Exception` 28 "No supported GPUs found" when
/// there is none, and what `deviceCreationFailure` gives when the device or its queue cannot be made.
std::shared_ptr<VulkanDevice> createVulkanDevice(uint64_t luid);

/// What a failure to make a device or its queue throws: code 13, "Quorra WinML Exception, Unsupported device Error"
/// when the device lacks a feature or extension asked of it, else "Quorra WinML Exception".
MLFrameworkException deviceCreationFailure(VkResult result);

/// Throws `Exception` 13 naming `what` for a failed Vulkan result.
void checkVulkan(VkResult result, const char* what);

} // namespace OrvelQuorra
