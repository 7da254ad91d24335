/*
 * Times writing the archive's files straight to disk with system calls, with no tar parsing, as
 * the baseline for extraction. Folder clearing is left out of the timing, as in the extraction
 * workload.
 */
#include <fcntl.h>
#include <unistd.h>

#include "bench/ml/Workloads.h"

namespace OrvelQuorra::bench {
namespace {

void ml_untar(benchmark::State& state) {
    const std::vector<std::string>& files = archiveFiles();
    archive();
    for (auto _ : state) {
        state.PauseTiming();
        const std::filesystem::path folder = emptyFolder("bench-ml-untar-peer");
        state.ResumeTiming();
        const std::string model = (folder / "model").string();
        // Made inside the timing, because the archive has a folder entry that extraction must
        // create as well.
        std::filesystem::create_directory(model);
        for (size_t i = 0; i < files.size(); ++i) {
            const std::string path = model + "/w" + std::to_string(i) + ".bin";
            const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
            benchmark::DoNotOptimize(::write(file, files[i].data(), files[i].size()));
            ::close(file);
        }
    }
    std::filesystem::remove_all(emptyFolder("bench-ml-untar-peer"));
}
BENCHMARK(ml_untar)->Name("ml_untar/peer")->Apply(inRealTime);

} // namespace
} // namespace OrvelQuorra::bench
