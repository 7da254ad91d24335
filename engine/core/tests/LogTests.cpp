/*
 * Follows log lines from the logging calls to the sinks attached to the Logger: level filter,
 * prefix, formatting errors and delivery to several sinks in turn. Sinks attach and detach during
 * their lifetime, so the scopes in each test decide who receives which line. The fallback log
 * collects lines while there is no sink and hands them to the first one that arrives.
 */
#include "engine/core/Log.h"

#include <functional>
#include <thread>

#include <gmock/gmock.h>

#include "engine/core/EnumTable.h"
#include "engine/core/PathRoots.h"
#include "tests/support/LogCapture.h"

namespace morvane {

using namespace testing;

namespace {

// The function is stored before the sink is attached, because a line may arrive from then on, and
// the destructor detaches before the function is destroyed.
class FunctionSink final : public LogSink {
public:
    using Function = std::function<void(LogLevel, char* text, int length, int capacity)>;

    explicit FunctionSink(Function function) : m_function(std::move(function)) { Logger::attachSink(*this); }
    ~FunctionSink() override { detachSink(); }
    void write(LogLevel level, char* text, int length, int capacity) override {
        m_function(level, text, length, capacity);
    }

private:
    Function m_function;
};

} // namespace

TEST(Log, FiltersPrefixesAndSurvivesBadFormats) {
    const test::LogCapture log;
    logWarning("x={}", 5);
    logDebug("dropped");
    Logger::log(static_cast<LogLevel>(-1), "odd");
    // The runtime format skips the check at compile time. Its second placeholder has no argument,
    // and the error must come out as a line instead of an exception.
    logInfo(fmt::runtime("lost {} {}"), 1);
    EXPECT_THAT(log.lines(), ElementsAre("[W]: x=5", "[?]: odd", StartsWith("[?]: OOPS: ")));
}

TEST(Log, ASinkMayEndTheLineInPlaceWithoutDisturbingTheNext) {
    const FunctionSink first([](LogLevel, char* text, int length, int capacity) {
        // The sink needs room for a newline and a new terminator. The second sink must
        // nevertheless get the text without that newline.
        ASSERT_GE(capacity, length + 2);
        text[length] = '\n';
        text[length + 1] = '\0';
    });
    std::string seen;
    const FunctionSink second([&](LogLevel, char* text, int, int) { seen = text; });
    // With the five characters of the prefix, the middle lengths make lines of 499 to 502
    // characters, and the last one is far longer.
    for (const size_t length : {0, 494, 495, 496, 497, 5000}) {
        const std::string message(length, 'x');
        logInfo("{}", message);
        EXPECT_EQ(seen, "[I]: " + message);
    }
}

TEST(Log, SinksComeAndGoWhileThreadsLog) {
    constexpr int kThreads = 4, kLines = 2000;
    const test::LogCapture steady;
    {
        // The threads are joined at the end of this block, so all 8000 lines have been written
        // when they are counted.
        std::vector<std::jthread> threads;
        for (int i = 0; i < kThreads; ++i) {
            threads.emplace_back([] {
                for (int line = 0; line < kLines; ++line)
                    logInfo("line");
            });
        }
        for (int i = 0; i < 200; ++i) {
            // Attached in the middle of the stream, this sink may catch many lines or none; those
            // it gets must be complete.
            const test::LogCapture passing;
            EXPECT_THAT(passing.lines(), Each("[I]: line"));
        }
    }
    EXPECT_EQ(steady.count("[I]: line"), kThreads * kLines);
}

TEST(Log, TheFallbackLogIsReplayedIntoTheFirstSinkOnly) {
    Logger::openFallbackLog();
    logWarning("early");
    // Opening it again while it is open must not start it anew: the earlier line stays, and the
    // replay below shows one opening line.
    Logger::openFallbackLog();
    const Path file = *privateTempFolder() / "Orvel Castrelle 3D Formwell_fallback.log";
    EXPECT_THAT(file.readAll(), Optional(EndsWith("\n[W]: early\n")));

    std::vector<std::pair<LogLevel, std::string>> writes;
    // The whole fallback log arrives as a single Debug write while this sink is being attached.
    // The second sink comes after that and gets nothing.
    const FunctionSink first([&](LogLevel level, char* text, int, int) { writes.emplace_back(level, text); });
    const test::LogCapture second;
    EXPECT_THAT(writes, ElementsAre(Pair(LogLevel::Debug, MatchesRegex("\n.I.: Open fallback log at [-0-9]+T[:0-9]+\n"
                                                                       ".W.: early\n.I.: Close fallback log\n"))));
    EXPECT_THAT(second.lines(), IsEmpty());
}

TEST(Log, LevelsAreReadUnderBothNames) {
    EXPECT_EQ(enumName(LogLevel::Debug), "LOG_Debug");
    EXPECT_EQ(enumFromName<LogLevel>("LOG_Warning"), LogLevel::Warning);
    EXPECT_EQ(enumFromName<LogLevel>("Warning"), LogLevel::Warning);
}

} // namespace morvane
