// The same download by aria2c with four connections and 8 MiB pieces, and by curl in one request, which is also the
// peer of the engine's defaults.
#include "bench/transfer/BenchFolder.h"
#include "bench/transfer/LoopbackServer.h"

namespace morvane::bench {
namespace {

// Runs one external program per iteration. The chunked flag chooses aria2c; otherwise curl fetches
// the file in one request.
void downloadPeer(benchmark::State& state, bool chunked) {
    const LoopbackServer& server = loopbackServer();
    // Declared outside the loop because the memory counter reads the last run after it ends.
    ChildRun run;
    uint64_t received = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // A new folder for each iteration, so no earlier output is there to be resumed or
        // overwritten.
        BenchFolder folder;
        const std::string output = (folder.path() / "resource.bin").string();
        state.ResumeTiming();
        if (chunked) {
            run = runChild({"aria2c", "-x4", "-s4", "-k8M", "--ca-certificate=" + server.caFile, "--quiet",
                            "--allow-overwrite=true", "--file-allocation=none", "-d", folder.path().string(), "-o",
                            "resource.bin", server.url});
        } else {
            run = runChild({"curl", "--silent", "--cacert", server.caFile, "-o", output, server.url});
        }
        state.SetIterationTime(run.seconds);
        received = fileBytes(output);
        // The size is checked as well as the exit status, so a short file is not accepted as a
        // finished download.
        if (run.status != 0 || received != kDownloadBytes) {
            state.SkipWithError("the peer's download did not complete");
            break;
        }
    }
    // This counter is the program's peak resident memory, not the bytes it downloaded.
    state.counters["bytes"] = double(run.peakResidentBytes);
}

BENCHMARK_CAPTURE(downloadPeer, defaults, false)->Name("parvo_download/peer")->Apply(inRealTime);
BENCHMARK_CAPTURE(downloadPeer, chunked, true)->Name("parvo_download_chunked/peer")->Apply(inRealTime);
BENCHMARK_CAPTURE(downloadPeer, whole, false)->Name("parvo_download_whole/peer")->Apply(inRealTime);

} // namespace
} // namespace morvane::bench
