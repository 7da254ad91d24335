/*
 * Keeps the warp's switches, debug lists and their lock in function-local statics: built on first
 * call, then shared by every caller.
 */
#include "sculpt/ops/warp/WarpDebug.h"

namespace morvane {

std::atomic<bool> sculptTimingLogsEnabled = false;

namespace warp {

DebugSwitches& warpDebugSwitches() {
    static DebugSwitches switches;
    return switches;
}

std::mutex& debugLock() {
    static std::mutex lock;
    return lock;
}

DebugStore& debugStore() {
    static DebugStore store;
    return store;
}

} // namespace warp
} // namespace morvane
