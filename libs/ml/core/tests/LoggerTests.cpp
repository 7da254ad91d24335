/*
 * Checks how the logger holds recent error messages and hands entries to a processor, and how the
 * processors format and write them. The logger is one object for the whole process, so
 * `LoggerTest` clears its messages and puts in a fresh `Collector` before each test, then takes it
 * out again. Tests that need other behaviour replace that processor. The formatter, stream,
 * container and file processors are driven directly through `Process`.
 */
#include <atomic>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "libs/ml/core/LogProcessors.h"
#include "libs/ml/core/Logger.h"
#include "libs/ml/core/testing/ScratchFolder.h"

using namespace OrvelQuorra;
using namespace std::chrono_literals;
using OrvelQuorra::test::ScratchFolder;

namespace {

/// Keeps every entry that reaches it.
struct Collector : ILogProcessor {
    void Process(const LogEntry& entry) override { entries.push_back(entry); }
    std::vector<LogEntry> entries;
};

// Takes plain numbers so that tables can list raw target bits and severities. The tag is fixed at
// 7, which a test reads back.
LogEntry entry(const std::string& message, uint16_t target, int32_t severity) {
    LogEntry made;
    Logger::GenerateLogEntry(made, message, static_cast<LogProcessorTarget>(target), static_cast<LogSeverity>(severity),
                             7);
    return made;
}

class LoggerTest : public ::testing::Test {
protected:
    void SetUp() override {
        logger.ClearErrorMessages();
        logger.SetDefaultLogProcessor(collector);
    }
    // The logger outlives the test, so a collector left in place would go on receiving entries
    // from later ones.
    void TearDown() override {
        logger.SetDefaultLogProcessor(nullptr);
        logger.ClearErrorMessages();
    }

    Logger& logger = Logger::GetInstance();
    std::shared_ptr<Collector> collector = std::make_shared<Collector>();
};

} // namespace

TEST_F(LoggerTest, HoldsTheSeventeenNewestErrorMessages) {
    // Twenty go in and seventeen stay: errors 0 to 2 are pushed out, so index 0 is the oldest one
    // left. The processor still sees all twenty.
    for (int i = 0; i < 20; ++i)
        logger.Report(entry("error " + std::to_string(i), 1, 3));
    EXPECT_EQ(logger.GetErrorCount(), 17u);
    EXPECT_EQ(logger.GetErrorMessageAt(0), "error 3");
    EXPECT_EQ(logger.GetErrorMessageAt(16), "error 19");
    // Past the end the answer is an empty text, not a failure.
    EXPECT_EQ(logger.GetErrorMessageAt(17), "");
    EXPECT_EQ(collector->entries.size(), 20u);
}

TEST_F(LoggerTest, ErrorEntriesAreThoseWithErrorBitsOrSeverity) {
    // Targets 1 and 2 make an entry an error even at severity 0, and severities 3 and 4 do so with
    // other targets. Target 4 alone does not, nor does a severity of -1.
    const struct {
        uint16_t target;
        int32_t severity;
        bool held;
    } cases[] = {{0, 2, false}, {4, 2, false}, {1, 0, true}, {2, 0, true}, {0, 3, true}, {8, 4, true}, {4, -1, false}};
    for (const auto& [target, severity, held] : cases) {
        logger.ClearErrorMessages();
        collector->entries.clear();
        logger.Report(entry("m", target, severity));
        EXPECT_EQ(logger.GetErrorCount(), held ? 1u : 0u) << target << " " << severity;
        // Held as an error or not, the entry reaches the processor once.
        ASSERT_EQ(collector->entries.size(), 1u);
        EXPECT_EQ(collector->entries[0].tag, 7u);
    }
}

