/*
 * Drives the one engine that ShapeSearchEngine::instance() hands out through its states. A query
 * makes it Busy, pumping the main thread lets it reach Ready or QueryFailed, and takeResults gives
 * the outcome away once. The tests share that instance, so each puts it into a known state first
 * and shuts the ML engine down at its end, while its thread pool still exists.
 */
#include <gtest/gtest.h>

#include "editor/shapesearch/ShapeSearchEngine.h"
#include "engine/core/async/MainThread.h"
#include "engine/core/async/ProcessExecutors.h"
#include "engine/ml/MLEngine.h"
#include "tests/support/ExpectAssertion.h"
#include "tests/support/LogCapture.h"

namespace zq::shape_search {
namespace {

// Keeps running main-thread work until the state leaves Busy. It returns for QueryFailed as well
// as for Ready, so the caller must check which state came.
void waitWhileBusy(ShapeSearchEngine& engine) {
    morvane::pumpMainThreadUntil([&] { return engine.state != EngineState::Busy; });
}

// Gives 500 points as 1500 floats, x in 0..6, y in 0..5 and z in 0..2.4. The moduli 7, 11 and 13
// repeat together only after 1001 steps, so no two points coincide and the cloud has a size along
// each axis.
std::vector<float> boxCloud() {
    std::vector<float> points;
    for (int i = 0; i < 500; ++i)
        points.insert(points.end(), {float(i % 7), float(i % 11) * 0.5f, float(i % 13) * 0.2f});
    return points;
}

TEST(ShapeSearchEngine, AQueryRunsInTheBackgroundAndIsTakenOnce) {
    const morvane::AsyncPoolScope pool(4);
    ShapeSearchEngine& engine = ShapeSearchEngine::instance();
    ASSERT_TRUE(engine.resetQuery().ok());
    const SearchId id{7, 1, 2};
    ASSERT_TRUE(engine.setQuery(boxCloud(), id).ok());
    EXPECT_EQ(engine.state, EngineState::Busy);
    EXPECT_EQ(engine.takeResults(), nullptr);
    {
        // The number is how many times the assertion must fire, once for each of the refused calls
        // in this block.
        const morvane::test::ExpectAssertion busy("Engine is already processing a query", 3);
        EXPECT_FALSE(engine.setQuery(boxCloud(), id).ok());
        EXPECT_FALSE(engine.setDefaultQuery(id).ok());
        EXPECT_FALSE(engine.resetQuery().ok());
    }
    waitWhileBusy(engine);
    ASSERT_EQ(engine.state, EngineState::Ready);
    const auto results = engine.takeResults();
    ASSERT_NE(results, nullptr);
    EXPECT_TRUE(results->fromQuery);
    EXPECT_EQ(results->searchId, id);
    EXPECT_EQ(engine.takeResults(), nullptr);

    ASSERT_TRUE(engine.setDefaultQuery(id).ok());
    waitWhileBusy(engine);
    const auto listing = engine.takeResults();
    ASSERT_NE(listing, nullptr);
    EXPECT_FALSE(listing->fromQuery);
    morvane::_mlEngineShutDown();
}

TEST(ShapeSearchEngine, AnEmptyCloudResetsAndACloudWithoutSizeFailsTheQuery) {
    const morvane::AsyncPoolScope pool(4);
    ShapeSearchEngine& engine = ShapeSearchEngine::instance();
    // Both values are set by hand so that the effect of the empty cloud shows: it must clear the
    // failure count as well as the state.
    engine.downloadFailures = 5;
    engine.state = EngineState::ServerIssues;
    ASSERT_TRUE(engine.setQuery({}, {}).ok());
    EXPECT_EQ(engine.state, EngineState::Ready);
    EXPECT_EQ(engine.downloadFailures.load(), 0);

    // Every point in one place: the encoder has no size to normalise by, and the engine must not stay Busy.
    const morvane::test::LogCapture log;
    ASSERT_TRUE(engine.setQuery(std::vector<float>(300, 1.5f), {}).ok());
    waitWhileBusy(engine);
    EXPECT_EQ(engine.state, EngineState::QueryFailed);
    EXPECT_EQ(engine.takeResults(), nullptr);
    EXPECT_TRUE(log.contains("setQuery failure: The points of the cloud coincide"));
    // The engine takes the next query.
    ASSERT_TRUE(engine.setQuery(boxCloud(), {}).ok());
    waitWhileBusy(engine);
    EXPECT_EQ(engine.state, EngineState::Ready);
    morvane::_mlEngineShutDown();
}

TEST(ShapeSearchEngine, DownloadsFailingDuringAQueryLeaveItTheOnlyOneRunning) {
    const morvane::AsyncPoolScope pool(4);
    ShapeSearchEngine& engine = ShapeSearchEngine::instance();
    ASSERT_TRUE(engine.resetQuery().ok());
    ASSERT_TRUE(engine.setQuery(boxCloud(), {}).ok());
    // The grid still fetches the thumbnails of the results shown before this query.
    engine.downloadFailures = ShapeSearchEngine::kMaxConsecutiveFailures;
    auto refused = engine.fetchAsset("chairs/chair_01.png", AssetKind::Thumbnail, false);
    ASSERT_TRUE(refused.isReady());
    EXPECT_EQ(refused.get(), morvane::Path());
    // The failure limit is reached, yet the state must stay Busy. If the refused fetch replaced
    // it, the calls below would be let in beside the running query.
    EXPECT_EQ(engine.state, EngineState::Busy);
    {
        const morvane::test::ExpectAssertion busy("Engine is already processing a query", 2);
        EXPECT_FALSE(engine.setQuery(boxCloud(), {}).ok());
        EXPECT_FALSE(engine.resetQuery().ok());
    }
    waitWhileBusy(engine);
    EXPECT_EQ(engine.state, EngineState::Ready);
    EXPECT_NE(engine.takeResults(), nullptr);
    // Once the query is done, the next fetch tells of the failures.
    EXPECT_EQ(morvane::waitAndGet(engine.fetchAsset("chairs/chair_01.png", AssetKind::Thumbnail, false)),
              morvane::Path());
    EXPECT_EQ(engine.state, EngineState::ServerIssues);
    // Takes the shared engine out of ServerIssues again before the next user of the instance.
    ASSERT_TRUE(engine.resetQuery().ok());
    morvane::_mlEngineShutDown();
}

} // namespace
} // namespace zq::shape_search
