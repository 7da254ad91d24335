/*
 * Sets up the path roots once, keeping the result for later calls, and has benchmarks report
 * wall-clock microseconds.
 */
#include "bench/ui/Workloads.h"

#include "engine/core/PathRoots.h"

namespace zq::bench {

bool usePathRoots() {
    static const bool ready = bool(morvane::initPathRoots(morvane::FolderLayout::standard(), "bench-ui"));
    return ready;
}

void inRealTime(benchmark::internal::Benchmark* entry) {
    entry->UseRealTime()->Unit(benchmark::kMicrosecond);
}

} // namespace zq::bench
