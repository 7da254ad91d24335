#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/crash/CrashEvent.h"

namespace morvane::orvel::sentry {

/// A flag that may be left out: `NotSet` writes no key.
enum class Tristate : uint64_t { NotSet = 0, False = 1, True = 2 };

enum class PermissionState : uint64_t { Granted = 0, Denied = 1, NotGranted = 2 };

/// The "app" context. Empty texts, integers of 0 or less and unset flags are left out.
struct AppContextInfo {
    std::string appStartTime;
    std::string deviceAppHash;
    std::string buildType;
    std::string appIdentifier;
    std::string appName;
    std::string appVersion;
    std::string appBuild;
    int32_t appMemory = 0;
    Tristate inForeground = Tristate::NotSet;
    /// Always written, also when empty.
    std::map<std::string, PermissionState> permissions;
    std::vector<std::string> viewNames;
};

/// An index of `apiTypeName`.
enum class GraphicsApi : uint64_t { None, OpenGL, Direct3D10, Direct3D11, Direct3D12, Vulkan, AppleMetal, MoltenVK };

/// The "gpu" context and the GPU tags.
struct GpuContextInfo {
    std::string name;
    /// The driver's version text.
    std::string version;
    int32_t id = 0;
    uint32_t vendorId = 0;
    std::string vendorName;
    uint64_t memorySizeMiB = 0;
    uint64_t apiType = 0;
    Tristate multiThreadedRendering = Tristate::NotSet;
    std::string npotSupport;
    int32_t maxTextureSize = 0;
    std::string graphicsShaderLevel;
    Tristate supportsDrawCallInstancing = Tristate::NotSet;
    Tristate supportsRayTracing = Tristate::NotSet;
    Tristate supportsComputeShaders = Tristate::NotSet;
    Tristate supportsGeometryShaders = Tristate::NotSet;
    uint32_t gpuCount = 0;
    uint32_t discreteGpuCount = 0;
    uint32_t integratedGpuCount = 0;
};

/// "OpenGL" for 1 up to "MoltenVK" for 7; the empty text for 0 and for 8 or more.
std::string apiTypeName(uint64_t index);

/// Sets the "app" context of the event; always true.
bool applySentryApplicationContext(crash::CrashEvent& event, const AppContextInfo& info);
/// Sets the "gpu" context and, with `setTags`, the GPU tags; false and nothing set when the name is empty.
bool applySentryGpuContext(crash::CrashEvent& event, const GpuContextInfo& info, bool setTags);

} // namespace morvane::orvel::sentry
