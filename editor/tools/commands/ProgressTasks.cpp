#include "editor/tools/commands/ProgressTasks.h"

#include "editor/input/InputBinder.h"
#include "engine/core/Assert.h"
#include "engine/core/Clock.h"
#include "engine/core/progress/ProgressTracker.h"

namespace zq {

Promise<Unit> ProgressTasks::add(std::shared_ptr<ProgressTracker> tracker, LocId title, double delaySeconds) {
    Promise<Unit> promise;
    const int64_t showTime = delaySeconds < 0 ? 0 : Clock::ticks() + int64_t(delaySeconds / Clock::kSecondsPerTick);
    m_tasks.push_back(
        {.tracker = std::move(tracker), .title = std::move(title), .done = promise.getFuture(), .showTime = showTime});
    return promise;
}

void ProgressTasks::poll(InputBinder& input) {
    bool cancelled = false;
    std::erase_if(m_tasks, [&](ProgressTask& task) {
        if (Clock::ticks() >= task.showTime) showAndCancel(task, input, cancelled);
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
    if (cancelPressed || closed) {
        cancelled = true;
        handle.cancel();
    }
}

} // namespace zq
