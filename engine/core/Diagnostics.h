#pragma once

#include "engine/platform/StackTrace.h"
#include "engine/platform/SystemInfo.h"

namespace morvane {

/// Logs one line on the machine's memory and disk.
void logSystemMemoryInfo();

/// The marker is a file in the user's home that asks for profiling at the next start.
bool isProfilingMarkerPresent();
void setProfilingMarker(bool present);

} // namespace morvane
