#pragma once

#include "engine/core/Path.h"

namespace morvane {

/// Starts the crash handler and the signal handlers unless crash reporting is off, with the application's context.
void startCrashCapture(const Path& logFile);
/// Lets the crash handler finish its work and end.
void stopCrashCapture();

} // namespace morvane
