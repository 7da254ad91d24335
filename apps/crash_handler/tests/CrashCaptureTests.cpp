// Crashes of a real program with capture running, checked with the system's debuggers.

#include "engine/crash/CrashDatabase.h"
#include "engine/platform/ChildProcess.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/home/ScratchHome.h"
#include "tests/support/http/FaultServer.h"

#include <gtest/gtest.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

// The variables of this test process, as a list that ends with a null pointer.
extern char** environ;

namespace morvane {
namespace {

namespace fs = std::filesystem;

// The C library's refusal of a checked print's parameters ends in this function. The sanitizers' runtimes take such a
// print themselves without the check, and there the caller's own abort ends the process.
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr const char* kCheckedPrintRefusal = nullptr;
#else
constexpr const char* kCheckedPrintRefusal = "__chk_fail";
#endif

std::string program(const char* name) {
    // Finds the helper programs beside the running test binary, whatever the working directory is.
    return (fs::read_symlink("/proc/self/exe").parent_path() / name).string();
}

struct ProgramRun {
    int exitCode;
    std::string output;
};

ProgramRun run(const std::vector<std::string>& arguments, const std::vector<std::string>& environment = {}) {
    const auto child = platform::ChildProcess::start({.arguments = arguments, .environment = environment});
    if (!child) return {-1, {}};
    // A child that does not start and one still running after two minutes both give -1, which no
    // test here expects.
    const std::optional<int> code = child->wait(std::chrono::seconds(120));
    return {code.value_or(-1), child->output() + child->errorOutput()};
}

// Each test runs crash_test_program as a child with a real handler and a database in the temporary
// folder. crash() returns when the program has ended, while its handler may still be at work, so
// what the handler does after that is polled for with eventually or settledAs. The window is
// replaced by a system command: /bin/true exits with 0 and so sends the report, /bin/false
// declines it.
class CrashCapture : public ::testing::Test {
protected:
    test::ScratchHome home;
    fs::path database = fs::temp_directory_path() / "crash-database";

    ProgramRun crash(const std::string& kind, const std::string& window = "/bin/true", const std::string& address = "",
                     const std::vector<std::string>& environment = {}) {
        std::vector<std::string> arguments{program("crash_test_program"), kind, program("crash_handler"),
                                           database.string(), window};
        if (!address.empty()) arguments.push_back(address);
        return run(arguments, environment);
    }

    // Opens the database anew on each call, so that it sees what the handler's process has written
    // since.
    std::vector<crash::CrashReport> reports() { return crash::CrashDatabase::open(database.string())->reports(); }

