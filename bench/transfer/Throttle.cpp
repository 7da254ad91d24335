// Downloads held to a target rate: the average over a fixed time against the target, as the counter `ratio`.
#include <cstdio>
#include <filesystem>

#include "bench/transfer/BenchFolder.h"
#include "bench/transfer/LoopbackServer.h"

namespace morvane::bench {
namespace {

constexpr int kMeasuredSeconds = 20;

/// Runs the downloader for the measured time and gives the bytes that it reported.
uint64_t throttledBytes(const LoopbackServer& server, uint64_t kibPerSecond, const std::filesystem::path& folder) {
    const std::string command = std::string(PARVO_FETCH) + " " + server.url + " " + (folder / "resource.bin").string() +
                                " " + folder.string() + " --ca " + server.caFile + " --workers 4 --chunk " +
                                std::to_string(8 << 20) + " --rate " + std::to_string(kibPerSecond) + " --seconds " +
                                std::to_string(kMeasuredSeconds) + " 2>/dev/null";
    unsigned long long bytes = 0;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, pipe))
            std::sscanf(line, "transferred %llu", &bytes);
        pclose(pipe);
    }
    return bytes;
}

void throttle(benchmark::State& state) {
    const LoopbackServer& server = loopbackServer();
    const uint64_t mebibytesPerSecond = static_cast<uint64_t>(state.range(0));
    uint64_t bytes = 0;
    for (auto _ : state) {
        BenchFolder folder;
        bytes = throttledBytes(server, mebibytesPerSecond * 1024, folder.path());
    }
    const double target = double(mebibytesPerSecond << 20) * kMeasuredSeconds;
    if (bytes == 0) state.SkipWithError("the download reported no bytes");
    state.counters["ratio"] = double(bytes) / target;
}

BENCHMARK(throttle)->Name("parvo_throttle")->Arg(1)->Arg(4)->Arg(16)->Apply(inRealTime);

} // namespace
} // namespace morvane::bench
