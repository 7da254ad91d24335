/*
 * Gathers what helps to explain a problem on a user's machine: a stack trace as text, a log line
 * on memory and disk, and a marker file that switches profiling on.
 */
#include "engine/core/Diagnostics.h"

#include "engine/core/File.h"
#include "engine/core/Log.h"
#include "engine/platform/KnownFolders.h"
#include "engine/platform/StackTrace.h"

namespace morvane {

namespace {

/// The default path, which names no file, for a user without a home.
Path profilingMarker() {
    const auto home = platform::knownFolderPath(platform::KnownFolder::Home);
    return home ? Path::external(*home) / ".profilingenabled" : Path();
}

} // namespace

// The number of frames to skip counts this function as one. Were it inlined, the walk would leave
// out the caller instead.
[[gnu::noinline]] std::string captureStackTrace() {
    std::vector<platform::UnnamedFrame> unnamed;
    // The walk leaves out its own frame and this one.
    constexpr int kOwnFrames = 2;
    std::string trace = platform::walkStack(kOwnFrames, unnamed);
    for (const platform::UnnamedFrame& frame : unnamed)
        logInfo("Failed to get symbol for address {}\n- {}", reinterpret_cast<const void*>(frame.address),
                frame.reason);
    return trace;
}

void logSystemMemoryInfo() {
    // Without memory figures nothing is logged, not even the disk space.
    if (const auto memory = platform::memoryInfo()) {
        logInfo(
            "System memory information: Virtual memory used = {}, Virtual memory soft max = {}, Physical memory "
            "used = {}, Physical memory max = {}, C: Drive space available = {}",
            memory->committed, memory->commitLimit, memory->physicalUsed, memory->physicalTotal,
            platform::freeDiskSpace("/"));
    }
}

bool isProfilingMarkerPresent() {
    return profilingMarker().isFile();
}

// Only the file's existence counts, so it is opened for writing to create it and closed again at
// once, with nothing written.
void setProfilingMarker(bool present) {
    if (present)
        profilingMarker().open(OpenMode::Write);
    else
        profilingMarker().deleteFile();
}

} // namespace morvane
