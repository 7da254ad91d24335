#pragma once

#include <span>

#include "engine/gpu/GpuCapabilities.h"
#include "engine/gpu/vulkan/VulkanLoader.h"

namespace morvane {

GpuVendor vendorOf(uint32_t vendorId);

/// The index of the first discrete GPU, else of the first integrated one, else 0.
size_t preferredDevice(std::span<const VkPhysicalDeviceProperties> devices);

/// Logs every device and gives the preferred one.
ResultOf<VkPhysicalDevice> selectPhysicalDevice(VkInstance instance);

void logPhysicalDeviceProperties(const VkPhysicalDeviceProperties& properties, size_t index);
void logDriverProperties(const VkPhysicalDeviceDriverProperties& driver);

/// Tells the user which driver to install, as exactly as what is known of the device allows.
LocId driverVersionHint(const GpuCapabilities& device);
LocId withDriverHint(const GpuCapabilities& device, LocId error);

} // namespace morvane
