#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "libs/parvo/core/Log.h"
#include "libs/parvo/tests/ParvoLogCapture.h"

namespace parvo {
namespace {

namespace fs = std::filesystem;
using std::chrono::hours;
using std::chrono::seconds;

constexpr seconds kDay = hours(24);

struct OldFile {
    const char* name;
    seconds age;
    bool kept;
};

struct Options {
    const char* text;
    /// The level that the initialisation leaves in force, and the files that its purge keeps.
    parvo_log_level level;
    std::vector<OldFile> files;
};

std::string readFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string todaysFile(const std::string& prefix = "parvo") {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char name[64];
    std::strftime(name, sizeof name, "-%Y-%m-%d.log", &local);
    return prefix + name;
}

void receive(parvo_log_level, const char* message, const char*, const char*, int, void* context) {
    *static_cast<std::string*>(context) += message;
}

/// The log is the process's own and takes its first initialisation alone, so each run of this is a process of its own,
/// in which no engine has initialised the log yet. What it finds wrong it prints, and it then exits with 1.
[[noreturn]] void initialiseFirstAndCheck(const Options& options) {
    std::string failures;
    const auto expect = [&](bool holds, const std::string& what) {
        if (!holds) failures += what + "\n";
    };
    const fs::path folder = fs::temp_directory_path() / ("parvo-log-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    std::ofstream(folder / "ParvoLogOptions.txt") << options.text;
    for (const OldFile& old : options.files) {
        std::ofstream(folder / old.name) << "old";
        fs::last_write_time(folder / old.name, fs::file_time_type::clock::now() - old.age);
    }

    expect(parvoInitLog(folder.string(), "parvo", PARVO_LOG_INFO, 3, false), "the first initialisation is taken");
    const auto admitsExactly = [](parvo_log_level level) {
        return parvoLogIsEnabled(level) && (level == PARVO_LOG_TRACE || !parvoLogIsEnabled(parvo_log_level(level + 1)));
    };
    expect(admitsExactly(options.level), "the level in force is " + std::to_string(options.level));
    expect(!parvoInitLog((folder / "elsewhere").string(), "other", PARVO_LOG_ERROR, 1, false),
           "a second initialisation is refused");
    expect(admitsExactly(options.level), "a second initialisation changes no level");

    const std::string before = todaysFile();
    PARVO_LOG(PARVO_LOG_WARN, "written %d", 1);
    const std::string after = todaysFile();
    const std::string today = readFile(folder / before) + (before == after ? "" : readFile(folder / after));
    expect(today.find(" [WARN]\twritten 1\n") != std::string::npos, "the day's file holds the entry: " + today);
    expect(!fs::exists(folder / "elsewhere"), "the refused folder is not used");
    for (const OldFile& old : options.files)
        expect(fs::exists(folder / old.name) == old.kept, std::string(old.name) + (old.kept ? " kept" : " purged"));

    std::string received;
    registerLogCallback(&receive, &received);
    PARVO_LOG(PARVO_LOG_WARN, "to the client");
    registerLogCallback(nullptr, nullptr);
    expect(received == "to the client", "the client's callback receives the entry");
    expect(readFile(folder / after).find("to the client") == std::string::npos, "and the day's file does not");

    ParvoLogger::instance().releaseUser();
    fs::remove_all(folder);
    std::cerr << failures;
    std::_Exit(failures.empty() ? 0 : 1);
}

/// In a process of its own, like the above: a client that listens from the start hears the log start, and then the
/// refusal of a second start, both in the initialisation's own name.
[[noreturn]] void initialiseTwiceWhileTheClientListens() {
    std::string failures;
    const auto expect = [&](bool holds, const std::string& what) {
        if (!holds) failures += what + "\n";
    };
    const fs::path folder = fs::temp_directory_path() / ("parvo-log-client-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    {
        const test::ParvoLogCapture client;
        parvoInitLog(folder.string(), "parvo", PARVO_LOG_INFO, 3, false);
        const std::string refused = (folder / "elsewhere").string();
        parvoInitLog(refused, "other", PARVO_LOG_INFO, 1, false);
        expect(client.tagOf("PARVO Logging Started") == "parvo::parvoInitLog",
               "the start is told as the initialisation's: '" + client.tagOf("PARVO Logging Started") + "'");
        const std::string warning =
            "Ignoring attempt to reinit logging to " + refused + "/other at level 4 retaining 1 days of logs";
        expect(client.count(warning) == 1, "the refusal names what was asked for: " + warning);
        expect(client.tagOf(warning) == "parvo::parvoInitLog",
               "the refusal is told as the initialisation's: '" + client.tagOf(warning) + "'");
    }
    ParvoLogger::instance().releaseUser();
    fs::remove_all(folder);
    std::cerr << failures;
    std::_Exit(failures.empty() ? 0 : 1);
}

/// In a process of its own, like the above: the last engine to release the log closes the day's file, and with it
/// forgets the client's callback; with no file open the callback stays.
[[noreturn]] void releaseTheLastUserWhileTheClientListens(bool fileOpen) {
    std::string failures;
    const auto expect = [&](bool holds, const std::string& what) {
        if (!holds) failures += what + "\n";
    };
    const fs::path folder = fs::temp_directory_path() / ("parvo-log-release-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    std::string received;
    // The start of the log is the first entry: the day's file opens for it unless the client listens already.
    if (!fileOpen) registerLogCallback(&receive, &received);
    parvoInitLog(folder.string(), "parvo", PARVO_LOG_INFO, 3, false);
    expect(fs::exists(folder / todaysFile()) == fileOpen, fileOpen ? "the day's file opened" : "no file opened");
    registerLogCallback(&receive, &received);
    received.clear();
    PARVO_LOG(PARVO_LOG_WARN, "before the release");
    expect(received == "before the release", "the client hears the entry before the release: '" + received + "'");

    ParvoLogger::instance().releaseUser();
    received.clear();
    PARVO_LOG(PARVO_LOG_WARN, "after the release");
    expect(received == (fileOpen ? "" : "after the release"),
           std::string(fileOpen ? "the callback went with the file" : "the callback stays") + ": '" + received + "'");
    registerLogCallback(nullptr, nullptr);
    fs::remove_all(folder);
    std::cerr << failures;
    std::_Exit(failures.empty() ? 0 : 1);
}

/// In a process of its own, like the above: without a prefix the day's file is named by its date alone.
[[noreturn]] void logWithoutAPrefix() {
    const fs::path folder = fs::temp_directory_path() / ("parvo-log-unprefixed-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    parvoInitLog(folder.string(), "", PARVO_LOG_INFO, 3, false);
    const std::string text = readFile(folder / todaysFile(""));
    ParvoLogger::instance().releaseUser();
    fs::remove_all(folder);
    const bool written = text.find("[ALWAYS]\tPARVO Logging Started\n") != std::string::npos;
    if (!written) std::cerr << "the day's file holds '" << text << "'\n";
    std::_Exit(written ? 0 : 1);
}

/// In a process of its own, like the above: with no log folder an entry goes to the debugger's stream as one line of
/// at most 2047 bytes after the time and the thread, naming the source file from its last separator on.
[[noreturn]] void logToTheDebuggerStream() {
    std::string failures;
    const auto expect = [&](bool holds, const std::string& what) {
        if (!holds) failures += what + "\n";
    };
    const fs::path captured = fs::temp_directory_path() / ("parvo-log-debugger-" + std::to_string(::getpid()));
    const int original = ::dup(STDERR_FILENO);
    std::FILE* sink = std::fopen(captured.c_str(), "w");
    ::dup2(::fileno(sink), STDERR_FILENO);
    parvoInitLog("", "parvo", PARVO_LOG_INFO, 3, false);
    const struct {
        const char* source;
        const char* shown;
    } sources[] = {{"C:\\build\\parvo/core\\Engine.cpp", "\\Engine.cpp"},
                   {"/src/libs/parvo/core/Engine.cpp", "/Engine.cpp"},
                   {"Engine.cpp", "Engine.cpp"}};
    const std::string longMessage(3000, 'x');
    for (const auto& [source, shown] : sources)
        parvoLog("parvo::Engine::run", source, 12, PARVO_LOG_WARN, "%s", longMessage.c_str());
    parvoLog("parvo::Engine::run", "Engine.cpp", 13, PARVO_LOG_INFO, "%s", "below the debugger's levels");
    std::fflush(stderr);
    ::dup2(original, STDERR_FILENO);
    std::fclose(sink);

    std::vector<std::string> lines;
    std::istringstream text(readFile(captured));
    for (std::string line; std::getline(text, line);)
        if (line.find("parvo::Engine::run") != std::string::npos) lines.push_back(line);
    expect(lines.size() == std::size(sources),
           "one line for each entry of the debugger's levels, not " + std::to_string(lines.size()));
    for (size_t index = 0; index < std::min(lines.size(), std::size(sources)); ++index) {
        const std::string& line = lines[index];
        const size_t tagAt = line.find("parvo::Engine::run");
        const std::string expected =
            (std::string("parvo::Engine::run ") + sources[index].shown + " 12 " + longMessage).substr(0, 2047);
        expect(line.substr(tagAt) == expected, "the line after the thread is cut to 2047 bytes and names " +
                                                   std::string(sources[index].shown) + ": '" + line.substr(tagAt, 60) +
                                                   "...' of " + std::to_string(line.size() - tagAt) + " bytes");
    }
    ParvoLogger::instance().releaseUser();
    fs::remove(captured);
    std::cerr << failures;
    std::_Exit(failures.empty() ? 0 : 1);
}

TEST(EngineLog, TheFirstInitialisationTakesItsOptionsAndPurgesTheDaysBeyondItsRetention) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // One block of the options file gives one setting: the name before its first "=".
    const Options levelFirst{.text = "level=6\nretain=30\n",
                             .level = PARVO_LOG_TRACE,
                             .files = {{"parvo-2020-01-01.log", 3 * kDay + seconds(1), false},
                                       {"parvo-2020-01-02.log", 3 * kDay - seconds(60), true},
                                       {"other-2020-01-01.log", 30 * kDay, true},
                                       {"parvo-notes.log", 30 * kDay, true}}};
    EXPECT_EXIT(initialiseFirstAndCheck(levelFirst), ::testing::ExitedWithCode(0), "");
    const Options retentionOnly{
        .text = "retain=30\n",
        .level = PARVO_LOG_INFO,
        .files = {{"parvo-2020-01-01.log", 3 * kDay + seconds(1), true}, {"parvo-2019-12-01.log", 31 * kDay, false}}};
    EXPECT_EXIT(initialiseFirstAndCheck(retentionOnly), ::testing::ExitedWithCode(0), "");
}

TEST(EngineLog, WithoutAPrefixTheDaysFileIsNamedByItsDate) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(logWithoutAPrefix(), ::testing::ExitedWithCode(0), "");
}

TEST(EngineLog, TheStartAndARefusedSecondStartAreToldInTheInitialisationsName) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(initialiseTwiceWhileTheClientListens(), ::testing::ExitedWithCode(0), "");
}

TEST(EngineLog, ClosingTheDaysFileAtTheLastReleaseForgetsTheClientsCallback) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const bool fileOpen : {true, false})
        EXPECT_EXIT(releaseTheLastUserWhileTheClientListens(fileOpen), ::testing::ExitedWithCode(0), "")
            << (fileOpen ? "with the day's file open" : "with no file open");
}

