// The same events as flat JSON texts built with nlohmann-json's dump, the dimensions as one embedded text.
#include "bench/analytics/AnalyticsWorkload.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <vector>

namespace morvane::bench {
namespace {

void dumpEvents(benchmark::State& state) {
    // The inputs are built before the loop, so the measured time covers only making and dumping
    // the JSON and adding up its size.
    std::vector<EventTexts> inputs;
    for (int i = 0; i < kEvents; ++i)
        inputs.push_back(eventTexts(i));
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::vector<std::string> texts;
        texts.reserve(kEvents);
        for (const auto& event : inputs) {
            nlohmann::json dimensions = nlohmann::json::object();
            // Drops the four characters "x4r.", so the key becomes "dimension_0".
            for (int i = 0; i < kDimensions; ++i)
                dimensions[event.names[i].substr(4)] = event.values[i];
            // The inner dump is a string value here, so the outer dump escapes its quotes again,
            // which counts towards the bytes.
            nlohmann::json flat = {{"event.workflow", event.workflow},
                                   {"event.subcategory", event.subcategory},
                                   {"event.type", event.type},
                                   {"event.subtype", event.subtype},
                                   {"x4r.dimensions", dimensions.dump()}};
            texts.push_back(flat.dump());
        }
        // Starts again for each iteration, so the counter reports one pass over the events however
        // many iterations run.
        bytes = 0;
        for (const auto& text : texts)
            bytes += text.size();
        benchmark::DoNotOptimize(texts);
    }
    state.counters["bytes"] = double(bytes);
}

BENCHMARK(dumpEvents)->Name("analytics_submit/peer")->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
} // namespace morvane::bench
