/*
 * Times nlohmann's JSON parser on the manifest text already in memory, without file access or
 * conversion into metadata.
 */
#include <nlohmann/json.hpp>

#include "bench/ml/Workloads.h"

namespace OrvelQuorra::bench {
namespace {

void ml_manifest(benchmark::State& state) {
    const std::string& text = manifestText();
    for (auto _ : state)
        benchmark::DoNotOptimize(nlohmann::json::parse(text));
}
BENCHMARK(ml_manifest)->Name("ml_manifest/peer")->Apply(inRealTime);

} // namespace
} // namespace OrvelQuorra::bench
