#pragma once

#include <string_view>
#include <vector>

#include "engine/gpu/GpuCapabilities.h"
#include "engine/gpu/vulkan/VulkanLoader.h"

namespace morvane {

/// Everything that a physical device offers and the engine can use, in the form that device creation takes.
class DeviceFeatures {
public:
    explicit DeviceFeatures(VkPhysicalDevice device);
    DeviceFeatures(const DeviceFeatures&) = delete;
    DeviceFeatures& operator=(const DeviceFeatures&) = delete;

    /// The head of a chain that points into this object.
    const VkPhysicalDeviceFeatures2& chain() const { return m_core; }
    /// What the device is created with: the extensions that a headset's runtime shares through and the optional ones,
    /// each where the device offers it.
    const std::vector<const char*>& extensions() const { return m_extensions; }
    bool hasBufferAddresses() const { return m_vulkan12.bufferDeviceAddress; }

    void fillCapabilities(GpuCapabilities& capabilities) const;

private:
    void findExtensions();
    bool has(std::string_view extension) const;
    bool shadingRateWorksWithMultipleViewports() const;

    template <class Features>
    void link(Features& features, bool available) {
        if (!available) return;
        features.pNext = m_core.pNext;
        m_core.pNext = &features;
    }

    VkPhysicalDevice m_device;
    std::vector<const char*> m_extensions;
    VkPhysicalDeviceFeatures2 m_core{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};
    VkPhysicalDeviceVulkan11Features m_vulkan11{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_1_FEATURES};
    VkPhysicalDeviceVulkan12Features m_vulkan12{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES};
    VkPhysicalDeviceShaderClockFeaturesKHR m_clock{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SHADER_CLOCK_FEATURES_KHR};
    VkPhysicalDeviceRayQueryFeaturesKHR m_rayQuery{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_RAY_QUERY_FEATURES_KHR};
    VkPhysicalDeviceAccelerationStructureFeaturesKHR m_acceleration{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ACCELERATION_STRUCTURE_FEATURES_KHR};
    VkPhysicalDeviceMemoryPriorityFeaturesEXT m_priority{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MEMORY_PRIORITY_FEATURES_EXT};
    VkPhysicalDevicePageableDeviceLocalMemoryFeaturesEXT m_pageable{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PAGEABLE_DEVICE_LOCAL_MEMORY_FEATURES_EXT};
    VkPhysicalDeviceMeshShaderFeaturesEXT m_mesh{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MESH_SHADER_FEATURES_EXT};
    VkPhysicalDeviceFragmentShadingRateFeaturesKHR m_shadingRate{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FRAGMENT_SHADING_RATE_FEATURES_KHR};
};

} // namespace morvane