    /// The handler outlives the crashed program while the user answers the window.
    template <typename Condition>
    bool eventually(Condition condition) {
        // Polls every 50 ms for at most five minutes. The condition is checked once more after the
        // loop, so a change during the last sleep still counts.
        for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
             !condition() && std::chrono::steady_clock::now() < deadline;)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return condition();
    }
    // Demands exactly one report, so a duplicate fails as surely as a missing one.
    bool settledAs(crash::ReportState state) {
        return eventually([&] {
            const auto found = reports();
            return found.size() == 1 && found[0].state == state;
        });
    }
};

TEST_F(CrashCapture, EveryKindOfCrashEndsWithItsSignalAndLeavesOneDumpThatDebuggersUnwind) {
    // The function is one that must appear in the unwound stack. An uncaught exception ends in
    // SIGABRT because std::terminate aborts, and both thread cases fault in crashByNullWrite.
    const struct {
        const char* kind;
        int signal;
        const char* function;
        /// The C library's function that ends the process, where the crash is the library's doing.
        const char* byLibrary = nullptr;
    } cases[] = {{"null-write", SIGSEGV, "crashByNullWrite"},
                 {"abort", SIGABRT, "crashByAbort"},
                 {"exception", SIGABRT, "crashByUncaughtException"},
                 {"stack-overflow", SIGSEGV, "crashByStackOverflow"},
                 {"second-thread", SIGSEGV, "crashByNullWrite"},
                 {"two-threads", SIGSEGV, "crashByNullWrite"},
                 {"invalid-parameter", SIGABRT, "crashByInvalidParameter", kCheckedPrintRefusal}};
    for (const auto& [kind, signal, function, byLibrary] : cases) {
        // settledAs accepts a single report, so the one left by the previous kind has to go first.
        fs::remove_all(database);
        // A death by signal is reported as 128 plus its number, so SIGSEGV, 11, gives 139. Capture
        // must not turn the crash into an ordinary exit.
        EXPECT_EQ(crash(kind).exitCode, 128 + signal) << kind;
        ASSERT_TRUE(settledAs(crash::ReportState::Queued)) << kind;
        const std::vector<crash::CrashReport> found = reports();
        const std::string dump = found[0].dumpPath();
        ASSERT_TRUE(fs::exists(dump)) << kind;
        // Only the owner may read and write the dump; any further permission bit fails the
        // comparison.
        EXPECT_EQ(fs::status(dump).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

        // -nx keeps the user's gdb start-up files from changing the output.
        const ProgramRun gdb = run({"gdb", "-batch", "-nx", "-ex", "bt", program("crash_test_program"), dump});
        EXPECT_NE(gdb.output.find(function), std::string::npos) << kind << "\n" << gdb.output;
        // A second unwinder, from elfutils, so that the dump does not merely suit gdb.
        const ProgramRun stack = run({"eu-stack", "--core=" + dump, "-e", program("crash_test_program")});
        EXPECT_NE(stack.output.find(function), std::string::npos) << kind << "\n" << stack.output;
        // Not the caller's own abort after a call that returned.
        if (byLibrary) EXPECT_NE(stack.output.find(byLibrary), std::string::npos) << kind << "\n" << stack.output;
    }
}

TEST_F(CrashCapture, TheDumpIsSmallNextToAFullCore) {
    ASSERT_EQ(crash("second-thread").exitCode, 128 + SIGSEGV);
    ASSERT_TRUE(settledAs(crash::ReportState::Queued));
    // The limit is 4 MiB.
    EXPECT_LT(fs::file_size(reports()[0].dumpPath()), 4u << 20);
}

TEST_F(CrashCapture, WithoutAHandlerTheProgramDumpsItselfAndTheNextStartAdoptsTheDump) {
    // The clock's value makes the marker unique, so finding it in the dump could only mean that
    // the environment was copied.
    const std::string marker =
        "formwell-secret-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
    // This kind kills the handler with SIGKILL, waits 200 ms and then writes through a null
    // pointer, so nobody is left to take the dump.
    const ProgramRun crashed =
        crash("handler-gone", "/bin/true", "", {"FORMWELL_TEST_TOKEN=" + marker, "LANG=C.UTF-8"});
    EXPECT_EQ(crashed.exitCode, 128 + SIGSEGV);
    fs::path fallback;
    // The program's own dump lies directly in the database folder, not in a report's folder.
    for (const auto& entry : fs::directory_iterator(database))
        if (entry.path().filename().string().starts_with("fallback-")) fallback = entry.path();
    ASSERT_FALSE(fallback.empty());
    const ProgramRun gdb = run({"gdb", "-batch", "-nx", "-ex", "bt", program("crash_test_program"), fallback.string()});
    EXPECT_NE(gdb.output.find("crashByNullWrite"), std::string::npos) << gdb.output;
    std::ifstream written(fallback, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(written)), {});
    EXPECT_EQ(bytes.find(marker), std::string::npos) << "the environment is left out";

    crash::CrashDatabase::open(database.string())->adoptFallbackDumps(0);
    ASSERT_EQ(reports().size(), 1u);
    // Nobody has been asked about an adopted dump yet, so it is New and not Queued.
    EXPECT_EQ(reports()[0].state, crash::ReportState::New);
    EXPECT_TRUE(fs::exists(reports()[0].dumpPath()));
}

TEST_F(CrashCapture, NoDumpOfAnyKindHoldsAValueOfTheEnvironment) {
    const std::string token = std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
    // The program's whole environment: every variable that it inherits goes, and each one given has a value found
    // nowhere else. It keeps copies of DISPLAY, TERM and LOGNAME beside a library that it loads, as a desktop
    // program's libraries do.
    std::vector<std::string> environment;
    // Keeps just the name, "PATH" from "PATH=/usr/bin"; an entry without '=' removes the variable
    // from the child.
    for (char** entry = environ; *entry; ++entry)
        environment.emplace_back(std::string_view(*entry).substr(0, std::string_view(*entry).find('=')));
    const std::vector<std::string> given = {std::string("HOME=") + std::getenv("HOME"),
                                            "DISPLAY=:" + token + ".0",
                                            "TERM=xterm-" + token,
                                            "LOGNAME=login" + token,
                                            "USER=user" + token,
                                            "LANG=lang" + token + ".UTF-8",
                                            "XDG_SESSION_TYPE=session" + token,
                                            "FORMWELL_TEST_TOKEN=secret" + token};
    // The values follow the bare names, because a name such as HOME can be in both lists and must
    // end up set.
    environment.insert(environment.end(), given.begin(), given.end());
    // Covers the handler's dumps and, with "handler-gone", the program's own. "worker-overflow"
    // overflows the stack of a pool thread, a kind that the unwinding test leaves out.
    for (const char* kind : {"null-write", "abort", "exception", "stack-overflow", "second-thread", "two-threads",
                             "worker-overflow", "handler-gone"}) {
        fs::remove_all(database);
        crash(kind, "/bin/true", "", environment);
        fs::path dump;
        if (std::string_view(kind) == "handler-gone") {
            for (const auto& entry : fs::directory_iterator(database))
                if (entry.path().filename().string().starts_with("fallback-")) dump = entry.path();
        } else if (settledAs(crash::ReportState::Queued)) {
            dump = reports()[0].dumpPath();
        }
        // Still empty when no fallback file was found or the report never settled as Queued; an
        // unread dump must not pass as one without secrets.
        ASSERT_FALSE(dump.empty()) << kind;
        std::ifstream written(dump, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(written)), {});
        for (const std::string& variable : given) {
            // Only the value is searched for: a variable's name may appear in the dump.
            const std::string value = variable.substr(variable.find('=') + 1);
            EXPECT_EQ(bytes.find(value), std::string::npos) << kind << " dump holds " << variable;
        }
    }
}

