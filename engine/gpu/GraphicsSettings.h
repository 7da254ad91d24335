#pragma once

#include "engine/reflect/Property.h"

namespace morvane::settings {

extern ConfigProperty<bool> debugContext;
/// Accepted in configuration files, and without effect: validation messages are only logged.
extern ConfigProperty<bool> exitOnValidationErrors;
extern ConfigProperty<bool> shaderDebugPrintfEnabled;
extern ConfigProperty<bool> gpuAssertEnabled;
/// Logs the GPU's time for each pass, averaged over the frames of about two seconds.
extern ConfigProperty<bool> gpuPassTimes;
/// On a device that renders on the CPU, the main view renders at half size while the picture moves, and spends less
/// work on each frame where the picture allows it.
extern ConfigProperty<bool> softwareProfile;
/// The samples of the main views: 1 or 4, or 0 for 4 but on a device that renders on the CPU with the software
/// profile on, where they have 1.
extern ConfigProperty<unsigned> viewSamples;
/// A fraction of a heap, despite its name.
extern ConfigProperty<float> gpuMemOversubscribePercentage;
extern ConfigProperty<unsigned> gpuMemPageSize;
extern ConfigProperty<unsigned> gpuMemPageMinSizeDivisor;
extern ConfigProperty<unsigned> gpuResourceStagingHeapSize;

} // namespace morvane::settings

namespace morvane {

class RenderDevice;

/// Whether `device` renders on the CPU with the software profile on.
bool usesSoftwareProfile(const RenderDevice& device);

} // namespace morvane
