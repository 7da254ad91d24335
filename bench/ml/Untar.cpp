/*
 * Times the extraction of the in-memory archive to disk, with a newly emptied folder for each
 * iteration.
 */
#include "bench/ml/Workloads.h"
#include "libs/ml/core/FileUtils.h"

namespace OrvelQuorra::bench {
namespace {

void ml_untar(benchmark::State& state) {
    const std::vector<uint8_t>& bytes = archive();
    for (auto _ : state) {
        // Deleting the previous iteration's files is slow and is not part of extraction, so the
        // clock stops for it.
        state.PauseTiming();
        Filepath dir(emptyFolder("bench-ml-untar").string());
        state.ResumeTiming();
        if (!FileUtils().extractTarball(bytes.data(), bytes.size(), dir).ok()) {
            state.SkipWithError("the archive does not extract");
            return;
        }
    }
    std::filesystem::remove_all(emptyFolder("bench-ml-untar"));
}
BENCHMARK(ml_untar)->Name("ml_untar/formwell")->Apply(inRealTime);

} // namespace
} // namespace OrvelQuorra::bench
