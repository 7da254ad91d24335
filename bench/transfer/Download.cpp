// A 1 GiB file over TLS from nginx on loopback into a file, through the engine's C API in a process of its own:
// chunked with 4 workers and 8 MiB chunks, and in one request.
#include <filesystem>

#include "bench/transfer/BenchFolder.h"
#include "bench/transfer/LoopbackServer.h"

namespace morvane::bench {
namespace {

void download(benchmark::State& state, bool chunked) {
    const LoopbackServer& server = loopbackServer();
    ChildRun run;
    uint64_t received = 0;
    for (auto _ : state) {
        state.PauseTiming();
        BenchFolder folder;
        const std::string output = (folder.path() / "resource.bin").string();
        state.ResumeTiming();
        run = runChild({PARVO_FETCH, server.url, output, folder.path().string(), "--ca", server.caFile, "--workers",
                        "4", "--chunk", std::to_string(8 << 20), "--serial", chunked ? "0" : "1"});
        state.SetIterationTime(run.seconds);
        received = fileBytes(output);
    }
    if (run.status != 0 || received != kDownloadBytes) state.SkipWithError("the download did not complete");
    state.counters["bytes"] = double(run.peakResidentBytes);
}

BENCHMARK_CAPTURE(download, chunked, true)->Name("parvo_download/chunked/formwell")->Apply(inRealTime);
BENCHMARK_CAPTURE(download, whole, false)->Name("parvo_download/whole/formwell")->Apply(inRealTime);

} // namespace
} // namespace morvane::bench
