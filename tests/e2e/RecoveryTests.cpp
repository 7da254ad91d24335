#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "tests/e2e/SceneFiles.h"
#include "tests/e2e/harness/RunningApp.h"

namespace morvane::test {
namespace {

/// The newest autosave, once one has been written; its file appears whole.
Path waitForAutosave(RunningApp& app, const Installation& installation, const std::vector<Path>& before = {}) {
    const Path folder = installation.userDataFolder() / "Saves/Autosave";
    Path found;
    app.waitUntil("an autosave", [&] {
        for (const Path& file : folder.listFiles("asave-*.zelt"))
            if (std::find(before.begin(), before.end(), file) == before.end()) found = file;
        return !found.empty();
    });
    return found;
}

/// Answers the offer of a start after a crash with Recover, and closes the window: recovered work is in no file of the
/// user's yet, so the program asks first.
void recoverAndCloseTheWindow(const Desktop& desktop, RunningApp& app) {
    app.waitForLog("Dialog opened: AutosaveRestoreDialog");
    std::optional<Vec2i> recover;
    app.waitUntil("the Recover button", [&] { return (recover = accentButton(app.screenshot())).has_value(); });
    const size_t mark = app.log().size();
    app.click(*recover);
    app.waitForLog("Toast: Scene opened.", mark);
    EXPECT_EQ(app.log().find("Dialog opened: WelcomeMenu", mark), std::string::npos) << "recovering skips the welcome";

    const size_t closing = app.log().size();
    desktop.close(app.window());
    app.waitForLog("Dialog opened: QuitDialog", closing);
}

TEST(Recovery, AKilledSessionsSculptIsRecoveredAndAskedAboutOnQuitting) {
    const Desktop desktop({1024, 700});
    const Installation installation;
    const Path saved = installation.workFolder() / "Recovered.zelt";
    installation.answerFileDialogs({saved});

    Path autosave;
    {
        RunningApp app(desktop, installation);
        app.closeWelcome();
        // The brush's cube, stamped where it waits.
        app.moveTo(app.size() / 2);
        app.tap("space");
        autosave = waitForAutosave(app, installation);
        app.kill();
    }
    const std::vector<LayerVoxels> sculpted = layerVoxels(autosave);
    ASSERT_EQ(sculpted.size(), 1u);
    ASSERT_GT(sculpted.front().blocks, 0);
    {
        RunningApp app(desktop, installation);
        recoverAndCloseTheWindow(desktop, app);
        app.tap("Escape");
        const size_t saving = app.log().size();
        app.tap("ctrl+s");
        app.waitForLog("Toast: Scene saved.", saving);
        EXPECT_EQ(app.quit(), 0);
    }
    EXPECT_EQ(layerVoxels(saved), sculpted);

    // A session that opened its document from the command line leaves the same offer.
    {
        RunningApp app(desktop, installation, {saved.toString()});
        app.waitForLog("Toast: Scene opened.");
        EXPECT_EQ(app.log().find("Dialog opened: AutosaveRestoreDialog"), std::string::npos);
        // Clay brushed over the cube, from the surface brush.
        const Vec2i centre = app.size() / 2, reach{app.size().y / 20, 0};
        app.tap("b");
        app.drag(centre - reach, centre + reach, 6);
        waitForAutosave(app, installation, {autosave});
        app.kill();
    }
    {
        RunningApp app(desktop, installation);
        recoverAndCloseTheWindow(desktop, app);
        app.kill();
    }
}

} // namespace
} // namespace morvane::test
