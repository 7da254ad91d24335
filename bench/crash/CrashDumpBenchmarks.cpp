// The crash dump of a program with 40 threads and 1 GiB of heap, against gdb's gcore writing a core of the same
// program: the time from the fault to the end of the program, and the file's size in the counter "bytes".

#include "engine/platform/ChildProcess.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;
using morvane::platform::ChildProcess;

std::string program(const char* name) {
    return (fs::read_symlink("/proc/self/exe").parent_path() / name).string();
}

std::unique_ptr<ChildProcess> standingSession(const char* kind, const fs::path& database) {
    auto session = ChildProcess::start(
        {.arguments = {program("crash_test_program"), kind, program("crash_handler"), database.string(), "/bin/true"}});
    while (session && session->output().find("ready") == std::string::npos &&
           !session->wait(std::chrono::milliseconds(5))) {
    }
    return session;
}

uint64_t dumpBytes(const fs::path& database) {
    uint64_t bytes = 0;
    for (const auto& entry : fs::recursive_directory_iterator(database))
        if (entry.path().extension() == ".dmp") bytes += entry.file_size();
    return bytes;
}

void crash_dump(benchmark::State& state) {
    const fs::path database = fs::temp_directory_path() / "bench-crash-database";
    uint64_t bytes = 0;
    for (auto _ : state) {
        fs::remove_all(database);
        auto session = standingSession("large-session", database);
        std::optional<int> code;
        while (!(code = session->wait(std::chrono::seconds(60)))) {
        }
        const auto ended = std::chrono::steady_clock::now();
        const std::string output = session->output();
        const size_t fault = output.find("fault ");
        if (*code != 128 + SIGSEGV || fault == std::string::npos) {
            state.SkipWithError("the session did not crash as planned");
            break;
        }
        const std::chrono::steady_clock::time_point faulted{
            std::chrono::nanoseconds(std::stoll(output.substr(fault + 6)))};
        state.SetIterationTime(std::chrono::duration<double>(ended - faulted).count());
        // The handler's work after the answer (the window, the upload) is not the dump's.
        for (int wait = 0; wait < 200 && dumpBytes(database) == 0; ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        bytes = dumpBytes(database);
    }
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(crash_dump)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void gcore_dump(benchmark::State& state) {
    const fs::path core = fs::temp_directory_path() / "bench-gcore";
    const fs::path database = fs::temp_directory_path() / "bench-gcore-database";
    uint64_t bytes = 0;
    for (auto _ : state) {
        auto session = standingSession("large-session-waiting", database);
        const auto start = std::chrono::steady_clock::now();
        auto gcore = ChildProcess::start({.arguments = {"gcore", "-o", core.string(), std::to_string(session->id())}});
        std::optional<int> code;
        while (!(code = gcore->wait(std::chrono::seconds(120)))) {
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        const fs::path written = core.string() + "." + std::to_string(session->id());
        bytes = fs::exists(written) ? fs::file_size(written) : 0;
        fs::remove(written);
    }
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(gcore_dump)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
