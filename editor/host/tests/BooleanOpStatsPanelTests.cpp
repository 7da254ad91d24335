/*
 * Checks the figures made from the boolean operations' history and the boxes drawn for the blocks
 * of a chosen exit stage. The first tests fill the history with made-up records and compare the
 * summary's texts and series with sums done by hand. The last one stores two blocks, chooses a
 * stage and measures the vertices that come out. History, stage mask and block records are
 * process-wide, so every test here puts them back to empty.
 */
#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include "editor/host/BooleanOpStatsPanel.h"
#include "engine/draw/PrimitiveDraw.h"
#include "engine/draw/text/FontSystem.h"
#include "engine/math/Color.h"

namespace zq {
namespace {

/// A record of `blocks` blocks split over the exit stages, lasting `milliseconds`.
OpStats record(uint32_t blocks, int64_t milliseconds) {
    // Full evaluation takes what the two divisions leave, so the stages always add up to `blocks`:
    // 8 gives 4 disjoint, 2 far inside and 2 full. One wasted block is recorded even when `blocks`
    // is 0.
    return {.blocks = blocks,
            .disjoint = blocks / 2,
            .farInside = blocks / 4,
            .fullEvaluation = blocks - blocks / 2 - blocks / 4,
            .wasted = 1,
            .duration = milliseconds * 1'000'000};
}

class BooleanOpStats : public testing::Test {
protected:
    // Cleared on both sides of a test, because the history is one instance for the whole process
    // and would carry records from one test into the next.
    BooleanOpStats() { history.clear(); }
    ~BooleanOpStats() override { history.clear(); }

    // The lock covers the summary alone and is released on return, so the tests append and clear
    // without holding it.
    OpStatsSummary summary() {
        const std::lock_guard guard(history.lock());
        return summarizeOpStats(history);
    }

