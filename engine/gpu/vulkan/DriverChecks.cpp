/*
 * Picks the physical device to render with and puts device and driver details into words for the
 * log and for error messages. Selection lists the devices, logs the properties of each and then
 * chooses by device type. The vendor ID matters twice: it decides how a packed driver version is
 * split, and the vendor decides which driver hint the user sees.
 */
#include "engine/gpu/vulkan/DriverChecks.h"

#include <algorithm>
#include <iterator>

#include "engine/core/Log.h"
#include "engine/gpu/vulkan/VulkanResult.h"

namespace morvane {
namespace {

// Text to show in the hints; no code here compares an installed driver with it.
constexpr const char* kMinimumNvidiaDriver = "v457.67";
constexpr const char* kMinimumAmdDriver = "v21.10.2";

// Gives `count` bits starting at bit `first`; `count` must stay below 32 for the shift to be
// defined.
constexpr uint32_t bitField(uint32_t value, int first, int count) {
    return (value >> first) & ((1u << count) - 1);
}

std::string vulkanVersionText(uint32_t version) {
    // Major from bit 22 up, then 10 bits of minor and 12 of patch: 4206842 gives 1.3.250.
    return fmt::format("{}.{}.{}", version >> 22, bitField(version, 12, 10), bitField(version, 0, 12));
}

/// Vendors pack the number in their own ways.
std::string driverVersionText(GpuVendor vendor, uint32_t version) {
    switch (vendor) {
        case GpuVendor::NVIDIA:
            // Fields of 10, 8, 8 and 6 bits: 1917894656 gives 457.67.0.0.
            return fmt::format("NVIDIA Internal driver version {}.{}.{}.{}", version >> 22, bitField(version, 14, 8),
                               bitField(version, 6, 8), bitField(version, 0, 6));
        case GpuVendor::INTEL:
            return fmt::format("Intel Internal driver version {}.{}", version >> 14, bitField(version, 0, 14));
        default: return "Internal driver version " + vulkanVersionText(version);
    }
}

std::string deviceTypeText(VkPhysicalDeviceType type) {
    // Indexed by the enum's value, so the order must follow `VkPhysicalDeviceType`, from 0 for
    // other to 4 for cpu. A value of 7 gives "7 (unknown)".
    constexpr const char* kNames[] = {"other", "integrated gpu", "discrete gpu", "virtual gpu", "cpu"};
    const auto index = static_cast<size_t>(type);
    return index < std::size(kNames) ? kNames[index] : fmt::format("{} (unknown)", index);
}

} // namespace

GpuVendor vendorOf(uint32_t vendorId) {
    switch (vendorId) {
        case 0x1002: return GpuVendor::AMD;
        case 0x10DE: return GpuVendor::NVIDIA;
        case 0x8086: return GpuVendor::INTEL;
        case 0x5143: return GpuVendor::QUALCOMM;
        default: return GpuVendor::Other;
    }
}

size_t preferredDevice(std::span<const VkPhysicalDeviceProperties> devices) {
    // The type is the outer loop, so a discrete GPU wins even when an integrated one is listed
    // earlier: integrated, discrete, discrete gives 1. With neither type present, or an empty
    // list, the result is 0.
    for (const auto type : {VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU, VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU}) {
        const auto found = std::ranges::find(devices, type, &VkPhysicalDeviceProperties::deviceType);
        if (found != devices.end()) return found - devices.begin();
    }
    return 0;
}

ResultOf<VkPhysicalDevice> selectPhysicalDevice(VkInstance instance) {
    uint32_t count = 0;
    if (const VkResult result = vkEnumeratePhysicalDevices(instance, &count, nullptr); result != VK_SUCCESS) {
        return Result::internalErrorFmt("vkEnumeratePhysicalDevices failed - {}", result).logSevere();
    }
    // `preferredDevice` gives 0 for an empty list too, so without this check the last line would
    // index an empty vector.
    if (count == 0) return Result::internalError("vkEnumeratePhysicalDevices found no physical devices").logSevere();
    std::vector<VkPhysicalDevice> devices(count);
    // `VK_INCOMPLETE`, for a list that grew between the two calls, also counts as a failure here.
    if (const VkResult result = vkEnumeratePhysicalDevices(instance, &count, devices.data()); result != VK_SUCCESS) {
        return Result::internalErrorFmt("VkEnumeratePhysicalDevices failed - {}", result).logSevere();
    }

    logInfo("Vulkan: {} physical devices found", count);
    std::vector<VkPhysicalDeviceProperties> properties(count);
    for (size_t index = 0; index < count; ++index) {
        vkGetPhysicalDeviceProperties(devices[index], &properties[index]);
        logPhysicalDeviceProperties(properties[index], index);
    }
    // `properties` and `devices` share their order, so the index fits both.
    const size_t selected = preferredDevice(properties);
    logInfo("Vulkan: Selected device: {}", selected);
    return devices[selected];
}

void logPhysicalDeviceProperties(const VkPhysicalDeviceProperties& properties, size_t index) {
    logInfo("Device[{}]: Vendor ID {:#x}", index, properties.vendorID);
    logInfo("Device[{}]: Device ID {:#x}", index, properties.deviceID);
    logInfo("Device[{}]: Type: {}; Name: {}", index, deviceTypeText(properties.deviceType), properties.deviceName);
    logInfo("Device[{}]: API version {}", index, vulkanVersionText(properties.apiVersion));
    logInfo("Device[{}]: {}", index, driverVersionText(vendorOf(properties.vendorID), properties.driverVersion));
}

void logDriverProperties(const VkPhysicalDeviceDriverProperties& driver) {
    logInfo("GPU driver name: {}", driver.driverName);
    logInfo("GPU driver version: {}", driver.driverInfo);
}

// Does not judge whether the driver is too old. The vendor's message needs the installed version
// as well, so an empty `driverInfo` leads to the generic hint, as does any other vendor.
LocId driverVersionHint(const GpuCapabilities& device) {
    if (!device.driverInfo.empty() && device.vendor == GpuVendor::NVIDIA) {
        return LocId::format("Error.DriverVersionNvidia_ss", device.driverInfo, kMinimumNvidiaDriver);
    }
    if (!device.driverInfo.empty() && device.vendor == GpuVendor::AMD) {
        return LocId::format("Error.DriverVersionAmd_ss", device.driverInfo, kMinimumAmdDriver);
    }
    return "Error.DriverVersionGeneric";
}

LocId withDriverHint(const GpuCapabilities& device, LocId error) {
    return error.concat(driverVersionHint(device), "\n\n");
}

} // namespace morvane
