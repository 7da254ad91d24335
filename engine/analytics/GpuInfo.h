#pragma once

#include <cstdint>
#include <string>

namespace morvane {
class RenderDevice;
}

namespace morvane::analytics {

enum class GpuApi : std::int64_t {
    Unknown = 0,
    OpenGL = 1,
    Direct3D10 = 2,
    Direct3D11 = 3,
    Direct3D12 = 4,
    Vulkan = 5,
    AppleMetal = 6,
    MoltenVK = 7,
};

enum class TriState : std::int64_t { Unknown = 0, False = 1, True = 2 };

/// The GPU as analytics and crash reports describe it.
struct GpuInfo {
    std::string name;
    std::string version;
    std::uint32_t id = 0;
    std::uint32_t vendorId = 0;
    std::string vendorName;
    std::int64_t memorySizeMb = 0;
    GpuApi apiType = GpuApi::Unknown;
    TriState multiThreadedRendering = TriState::Unknown;
    std::string npotSupport;
    std::int64_t maxTextureSize = 0;
    std::string graphicsShaderLevel;
    TriState supportsDrawCallInstancing = TriState::Unknown;
    TriState supportsRayTracing = TriState::Unknown;
    TriState supportsComputeShaders = TriState::Unknown;
    TriState supportsGeometryShaders = TriState::Unknown;

    /// The name, driver version, vendor and memory of the device; defined by engine/gpu.
    static GpuInfo fromRenderDevice(const RenderDevice& device);
};

/// Empty for an unknown value.
const char* gpuApiName(GpuApi api);
/// Two compact JSON objects: the descriptive values as texts, and the memory and texture size as integers.
void collectGpuInfo(const GpuInfo& info, std::string& dimensions, std::string& measures);

} // namespace morvane::analytics
