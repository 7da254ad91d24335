#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <vector>

#include "engine/math/Aabb.h"
#include "tests/e2e/harness/RunningApp.h"

// Closing the window while the scene has unsaved changes, answered with the mouse.

namespace morvane::test {
namespace {

/// Where the buttons of the question stand, found by their colours: the save button is filled with the accent, the
/// discard button with the colour of danger, and the cancel button stands to the discard button's left. Other buttons
/// of the accent's colour, such as a tool's, may show beside the question.
struct QuestionButtons {
    Vec2i cancel, discard, save;
};

/// The boxes around the regions of touching pixels of a colour that are more than anti-aliasing or a gizmo's handle:
/// filled buttons.
std::vector<Rect2i> filledBoxes(const Screenshot& shot, const std::function<bool(Vec3i)>& matches) {
    constexpr int kLeastPixels = 400;
    const Vec2i size = shot.size();
    std::vector<bool> seen(static_cast<size_t>(size.x * size.y));
    const auto visit = [&](Vec2i pixel) {
        if (minComponent(pixel) < 0 || !allLess(pixel, size)) return false;
        const size_t index = static_cast<size_t>(pixel.y * size.x + pixel.x);
        if (seen[index] || !matches(shot.at(pixel))) return false;
        seen[index] = true;
        return true;
    };
    std::vector<Rect2i> boxes;
    std::vector<Vec2i> region;
    for (int y = 0; y < size.y; ++y)
        for (int x = 0; x < size.x; ++x) {
            if (!visit({x, y})) continue;
            region.assign(1, {x, y});
            Rect2i box;
            for (size_t next = 0; next < region.size(); ++next) {
                const Vec2i pixel = region[next];
                box.extend(pixel);
                for (const Vec2i step : {Vec2i{1, 0}, Vec2i{-1, 0}, Vec2i{0, 1}, Vec2i{0, -1}})
                    if (visit(pixel + step)) region.push_back(pixel + step);
            }
            if (region.size() >= kLeastPixels) boxes.push_back(box);
        }
    return boxes;
}

std::optional<QuestionButtons> findQuestion(const Screenshot& shot) {
    const auto reds = filledBoxes(shot, [](Vec3i c) { return c.x > 150 && c.y < 90 && c.z < 90; });
    const auto blues = filledBoxes(shot, [](Vec3i c) { return c.z > 150 && c.x < 60 && c.y < 140; });
    for (const Rect2i& red : reds)
        for (const Rect2i& blue : blues) {
            // The question's row: buttons of one height side by side, the save button to the right.
            if (red.max.x >= blue.min.x || std::abs(red.min.y - blue.min.y) > 1 || std::abs(red.max.y - blue.max.y) > 1)
                continue;
            // The row's buttons stand equally far apart at any interface scale; the cancel button is wider than that.
            const int gap = blue.min.x - red.max.x;
            const Vec2i discard = red.center();
            return QuestionButtons{
                .cancel = {red.min.x - 2 * gap, discard.y}, .discard = discard, .save = blue.center()};
        }
    return std::nullopt;
}

/// Stamps the brush's cube, which leaves the scene with a change to save.
QuestionButtons closeAndWaitForTheQuestion(const Desktop& desktop, RunningApp& app) {
    desktop.close(app.window());
    std::optional<QuestionButtons> buttons;
    app.waitUntil("the question about unsaved work",
                  [&] { return (buttons = findQuestion(app.screenshot())).has_value(); });
    return *buttons;
}

void waitUntilTheQuestionIsGone(RunningApp& app) {
    app.waitUntil("the question to go", [&] { return !findQuestion(app.screenshot()).has_value(); });
}

bool sameTitle(const Screenshot& a, const Screenshot& b) {
    constexpr int kTop = 30, kBottom = 60;
    const int width = a.size().x;
    for (int y = kTop; y < kBottom; ++y)
        for (int x = width / 3; x < 2 * width / 3; ++x)
            if (a.at({x, y}) != b.at({x, y})) return false;
    return true;
}

/// The window once the middle of the header, where the document's name stands under the menu bar, is as `wanted`.
Screenshot waitForTitle(RunningApp& app, std::string_view what, const std::function<bool(const Screenshot&)>& wanted) {
    Screenshot shown = app.screenshot();
    app.waitUntil(what, [&] { return wanted(shown = app.screenshot()); });
    return shown;
}

Screenshot waitForTitleOf(RunningApp& app, std::string_view what, const Screenshot& earlier) {
    return waitForTitle(app, what, [&](const Screenshot& shown) { return sameTitle(shown, earlier); });
}

/// Stamps the brush's cube, and gives the window once the header marks the change.
Screenshot makeAChange(RunningApp& app) {
    const Screenshot before = app.screenshot();
    app.tap("g");
    app.moveTo(app.size() / 2);
    app.tap("space");
    return waitForTitle(app, "the header to mark the change",
                        [&](const Screenshot& shown) { return !sameTitle(shown, before); });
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
        const Screenshot changed = makeAChange(app);

        // While the question stands, nothing acts on the scene: undo waits.
        const QuestionButtons buttons = closeAndWaitForTheQuestion(desktop, app);
        app.tap("ctrl+z");
        app.click(buttons.cancel);
        waitUntilTheQuestionIsGone(app);
        app.waitForFrames(2);
        EXPECT_TRUE(sameTitle(app.screenshot(), changed));

        const size_t mark = app.log().size();
        app.click(closeAndWaitForTheQuestion(desktop, app).save);
        app.waitForLog("Toast: Could not", mark);
        waitUntilTheQuestionIsGone(app);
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
    app.waitForFrames(2);
    const Screenshot clean = app.screenshot();
    const Screenshot changed = makeAChange(app);

    // Undo comes back to the state of the new scene, which is clean again.
    app.tap("ctrl+z");
    waitForTitleOf(app, "the clean scene's title after the undo", clean);
    app.tap("ctrl+shift+z");
    waitForTitleOf(app, "the changed scene's title after the redo", changed);

    const size_t mark = app.log().size();
    app.tap("ctrl+s");
    app.waitForLog("Toast: Scene saved.", mark);
    waitForTitle(app, "the saved scene's name",
                 [&](const Screenshot& shown) { return !sameTitle(shown, changed) && !sameTitle(shown, clean); });
    EXPECT_TRUE(saved.exists());
    // Saved, the scene quits without a question.
    EXPECT_EQ(app.quit(), 0);
}

} // namespace
} // namespace morvane::test