TEST_F(LoggerTest, NestedReportsStopAtNineInProgress) {
    struct Echo : ILogProcessor {
        void Process(const LogEntry& e) override {
            ++calls;
            // Each entry handled reports another from inside this call. The outer m is no error;
            // eight nested ones follow, up to m with eight pluses. The tenth report is dropped
            // entirely: it reaches neither the processor nor the held errors, or nine would be
            // held.
            Logger::GetInstance().Report(entry(e.message + "+", 1, 3));
        }
        int calls = 0;
    };
    const auto echo = std::make_shared<Echo>();
    logger.SetDefaultLogProcessor(echo);
    logger.Report(entry("m", 0, 0));
    EXPECT_EQ(echo->calls, 9);
    EXPECT_EQ(logger.GetErrorCount(), 8u);
    EXPECT_EQ(logger.GetErrorMessageAt(7), "m++++++++");
}

TEST_F(LoggerTest, ThrowingProcessorDoesNotReachTheCaller) {
    struct Thrower : ILogProcessor {
        void Process(const LogEntry&) override { throw std::runtime_error("broken sink"); }
    };
    logger.SetDefaultLogProcessor(std::make_shared<Thrower>());
    EXPECT_NO_THROW(logger.Report(entry("kept", 2, 0)));
    // The message is held although the processor failed on it.
    EXPECT_EQ(logger.GetErrorMessageAt(0), "kept");
}

TEST_F(LoggerTest, ThreadsReportTogether) {
    struct Counter : ILogProcessor {
        void Process(const LogEntry&) override { ++count; }
        // Atomic, so that the count stays right if several threads are in `Process` at once.
        std::atomic<int> count = 0;
    };
    const auto counter = std::make_shared<Counter>();
    logger.SetDefaultLogProcessor(counter);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 500; ++i)
                logger.Report(entry("e", 1, 3));
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(logger.GetErrorCount(), 17u);
    // Eight threads with 500 reports each: none may be lost on the way to the processor, though
    // only 17 messages are held.
    EXPECT_EQ(counter->count, 4000);
}

TEST_F(LoggerTest, WithoutProcessorTheFallbackWritesDebugLines) {
    logger.SetDefaultLogProcessor(nullptr);
    ::testing::internal::CaptureStdout();
    // The first argument chooses the form: false gives elapsed time and tag, true the bare
    // message.
    _Report_(false, LogProcessorTarget::None, LogSeverity::Info, "through the fallback");
    const std::string line = ::testing::internal::GetCapturedStdout();
    // The fallback starts its clock when it is first needed, after the entry's time was taken.
    EXPECT_EQ(line, "(00:00:00:00) through the fallback[-1]\n");

    ::testing::internal::CaptureStdout();
    _Report_(true, LogProcessorTarget::Error, LogSeverity::Error, "bare\0hidden");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "bare\n");
    // The bare report was marked as an error, yet the logger does not hold it.
    EXPECT_EQ(logger.GetErrorCount(), 0u);
}

