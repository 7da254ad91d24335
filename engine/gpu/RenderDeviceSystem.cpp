/*
 * Brings the render device up when the system joins a scene and takes it down when it leaves. A
 * start reads the settings, adds what the host supplied, creates the device, loads the techniques
 * and only then calls `onStarted`. A failed start is logged, passed to `onFailure` and sent to
 * analytics, and `m_device` stays null.
 */
#include "engine/gpu/RenderDeviceSystem.h"

#include "engine/analytics/AnalyticsSystem.h"
#include "engine/core/Log.h"
#include "engine/core/Path.h"
#include "engine/gpu/GraphicsSettings.h"
#include "engine/gpu/RenderDevice.h"
#include "engine/gpu/program/ProgramRegistry.h"

namespace morvane {

RenderDeviceSystem::RenderDeviceSystem() : RenderDeviceSystem(Host{}) {}

// The setting is changed here so that it is already in place when `_onAddedToScene` builds its
// parameters from the settings.
RenderDeviceSystem::RenderDeviceSystem(Host host) : m_host(std::move(host)) {
    // It is the validation layer that prints for shaders.
    if (settings::shaderDebugPrintfEnabled.get() && !settings::debugContext.get()) settings::debugContext.set(true);
}

RenderDeviceSystem::~RenderDeviceSystem() = default;

bool RenderDeviceSystem::_onAddedToScene() {
    logInfo("RenderDeviceSystem::_onAddedToScene()");
    RenderDeviceParams params = RenderDeviceParams::fromSettings();
    params.surfaceSource = m_host.surfaceSource;
    params.headset = m_host.headset;
    params.pipelineFolder = Path(PathRoot::WritableCacheDirectory, "pipelines");

    // Destroys a device left from an earlier start before the next one is built, so this system
    // never holds two.
    m_device.reset();
    // The new device stays local until `createError` has been checked. On failure it dies with
    // this scope, and `device()` keeps returning null.
    auto device = std::make_unique<RenderDevice>(params);
    if (const std::optional<Result>& failure = device->createError()) {
        const LocId& error = failure->error();
        const std::string message(error.rawFormat().empty() ? error.id() : error.rawFormat());
        logWarning("Render init failure \"{}\" triggered with message:\n{}", message, error);
        if (m_host.onFailure) m_host.onFailure("Error.Internal", LocId::format("Error.StartupRendering_s", error));
        analytics::Event event("STABILITY", "RenderDevice", "error", "startup-failure-renderer");
        event.add("x4r.message", std::optional<std::string>(message.empty() ? "unspecified" : message),
                  analytics::kDimensionsScope);
        analytics::sendAnalyticsEvent(event);
        return false;
    }

    // Stored before the techniques load and `onStarted` runs, so a callback that asks for
    // `device()` gets the live one.
    m_device = std::move(device);
    loadShippedTechniques(*m_device);
    if (m_host.onStarted) m_host.onStarted(*m_device);
    return true;
}

void RenderDeviceSystem::_onRemovedFromScene() {
    // Runs while the device still exists, so the host can release what it made with it. After a
    // failed start there is no device and the callback is skipped.
    if (m_device && m_host.onStopping) m_host.onStopping();
    m_device.reset();
}

void loadShippedTechniques(RenderDevice& device) {
    const GpuCapabilities& capabilities = device.capabilities();
    const struct {
        std::string name;
        bool defined;
    } defines[] = {{fmt::format("VENDOR_{}", device.vendorName()), true},
                   {"VIEWPORT_INSTANCING", true},
                   {"IS_VIREO", true},
                   {"SUPPORTS_SHADER_CLOCK", capabilities.supportsShaderClock},
                   {"ENABLE_SHADER_DEBUG_PRINTF",
                    settings::shaderDebugPrintfEnabled.get() && capabilities.supportsShaderDebugPrintf},
                   {"ENABLE_GPU_ASSERT", !device.gpuAssertBuffer().empty()}};
    for (const auto& [name, defined] : defines) {
        // A define that is off is not published at all, rather than published as 0.
        if (defined) device.programRegistry().setGlobalDefine(name, "1");
    }
    // Comes last, so that the global defines are set before the programs load.
    device.programRegistry().loadPrograms(Path{PathRoot::DataDirectory, "shaders"});
}

} // namespace morvane
