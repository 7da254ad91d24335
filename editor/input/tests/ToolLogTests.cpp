#include <algorithm>

#include <gtest/gtest.h>

#include "editor/input/ToolLog.h"

namespace zq {
namespace {

/// The times of the kept entries from the oldest, as the plots read them.
std::vector<double> timesFromOldest(const ToolLog& log) {
    std::vector<double> times;
    for (uint32_t entry = 0; entry < log.count(); ++entry)
        times.push_back(log.entries()[(log.oldest() + entry) % log.count()].time);
    return times;
}

TEST(ToolLog, KeepsTheLastFramesOldestFirstAndWritesOnlyWhileLogging) {
    ToolLog log;
    EXPECT_EQ(log.frameEntry(), nullptr);
    log.setLogging(true);
    // The plots read the log while a frame is under way, after the frame's input has been written to its entry.
    for (int frame = 1; frame <= 600; ++frame) {
        log.frameEntry()->time = frame;
        if (frame == 4) EXPECT_EQ(timesFromOldest(log), (std::vector<double>{1, 2, 3}));
        if (frame == 600) {
            EXPECT_EQ(log.count(), ToolLog::kCapacity);
            const std::vector<double> times = timesFromOldest(log);
            EXPECT_EQ(times.front(), 600 - ToolLog::kCapacity + 1);
            EXPECT_EQ(times.back(), 600) << "the frame under way comes last";
            EXPECT_TRUE(std::ranges::is_sorted(times));
        }
        log.advance();
    }

    log.setLogging(false);
    EXPECT_EQ(log.frameEntry(), nullptr);
}

} // namespace
} // namespace zq
