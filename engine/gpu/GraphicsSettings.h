#pragma once

#include "engine/reflect/Property.h"

namespace morvane::settings {

extern ConfigProperty<bool> debugContext;
/// Accepted in configuration files, and without effect: validation messages are only logged.
extern ConfigProperty<bool> exitOnValidationErrors;
extern ConfigProperty<bool> shaderDebugPrintfEnabled;
extern ConfigProperty<bool> gpuAssertEnabled;
/// A fraction of a heap, despite its name.
extern ConfigProperty<float> gpuMemOversubscribePercentage;
extern ConfigProperty<unsigned> gpuMemPageSize;
extern ConfigProperty<unsigned> gpuMemPageMinSizeDivisor;
extern ConfigProperty<unsigned> gpuResourceStagingHeapSize;

} // namespace morvane::settings
