#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace morvane {

enum class GpuVendor : int32_t { AMD, NVIDIA, INTEL, APPLE, QUALCOMM, Other };

/// What the device is and can do. Fixed once it has been created.
struct GpuCapabilities {
    std::string deviceName;
    std::string driverInfo;
    GpuVendor vendor = GpuVendor::Other;
    uint32_t vendorId = 0;
    /// The driver renders on the CPU.
    bool isSoftware = false;
    uint64_t largestDeviceLocalHeap = 0;

    /// The hardware's ray queries and pipelines.
    bool supportsRayTracing = false;
    /// Ray-traced views and stills, which walk acceleration structures of their own through buffer addresses in
    /// 64-bit integers, with or without the hardware's.
    bool offersRayTracing = false;
    bool supportsMeshShaders = false;
    bool supportsShaderClock = false;
    bool supportsShaderDebugPrintf = false;
    bool supportsMemoryBudget = false;
    bool usesPageableDeviceMemory = false;
    bool supportsFragmentShadingRate = false;
    bool supportsFsrWithMultipleViewports = false;

    uint32_t subgroupSize = 0;
    uint32_t maxTextureSize2d = 0;
    uint32_t maxTextureSize3d = 0;
    uint32_t maxSamplersPerStage = 0;
    uint32_t maxStorageImagesPerStage = 0;
    uint32_t maxStorageBuffersPerStage = 0;
    uint32_t maxUniformBufferRange = 0;
    uint32_t maxStorageBufferRange = 0;
    /// On the narrowest axis.
    uint32_t maxDispatchGroups = 0;
    uint32_t maxDrawIndirectCount = 0;
};

} // namespace morvane
