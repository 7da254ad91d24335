#pragma once

// The one way to include Vulkan. The loader is opened at run time, so that a machine without it gets a message instead
// of a program that does not start, and its functions are reached through pointers of the same names.

#define VK_NO_PROTOTYPES
#include <vulkan/vulkan_core.h>

#include <cstdint>
#include <vector>

#include "engine/core/Result.h"

// clang-format off
#define MORVANE_VULKAN_FUNCTIONS(F) \
    F(vkAcquireNextImageKHR) F(vkAllocateCommandBuffers) F(vkAllocateDescriptorSets) \
    F(vkAllocateMemory) F(vkBeginCommandBuffer) F(vkBindBufferMemory) \
    F(vkBindImageMemory) F(vkCmdBeginRenderPass) F(vkCmdBindDescriptorSets) \
    F(vkCmdBindIndexBuffer) F(vkCmdBindPipeline) F(vkCmdBindVertexBuffers) \
    F(vkCmdBlitImage) F(vkCmdClearColorImage) F(vkCmdCopyBuffer) F(vkCmdCopyImage) \
    F(vkCmdCopyBufferToImage) F(vkCmdCopyImageToBuffer) F(vkCmdDispatch) \
    F(vkCmdDispatchIndirect) F(vkCmdDraw) F(vkCmdDrawIndexed) \
    F(vkCmdDrawIndexedIndirect) F(vkCmdDrawIndexedIndirectCount) F(vkCmdEndRenderPass) \
    F(vkCmdFillBuffer) F(vkCmdPipelineBarrier) F(vkCmdPushConstants) \
    F(vkResetQueryPool) F(vkCmdResolveImage) F(vkCmdSetScissor) \
    F(vkCmdSetViewport) F(vkCmdWriteTimestamp) F(vkCreateQueryPool) F(vkDestroyQueryPool) F(vkGetQueryPoolResults) \
    F(vkCreateBuffer) F(vkCreateCommandPool) F(vkCreateComputePipelines) \
    F(vkCreateDescriptorPool) F(vkCreateDescriptorSetLayout) F(vkCreateDevice) \
    F(vkCreateFence) F(vkCreateFramebuffer) F(vkCreateGraphicsPipelines) \
    F(vkCreateImage) F(vkCreateImageView) F(vkCreateInstance) \
    F(vkCreatePipelineCache) F(vkDestroyPipelineCache) F(vkGetPipelineCacheData) \
    F(vkCreatePipelineLayout) F(vkCreateRenderPass) F(vkCreateSampler) \
    F(vkCreateSemaphore) F(vkCreateShaderModule) F(vkCreateSwapchainKHR) \
    F(vkDestroyBuffer) F(vkDestroyCommandPool) F(vkDestroyDescriptorPool) \
    F(vkDestroyDescriptorSetLayout) F(vkDestroyDevice) F(vkDestroyFence) \
    F(vkDestroyFramebuffer) F(vkDestroyImage) F(vkDestroyImageView) \
    F(vkDestroyInstance) F(vkDestroyPipeline) F(vkDestroyPipelineLayout) \
    F(vkDestroyRenderPass) F(vkDestroySampler) F(vkDestroySemaphore) \
    F(vkDestroyShaderModule) F(vkDestroySurfaceKHR) F(vkDestroySwapchainKHR) \
    F(vkEndCommandBuffer) F(vkEnumerateDeviceExtensionProperties) F(vkEnumerateInstanceExtensionProperties) \
    F(vkEnumerateInstanceLayerProperties) F(vkEnumeratePhysicalDevices) F(vkFreeMemory) \
    F(vkGetBufferDeviceAddress) F(vkGetBufferMemoryRequirements) F(vkGetDeviceProcAddr) \
    F(vkGetDeviceQueue) F(vkGetImageMemoryRequirements2) F(vkGetInstanceProcAddr) \
    F(vkGetPhysicalDeviceFeatures2) F(vkGetPhysicalDeviceFormatProperties) F(vkGetPhysicalDeviceImageFormatProperties) \
    F(vkGetPhysicalDeviceMemoryProperties) F(vkGetPhysicalDeviceMemoryProperties2) F(vkGetPhysicalDeviceProperties) F(vkGetPhysicalDeviceProperties2) \
    F(vkGetPhysicalDeviceQueueFamilyProperties) F(vkGetPhysicalDeviceSurfaceCapabilitiesKHR) F(vkGetPhysicalDeviceSurfaceFormatsKHR) \
    F(vkGetPhysicalDeviceSurfacePresentModesKHR) F(vkGetPhysicalDeviceSurfaceSupportKHR) F(vkGetSwapchainImagesKHR) \
    F(vkMapMemory) F(vkQueuePresentKHR) F(vkQueueSubmit) \
    F(vkQueueWaitIdle) F(vkResetCommandPool) F(vkResetDescriptorPool) \
    F(vkResetFences) F(vkUpdateDescriptorSets) F(vkWaitForFences)
// clang-format on

namespace morvane {

#define MORVANE_DECLARE_VULKAN_FUNCTION(name) extern PFN_##name name;
MORVANE_VULKAN_FUNCTIONS(MORVANE_DECLARE_VULKAN_FUNCTION)
#undef MORVANE_DECLARE_VULKAN_FUNCTION

inline constexpr VkApplicationInfo kVulkanApplicationInfo{.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO,
                                                          .pApplicationName = "Formwell",
                                                          .applicationVersion = 1,
                                                          .pEngineName = "Morvane",
                                                          .engineVersion = 1,
                                                          .apiVersion = VK_API_VERSION_1_2};

inline constexpr const char* kVulkanLoaderName = "libvulkan.so.1";

/// Opens `loaderName` from the system's library folders alone and fills in the functions from it.
Result loadVulkanFunctions(const char* loaderName);

/// Opens the system's loader, fills in the functions and makes sure that it can create an instance of `apiVersion`.
Result checkVulkanLoader(uint32_t apiVersion);

/// Calls one of Vulkan's listing functions twice: for the count, then for the items.
template <class Item, class Function, class... Arguments>
std::vector<Item> enumerateVulkan(Function function, Arguments... arguments) {
    uint32_t count = 0;
    function(arguments..., &count, nullptr);
    std::vector<Item> items(count);
    if (count != 0) function(arguments..., &count, items.data());
    items.resize(count);
    return items;
}

} // namespace morvane