TEST(LoggerEnd, ReportsAfterTheLoggerIsGoneGoToTheStandardOutput) {
    // This runs in a child process, so destroying the shared logger does not reach the other
    // tests. The captured output is sent on to stderr because the pattern is matched against that
    // stream. The exit code is 0 only if the late report did not bring the logger back, and
    // `_Exit` skips the destructors of static objects.
    EXPECT_EXIT(
        {
            Logger::GetInstance();
            Logger::sLogger.reset();
            ::testing::internal::CaptureStdout();
            _Report_(false, LogProcessorTarget::Error, LogSeverity::Error, "late message");
            const std::string written = ::testing::internal::GetCapturedStdout();
            std::fprintf(stderr, "[%s]", written.c_str());
            std::fflush(stderr);
            std::_Exit(Logger::sLogger ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "\\[late message\n\\]");
}

TEST(DebugLogFormat, PrintsTheElapsedTimeAndTag) {
    // A fixed start makes the elapsed times independent of the clock.
    const auto start = std::chrono::system_clock::time_point(1'000'000h);
    const auto collector = std::make_shared<Collector>();
    LogProcessorFormatter<DebugLogFormat> formatter(collector, start);
    // Each part has at least two digits, milliseconds too, so 7 becomes 07 while 456 stays. Hours
    // do not fold into days: 125 remains 125. A time before the start is cut towards zero and its
    // parts keep their sign: -1500 ms is -1 s and -500 ms. The tag prints as signed, so all bits
    // set give -1.
    const struct {
        std::chrono::system_clock::duration after;
        uint64_t tag;
        const char* line;
    } cases[] = {
        {1h + 2min + 3456ms, ~uint64_t{0}, "(01:02:03:456) hello[-1]"},
        {0ms, 5, "(00:00:00:00) hello[5]"},
        {125h + 7ms, 12, "(125:00:00:07) hello[12]"},
        {-1500ms, 0, "(00:00:-1:-500) hello[0]"},
    };
    for (const auto& [after, tag, line] : cases) {
        LogEntry made;
        made.message = std::string("hello\0tail", 10);
        made.timestamp = start + after;
        made.tag = tag;
        made.target = LogProcessorTarget::Alert;
        formatter.Process(made);
        ASSERT_FALSE(collector->entries.empty());
        EXPECT_EQ(collector->entries.back().message, line);
        EXPECT_EQ(collector->entries.back().target, LogProcessorTarget::Alert);
    }
    // With no processor behind it, the formatter has to drop the entry quietly.
    LogProcessorFormatter<DebugLogFormat>(nullptr, start).Process(LogEntry{});
}

TEST(LogProcessors, StreamAndContainerPassEntriesOn) {
    std::ostringstream stream;
    const auto first = std::make_shared<LogProcessorOStream>(stream);
    const auto second = std::make_shared<Collector>();
    LogProcessorContainer container;
    container.AddProcessor(first);
    container.AddProcessor(second);
    container.Process(entry(std::string("one\0two", 7), 0, 0));
    EXPECT_EQ(stream.str(), "one\n");
    ASSERT_EQ(second->entries.size(), 1u);
    // The stream stopped at the NUL, but the entry itself was passed on whole, all 7 characters.
    EXPECT_EQ(second->entries[0].message.size(), 7u);
}

TEST(LogProcessors, LogFileStartsWithABannerAndAppends) {
    ScratchFolder folder;
    const std::string separator(60, '=');
    {
        // The inner scope destroys the log before its file is read and opened again.
        LogProcessorFileSystem log(folder.path().string(), "ml.log", false);
        log.Process(entry("first", 0, 0));
    }
    EXPECT_EQ(test::readFile(folder / "ml.log"), separator + "\n" + separator + "\nfirst\n");
    {
        LogProcessorFileSystem log(folder.path().string(), "ml.log", false);
        log.WriteField("Model", "beta");
        log.WriteField("Model", std::string(36, 'v'));
        log.WriteField("Count", 12345);
        log.Process(entry("second", 0, 0));
    }
    // Opening a log that has content adds three empty lines and a second banner. Short fields are
    // filled to 60 characters: 17 for the beta text, 38 spaces and 5 closing marks. The value of
    // 36 characters gets neither filling nor closing marks.
    const std::string expected = separator + "\n" + separator + "\nfirst\n\n\n\n" + separator + "\n" + separator +
                                 "\n" + "===== Model: beta" + std::string(38, ' ') + "=====\n" +
                                 "===== Model: " + std::string(36, 'v') + "\n" + "===== Count: 12345" +
                                 std::string(37, ' ') + "=====\nsecond\n";
    EXPECT_EQ(test::readFile(folder / "ml.log"), expected);
    EXPECT_EQ(std::string("===== Model: beta" + std::string(38, ' ') + "=====").size(), 60u);

    // Switched off, the log does not even create its file.
    LogProcessorFileSystem disabled(folder.path().string(), "off.log", true);
    disabled.Process(entry("nothing", 0, 0));
    EXPECT_FALSE(std::filesystem::exists(folder / "off.log"));
    // A log in a missing folder takes entries without failing and does not create the folder.
    LogProcessorFileSystem unopened((folder / "missing").c_str(), "x.log", false);
    unopened.Process(entry("nothing", 0, 0));
    EXPECT_FALSE(std::filesystem::exists(folder / "missing"));
}
