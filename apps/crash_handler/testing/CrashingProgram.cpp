// Starts crash capture and then crashes in the way that its first argument names:
//   crash_test_program <kind> <handler> <database> <window> [address [window settings [log]]]
// The functions that fault keep their names in the symbol table, so that debuggers can name them.

#include "engine/core/async/ThreadPool.h"
#include "engine/crash/CrashReporterImpl.h"
#include "engine/crash/TestCrashes.h"
#include "engine/platform/SharedLibrary.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

using namespace morvane;

extern "C" {

[[gnu::noinline]] void crashByNullWrite() {
    *static_cast<volatile unsigned*>(nullptr) = 0xDEADBEEF;
}

[[gnu::noinline]] void crashByAbort() {
    std::abort();
}

[[gnu::noinline]] void crashByUncaughtException() {
    throw std::runtime_error("nobody catches this");
}

/// `limit` is never reached; it keeps the compiler from seeing a recursion without end.
[[gnu::noinline]] unsigned crashByStackOverflow(unsigned depth, unsigned limit) {
    volatile char frame[1024];
    frame[0] = char(depth);
    return depth == limit ? 0 : crashByStackOverflow(depth + 1, limit) + frame[0];
}

[[gnu::noinline]] void crashOnSecondThread() {
    std::thread([] { crashByNullWrite(); }).detach();
    std::this_thread::sleep_for(std::chrono::seconds(30));
}

/// 40 threads and 1 GiB of heap, as a large session has; with `crash`, a fault once all stand, else a wait for ever.
/// It prints "ready" and the handler's process id when all stand, and the steady clock's nanoseconds just before the
/// fault.
[[gnu::noinline]] void standLikeALargeSession(bool crash, int handler) {
    constexpr int kThreads = 40;
    constexpr size_t kHeapBytes = size_t(1) << 30;
    std::vector<char> heap(kHeapBytes);
    for (size_t at = 0; at < heap.size(); at += 4096)
        heap[at] = char(at >> 12);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads - 1; ++i)
        threads.emplace_back([] { std::this_thread::sleep_for(std::chrono::hours(1)); });
    std::printf("ready %d\n", handler);
    std::fflush(stdout);
    if (!crash) std::this_thread::sleep_for(std::chrono::hours(1));
    std::printf("fault %lld\n", static_cast<long long>(std::chrono::steady_clock::now().time_since_epoch().count()));
    std::fflush(stdout);
    crashByNullWrite();
}

/// The stack overflow on a worker of the engine's thread pool, while the first thread waits.
[[gnu::noinline]] void crashByOverflowOnAWorker() {
    struct Overflow final : morvane::ThreadPool::WorkItem {
        void run(std::uint32_t) noexcept override { std::printf("%u\n", crashByStackOverflow(0, ~0u)); }
    };
    morvane::ThreadPool pool(1, 64, "Worker");
    static Overflow item;
    pool.submit(&item);
    std::this_thread::sleep_for(std::chrono::seconds(30));
}

[[gnu::noinline]] void crashOnTwoThreadsAtOnce() {
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i)
        threads.emplace_back([] { crashByNullWrite(); });
    for (std::thread& thread : threads)
        thread.join();
}
}

/// Keeps copies of a few variables on the heap beside a library that it loads at run time, as the libraries of a
/// desktop program do: the display's name, the kind of terminal, the login name.
void keepVariablesBesideALoadedLibrary() {
    static std::vector<char*> copies;
    const auto copy = [](const char* name) {
        if (const char* value = std::getenv(name)) copies.push_back(::strdup(value));
    };
    copy("DISPLAY");
    std::string error;
    if (!platform::loadSystemLibrary("libutil.so.1", error)) std::fprintf(stderr, "%s\n", error.c_str());
    copy("TERM");
    copy("LOGNAME");
}

int main(int argc, char** argv) {
    if (argc < 5) return 2;
    keepVariablesBesideALoadedLibrary();
    crash::CrashReporterOptions options;
    options.handlerPath = argv[2];
    options.databasePath = argv[3];
    options.windowPath = argv[4];
    if (argc > 5) options.dsn = argv[5];
    if (argc > 6) options.windowSettings = argv[6];
    if (argc > 7) options.attachments.push_back(argv[7]);
    options.release = "0.1.0+test";
    crash::SentryCrashReporter::Impl reporter;
    if (!reporter.initialize(options)) return 3;
    reporter.setAppContext({.appIdentifier = "formwell", .appName = "Formwell", .appBuild = "0.1.0+test"});

    const std::string_view kind = argv[1];
    if (kind == "null-write") crashByNullWrite();
    if (kind == "abort") crashByAbort();
    if (kind == "invalid-parameter") crash::crashByInvalidParameter();
    if (kind == "exception") crashByUncaughtException();
    if (kind == "stack-overflow") std::printf("%u\n", crashByStackOverflow(0, ~0u));
    if (kind == "second-thread") crashOnSecondThread();
    if (kind == "two-threads") crashOnTwoThreadsAtOnce();
    if (kind == "worker-overflow") crashByOverflowOnAWorker();
    if (kind == "handler-gone") {
        ::kill(reporter.handlerProcessId(), SIGKILL);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        crashByNullWrite();
    }
    if (kind == "large-session") standLikeALargeSession(true, reporter.handlerProcessId());
    if (kind == "large-session-waiting") standLikeALargeSession(false, reporter.handlerProcessId());
    if (kind == "exit") return reporter.shutdown() ? 0 : 4;
    return 5;
}
