#include "sculpt/ops/warp/WarpDebug.h"

namespace morvane::warp {

DebugSwitches& debugSwitches() {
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

} // namespace morvane::warp
