/*
 * Finds which of the listed extensions a physical device offers, then asks the driver for the
 * matching features through one chain of structures. The constructor must run in that order,
 * because the extensions found decide which structures join the chain. Device creation can take
 * the resulting names and chain, and `fillCapabilities` turns the same data into plain flags.
 */
#include "engine/gpu/vulkan/DeviceFeatures.h"

#include <algorithm>

#include "engine/core/Log.h"
#include "engine/gpu/vulkan/VulkanResult.h"

namespace morvane {
namespace {

// An extension outside this table and the next one is never enabled, and `has` answers false for
// it even if the device offers it. The tables share no name, so none is listed twice.
constexpr const char* kOptionalExtensions[] = {
    VK_EXT_MESH_SHADER_EXTENSION_NAME,
    VK_EXT_CALIBRATED_TIMESTAMPS_EXTENSION_NAME,
    VK_EXT_MEMORY_BUDGET_EXTENSION_NAME,
    VK_KHR_RAY_QUERY_EXTENSION_NAME,
    VK_KHR_RAY_TRACING_PIPELINE_EXTENSION_NAME,
    VK_KHR_ACCELERATION_STRUCTURE_EXTENSION_NAME,
    VK_KHR_DEFERRED_HOST_OPERATIONS_EXTENSION_NAME,
    VK_EXT_MEMORY_PRIORITY_EXTENSION_NAME,
    VK_EXT_PAGEABLE_DEVICE_LOCAL_MEMORY_EXTENSION_NAME,
    VK_KHR_FRAGMENT_SHADING_RATE_EXTENSION_NAME,
    VK_KHR_SHADER_CLOCK_EXTENSION_NAME,
    VK_KHR_SHADER_NON_SEMANTIC_INFO_EXTENSION_NAME,
};

/// What a headset's runtime shares images, fences and semaphores through. The device carries those that it offers,
/// with or without a headset, so that one switched on while the program runs can render with it.
constexpr const char* kSharingExtensions[] = {
    VK_KHR_EXTERNAL_MEMORY_EXTENSION_NAME,           VK_KHR_EXTERNAL_FENCE_EXTENSION_NAME,
    VK_KHR_EXTERNAL_SEMAPHORE_EXTENSION_NAME,        VK_KHR_EXTERNAL_MEMORY_FD_EXTENSION_NAME,
    VK_KHR_EXTERNAL_FENCE_FD_EXTENSION_NAME,         VK_KHR_EXTERNAL_SEMAPHORE_FD_EXTENSION_NAME,
    VK_KHR_GET_MEMORY_REQUIREMENTS_2_EXTENSION_NAME, VK_KHR_DEDICATED_ALLOCATION_EXTENSION_NAME,
};

/// None, after a report, when the driver cannot list them.
std::vector<VkExtensionProperties> offeredExtensions(VkPhysicalDevice device) {
    uint32_t count = 0;
    if (!VULKAN_VERIFY(vkEnumerateDeviceExtensionProperties(device, nullptr, &count, nullptr))) return {};
    std::vector<VkExtensionProperties> offered(count);
    // The second call gets room for `count` entries and writes back how many it filled, hence the
    // resize below. With a count of zero there is nothing to fetch.
    if (count != 0 && !VULKAN_VERIFY(vkEnumerateDeviceExtensionProperties(device, nullptr, &count, offered.data())))
        return {};
    offered.resize(count);
    return offered;
}

} // namespace

DeviceFeatures::DeviceFeatures(VkPhysicalDevice device) : m_device(device) {
    findExtensions();

    // Ray queries build on acceleration structures, so the two feature structures are linked
    // together or not at all. The same goes for pageable memory and memory priority.
    const bool rayQueries = has(VK_KHR_RAY_QUERY_EXTENSION_NAME) && has(VK_KHR_ACCELERATION_STRUCTURE_EXTENSION_NAME);
    const bool pageable =
        has(VK_EXT_PAGEABLE_DEVICE_LOCAL_MEMORY_EXTENSION_NAME) && has(VK_EXT_MEMORY_PRIORITY_EXTENSION_NAME);
    // Each link goes in right behind `m_core`: after these two the chain reads core, 1.2, 1.1. A
    // structure whose extension is absent must stay out of the chain; its fields then remain zero,
    // which reads as unsupported.
    link(m_vulkan11, true);
    link(m_vulkan12, true);
    link(m_clock, has(VK_KHR_SHADER_CLOCK_EXTENSION_NAME));
    link(m_rayQuery, rayQueries);
    link(m_acceleration, rayQueries);
    link(m_priority, pageable);
    link(m_pageable, pageable);
    link(m_mesh, has(VK_EXT_MESH_SHADER_EXTENSION_NAME));
    link(m_shadingRate, has(VK_KHR_FRAGMENT_SHADING_RATE_EXTENSION_NAME));
    // Fills all the linked structures at once, so every link has to come before it.
    vkGetPhysicalDeviceFeatures2(device, &m_core);
}

// Feature fields can be read without asking for their extension first, since unlinked structures
// hold zeros.
void DeviceFeatures::fillCapabilities(GpuCapabilities& capabilities) const {
    capabilities.supportsRayTracing = m_acceleration.accelerationStructure && m_rayQuery.rayQuery &&
                                      has(VK_KHR_RAY_TRACING_PIPELINE_EXTENSION_NAME) &&
                                      has(VK_KHR_DEFERRED_HOST_OPERATIONS_EXTENSION_NAME);
    // Looks at no ray tracing extension, so it can differ from `supportsRayTracing`.
    capabilities.offersRayTracing = m_vulkan12.bufferDeviceAddress && m_core.features.shaderInt64;
    // Both stages are required: a device with mesh shaders but no task shaders counts as
    // unsupported.
    capabilities.supportsMeshShaders = m_mesh.taskShader && m_mesh.meshShader;
    capabilities.supportsShaderClock = m_clock.shaderSubgroupClock && m_clock.shaderDeviceClock;
    capabilities.supportsShaderDebugPrintf = has(VK_KHR_SHADER_NON_SEMANTIC_INFO_EXTENSION_NAME);
    capabilities.supportsMemoryBudget = has(VK_EXT_MEMORY_BUDGET_EXTENSION_NAME);
    capabilities.usesPageableDeviceMemory = m_priority.memoryPriority && m_pageable.pageableDeviceLocalMemory;
    capabilities.supportsFragmentShadingRate = has(VK_KHR_FRAGMENT_SHADING_RATE_EXTENSION_NAME);
    // The query chains a structure that belongs to the extension, so `&&` must keep it from
    // running without that extension.
    capabilities.supportsFsrWithMultipleViewports =
        capabilities.supportsFragmentShadingRate && shadingRateWorksWithMultipleViewports();
}

void DeviceFeatures::findExtensions() {
    const std::vector<VkExtensionProperties> offered = offeredExtensions(m_device);
    const auto isOffered = [&offered](std::string_view name) {
        return std::ranges::any_of(offered, [name](const auto& extension) { return name == extension.extensionName; });
    };
    for (const char* name : kSharingExtensions)
        if (isOffered(name)) m_extensions.push_back(name);
    for (const char* name : kOptionalExtensions) {
        if (!isOffered(name)) continue;
        logInfo("  available extension: {}", name);
        // Stores the pointer alone, which stays valid because the tables hold string literals.
        m_extensions.push_back(name);
    }
}

bool DeviceFeatures::has(std::string_view extension) const {
    // Comparing with a `string_view` matches the text, not the pointer.
    return std::ranges::find(m_extensions, extension) != m_extensions.end();
}

bool DeviceFeatures::shadingRateWorksWithMultipleViewports() const {
    VkPhysicalDeviceFragmentShadingRatePropertiesKHR shadingRate{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FRAGMENT_SHADING_RATE_PROPERTIES_KHR};
    VkPhysicalDeviceProperties2 properties{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2, &shadingRate};
    vkGetPhysicalDeviceProperties2(m_device, &properties);
    return shadingRate.primitiveFragmentShadingRateWithMultipleViewports;
}

} // namespace morvane