    OpStatsHistory& history = OpStatsHistory::instance();
};

bool isNaN(float value) {
    return std::isnan(value);
}

TEST_F(BooleanOpStats, WithNoRecordEveryFigureIsZeroAndNoShareIsANumber) {
    const OpStatsSummary figures = summary();
    for (const std::string& figure :
         {figures.averageDuration, figures.minimumDuration, figures.maximumDuration, figures.averageBlocks,
          figures.averageFullEvaluations, figures.averageSingleEvaluations, figures.averageDiscarded,
          figures.averageWasted})
        EXPECT_EQ(figure, "0");
    // A share without blocks is 0/0. The series keeps its full length and marks such places with
    // NaN, while the durations below use plain zeros.
    for (const auto& series : figures.stageShares)
        EXPECT_EQ(std::ranges::count_if(series, isNaN), OpStatsHistory::kCapacity);
    EXPECT_EQ(std::ranges::count(figures.durations, 0.0f), OpStatsHistory::kCapacity);
}

TEST_F(BooleanOpStats, FiguresAreOverTheKeptRecordsNewestFirst) {
    history.append(record(8, 3));
    history.append(record(0, 1));
    history.append(record(16, 5));
    OpStatsSummary figures = summary();
    // Over the three records: (3 + 1 + 5) / 3 = 3 ms and (8 + 0 + 16) / 3 = 8 blocks. The record
    // of no blocks counts in the averages too, so disjoint is (4 + 0 + 8) / 3 = 4.
    EXPECT_EQ(figures.averageDuration, "3");
    EXPECT_EQ(figures.minimumDuration, "1");
    EXPECT_EQ(figures.maximumDuration, "5");
    EXPECT_EQ(figures.averageBlocks, "8");
    EXPECT_EQ(figures.averageDiscarded, "4");
    EXPECT_EQ(figures.averageSingleEvaluations, "2");
    EXPECT_EQ(figures.averageFullEvaluations, "2");
    EXPECT_EQ(figures.averageWasted, "1");
    EXPECT_EQ(figures.durations[0], 5);
    EXPECT_EQ(figures.durations[2], 3);
    // Disjoint, irrelevant, far inside, far outside, full evaluation; a record of no blocks has no shares, and
    // neither have the places beyond the records.
    EXPECT_EQ(figures.stageShares[0][0], 0.5f);
    EXPECT_EQ(figures.stageShares[1][0], 0);
    EXPECT_EQ(figures.stageShares[2][0], 0.25f);
    EXPECT_EQ(figures.stageShares[4][0], 0.25f);
    EXPECT_EQ(figures.stageShares[0][2], 0.5f);
    for (const auto& series : figures.stageShares) {
        EXPECT_TRUE(isNaN(series[1]));
        // Two of the three records have blocks and so have shares; the empty one and the unused
        // places are NaN.
        EXPECT_EQ(std::ranges::count_if(series, isNaN), OpStatsHistory::kCapacity - 2);
    }

    // More records than the history holds, so the oldest fall out: of the durations 0 to 199 the
    // smallest left is 72, which is 200 less a capacity of 128.
    for (int64_t operation = 0; operation < 200; ++operation)
        history.append(record(8, operation));
    figures = summary();
    EXPECT_EQ(history.count(), OpStatsHistory::kCapacity);
    EXPECT_EQ(figures.durations[0], 199);
    EXPECT_EQ(figures.durations[OpStatsHistory::kCapacity - 1], 200 - OpStatsHistory::kCapacity);
    EXPECT_EQ(figures.minimumDuration, "72");
    for (const auto& series : figures.stageShares)
        EXPECT_EQ(std::ranges::count_if(series, isNaN), 0);

    // A minimum or maximum kept from before the clearing would show here, as 72 or 199 instead of
    // 7.
    history.clear();
    history.append(record(8, 7));
    figures = summary();
    EXPECT_EQ(figures.averageDuration, "7");
    EXPECT_EQ(figures.minimumDuration, "7");
    EXPECT_EQ(figures.maximumDuration, "7");
}

TEST(BooleanExitStageBlocks, EachBlockOfAChosenStageIsAWireBoxOverItsVoxelsInTheStagesColour) {
    // A destructor does the resetting so that it also runs when a failed ASSERT leaves the test
    // early.
    struct Restore {
        ~Restore() {
            OpStatsHistory::exitStageMask.store(0);
            BoolOpDebugRecords::instance().replace({}, Pose());
        }
    } restore;
    // Voxels of half a unit, in a layer that stands 10 units along x in the scene.
    BoolOpDebugRecords::instance().replace(
        {{{8, 0, -8}, BlockExitStage::FullEvaluation}, {{0, 0, 0}, BlockExitStage::FarInside}}, Pose{Quat(), {}, 0.5f});
    const Mat4 sceneFromLayer = Mat4::fromTranslation({10, 0, 0});
    FontSystem fonts;
    PrimitiveDraw draw{fonts};
    const auto& vertices = draw.lists().layer(DebugDrawPass::Opaque).vertices;

    drawExitStageBlocks(draw, sceneFromLayer);
    EXPECT_TRUE(vertices.empty()) << "nothing is drawn while no stage is chosen";

    // The mask lets through the first block alone. Were the far inside block at the origin drawn
    // too, the smallest x would be 10.25 and the checks below would fail.
    OpStatsHistory::exitStageMask.store(static_cast<uint32_t>(BlockExitStage::FullEvaluation));
    drawExitStageBlocks(draw, sceneFromLayer);
    ASSERT_FALSE(vertices.empty());
    Aabb3f drawn = Aabb3f::empty();
    for (const PrimitiveVertex& vertex : vertices) {
        drawn.extend(vertex.position);
        EXPECT_EQ(vertex.color, packColorRGBA8({0, 0, 1, 1}));
    }
    // From the centre of the first voxel to that of the last.
    EXPECT_NEAR(drawn.min.x, 10 + 8.5f * 0.5f, 1e-5f);
    // The block starts at voxel 8 and is 8 voxels wide, so its last centre is at 15.5; times 0.5
    // and moved by 10 that is 17.75.
    EXPECT_NEAR(drawn.max.x, 10 + 15.5f * 0.5f, 1e-5f);
    EXPECT_NEAR(drawn.min.z, -7.5f * 0.5f, 1e-5f);
    EXPECT_NEAR(drawn.max.z, -0.5f * 0.5f, 1e-5f);
    EXPECT_NEAR(drawn.min.y, 0.25f, 1e-5f);
}

} // namespace
} // namespace zq
