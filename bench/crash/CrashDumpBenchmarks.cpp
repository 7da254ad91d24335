// The crash dump of a program with 40 threads and 1 GiB of heap, against gdb's gcore writing a core of the same
// program: the time from the fault to the end of the program, and the file's size in the counter "bytes".

#include "engine/platform/ChildProcess.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;
using morvane::platform::ChildProcess;

std::string program(const char* name) {
    return (fs::read_symlink("/proc/self/exe").parent_path() / name).string();
}

/// A crashing program once all its threads stand, and the process id of the crash handler that it started.
struct Session {
    std::unique_ptr<ChildProcess> process;
    int handler = 0;
};

Session standingSession(const char* kind, const fs::path& database) {
    Session session{ChildProcess::start({.arguments = {program("crash_test_program"), kind, program("crash_handler"),
                                                       database.string(), "/bin/true"}})};
    size_t ready = std::string::npos;
    while (session.process && (ready = session.process->output().find("ready ")) == std::string::npos &&
           !session.process->wait(std::chrono::milliseconds(5))) {
    }
    if (ready != std::string::npos) session.handler = std::stoi(session.process->output().substr(ready + 6));
    return session;
}

/// Whether `id` names a process that still runs: a zombie has finished writing.
bool running(int id) {
    std::ifstream stat("/proc/" + std::to_string(id) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    const size_t name = line.rfind(')');
    return name != std::string::npos && name + 2 < line.size() && line[name + 2] != 'Z';
}

/// The handler outlives the program that it watches; its database is removed only once it has ended.
void awaitHandler(const Session& session) {
    for (int wait = 0; session.handler > 0 && running(session.handler) && wait < 6000; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

/// A folder of this run's own, created empty and removed with everything in it at the end of the run.
class RunFolder {
public:
    RunFolder() {
        std::string pattern = (fs::temp_directory_path() / "bench-crash-XXXXXX").string();
        if (::mkdtemp(pattern.data())) m_path = pattern;
    }
    ~RunFolder() {
        std::error_code ignored;
        if (!m_path.empty()) fs::remove_all(m_path, ignored);
    }
    RunFolder(const RunFolder&) = delete;
    RunFolder& operator=(const RunFolder&) = delete;
    const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
};

uint64_t dumpBytes(const fs::path& database) {
    uint64_t bytes = 0;
    for (const auto& entry : fs::recursive_directory_iterator(database))
        if (entry.path().extension() == ".dmp") bytes += entry.file_size();
    return bytes;
}

void crash_dump(benchmark::State& state) {
    const RunFolder folder;
    if (folder.path().empty()) {
        state.SkipWithError("no folder for the crash databases");
        return;
    }
    uint64_t bytes = 0;
    int iteration = 0;
    for (auto _ : state) {
        const fs::path database = folder.path() / ("database-" + std::to_string(iteration++));
        const Session session = standingSession("large-session", database);
        if (!session.process) {
            state.SkipWithError("the session did not start");
            break;
        }
        std::optional<int> code;
        while (!(code = session.process->wait(std::chrono::seconds(60)))) {
        }
        const auto ended = std::chrono::steady_clock::now();
        const std::string output = session.process->output();
        const size_t fault = output.find("fault ");
        if (*code != 128 + SIGSEGV || fault == std::string::npos) {
            awaitHandler(session);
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
        awaitHandler(session);
    }
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(crash_dump)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void gcore_dump(benchmark::State& state) {
    const RunFolder folder;
    if (folder.path().empty()) {
        state.SkipWithError("no folder for the cores");
        return;
    }
    const fs::path core = folder.path() / "gcore";
    uint64_t bytes = 0;
    int iteration = 0;
    for (auto _ : state) {
        Session session =
            standingSession("large-session-waiting", folder.path() / ("database-" + std::to_string(iteration++)));
        if (!session.process) {
            state.SkipWithError("the session did not start");
            break;
        }
        const auto start = std::chrono::steady_clock::now();
        auto gcore =
            ChildProcess::start({.arguments = {"gcore", "-o", core.string(), std::to_string(session.process->id())}});
        std::optional<int> code;
        while (!(code = gcore->wait(std::chrono::seconds(120)))) {
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        const fs::path written = core.string() + "." + std::to_string(session.process->id());
        bytes = fs::exists(written) ? fs::file_size(written) : 0;
        fs::remove(written);
        session.process.reset();
        awaitHandler(session);
    }
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(gcore_dump)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
