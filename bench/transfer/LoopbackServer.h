#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace morvane::bench {

/// nginx over TLS on 127.0.0.1, serving one file of `kDownloadBytes` random bytes, started once for the process.
struct LoopbackServer {
    std::string url;
    std::string caFile;
    std::string folder;
};
const LoopbackServer& loopbackServer();

inline constexpr uint64_t kDownloadBytes = uint64_t{1} << 30;

/// What a program that ran to its end used: its wall time and its peak resident memory.
struct ChildRun {
    int status = -1;
    double seconds = 0;
    uint64_t peakResidentBytes = 0;
};
/// Runs `arguments` (the program first, found on PATH) with its output discarded.
ChildRun runChild(const std::vector<std::string>& arguments);

/// The number of bytes of the file at `path`, 0 when there is none.
uint64_t fileBytes(const std::string& path);

} // namespace morvane::bench
