/*
 * Runs a timer against two loggers and compares the text each one receives with a line rebuilt
 * from the returned seconds. The library's own log is captured by a fresh LogLines in each round,
 * while the explicit logger writes to one stream that both rounds share.
 */
#include <chrono>
#include <memory>
#include <sstream>
#include <string>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include "libs/veltrix/core/SectionTimer.h"
#include "libs/veltrix/core/tests/LogLines.h"

using namespace veltrix;

TEST(SectionTimer, LogsTheSecondsSinceItStartedWithItsPrefixAtItsLevel) {
    // The library's logger when none is given, else the one given; each at the timer's own level.
    std::ostringstream own_stream;
    const auto own_sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(own_stream);
    own_sink->set_pattern("%l %v");
    spdlog::logger own("own", own_sink);
    // A spdlog logger starts at info, which would drop the debug line of the second case.
    own.set_level(spdlog::level::trace);
    const struct {
        spdlog::level::level_enum level;
        spdlog::logger* logger;
        const char* level_name;
    } cases[] = {{spdlog::level::warn, nullptr, "warning"}, {spdlog::level::debug, &own, "debug"}};
    for (const auto& c : cases) {
        own_stream.str("");
        fixtures::LogLines library;
        SectionTimer timer("[decimation] ", c.level, c.logger);
        const auto before = std::chrono::steady_clock::now();
        timer.start();
        const double seconds = timer.report("Main decimation loop");
        // This interval opens before start() and closes after report(), so it encloses the one the
        // timer measures.
        const double bound = std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
        EXPECT_GE(seconds, 0) << c.level_name;
        EXPECT_LE(seconds, bound) << c.level_name;
        const std::string line =
            fmt::format("{} [decimation] Main decimation loop time: {} (s)\n", c.level_name, seconds);
        EXPECT_EQ(c.logger ? own_stream.str() : library.text(), line);
        if (c.logger) EXPECT_EQ(library.text(), "") << "nothing goes to the library's logger";
    }
}