/// A client that takes its callback away frees the context next: no call that had already begun may still use it.
TEST(EngineLog, TakingTheCallbackAwayWaitsForTheCallsUnderWay) {
    struct Listener {
        std::atomic<bool> entered = false;
        std::atomic<bool> takenAway = false;
        std::atomic<bool> finished = false;
    } listener;
    // The call lingers until the callback has been taken away, or for long enough to show that taking it away waited.
    const auto linger = [](parvo_log_level, const char*, const char*, const char*, int, void* context) {
        auto& self = *static_cast<Listener*>(context);
        self.entered = true;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        while (!self.takenAway && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
        self.finished = true;
    };
    registerLogCallback(linger, &listener);
    std::thread logger([] { PARVO_LOG(PARVO_LOG_WARN, "under way"); });
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!listener.entered && std::chrono::steady_clock::now() < bound)
        std::this_thread::yield();
    ASSERT_TRUE(listener.entered);

    registerLogCallback(nullptr, nullptr);
    const bool finishedFirst = listener.finished;
    listener.takenAway = true;
    logger.join();
    EXPECT_TRUE(finishedFirst);
}

TEST(EngineLog, WithoutAFolderAnEntryIsOneCutLineOfTheDebuggerStream) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(logToTheDebuggerStream(), ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace parvo