TEST_F(CrashCapture, DontSendDeletesTheReport) {
    EXPECT_EQ(crash("abort", "/bin/false").exitCode, 128 + SIGABRT);
    // The window's exit code 1 makes askUser remove the report, which can happen after the program
    // has ended.
    EXPECT_TRUE(eventually([&] { return reports().empty(); }));
}

TEST_F(CrashCapture, ASentReportIsUploadedOnceWithItsKeyInAHeaderAndRetriedWhenTheServiceFailed) {
    const fs::path received = fs::temp_directory_path() / "received";
    fs::create_directories(received);
    setenv("CRASH_SERVICE_FOLDER", received.c_str(), 1);
    test::FaultServer server({.extensions = {CRASH_SERVICE_SCRIPT}});
    // The part before '@' is the key and "7" the project, which UploadTarget::parse turns into the
    // path "/api/7/crash" used in the rule below.
    const std::string address = "http://0123456789abcdef@127.0.0.1:" + std::to_string(server.port()) + "/7";

    // A 503 gives uploadReport no id, so the report keeps its state.
    server.setRules(R"([{"method": "POST", "path": "/api/7/crash", "fault": {"status": 503}}])");
    EXPECT_EQ(crash("null-write", "/bin/true", address).exitCode, 128 + SIGSEGV);
    ASSERT_TRUE(settledAs(crash::ReportState::Queued));
    // Queued is stored before the upload starts, so the state alone does not prove an attempt.
    // Without this wait the rules could be lifted early and the first upload would succeed.
    ASSERT_TRUE(eventually([&] { return server.log().find("/api/7/crash") != std::string::npos; }));
    const std::string dump = reports()[0].dumpPath();
    std::ifstream kept(dump, std::ios::binary);
    // Read before the retry, to compare with what the service receives.
    const std::string dumpBytes((std::istreambuf_iterator<char>(kept)), {});

    // The next run's handler retries the queued report before anything else happens.
    server.setRules("[]");
    // The kind "exit" does not crash, so any upload in this run comes from the handler's retry
    // thread, which main joins before it ends.
    EXPECT_EQ(
        run({program("crash_test_program"), "exit", program("crash_handler"), database.string(), "/bin/true", address})
            .exitCode,
        0);
    ASSERT_TRUE(settledAs(crash::ReportState::Completed));
    EXPECT_EQ(reports()[0].remoteId, "remote-1");

    std::ifstream uploaded(received / "remote-1" / "0-dump", std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(uploaded)), {}), dumpBytes);
    std::ifstream key(received / "remote-1" / "key");
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(key)), {}), "0123456789abcdef");
    // The failed attempt and the retry together must have stored one report.
    EXPECT_FALSE(fs::exists(received / "remote-2"));
    // The key followed by '@' would show that the address had been used with its key still in it.
    EXPECT_EQ(server.log().find("0123456789abcdef@"), std::string::npos);
}

