/*
 * Exercises cancellation and weighted progress together. A Cancellable given to a root tracker has
 * to reach children attached before and after it, while composed and staged trackers turn their
 * children's values into one weighted share. Stage changes are logged with their duration, and
 * misuse raises an expected assertion but leaves a readable value. The last test polls from one
 * thread while another changes stages, so the trackers are used there without outside locking.
 */
#include "engine/core/progress/StagedProgressTracker.h"
#include "tests/support/ExpectAssertion.h"
#include "tests/support/LogCapture.h"

#include <thread>

#include <gtest/gtest.h>

namespace morvane {
namespace {

auto trackerAt(float value) {
    return std::make_shared<SimpleProgressTracker>(value);
}

TEST(Cancellable, TellsEarlierObserversOnce) {
    const Cancellable cancellable;
    int calls = 0;
    cancellable.subscribe([&](Unit) {
        EXPECT_TRUE(cancellable.isCancelled());
        // Cancelling again from inside an observer must neither hang nor call it a second time.
        cancellable.cancel();
        ++calls;
    });
    cancellable.subscribe([](Unit) { ADD_FAILURE(); }).unsubscribe();
    // The copy shares its state with the original, so cancelling it reaches the observer
    // subscribed above.
    Cancellable(cancellable).cancel();
    // An observer that comes after the cancellation is not called, not even at once; late
    // subscribers have to ask isCancelled().
    cancellable.subscribe([](Unit) { ADD_FAILURE(); });
    cancellable.cancel();
    EXPECT_EQ(calls, 1);

    const test::ExpectAssertion expected{"Called cancel() on en empty Cancellable", 1};
    // cancelIfSet() accepts the empty handle silently, whereas cancel() on it accounts for the one
    // expected report.
    Cancellable::none().cancelIfSet();
    Cancellable::none().cancel();
    // Even without a tracker there is a flag to read, so a polling loop needs no null check.
    EXPECT_FALSE(*cancelFlagOf(nullptr));
}

TEST(Progress, TheFirstHandleReachesEarlierAndLaterChildren) {
    SimpleProgressTracker root;
    const auto staged = std::make_shared<StagedProgressTracker>(std::vector<float>{1, 1});
    const auto composed = std::make_shared<ComposedProgressTracker>();
    root.setChild(staged);
    staged->beginStage(0, composed);
    const auto earlier = composed->createSimpleChild(1);

    const Cancellable cancellable;
    root.setCancellable(cancellable);
    // The second handle must not replace the first, or the cancel() below would reach nobody.
    root.setCancellable(Cancellable());
    const auto later = makeChildProgress(composed->createChild(1).get(), 1);
    const auto nextStage = trackerAt(0);
    staged->beginStage(1, nextStage);

    // The pointer is taken before the cancellation and read after it, so the flag has to change in
    // place.
    const std::atomic<bool>* flag = cancelFlagOf(later.get());
    EXPECT_FALSE(*flag);
    cancellable.cancel();
    EXPECT_TRUE(*flag && earlier->isCancelled() && nextStage->isCancelled() && root.isCancelled());
}

TEST(Progress, ChildrenCountByWeight) {
    ComposedProgressTracker composed;
    // With a total weight of 0 the progress is 0, although the child itself is finished.
    composed.add(trackerAt(1), 0);
    EXPECT_EQ(composed.progress(), 0);
    const auto items = makeChildProgress(&composed, 3);
    composed.add(trackerAt(0), 1);
    items->setTotal(4);
    items->advance(2);
    // The weights are 0, 3 and 1, so (3 * 2/4 + 1 * 0) / 4 = 0.375.
    EXPECT_EQ(composed.progress(), 0.375f);
    // 2 + 9 passes the total of 4 and is held at complete: 3 * 1 / 4 = 0.75.
    items->advance(9);
    EXPECT_EQ(composed.progress(), 0.75f);

    // Nothing to do counts as done, unlike the composed tracker above, which may still get
    // children.
    EXPECT_EQ(CollectionProgressTracker(0).progress(), 1);
    EXPECT_EQ(makeWeightedProgressTracker({})->progress(), 1);
    EXPECT_EQ(makeWeightedProgressTracker({{trackerAt(1), 1}, {trackerAt(0), 3}})->progress(), 0.25f);
}

TEST(Progress, StagesCountByWeightAndAreLogged) {
    const test::LogCapture log;
    // Three weights but one message and one name: stage 1 therefore shows the internal error text
    // and is logged as "Stage 1".
    StagedProgressTracker staged({1, 1, 2}, {LocId("@Reading")}, {"read"});
    EXPECT_STREQ(staged.message().text(), "Reading");
    staged.beginStage(1);
    staged.setStageProgress(0.5f);
    // Stage 0 counts in full and stage 1 by half: (1 + 0.5) / 4 = 0.375.
    EXPECT_EQ(staged.progress(), 0.375f);
    EXPECT_TRUE(staged.message().is("Error.Internal"));
    EXPECT_TRUE(log.contains("StagedProgressTracker] Stage read(0) finished after "));

    staged.beginStage(1);
    EXPECT_TRUE(log.contains("Redundant switch to stage Stage 1(1)."));
    staged.beginStage(2, trackerAt(0.5f));
    // (1 + 1 + 2 * 0.5) / 4 = 0.75, the child's value standing in for the stage's own.
    EXPECT_EQ(staged.progress(), 0.75f);
    staged.finish();
    EXPECT_EQ(staged.progress(), 1);
    EXPECT_TRUE(staged.message().empty());
    EXPECT_EQ(StagedProgressTracker({0, 0}).progress(), 1);
}

TEST(Progress, RestartingGoesBackToTheFirstStageAndTimesItFromThen) {
    StagedProgressTracker staged({1, 1});
    staged.setStageProgress(0.5f);
    // Long enough that the first stage's time shows whether its timing began again.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    staged.restart();
    EXPECT_EQ(staged.currentStage(), 0);
    EXPECT_EQ(staged.progress(), 0);

    // Capturing starts after the restart, so the line of this one stage change is all that is
    // expected.
    const test::LogCapture log;
    staged.beginStage(1);
    const std::vector<std::string> lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    const std::string& line = lines[0];
    const size_t after = line.find("finished after ");
    ASSERT_NE(after, std::string::npos) << line;
    EXPECT_LT(std::stoi(line.substr(after + std::string_view("finished after ").size())), 1500) << line;
}

TEST(Progress, MisuseIsReportedAndHarmless) {
    const test::ExpectAssertion expected[] = {
        test::ExpectAssertion{"Weights must be >= 0", 1}, test::ExpectAssertion{"Bad stage 4", 1},
        test::ExpectAssertion{"Child already set", 1}, test::ExpectAssertion{"Bad parameter", 1},
        test::ExpectAssertion{"Don't add nullptr", 1}};
    // The negative weight is taken as 0, so entering stage 1 has gained nothing yet.
    StagedProgressTracker staged({-3, 1});
    staged.beginStage(1);
    EXPECT_EQ(staged.progress(), 0);
    const test::LogCapture log;
    // A stage past the end is reported and then treated as the completed one, hence the progress
    // of 1.
    staged.beginStage(4, trackerAt(0));
    EXPECT_EQ(staged.progress(), 1);
    // The completed stage has nothing left to report on, so a child for it is dropped.
    EXPECT_EQ(staged.currentChild(), nullptr);
    EXPECT_EQ(log.count("[W]: It doesn't make sense to use a child tracker for stage 'completed'"), 1);

    SimpleProgressTracker simple;
    simple.setChild(trackerAt(0.5f));
    // The second child is refused and the first stays, which the 0.5 below shows.
    simple.setChild(trackerAt(1));
    simple.setCancellable(Cancellable::none());
    EXPECT_EQ(simple.progress(), 0.5f);
    ComposedProgressTracker().add(nullptr, 1);
}

TEST(Progress, NeverRunsBackwardsForAPollingThread) {
    constexpr int kStages = 64;
    const test::LogCapture quiet(LogLevel::Warning);
    StagedProgressTracker staged(std::vector<float>(kStages, 1));
    // Declared after the tracker, so the thread is joined before the tracker goes away, also when
    // the assertion below leaves early.
    const std::jthread worker([&] {
        for (int stage = 0; stage < kStages; ++stage) {
            const auto composed = std::make_shared<ComposedProgressTracker>();
            staged.beginStage(stage, composed);
            makeChildProgress(composed.get(), 1)->complete();
        }
    });
    // Ends without finish(): completing the child of the last stage brings the progress to exactly
    // 1.
    for (float last = 0; last < 1;) {
        const float now = staged.progress();
        // std::exchange stores the new reading and hands back the previous one, so neighbouring
        // readings are compared.
        ASSERT_GE(now, std::exchange(last, now));
    }
}

} // namespace
} // namespace morvane
