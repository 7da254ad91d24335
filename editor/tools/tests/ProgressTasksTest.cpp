#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <vector>

#include "editor/input/InputBinder.h"
#include "editor/tools/commands/ProgressTasks.h"
#include "engine/core/progress/ProgressTracker.h"
#include "engine/window/PlatformWindowManager.h"
#include "tests/support/ExpectAssertion.h"
#include "ui/widgets/notices/GuiProgress.h"
#include "ui/widgets/testing/GuiDriver.h"

namespace zq {
namespace {

std::shared_ptr<ProgressTracker> cancellableTracker() {
    auto tracker = std::make_shared<ComposedProgressTracker>();
    tracker->setCancellable(Cancellable());
    return tracker;
}

/// The task list polled as the editor's frame polls it, and the progress display drawn after it.
struct ProgressTaskList : testing::Test {
    PlatformWindowManager windows;
    InputBinder binder;
    ProgressTasks tasks;
    /// Cancel goes down in the next frame.
    bool pressCancel = false;
    /// Whether the press was still there for a later reader after the tasks had their turn.
    bool cancelLeft = false;
    std::optional<zgui::test::GuiDriver> display;

    void SetUp() override {
        windows.createHeadlessWindow({640, 480});
        display.emplace(
            [this] {
                binder.update();
                binder.state(NamedInput::Cancel).down = std::exchange(pressCancel, false);
                binder.finishFrame();
                tasks.poll(binder);
                cancelLeft = binder.wasPressed(NamedInput::Cancel);
                GuiProgress::instance().expire();
                GuiProgress::instance().draw();
            },
            Vec2(1200, 600));
    }

