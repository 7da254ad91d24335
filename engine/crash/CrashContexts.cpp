/*
 * Turns plain records about the application and the GPU into the "app" and "gpu" contexts of a
 * crash event. A ContextWriter appends key and value pairs to a local context in the order of the
 * calls and leaves out values that say nothing. The finished context is then moved into the event,
 * where it replaces one already stored under the same key. The GPU function can also repeat a few
 * values as tags.
 */
#include "engine/crash/CrashContexts.h"

#include <array>

#include <fmt/format.h>

namespace morvane::orvel::sentry {

namespace {

// The position in the table is the API number, so the order must not change: 5 gives "Vulkan". The
// empty entry at 0 lets the writer leave the key out.
constexpr std::array<const char*, 8> kApiNames = {"",           "OpenGL", "Direct3D10",  "Direct3D11",
                                                  "Direct3D12", "Vulkan", "Apple Metal", "MoltenVK"};
constexpr double kMiBPerGiB = 1024;

/// Writes each key only when its value says something.
class ContextWriter {
public:
    // Keeps a reference, so the context has to outlive the writer and may be moved away only after
    // the last write.
    explicit ContextWriter(crash::Context& context) : m_context(context) {}

    void text(const char* key, const std::string& value) {
        if (!value.empty()) m_context.emplace_back(key, value);
    }
    void integer(const char* key, int32_t value) {
        // Zero and negative numbers both count as unknown.
        if (value > 0) m_context.emplace_back(key, value);
    }
    void flag(const char* key, Tristate value) {
        // A known False is written as false; just the unset state is left out.
        if (value != Tristate::NotSet) m_context.emplace_back(key, value == Tristate::True);
    }
    void list(const char* key, const std::vector<std::string>& values) {
        if (!values.empty()) m_context.emplace_back(key, values);
    }

private:
    crash::Context& m_context;
};

// The switch has no default, so compilers can warn when a new state is not handled. A value
// outside the enum ends at the empty string.
const char* permissionName(PermissionState state) {
    switch (state) {
        case PermissionState::Granted: return "granted";
        case PermissionState::Denied: return "denied";
        case PermissionState::NotGranted: return "not_granted";
    }
    return "";
}

} // namespace

std::string apiTypeName(uint64_t index) {
    // The index may come from anywhere in the 64-bit range; 8 and above give an empty name instead
    // of reading past the table.
    return index < kApiNames.size() ? kApiNames[index] : "";
}

bool applySentryApplicationContext(crash::CrashEvent& event, const AppContextInfo& info) {
    crash::Context context;
    ContextWriter write(context);
    write.text("app_start_time", info.appStartTime);
    write.text("device_app_hash", info.deviceAppHash);
    write.text("build_type", info.buildType);
    write.text("app_identifier", info.appIdentifier);
    write.text("app_name", info.appName);
    write.text("app_version", info.appVersion);
    write.text("app_build", info.appBuild);
    write.integer("app_memory", info.appMemory);
    write.flag("in_foreground", info.inForeground);
    // A map orders the permissions by name, whatever order they arrive in.
    std::map<std::string, std::string> permissions;
    for (const auto& [name, state] : info.permissions)
        permissions[name] = permissionName(state);
    // Added without the writer, so the key is present even when there are no permissions.
    context.emplace_back("permissions", std::move(permissions));
    write.list("view_names", info.viewNames);
    event.contexts["app"] = std::move(context);
    return true;
}

bool applySentryGpuContext(crash::CrashEvent& event, const GpuContextInfo& info, bool setTags) {
    // Without a name nothing is changed in the event, neither context nor tags, and the caller
    // learns it from the result.
    if (info.name.empty()) return false;
    crash::Context context;
    ContextWriter write(context);
    write.text("name", info.name);
    write.text("version", info.version);
    write.integer("id", info.id);
    // Tested here because the text "0" is not empty and would pass the writer's own check.
    if (info.vendorId != 0) write.text("vendor_id", std::to_string(info.vendorId));
    write.text("vendor_name", info.vendorName);
    write.integer("memory_size", static_cast<int32_t>(static_cast<uint32_t>(info.memorySizeMiB)));
    write.text("api_type", apiTypeName(info.apiType));
    write.flag("multi_threaded_rendering", info.multiThreadedRendering);
    write.text("npot_support", info.npotSupport);
    write.integer("max_texture_size", info.maxTextureSize);
    write.text("graphics_shader_level", info.graphicsShaderLevel);
    write.flag("supports_draw_call_instancing", info.supportsDrawCallInstancing);
    write.flag("supports_ray_tracing", info.supportsRayTracing);
    write.flag("supports_compute_shaders", info.supportsComputeShaders);
    write.flag("supports_geometry_shaders", info.supportsGeometryShaders);
    event.contexts["gpu"] = std::move(context);

    if (setTags) {
        // An unknown size gets no tag, where it would read as "0.00GiB". A known one is given in
        // GiB: 1536 MiB becomes "1.50GiB".
        if (info.memorySizeMiB != 0)
            event.tags["orvel.x4r.gpu_memory_size"] =
                fmt::format("{:.2f}GiB", static_cast<double>(info.memorySizeMiB) / kMiBPerGiB);
        if (!info.version.empty()) event.tags["orvel.x4r.gpu_driver_version"] = info.version;
        // The counts are written even when they are 0, unlike the two tags above.
        event.tags["orvel.x4r.gpu_count"] = std::to_string(info.gpuCount);
        event.tags["orvel.x4r.gpu_discrete_count"] = std::to_string(info.discreteGpuCount);
        event.tags["orvel.x4r.gpu_integrated_count"] = std::to_string(info.integratedGpuCount);
    }
    return true;
}

} // namespace morvane::orvel::sentry
