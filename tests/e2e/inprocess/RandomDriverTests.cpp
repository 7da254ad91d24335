#include <gtest/gtest.h>

#include "editor/settings/EditingSettings.h"
#include "editor/settings/InterfaceSettings.h"
#include "engine/core/Path.h"
#include "engine/gpu/GraphicsSettings.h"
#include "engine/reflect/ShellSettings.h"
#include "engine/window/testing/ScriptedDialogs.h"
#include "engine/xr/testing/SimulatedHeadset.h"
#include "tests/app/EditorHarness.h"
#include "tests/app/RandomEditorDriver.h"

namespace morvane::test {
namespace {

/// The desktop's interface needs some 1,400 by 850 of its units, and a window that it does not fit leaves the tool
/// strip and the bars beyond its edges. At seven twenty-fifths of their size it fits a window whose frames cost little
/// to render: most of a frame's cost is shading its pixels.
constexpr Vec2i kWindow{400, 240};
constexpr float kInterfaceScale = 0.28f;
/// Steps that change voxels, few enough that a run fills the history and then works with it full.
constexpr int kUndoBudget = 8;

/// A short run from a fixed seed. Longer runs, and replays of a failed one, set `FORMWELL_DRIVER_SEED` and
/// `FORMWELL_DRIVER_ACTIONS`, as `scripts/drive` does.
TEST(RandomDriver, AnyActionKeepsTheDocumentConsistentAndItsHistoryAndFilesTrue) {
    const RandomRun run = RandomRun::fromEnvironment({.seed = 20261228, .actions = 40});
    // The validation layer's messages fail the test.
    settings::debugContext.set(true);
    settings::uiScale2d.set(kInterfaceScale);
    settings::undoStackSize.set(kUndoBudget);
    ScriptedDialogs dialogs;
    const Path folder = Path::external(std::string(std::getenv("TMPDIR")) + "/random run");
    ASSERT_TRUE(folder.createDirectory());
    {
        EditorHarness editor{kWindow};
        RandomEditorDriver driver(editor, dialogs, run.seed, folder);
        const std::optional<std::string> failure = driver.run(run.actions, run.oneDocumentActions);
        EXPECT_FALSE(failure) << *failure;
        const RandomRunFigures& figures = driver.figures();
        EXPECT_EQ(figures.actions, run.actions);
        EXPECT_GT(figures.undoChecks, 0);
    }
    // The editor has shut down, and no GPU object outlived its device: that is asserted as the device goes.
}

/// The same with the headset on, its wearer's actions mixed with the desktop's, and the editor quit at the end.
/// `FORMWELL_DRIVER_SEED` and `FORMWELL_DRIVER_ACTIONS` set longer runs, as `scripts/drive headset` does.
TEST(RandomDriver, AnyActionInTheHeadsetOrOnTheDesktopKeepsTheDocumentTrueAndLeavesNothingHeld) {
    const RandomRun run = RandomRun::fromEnvironment({.seed = 20270102, .actions = 24});
    settings::debugContext.set(true);
    settings::uiScale2d.set(kInterfaceScale);
    settings::undoStackSize.set(kUndoBudget);
    // Before the editor starts, which enters the headset only when asked to.
    settings::vr.set(true);
    ScriptedDialogs dialogs;
    const std::string temporary = std::getenv("TMPDIR");
    const Path folder = Path::external(temporary + "/random headset run");
    ASSERT_TRUE(folder.createDirectory());
    SimulatedHeadset headset(temporary + "/random headset", RandomEditorDriver::headsetScript());
    {
        EditorHarness editor{kWindow};
        RandomEditorDriver driver(editor, dialogs, run.seed, folder, &headset);
        const std::optional<std::string> failure = driver.run(run.actions, run.oneDocumentActions);
        EXPECT_FALSE(failure) << *failure;
        if (!failure) {
            const std::optional<std::string> ended = driver.quit();
            EXPECT_FALSE(ended) << *ended;
        }
        const RandomRunFigures& figures = driver.figures();
        EXPECT_EQ(figures.actions, run.actions);
        EXPECT_GT(figures.headsetActions, 0);
    }
    settings::vr.set(false);
}

} // namespace
} // namespace morvane::test
