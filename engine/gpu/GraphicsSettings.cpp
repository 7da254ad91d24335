/*
 * Defines the graphics properties with their configuration keys and defaults, and reads some of
 * them into the parameters for a render device. Several defaults come from a default-built
 * RenderDeviceParams, so the two cannot drift apart.
 */
#include "engine/gpu/GraphicsSettings.h"

#include "engine/gpu/RenderDevice.h"

namespace morvane {
namespace {

// Has to stand above the properties: objects of one source file are initialised in order, and
// several constructors below read it.
const RenderDeviceParams kDefaults;
// In bytes: 256 << 20 is 268,435,456, or 256 MiB.
constexpr unsigned kDefaultPageSize = 256 << 20;

} // namespace

namespace settings {

ConfigProperty<bool> debugContext{"graphics.debugContext", kDefaults.debugContext};
ConfigProperty<bool> exitOnValidationErrors{"graphics.exitOnValidationErrors", true};
ConfigProperty<bool> shaderDebugPrintfEnabled{"graphics.shaderDebugPrintfEnabled", false};
ConfigProperty<bool> gpuAssertEnabled{"graphics.gpuAssertEnabled", false};
ConfigProperty<bool> gpuPassTimes{"graphics.gpuPassTimes", false};
ConfigProperty<bool> softwareProfile{"graphics.softwareProfile", true};
ConfigProperty<unsigned> viewSamples{"graphics.viewSamples", 0};
ConfigProperty<float> gpuMemOversubscribePercentage{"graphics.gpuMemOversubscribePercentage",
                                                    kDefaults.memOversubscribeRatio};
ConfigProperty<unsigned> gpuMemPageSize{"graphics.gpuMemPageSize", kDefaultPageSize};
ConfigProperty<unsigned> gpuMemPageMinSizeDivisor{"graphics.gpuMemPageMinSizeDivisor", kDefaults.memPageMinSizeDivisor};
ConfigProperty<unsigned> gpuResourceStagingHeapSize{"graphics.gpuResourceStagingHeapSize", kDefaults.stagingHeapSize};

} // namespace settings

// Both conditions must hold, so the setting changes nothing on a device that is not a software
// one.
bool usesSoftwareProfile(const RenderDevice& device) {
    return device.capabilities().isSoftware && settings::softwareProfile.get();
}

// Copies the values as they are at the call; a later change to a property does not reach the
// returned struct. Fields not named here keep the defaults of RenderDeviceParams.
RenderDeviceParams RenderDeviceParams::fromSettings() {
    return {.debugContext = settings::debugContext.get(),
            .memOversubscribeRatio = settings::gpuMemOversubscribePercentage.get(),
            .memPageMinSizeDivisor = settings::gpuMemPageMinSizeDivisor.get(),
            .stagingHeapSize = settings::gpuResourceStagingHeapSize.get(),
            .viewSamples = settings::viewSamples.get()};
}

} // namespace morvane
