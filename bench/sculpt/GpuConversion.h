#pragma once

#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

namespace morvane {
class RenderDevice;
}

namespace morvane::bench {

/// The off-screen device of the run, with the shipped programs. Null, with the reason on the benchmark, without one.
RenderDevice* benchDevice(benchmark::State& state);

/// What the prefix sums add up: 2^24 small values, made once, the same for the GPU and the CPU.
const std::vector<uint32_t>& prefixSumValues();

} // namespace morvane::bench