TEST_F(CrashCapture, ACrashOnANearlyFullDiskLeavesNoCutDumpAndTheNextStartOffersNothing) {
    // Less room than either dump needs: the handler's of this program takes about 240 KiB, the program's own about
    // 232 KiB.
    test::SmallDisk disk(fs::temp_directory_path() / "small-disk", {.kibibytes = 256});
    ASSERT_TRUE(disk.mounted()) << "mounting a tmpfs needs the superuser";
    database = fs::temp_directory_path() / "small-disk" / "crash-database";
    // 128 KiB is below both sizes given above, so neither the handler's dump nor the program's own
    // can be completed.
    ASSERT_TRUE(disk.leaveFree(128));

    EXPECT_EQ(crash("null-write").exitCode, 128 + SIGSEGV);
    // Searches subfolders too, since a report's files lie in a folder of their own.
    for (const auto& entry : fs::recursive_directory_iterator(database)) {
        const std::string name = entry.path().filename().string();
        EXPECT_FALSE(name.ends_with(".dmp") || name.ends_with(".part") || name.ends_with(".new")) << entry.path();
    }

    // The next start takes up what the crash left.
    EXPECT_EQ(
        run({program("crash_test_program"), "exit", program("crash_handler"), database.string(), "/bin/true"}).exitCode,
        0);
    const std::optional<crash::CrashDatabase> next = crash::CrashDatabase::open(database.string());
    ASSERT_TRUE(next);
    EXPECT_TRUE(next->pending().empty());
    EXPECT_TRUE(next->reports().empty()) << "no report folder without its dump";
}

TEST_F(CrashCapture, AWholeDumpLeftOnAFullDiskBecomesAReportOnceThereIsRoomForIt) {
    // Large enough for the program's own dump of about 232 KiB; the space is taken away only after
    // that dump is written.
    test::SmallDisk disk(fs::temp_directory_path() / "small-disk", {.kibibytes = 1024});
    ASSERT_TRUE(disk.mounted()) << "mounting a tmpfs needs the superuser";
    database = fs::temp_directory_path() / "small-disk" / "crash-database";
    EXPECT_EQ(crash("handler-gone").exitCode, 128 + SIGSEGV);
    // With no room left, the next start cannot turn the dump into a report.
    ASSERT_TRUE(disk.leaveFree(0));

    const auto start = [&] {
        return run({program("crash_test_program"), "exit", program("crash_handler"), database.string(), "/bin/true"});
    };
    // The exit code is not checked while the disk is full; what matters is what the database holds
    // afterwards.
    start();
    EXPECT_TRUE(reports().empty()) << "no report folder without its state or its dump";
    bool kept = false;
    // The fallback dump is the only copy, so it must survive the failed attempt.
    for (const auto& entry : fs::directory_iterator(database))
        kept |= entry.path().filename().string().starts_with("fallback-");
    EXPECT_TRUE(kept) << "the dump waits for room";

    // Gives back the space that leaveFree had filled.
    fs::remove(fs::temp_directory_path() / "small-disk" / "filler");
    EXPECT_EQ(start().exitCode, 0);
    const std::vector<crash::CrashReport> pending = crash::CrashDatabase::open(database.string())->pending();
    ASSERT_EQ(pending.size(), 1u);
    // Finding the faulting function shows that the dump came through both starts readable.
    const ProgramRun gdb =
        run({"gdb", "-batch", "-nx", "-ex", "bt", program("crash_test_program"), pending[0].dumpPath()});
    EXPECT_NE(gdb.output.find("crashByNullWrite"), std::string::npos) << gdb.output;
}

} // namespace
} // namespace morvane