    void pressCancelOnce() {
        pressCancel = true;
        display->frame();
        display->frame();
    }
    /// The close button of the entry with this title: the first icon to the right of where the title starts.
    void clickClose(std::string_view title) {
        const float left = display->boxOf(title).min.x;
        std::optional<Vec2> close;
        for (const zgui::DrawItem& icon : display->itemsOf(zgui::LookKind::Icon))
            if (const Vec2 centre = icon.contentBox.center(); centre.x > left && (!close || centre.x < close->x))
                close = centre;
        ASSERT_TRUE(close) << title;
        display->click(*close);
        display->frame();
    }
};

TEST_F(ProgressTaskList, ShortWorkWithinItsDelayIsNeverShownAndLeavesCancelToOthers) {
    const auto tracker = cancellableTracker();
    Promise<Unit> promise = tasks.add(tracker, "@Warping", 0.4);
    display->frame();
    EXPECT_TRUE(GuiProgress::instance().entries().empty());
    pressCancel = true;
    display->frame();
    EXPECT_TRUE(cancelLeft);
    EXPECT_FALSE(tracker->isCancelled());
    display->clock.advance(0.1);
    promise.setValue({});
    display->clock.advance(0.4);
    display->frame();
    display->frame();
    EXPECT_TRUE(tasks.tasks().empty());
    EXPECT_TRUE(GuiProgress::instance().entries().empty());
    EXPECT_FALSE(display->shows("Warping"));
}

TEST_F(ProgressTaskList, OneCancelPressStopsTheFirstTaskThatCanStopAndEachCloseButtonItsOwn) {
    // The first cannot be cancelled, so the press passes it by.
    Promise<Unit> fixed = tasks.add(std::make_shared<ComposedProgressTracker>(), "@Saving", kShowProgressAtOnce);
    const auto first = cancellableTracker(), second = cancellableTracker();
    Promise<Unit> a = tasks.add(first, "@Merging", kShowProgressAtOnce);
    Promise<Unit> b = tasks.add(second, "@Remeshing", kShowProgressAtOnce);
    display->frame();
    ASSERT_TRUE(display->shows("Saving") && display->shows("Remeshing"));

    pressCancelOnce();
    EXPECT_FALSE(cancelLeft);
    EXPECT_TRUE(first->isCancelled());
    EXPECT_FALSE(second->isCancelled());

    // A task closed by its button stays until its producer is done, and meanwhile the others can still be closed.
    clickClose("Merging");
    clickClose("Remeshing");
    EXPECT_TRUE(second->isCancelled());
    EXPECT_EQ(tasks.tasks().size(), 3u);

    // A task that goes from the middle leaves the others in their order.
    a.setValue({});
    display->frame();
    ASSERT_EQ(tasks.tasks().size(), 2u);
    EXPECT_EQ(tasks.tasks()[0].title, LocId("@Saving"));
    EXPECT_EQ(tasks.tasks()[1].title, LocId("@Remeshing"));
    fixed.setValue({});
    b.setValue({});
    display->frame();
    EXPECT_TRUE(tasks.tasks().empty());
}

TEST_F(ProgressTaskList, APressInTheFrameTheFirstTaskEndsIsItsAndLeavesTheNextAlone) {
    const auto first = cancellableTracker(), second = cancellableTracker();
    Promise<Unit> a = tasks.add(first, "@Merging", kShowProgressAtOnce);
    Promise<Unit> b = tasks.add(second, "@Remeshing", kShowProgressAtOnce);
    display->frame();
    ASSERT_TRUE(display->shows("Merging") && display->shows("Remeshing"));

    // The user aimed at the task that was shown first; that it ended meanwhile passes the press to no other.
    a.setValue({});
    pressCancelOnce();
    EXPECT_FALSE(cancelLeft);
    EXPECT_FALSE(second->isCancelled());
    ASSERT_EQ(tasks.tasks().size(), 1u);
    EXPECT_EQ(tasks.tasks()[0].title, LocId("@Remeshing"));
    b.setValue({});
    display->frame();
    EXPECT_TRUE(tasks.tasks().empty());
}

TEST_F(ProgressTaskList, AProducerThatDropsItsPromiseIsReportedAndItsTaskGoes) {
    std::optional<Promise<Unit>> promise = tasks.add(cancellableTracker(), "@Exporting", kShowProgressAtOnce);
    display->frame();
    ASSERT_TRUE(display->shows("Exporting"));
    promise.reset();
    const morvane::test::ExpectAssertion dropped("Progress producer didn't call setValue() to fill in their Promise",
                                                 1);
    display->frame();
    EXPECT_TRUE(tasks.tasks().empty());
    display->frame();
    EXPECT_FALSE(display->shows("Exporting"));
}

TEST(CollectedJobs, CountEachJobAsItEndsAndEndWithTheFirstFailureInTheirOrder) {
    // Job 1 gives an error and job 2 throws: whatever order they end in, the whole ends only with the last, and with
    // job 1's error, the first in their order.
    std::vector<Promise<Result>> promises(3);
    std::vector<Future<Result>> jobs;
    for (Promise<Result>& promise : promises)
        jobs.push_back(promise.getFuture());
    CollectedJobs collected = collectWithProgress(std::move(jobs));
    EXPECT_EQ(collected.progress->total(), 3u);
    EXPECT_EQ(collected.progress->progress(), 0);

    promises[2].setException(std::make_exception_ptr(std::runtime_error("thrown")));
    EXPECT_FLOAT_EQ(collected.progress->progress(), 1.f / 3);
    promises[1].setValue(Result(LocId("Edit.ToastBooleanFail")));
    EXPECT_FLOAT_EQ(collected.progress->progress(), 2.f / 3);
    EXPECT_FALSE(collected.all.isReady());
    promises[0].setValue(Result());
    EXPECT_EQ(collected.progress->progress(), 1);
    ASSERT_TRUE(collected.all.isReady());
    ASSERT_FALSE(collected.all.hasException());
    const Result all = collected.all.get();
    ASSERT_FALSE(all.ok());
    EXPECT_EQ(all.error(), LocId("Edit.ToastBooleanFail"));

    // An exception before any error is what the whole ends with; jobs that all succeed end in success.
    for (const bool throwing : {true, false}) {
        std::vector<Promise<Result>> two(2);
        std::vector<Future<Result>> pairJobs;
        for (Promise<Result>& promise : two)
            pairJobs.push_back(promise.getFuture());
        CollectedJobs pair = collectWithProgress(std::move(pairJobs));
        if (throwing)
            two[0].setException(std::make_exception_ptr(std::runtime_error("thrown")));
        else
            two[0].setValue(Result());
        two[1].setValue(throwing ? Result(LocId("Edit.ToastBooleanFail")) : Result());
        ASSERT_TRUE(pair.all.isReady());
        EXPECT_EQ(pair.all.hasException(), throwing);
        if (!throwing) EXPECT_TRUE(pair.all.get().ok());
    }

    // With no job the whole has ended at once, and the count still has one item.
    CollectedJobs none = collectWithProgress({});
    EXPECT_TRUE(none.all.isReady());
    EXPECT_EQ(none.progress->total(), 1u);
    EXPECT_EQ(none.progress->progress(), 0);
}

} // namespace
} // namespace zq
