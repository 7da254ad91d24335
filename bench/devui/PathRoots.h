#pragma once

#include "engine/core/PathRoots.h"

namespace zq::bench {

/// The program's folders, set up once for every benchmark of the run.
inline bool usePathRoots() {
    static const bool ready = bool(morvane::initPathRoots(morvane::FolderLayout::standard(), "bench-devui"));
    return ready;
}

} // namespace zq::bench
