/*
 * Fills the analytics record of the GPU from the device's capabilities.
 */
#include "engine/analytics/GpuInfo.h"
#include "engine/gpu/RenderDevice.h"

namespace morvane::analytics {

GpuInfo GpuInfo::fromRenderDevice(const RenderDevice& device) {
    const GpuCapabilities& capabilities = device.capabilities();
    GpuInfo info;
    info.name = capabilities.deviceName;
    info.version = capabilities.driverInfo;
    info.vendorId = capabilities.vendorId;
    info.vendorName = std::string(device.vendorName());
    // Bytes become whole mebibytes, rounded down: 8589934592 >> 20 gives 8192.
    info.memorySizeMb = static_cast<std::int64_t>(capabilities.largestDeviceLocalHeap >> 20);
    return info;
}

} // namespace morvane::analytics
