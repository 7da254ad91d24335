/*
 * Feeds made-up progress to the import and export displays, one step per drawn frame. Each draw
 * first looks up the trackers in the coordinator's task list, then advances them while running,
 * and last shows the buttons that create, stop, complete, reset or destroy the tasks. The two kept
 * promises stand in for the producers: fulfilling one tells the coordinator's task that its work
 * is over. Tick and stage counter are shared by both trackers, so the two displays move in step.
 */
#include "editor/host/ProgressTrackerTest.h"

#include <imgui.h>

#include "editor/tools/Coordinator.h"
#include "engine/core/progress/Cancellable.h"
#include "exchange/options/ImportOptions.h"
#include "exchange/payload/ExportProgressTracker.h"

namespace zq {
namespace {

constexpr int kFramesPerStage = 100;
constexpr float kProgressPerFrame = 0.01f;

/// The last task of the list whose tracker is a `Tracker`.
template <class Tracker>
Tracker* lastTrackerOf(const std::vector<ProgressTask>& tasks) {
    // Keeps overwriting the match, so with several tasks of one kind the one nearest the end of
    // the list wins; null when none matches.
    Tracker* found = nullptr;
    for (const ProgressTask& task : tasks)
        if (auto* tracker = dynamic_cast<Tracker*>(task.tracker.get())) found = tracker;
    return found;
}

/// A promise is given once; the task that the earlier one ends goes with it, so that no display outlives its producer.
void replacePromise(Promise<Unit>& kept, Promise<Unit> next) {
    // The new task has already been added when this runs, because the argument is evaluated before
    // the call.
    if (!kept.isFulfilled()) kept.setValue(Unit{});
    kept = std::move(next);
}

} // namespace

void ProgressTrackerTest::draw(Coordinator& coordinator) {
    auto* importTracker = lastTrackerOf<meshio::ImportProgressTracker>(coordinator.progressTasks());
    auto* exportTracker = lastTrackerOf<meshio::ExportProgressTracker>(coordinator.progressTasks());
    std::array<morvane::StagedProgressTracker*, 2> found{importTracker, exportTracker};

    if (m_running) {
        // The tick runs from 0 to 99, so a stage shows 0 to 0.99 and the next one begins before 1
        // is reached.
        for (morvane::StagedProgressTracker* tracker : found)
            if (tracker) tracker->setStageProgress(float(m_tick) * kProgressPerFrame);
        if (++m_tick == kFramesPerStage) {
            ++m_stageCounter;
            // The counter grows without regard to either tracker, and the remainder wraps it for
            // each: at counter 5 a tracker with 4 stages goes to stage 1. The qualified name calls
            // the base class's beginStage even where a derived tracker overrides it.
            for (morvane::StagedProgressTracker* tracker : found)
                if (tracker) tracker->StagedProgressTracker::beginStage(m_stageCounter % tracker->stageCount());
            m_tick = 0;
        }
    }

    if (ImGui::Button("Create")) {
        replacePromise(m_importPromise, coordinator._addProgressTask(std::make_shared<meshio::ImportProgressTracker>(),
                                                                     "File.ImportProgress", kShowProgressAtOnce));
        auto exporting = std::make_shared<meshio::ExportProgressTracker>();
        exporting->setCancellable(Cancellable());
        replacePromise(m_exportPromise,
                       coordinator._addProgressTask(std::move(exporting), "File.ExportProgress", kShowProgressAtOnce));
    }
    if (m_running) {
        if (ImGui::Button("Stop")) m_running = false;
    } else {
        if (ImGui::Button("Start")) m_running = true;
        if (ImGui::Button("Complete")) {
            // A promise takes one value, so a second press must not set it again.
            if (importTracker && !m_importPromise.isFulfilled()) m_importPromise.setValue(Unit{});
            if (exportTracker && !m_exportPromise.isFulfilled()) m_exportPromise.setValue(Unit{});
        }
        if (ImGui::Button("Debug Reset")) {
            for (morvane::StagedProgressTracker* tracker : found)
                if (tracker) tracker->restart();
            m_tick = 0;
            m_stageCounter = 0;
        }
    }
    // Comes last because the trackers found at the top belong to the tasks that go here.
    if (ImGui::Button("Destroy")) coordinator.destroyProgressTasks();
}

} // namespace zq
