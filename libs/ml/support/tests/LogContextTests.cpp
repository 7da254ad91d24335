#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "libs/ml/support/MLCondition.h"
#include "libs/ml/support/MLLogContext.h"
#include "libs/ml/support/MLPerfClock.h"

using namespace nerisupport;

namespace {

const char* const kNoContext =
    "Global Log Context either not initialized yet or already shut down! nerisupport::MLLogContextInit must be "
    "instantiated";

std::string noContextText(const std::function<void()>& log) {
    try {
        log();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "no exception";
}

} // namespace

TEST(LogContext, DefaultSinksPrintEachMessageWithANewline) {
    const MLLogContextInit context;
    ::testing::internal::CaptureStdout();
    ML_LOG_ERROR << "error " << 1;
    ML_LOG_WARNING << "warning";
    ML_LOG_INFO << "info" << std::endl;
    ML_LOG_VERBOSE << 2.5;
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "error 1\nwarning\ninfo\n\n2.5\n");
}

TEST(LogContext, EmptySinkSilencesOneLevel) {
    const MLLogContextInit context;
    std::vector<std::string> errors;
    context.set_log_sink_error([&](const std::string& text) { errors.push_back(text); });
    context.set_log_sink_info(nullptr);
    ::testing::internal::CaptureStdout();
    ML_LOG_INFO << "silent";
    ML_LOG_WARNING << "heard";
    ML_LOG_ERROR << "kept";
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "heard\n");
    EXPECT_EQ(errors, std::vector<std::string>{"kept"});
}

TEST(LogContext, SecondContextIsRefusedAndTheFirstKeepsItsSinks) {
    const MLLogContextInit first;
    std::vector<std::string> seen;
    first.set_log_sink_verbose([&](const std::string& text) { seen.push_back(text); });
    try {
        const MLLogContextInit second;
        FAIL() << "no exception";
    } catch (const PreconditionViolated& e) {
        EXPECT_STREQ(e.what(), "Global LogContextSingleton instance is not meant to be initialized multiple times");
    }
    ML_LOG_VERBOSE << "still here";
    EXPECT_EQ(seen, std::vector<std::string>{"still here"});
}

TEST(LogContext, LoggingWithoutContextThrows) {
    EXPECT_EQ(noContextText([] { ML_LOG_INFO << "lost"; }), kNoContext);
    {
        const MLLogContextInit context;
    }
    EXPECT_EQ(noContextText([] { ML_LOG_ERROR << "lost"; }), kNoContext);
    const MLLogContextInit again;
    ::testing::internal::CaptureStdout();
    ML_LOG_ERROR << "back";
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "back\n");
}

TEST(LogContext, MessageGoesToTheSinkCurrentWhenItStarted) {
    const MLLogContextInit context;
    std::vector<std::string> before, after;
    context.set_log_sink_warning([&](const std::string& text) { before.push_back(text); });
    {
        LogMessage message(log_warning_port());
        message << "begun";
        context.set_log_sink_warning([&](const std::string& text) { after.push_back(text); });
        message << " and ended";
    }
    ML_LOG_WARNING << "next";
    EXPECT_EQ(before, std::vector<std::string>{"begun and ended"});
    EXPECT_EQ(after, std::vector<std::string>{"next"});
}

TEST(LogContext, SinkMayLogAndReplaceSinks) {
    const MLLogContextInit context;
    std::vector<std::string> infos;
    context.set_log_sink_info([&](const std::string& text) { infos.push_back(text); });
    context.set_log_sink_error([&](const std::string& text) {
        ML_LOG_INFO << "saw " << text;
        context.set_log_sink_error(nullptr);
    });
    ML_LOG_ERROR << "first";
    ML_LOG_ERROR << "second";
    EXPECT_EQ(infos, std::vector<std::string>{"saw first"});
}

TEST(MLPerfClock, NeverGoesBack) {
    MLPerfClock::time_point last = MLPerfClock::now();
    for (int i = 0; i < 1000; ++i) {
        const MLPerfClock::time_point now = MLPerfClock::now();
        EXPECT_GE(now, last);
        last = now;
    }
    static_assert(std::is_same_v<MLPerfClock::duration, std::chrono::duration<long long, std::nano>>);
}

TEST(MLPerfClock, CountsConvertExactlyPastTheRangeOfTheirProductWithABillion) {
    // The count, the counter's rate, and the nanoseconds that they make.
    const struct {
        int64_t count;
        int64_t frequency;
        int64_t nanoseconds;
    } cases[] = {{0, 10'000'000, 0},
                 {1, 10'000'000, 100},
                 {25'000'000, 10'000'000, 2'500'000'000},
                 // About 17 minutes at 10 MHz: the count times 10^9 no longer fits in 64 bits.
                 {10'000'000'001, 10'000'000, 1'000'000'000'100},
                 {9'223'372'036'854'775'807, 1'000'000'000, 9'223'372'036'854'775'807},
                 {3'000'000'001, 3'000'000'000, 1'000'000'000}};
    for (const auto& [count, frequency, nanoseconds] : cases)
        EXPECT_EQ(performanceCountToNanoseconds(count, frequency), nanoseconds) << count << " at " << frequency;
}
