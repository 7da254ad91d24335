#pragma once

#include <memory>
#include <vector>

#include "engine/core/LocId.h"
#include "engine/core/Namespaces.h"
#include "engine/core/Result.h"
#include "engine/core/async/Future.h"
#include "ui/widgets/notices/GuiProgress.h"

namespace morvane {
class CollectionProgressTracker;
class ProgressTracker;
} // namespace morvane

namespace zq {

class InputBinder;

/// A long operation as the progress display shows it: registered with its tracker, and over once its producer
/// fulfils the promise that the registration gave.
struct ProgressTask {
    std::shared_ptr<ProgressTracker> tracker;
    LocId title;
    Future<Unit> done;
    /// `Clock` ticks from which the task is shown and may be cancelled; 0 for at once.
    int64_t showTime = 0;
    /// Its entry in the progress display, from the first poll that shows it; none while it has not been shown.
    GuiProgress::Id displayId;
};

/// A long command's jobs as one: `all` ends once every job has, with the first failure among them in their order (an
/// exception, or a result that is an error) or else success; `progress` counts one item as each job ends, and reads
/// as one item still to come when there are none.
struct CollectedJobs {
    Future<Result> all;
    std::shared_ptr<CollectionProgressTracker> progress;
};
CollectedJobs collectWithProgress(std::vector<Future<Result>> jobs);

/// The delay for `ProgressTasks::add` that shows the task at once.
inline constexpr double kShowProgressAtOnce = -1;

/// The long operations of a document, in the order they began. Main thread only; the producers settle their promises
/// on any thread.
class ProgressTasks {
public:
    /// A negative delay shows the task at once. Short work that ends within the delay is never shown.
    Promise<Unit> add(std::shared_ptr<ProgressTracker> tracker, LocId title, double delaySeconds);
    /// Once a frame: each task that is due shows its title and its tracker's message and fraction in the progress
    /// display, and then the tasks whose promise is settled go; the entry of one that goes leaves the display in the
    /// next frame. One press of `Cancel` cancels the first shown task that can be cancelled, also one that has just
    /// ended; an entry's close button cancels its own.
    void poll(InputBinder& input);

    const std::vector<ProgressTask>& tasks() const { return m_tasks; }
    /// Drops every task at once, whatever its producer still does; their display entries go at the next frame.
    void clear() { m_tasks.clear(); }

private:
    /// Updates the task's entry in the progress display, and cancels it on a press of its close button or on the
    /// frame's one press of `Cancel` while `cancelled` is still clear.
    static void showAndCancel(ProgressTask& task, InputBinder& input, bool& cancelled);

    std::vector<ProgressTask> m_tasks;
};

} // namespace zq
