/*
 * Feeds a memory watch one series of readings and checks both its verdict and what it logs, as
 * each check depends on those before it.
 */
#include <gmock/gmock.h>

#include "engine/app/MemoryWatch.h"
#include "tests/support/LogCapture.h"

namespace morvane {
namespace {

TEST(MemoryWatch, ReportsAnEpisodeOnceAndAgainForEachFurtherGibibyte) {
    const auto gibibytes = [](double count) { return static_cast<uint64_t>(count * (1 << 30)); };
    const struct {
        double used;
        bool low;
        const char* news;
    } checks[] = {{50, false, nullptr},      {60, true, "detected"},    {60.5, true, nullptr},
                  {61.5, true, "got worse"}, {50, false, "alleviated"}, {50, false, nullptr}};

    MemoryWatch watch;
    // The step from 60 to 60.5 is too small for news; 61.5 is more than one gibibyte above the
    // reported 60.
    for (const auto& [used, low, news] : checks) {
        const test::LogCapture log;
        EXPECT_EQ(
            watch.check({.committed = gibibytes(500), .physicalUsed = gibibytes(used), .physicalTotal = gibibytes(64)}),
            low);
        // Without expected news the text is only the messages' common beginning, so zero matches
        // rules them all out.
        EXPECT_EQ(log.count(fmt::format("Low memory {}", news ? news : "")), news ? 1 : 0) << used;
    }
}

} // namespace
} // namespace morvane
