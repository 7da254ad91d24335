/*
 * Starts real shell and Python programs under resource limits and checks their exit codes and
 * output, so it needs /bin/sh and /usr/bin/python3.
 */
#include <gtest/gtest.h>

#include <csignal>

#include "engine/platform/ChildProcess.h"

namespace morvane::platform {
namespace {

TEST(ChildProcess, RunsAProgramUnderProcessorAndMemoryLimits) {
    const auto limited =
        ChildProcess::start({.arguments = {"/bin/sh", "-c", "ulimit -t; ulimit -d; ulimit -s; echo $MARK"},
                             .environment = {"MARK=seen"},
                             .cpuSeconds = 7,
                             .dataBytes = uint64_t{256} << 20,
                             .stackBytes = uint64_t{64} << 20});
    ASSERT_TRUE(limited);
    EXPECT_EQ(limited->wait(std::chrono::minutes(5)), 0);
    // The shell reports the data and stack limits in KiB: 256 MiB is 262144 and 64 MiB is 65536.
    EXPECT_EQ(limited->output(), "7\n262144\n65536\nseen\n");

    const auto busy = ChildProcess::start({.arguments = {"/bin/sh", "-c", "while :; do :; done"}, .cpuSeconds = 1});
    ASSERT_TRUE(busy);
    // The endless loop uses up its one second of processor time and is killed by SIGXCPU, reported
    // the shell's way as 128 plus the signal.
    EXPECT_EQ(busy->wait(std::chrono::minutes(5)), 128 + SIGXCPU);

    const auto greedy = ChildProcess::start(
        {.arguments = {"/usr/bin/python3", "-c", "b = bytearray(512 << 20)"}, .dataBytes = uint64_t{128} << 20});
    ASSERT_TRUE(greedy);
    EXPECT_NE(greedy->wait(std::chrono::minutes(5)), 0);
    // An array of 512 MiB cannot fit under a limit of 128 MiB, and Python's own error shows that
    // the allocation failed, not the start.
    EXPECT_NE(greedy->errorOutput().find("MemoryError"), std::string::npos);
}

} // namespace
} // namespace morvane::platform
