/*
 * Times loading a model manifest from disk into a fresh metadata object.
 */
#include "bench/ml/Workloads.h"
#include "libs/ml/core/ModelMetadata.h"

namespace OrvelQuorra::bench {
namespace {

void ml_manifest(benchmark::State& state) {
    const Filepath path(manifestPath().string());
    {
        ModelMetadata metadata;
        // The order matters: `at` throws when the target is absent, so it is reached only after a
        // successful load.
        if (!metadata.load(path).ok() ||
            metadata.getTargets().at(QuorraModelType::WinML).inputs.size() != size_t(kManifestFeatures)) {
            state.SkipWithError("the manifest does not load");
            return;
        }
    }
    for (auto _ : state) {
        // Made anew each time so that no load meets the contents of an earlier one; its
        // construction and destruction are timed too.
        ModelMetadata metadata;
        benchmark::DoNotOptimize(metadata.load(path));
    }
    state.counters["manifest_bytes"] = static_cast<double>(manifestText().size());
}
BENCHMARK(ml_manifest)->Name("ml_manifest/formwell")->Apply(inRealTime);

} // namespace
} // namespace OrvelQuorra::bench
