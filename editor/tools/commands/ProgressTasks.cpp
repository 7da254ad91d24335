/*
 * Merges a batch of job futures into one with a shared progress count, and runs the list of long
 * operations behind the progress display. A producer keeps the promise that `add` returns while
 * the list keeps its future, which `poll` checks each frame without waiting. The tasks of one poll
 * share a flag, so that one key press cancels at most one of them.
 */
#include "editor/tools/commands/ProgressTasks.h"

#include <algorithm>

#include "editor/input/InputBinder.h"
#include "engine/core/Assert.h"
#include "engine/core/Clock.h"
#include "engine/core/progress/ProgressTracker.h"

namespace zq {

CollectedJobs collectWithProgress(std::vector<Future<Result>> jobs) {
    auto progress = std::make_shared<CollectionProgressTracker>(std::max<size_t>(jobs.size(), 1));
    // `thenTry` also runs for a job that threw, so failures advance the count too; `value()` then
    // throws the exception again, which hands it on to `collectAll`.
    for (Future<Result>& job : jobs)
        job = job.thenTry([progress](Try<Result>&& outcome) {
            progress->advance();
            return std::move(outcome).value();
        });
    Future<Result> all = collectAll(std::move(jobs)).thenValue([](std::vector<Try<Result>>&& outcomes) {
        for (Try<Result>& outcome : outcomes)
            if (outcome.hasException() || !outcome.value()) return std::move(outcome).value();
        return Result();
    });
    return {std::move(all), std::move(progress)};
}

Promise<Unit> ProgressTasks::add(std::shared_ptr<ProgressTracker> tracker, LocId title, double delaySeconds) {
    Promise<Unit> promise;
    // Seconds become ticks: if a tick were 0.001 s, a delay of 0.5 would add 500 to the current
    // count.
    const int64_t showTime = delaySeconds < 0 ? 0 : Clock::ticks() + int64_t(delaySeconds / Clock::kSecondsPerTick);
    m_tasks.push_back(
        {.tracker = std::move(tracker), .title = std::move(title), .done = promise.getFuture(), .showTime = showTime});
    return promise;
}

void ProgressTasks::poll(InputBinder& input) {
    bool cancelled = false;
    std::erase_if(m_tasks, [&](ProgressTask& task) {
        if (Clock::ticks() >= task.showTime) showAndCancel(task, input, cancelled);
        // Tested after the showing, so a due task gets a last update in the frame that removes it.
        if (!task.done.isReady()) return false;
        MORVANE_ASSERT(!task.done.hasException(), "Progress producer didn't call setValue() to fill in their Promise");
        return true;
    });
}

void ProgressTasks::showAndCancel(ProgressTask& task, InputBinder& input, bool& cancelled) {
    const Cancellable handle = task.tracker ? task.tracker->getCancellable() : Cancellable::none();
    const bool closed =
        GuiProgress::instance().update(task.displayId, {.title = task.title,
                                                        .detail = task.tracker ? task.tracker->message() : LocString(),
                                                        .fraction = task.tracker ? task.tracker->progress() : 0.f,
                                                        .cancellable = bool(handle)});
    // The key goes to the first task shown that can stop, even one that has just ended: it is the one the user aimed
    // at. Every close button stays its own task's, also after an earlier task was closed and is still winding down.
    const bool cancelPressed = handle && !cancelled && input.wasPressed(NamedInput::Cancel, true);
    // A closed entry sets the flag as well, so the key then cancels no later task in this frame.
    if (cancelPressed || closed) {
        cancelled = true;
        handle.cancel();
    }
}

} // namespace zq
