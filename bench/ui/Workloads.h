#pragma once

#include <benchmark/benchmark.h>

namespace zq::bench {

/// Reads the data folder beside the program, once.
bool usePathRoots();
void inRealTime(benchmark::internal::Benchmark* entry);

} // namespace zq::bench
