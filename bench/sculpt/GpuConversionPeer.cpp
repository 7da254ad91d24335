// oneTBB's parallel scan of the same values as our GPU prefix sum.

#include <functional>

#include <benchmark/benchmark.h>
#include <oneapi/tbb/parallel_scan.h>

#include "bench/sculpt/Body.h"
#include "bench/sculpt/GpuConversion.h"

namespace morvane::bench {
namespace {

// The output is allocated once, before the loop, and overwritten in each round.
void prefixSum(benchmark::State& state) {
    const std::vector<uint32_t>& values = prefixSumValues();
    std::vector<uint32_t> output(values.size());
    for (auto _ : state) {
        // An exclusive scan: values 3, 5, 2 write 0, 3, 8 and return 10. TBB may pass over a range
        // twice, first for its sum alone and then, once the sum of all before it is known, to
        // write.
        const uint32_t total = tbb::parallel_scan(
            tbb::blocked_range<size_t>(0, values.size()), 0u,
            [&](const tbb::blocked_range<size_t>& range, uint32_t sum, bool isFinal) {
                for (size_t i = range.begin(); i < range.end(); ++i) {
                    // Stored before the value is added, which keeps each element out of its own
                    // prefix.
                    if (isFinal) output[i] = sum;
                    sum += values[i];
                }
                return sum;
            },
            std::plus<uint32_t>());
        benchmark::DoNotOptimize(total);
        benchmark::ClobberMemory();
    }
    state.counters["values"] = double(values.size());
}
BENCHMARK(prefixSum)->Name("prefix-sum/peer")->Apply(inRealTime);

} // namespace
} // namespace morvane::bench
