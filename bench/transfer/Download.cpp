// A 1 GiB file over TLS from nginx on loopback into a file, through the engine's C API in a process of its own: with
// the configuration's defaults (2 MiB chunks on two workers, a connection for each), chunked with 4 workers and 8 MiB
// chunks, and in one request.
#include <filesystem>
#include <string>
#include <vector>

#include "bench/transfer/BenchFolder.h"
#include "bench/transfer/LoopbackServer.h"

namespace morvane::bench {
namespace {

enum class Mode { defaults, chunked, whole };

std::vector<std::string> modeArguments(Mode mode) {
    switch (mode) {
        case Mode::defaults: return {"--defaults", "1"};
        case Mode::chunked: return {"--workers", "4", "--chunk", std::to_string(8 << 20)};
        case Mode::whole: return {"--serial", "1"};
    }
    return {};
}

void download(benchmark::State& state, Mode mode) {
    const LoopbackServer& server = loopbackServer();
    ChildRun run;
    uint64_t received = 0;
    for (auto _ : state) {
        state.PauseTiming();
        BenchFolder folder;
        const std::string output = (folder.path() / "resource.bin").string();
        std::vector<std::string> arguments = {PARVO_FETCH, server.url,   output, folder.path().string(),
                                              "--ca",      server.caFile};
        for (std::string& argument : modeArguments(mode))
            arguments.push_back(std::move(argument));
        state.ResumeTiming();
        run = runChild(arguments);
        state.SetIterationTime(run.seconds);
        received = fileBytes(output);
        if (run.status != 0 || received != kDownloadBytes) {
            state.SkipWithError("the download did not complete");
            break;
        }
    }
    state.counters["bytes"] = double(run.peakResidentBytes);
}

BENCHMARK_CAPTURE(download, defaults, Mode::defaults)->Name("parvo_download/formwell")->Apply(inRealTime);
BENCHMARK_CAPTURE(download, chunked, Mode::chunked)->Name("parvo_download_chunked/formwell")->Apply(inRealTime);
BENCHMARK_CAPTURE(download, whole, Mode::whole)->Name("parvo_download_whole/formwell")->Apply(inRealTime);

} // namespace
} // namespace morvane::bench
