#pragma once

#include <string>

#include "engine/platform/SystemInfo.h"

namespace morvane {

/// The calling thread's stack from the caller outward, one function to a line, with file and line where the build has
/// them. It ends at `main`. A frame that no symbol names is logged.
std::string captureStackTrace();

/// Logs one line on the machine's memory and disk.
void logSystemMemoryInfo();

/// The marker is a file in the user's home that asks for profiling at the next start.
bool isProfilingMarkerPresent();
void setProfilingMarker(bool present);

} // namespace morvane
