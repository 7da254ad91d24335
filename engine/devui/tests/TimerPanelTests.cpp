#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "engine/devui/profiling/TimerPanel.h"
#include "engine/math/TurboColormap.h"

namespace morvane {
namespace {

/// A frame's records in closing order, each scope after the ones nested in it, as `Timers` writes them.
struct RecordedFrame {
    std::vector<TimerRecord> records;

    void close(const char* name, uint32_t key, uint32_t depth, int64_t ticks) {
        records.push_back({.name = name, .elapsed = ticks, .key = key, .depth = depth});
    }
};

TimerKeySet keys(std::initializer_list<uint32_t> collapsed) {
    TimerKeySet set;
    for (const uint32_t key : collapsed)
        set.insert(key);
    return set;
}

std::string outline(const std::vector<TimerAggregate>& rows) {
    std::string text;
    for (const TimerAggregate& row : rows)
        text += std::string(row.depth, '-') + row.name + "=" + std::to_string(row.total) + "x" +
                std::to_string(row.calls) + (row.collapsed ? "+ " : " ");
    return text;
}

TEST(TimerPanel, RowsSumTheScopesOfACallPathAndACollapsedRowHidesItsSubtree) {
    // Frame { A { C } B { A } A } Lights, with the keys that their call paths give.
    RecordedFrame frame;
    frame.close("C", 31, 2, 1);
    frame.close("A", 21, 1, 5);
    frame.close("A", 41, 2, 7);
    frame.close("B", 22, 1, 9);
    frame.close("A", 21, 1, 11);
    frame.close("Frame", 10, 0, 40);
    frame.close("Lights", 11, 0, 3);

    EXPECT_EQ(outline(Timers::foldRows(frame.records, keys({}))),
              "Frame=40x1 -A=16x2 --C=1x1 -B=9x1 --A=7x1 Lights=3x1 ");
    EXPECT_EQ(outline(Timers::foldRows(frame.records, keys({22}))), "Frame=40x1 -A=16x2 --C=1x1 -B=9x1+ Lights=3x1 ");
    EXPECT_EQ(outline(Timers::foldRows(frame.records, keys({10}))), "Frame=40x1+ Lights=3x1 ");
    EXPECT_TRUE(Timers::foldRows({}, keys({})).empty());
}

TEST(TimerPanel, MomentsStartAtTheFirstSampleAndGiveTheShapeOfTheDurations) {
    TimerMoments moments;
    moments.add(4, 0);
    EXPECT_FLOAT_EQ(moments.mean(), 4);
    EXPECT_FLOAT_EQ(moments.m[3], 256);
    EXPECT_NEAR(moments.deviation(), 0, 1e-3);

    // Equal weights for 1 and 3: mean 2, deviation 1, no skew, and the excess kurtosis of two points, -2.
    TimerMoments pair;
    pair.m = {2, 5, 14, 41};
    EXPECT_FLOAT_EQ(pair.deviation(), 1);
    EXPECT_NEAR(pair.skewness(), 0, 1e-5);
    EXPECT_NEAR(pair.kurtosis(), -2, 1e-5);

    // Each new sample moves the average by the share that the smoothing leaves it.
    moments.add(8, 0.75f);
    EXPECT_FLOAT_EQ(moments.mean(), 0.75f * 4 + 0.25f * 8);
}

TEST(TimerPanel, TheSpreadCountsOnlyTheSamplesWrittenAndTheLast128) {
    TimerStats stats;
    stats.add(2, 0);
    stats.add(5, 0);
    const TimerStats::Spread two = stats.spread();
    EXPECT_EQ(two.min, 2);
    EXPECT_EQ(two.median, 5) << "the upper middle of an even count";
    EXPECT_EQ(two.max, 5);

    for (int sample = 0; sample < 300; ++sample)
        stats.add(static_cast<float>(sample), 0);
    const TimerStats::Spread ring = stats.spread();
    EXPECT_EQ(ring.min, 172);
    EXPECT_EQ(ring.max, 299);
    EXPECT_EQ(ring.median, 236);
}

TEST(TimerPanel, CellsRunFromTheColdEndToNineTenthsOfTheMap) {
    const auto& map = turboColormap();
    const auto cold = timerCellColor(-1), hot = timerCellColor(5), nan = timerCellColor(std::nanf(""));
    for (int c = 0; c < 3; ++c) {
        EXPECT_FLOAT_EQ(cold[c], map[0][c]);
        EXPECT_FLOAT_EQ(hot[c], turboColor(0.9f)[c]);
        EXPECT_FLOAT_EQ(nan[c], hot[c]) << "a path that took no time has no variance ratio";
    }
    // Dark at the start and blue soon after, red at the end, green in the middle.
    EXPECT_LT(map[0][0] + map[0][1] + map[0][2], 0.5f);
    EXPECT_GT(map[32][2], std::max(map[32][0], map[32][1]));
    EXPECT_GT(map[255][0], map[255][2]);
    EXPECT_GT(map[128][1], std::max(map[128][0], map[128][2]));
}

} // namespace
} // namespace morvane
