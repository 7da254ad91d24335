#include <gtest/gtest.h>

#include "engine/math/Aabb.h"
#include "tests/e2e/harness/RunningApp.h"

// Closing the window while the scene has unsaved changes, answered with the mouse.

namespace morvane::test {
namespace {

/// Where the buttons of the question stand, found by their colours: the save button is filled with the accent, the
/// discard button with the colour of danger, and the cancel button stands to the discard button's left.
struct QuestionButtons {
    Vec2i cancel, discard, save;
};

std::optional<Rect2i> boxOfColour(const Screenshot& shot, const std::function<bool(Vec3i)>& matches) {
    Rect2i box;
    int count = 0;
    for (int y = 0; y < shot.size().y; ++y)
        for (int x = 0; x < shot.size().x; ++x)
            if (matches(shot.at({x, y}))) {
                box.extend(Vec2i{x, y});
                ++count;
            }
    // More than anti-aliasing or a gizmo's handle: a filled button.
    if (count < 400) return std::nullopt;
    return box;
}

std::optional<QuestionButtons> findQuestion(const Screenshot& shot) {
    const auto red = boxOfColour(shot, [](Vec3i c) { return c.x > 150 && c.y < 90 && c.z < 90; });
    const auto blue = boxOfColour(shot, [](Vec3i c) { return c.z > 150 && c.x < 60 && c.y < 140; });
    if (!red || !blue || red->max.x >= blue->min.x) return std::nullopt;
    const Vec2i discard = red->center();
    // The row's buttons stand 16 apart; the cancel button is wider than this.
    return QuestionButtons{.cancel = {red->min.x - 16 - 12, discard.y}, .discard = discard, .save = blue->center()};
}

/// Stamps the brush's cube, which leaves the scene with a change to save.
void makeAChange(RunningApp& app) {
    app.tap("g");
    app.moveTo(app.size() / 2);
    app.tap("space");
    app.waitForFrames(2);
}

QuestionButtons closeAndWaitForTheQuestion(const Desktop& desktop, RunningApp& app) {
    desktop.close(app.window());
    std::optional<QuestionButtons> buttons;
    app.waitUntil("the question about unsaved work",
                  [&] { return (buttons = findQuestion(app.screenshot())).has_value(); });
    return *buttons;
}

bool questionShown(RunningApp& app) {
    app.waitForFrames(2);
    return findQuestion(app.screenshot()).has_value();
}

/// The middle of the header, where the document's name stands, under the menu bar.
Screenshot titleOf(RunningApp& app) {
    app.waitForFrames(2);
    return app.screenshot();
}

bool sameTitle(const Screenshot& a, const Screenshot& b) {
    constexpr int kTop = 30, kBottom = 60;
    const int width = a.size().x;
    for (int y = kTop; y < kBottom; ++y)
        for (int x = width / 3; x < 2 * width / 3; ++x)
            if (a.at({x, y}) != b.at({x, y})) return false;
    return true;
}

TEST(UnsavedWork, ClosingAsksAndCancelOrAFailedSaveKeepTheProgramRunningUntilASaveSucceeds) {
    const Desktop desktop({800, 500});
    const Installation installation;
    const Path saved = installation.workFolder() / "Kept.zelt";
    // A folder that is a file cannot be written into, whoever runs the test.
    writeFile(installation.workFolder() / "not a folder", "");
    installation.answerFileDialogs({installation.workFolder() / "not a folder" / "Lost.zelt", saved});
    {
        RunningApp app(desktop, installation);
        app.closeWelcome();
        makeAChange(app);
        const Screenshot changed = titleOf(app);

        // While the question stands, nothing acts on the scene: undo waits.
        const QuestionButtons buttons = closeAndWaitForTheQuestion(desktop, app);
        app.tap("ctrl+z");
        app.click(buttons.cancel);
        EXPECT_FALSE(questionShown(app));
        EXPECT_TRUE(sameTitle(titleOf(app), changed));

        const size_t mark = app.log().size();
        app.click(closeAndWaitForTheQuestion(desktop, app).save);
        app.waitForLog("Toast: Could not", mark);
        EXPECT_FALSE(questionShown(app));
        EXPECT_FALSE(saved.exists());

        app.click(closeAndWaitForTheQuestion(desktop, app).save);
        EXPECT_EQ(app.waitForExit(), 0);
    }
    ASSERT_TRUE(saved.exists());
    // What was saved opens again, and closing it untouched asks nothing.
    RunningApp app(desktop, installation, {saved.toString()});
    app.waitForLog("Toast: Scene opened.");
    EXPECT_EQ(app.quit(), 0);
}

TEST(UnsavedWork, DiscardingQuitsWithoutWriting) {
    const Desktop desktop({800, 500});
    const Installation installation;
    installation.answerFileDialogs({installation.workFolder() / "Never.zelt"});
    RunningApp app(desktop, installation);
    app.closeWelcome();
    makeAChange(app);
    app.click(closeAndWaitForTheQuestion(desktop, app).discard);
    EXPECT_EQ(app.waitForExit(), 0);
    EXPECT_FALSE((installation.workFolder() / "Never.zelt").exists());
}

TEST(UnsavedWork, TheHeaderMarksTheDocumentAsUndoRedoAndSaveChangeIt) {
    const Desktop desktop({1280, 800});
    const Installation installation;
    const Path saved = installation.workFolder() / "Harbour.zelt";
    installation.answerFileDialogs({saved});
    RunningApp app(desktop, installation);
    app.closeWelcome();
    const Screenshot clean = titleOf(app);
    makeAChange(app);
    const Screenshot changed = titleOf(app);
    EXPECT_FALSE(sameTitle(clean, changed));

    // Undo comes back to the state of the new scene, which is clean again.
    app.tap("ctrl+z");
    EXPECT_TRUE(sameTitle(titleOf(app), clean));
    app.tap("ctrl+shift+z");
    EXPECT_TRUE(sameTitle(titleOf(app), changed));

    const size_t mark = app.log().size();
    app.tap("ctrl+s");
    app.waitForLog("Toast: Scene saved.", mark);
    const Screenshot named = titleOf(app);
    EXPECT_FALSE(sameTitle(named, changed));
    EXPECT_FALSE(sameTitle(named, clean));
    EXPECT_TRUE(saved.exists());
    // Saved, the scene quits without a question.
    EXPECT_EQ(app.quit(), 0);
}

} // namespace
} // namespace morvane::test
