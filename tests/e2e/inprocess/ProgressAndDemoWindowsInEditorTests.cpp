/*
 * Drives a developer window by its buttons and checks what they do to the coordinator's list of
 * progress tasks. The fixture reads that list and picks trackers out of it by type, while the test
 * presses a button, runs frames and compares stages. The steps build on each other: the trackers
 * come from Create, and advance between Start and Stop.
 */
#include <gmock/gmock.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "editor/host/Core.h"
#include "engine/devui/EditorUISystem.h"
#include "engine/devui/testing/DeveloperWindowDriver.h"
#include "engine/reflect/ShellSettings.h"
#include "exchange/options/ImportOptions.h"
#include "exchange/payload/ExportProgressTracker.h"
#include "tests/app/DeveloperWindowsTest.h"

namespace morvane::test {
namespace {

using namespace zq;

/// The editor in the developer configuration with the menu bar shown.
class DeveloperDemoWindows : public DeveloperWindowsTest {
protected:
    DeveloperDemoWindows() : DeveloperWindowsTest({}) {}

    const std::vector<ProgressTask>& tasks() { return editor->core().coordinator()->progressTasks(); }
    // Keeps the order of the task list and skips tasks whose tracker is null or of another type.
    // The pointers are borrowed from the tasks, so they must not be used once a task is gone.
    template <class Tracker>
    std::vector<Tracker*> trackersOf() {
        std::vector<Tracker*> found;
        for (const ProgressTask& task : tasks())
            if (auto* tracker = dynamic_cast<Tracker*>(task.tracker.get())) found.push_back(tracker);
        return found;
    }

    /// Runs frames until the tracker's stage changes, at most `limit`; how many it ran.
    int framesUntilTheStageChanges(const StagedProgressTracker& tracker, int limit) {
        const int stage = tracker.currentStage();
        int ran = 0;
        while (ran < limit && tracker.currentStage() == stage) {
            frames(1);
            ++ran;
        }
        return ran;
    }
};

TEST_F(DeveloperDemoWindows, ProgressTrackersDriveAnImportAndAnExportThroughTheirStages) {
    constexpr std::string_view kWindowTitle = "ProgressTrackers";
    DeveloperWindowDriver windows = driver();
    windows.openWindow("Formwell", "Zq::ProgressTrackers");
    frames(2);
    ASSERT_NE(ImGui::FindWindowByName("ProgressTrackers"), nullptr);

    // Running with nothing to drive changes no task.
    windows.activate(kWindowTitle, {"Start"});
    windows.activate(kWindowTitle, {"Stop"});
    EXPECT_TRUE(tasks().empty());

    windows.activate(kWindowTitle, {"Create"});
    // Stops the test here on a wrong count, since the next lines index both entries.
    ASSERT_EQ(tasks().size(), 2u);
    EXPECT_EQ(tasks()[0].title, LocId("File.ImportProgress"));
    EXPECT_EQ(tasks()[1].title, LocId("File.ExportProgress"));
    EXPECT_FALSE(tasks()[0].tracker->getCancellable());
    EXPECT_TRUE(tasks()[1].tracker->getCancellable());
    auto* importing = trackersOf<meshio::ImportProgressTracker>().at(0);
    auto* exporting = trackersOf<meshio::ExportProgressTracker>().at(0);

    windows.activate(kWindowTitle, {"Debug Reset"});
    EXPECT_EQ(importing->currentStage(), 0);
    EXPECT_EQ(exporting->currentStage(), 0);

    windows.activate(kWindowTitle, {"Start"});
    const int firstSwitch = framesUntilTheStageChanges(*importing, 100);
    EXPECT_GT(firstSwitch, 90);
    EXPECT_EQ(importing->currentStage(), 1);
    EXPECT_EQ(exporting->currentStage(), 1);
    screenshot("developer-progress-trackers");

    // Every further stage lasts a hundred drawn frames, and past its last stage each tracker goes round to its first.
    const int importStages = importing->stageCount();
    const int exportStages = exporting->stageCount();
    for (int stage = 2; stage <= std::max(importStages, exportStages); ++stage) {
        // With the 50 frames just run this makes exactly 100; an early switch would give another
        // count or a wrong stage below.
        frames(50);
        EXPECT_EQ(framesUntilTheStageChanges(*importing, 100), 50);
        // With 3 stages, for example, `stage` 3 expects 0 and 4 expects 1.
        EXPECT_EQ(importing->currentStage(), stage % importStages);
        EXPECT_EQ(exporting->currentStage(), stage % exportStages);
    }

    windows.activate(kWindowTitle, {"Stop"});
    windows.activate(kWindowTitle, {"Debug Reset"});
    EXPECT_EQ(importing->currentStage(), 0);
    EXPECT_EQ(exporting->currentStage(), 0);
    // Stop and reset leave the tasks in the list.
    EXPECT_EQ(editor->core().coordinator()->progressTasks().size(), 2u);

    // From here on `importing` and `exporting` are not used, as their tasks go.
    windows.activate(kWindowTitle, {"Complete"});
    frames(1);
    EXPECT_TRUE(tasks().empty());

    // "Destroy" takes every task, also one that the window did not make.
    windows.activate(kWindowTitle, {"Create"});
    Promise<Unit> other = editor->core().coordinator()->_addProgressTask(nullptr, "File.Saving", kShowProgressAtOnce);
    ASSERT_EQ(tasks().size(), 3u);
    windows.activate(kWindowTitle, {"Destroy"});
    EXPECT_TRUE(tasks().empty());
    // Fulfilled only now, so the task above cannot have left the list by completing.
    other.setValue(Unit{});
}

} // namespace
} // namespace morvane::test
