#pragma once

#include "engine/core/Namespaces.h"

namespace zq {

// The sculpt engine's developer windows. Main thread, while visible; the counters they read may be a moment stale.

/// The block pools of the sculpt system's layer manager, each with its bars.
void drawSculptMemoryUsage();
/// What the sculpt surface renderer counted in its last view.
void drawSculptRenderingStats();

} // namespace zq
