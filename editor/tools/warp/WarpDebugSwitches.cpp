/*
 * Defines the one set of switches that all includers share.
 */
#include "editor/tools/warp/WarpDebugSwitches.h"

namespace zq {

// Starts with only `applyMove` on, from the member defaults.
WarpDebugSwitches warpDebugSwitches;

} // namespace zq
