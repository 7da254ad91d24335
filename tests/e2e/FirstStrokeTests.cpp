#include <gtest/gtest.h>

#include "tests/e2e/SceneFiles.h"
#include "tests/e2e/harness/RunningApp.h"

namespace morvane::test {
namespace {

/// The pixels of a region in which the two pictures differ.
int differences(const Screenshot& a, const Screenshot& b, Vec2i from, Vec2i to) {
    int count = 0;
    for (int y = from.y; y < to.y; ++y)
        for (int x = from.x; x < to.x; ++x)
            count += maxComponent(abs(a.at({x, y}) - b.at({x, y}))) > 8;
    return count;
}

TEST(FirstStroke, StampSculptUndoSaveQuitAndReopenTheSameVolume) {
    // A small screen keeps the window small, and so its frames quick on a software renderer.
    const Desktop desktop({800, 500});
    const Installation installation;
    const Path saved = installation.workFolder() / "First stroke.zelt";
    const Path resaved = installation.workFolder() / "Reopened.zelt";
    installation.answerFileDialogs({saved, resaved});
    {
        RunningApp app(desktop, installation);
        app.closeWelcome();
        const Vec2i size = app.size(), centre = size / 2;
        // The brush waits at the origin, which the camera looks at; with the brush on surfaces, and no surface under
        // the pointer, it is nowhere. The grid is off, until the key turns it to the infinite grid.
        app.moveTo(centre);
        app.waitForFrames(2);
        const Screenshot brush = app.screenshot();
        app.tap("b");
        // Below the menu bar, which would light up under the pointer.
        app.moveTo({2, size.y / 2});
        app.waitForFrames(2);
        const Screenshot empty = app.screenshot();
        app.tap("apostrophe");
        app.tap("apostrophe");
        app.waitForFrames(4);
        const Screenshot grid = app.screenshot();
        brush.save("first-stroke-brush");
        grid.save("first-stroke-grid");
        const Vec2i quarter = size / 4;
        EXPECT_GT(differences(brush, empty, centre - Vec2i(8), centre + Vec2i(8)), 200);
        // The right quarter between the docked panel and the bottom bar: the tool panel and the bar show the
        // placement on surfaces, and the outliner the layer under the pointer.
        EXPECT_EQ(differences(brush, empty, {size.x - quarter.x, centre.y}, {size.x, size.y - quarter.y}), 0);
        EXPECT_GT(differences(grid, empty, {0, centre.y}, {size.x, size.y}), size.x * size.y / 50);

        // Space stamps the brush's cube where it stands. Nearer, the cube fills the middle.
        app.tap("g");
        app.moveTo(centre);
        app.tap("space");
        app.scroll(9);

        app.tap("b");
        const int reach = app.size().y / 20;
        app.drag(centre - Vec2i{reach, 0}, centre + Vec2i{reach, 0}, 6);
        app.tap("x");
        app.drag(centre - Vec2i{reach, reach / 2}, centre + Vec2i{reach, reach / 2}, 6);

        // Orbit, pan and zoom with Alt held.
        app.holdKey("alt");
        app.drag(centre, centre + Vec2i{reach, reach / 3}, 4);
        app.drag(centre, centre + Vec2i{-reach, 0}, 4, RunningApp::Button::Middle);
        app.releaseKey("alt");
        app.scroll(-2);

        for (const char* keys : {"ctrl+z", "ctrl+z", "ctrl+shift+z", "ctrl+shift+z"})
            app.tap(keys);

        const size_t mark = app.log().size();
        app.tap("ctrl+s");
        app.waitForLog("Toast: Scene saved.", mark);
        EXPECT_EQ(app.quit(), 0);
    }
    ASSERT_TRUE(saved.exists());
    {
        RunningApp app(desktop, installation, {saved.toString()});
        const size_t opened = app.waitForLog("Toast: Scene opened.");
        app.tap("ctrl+shift+s");
        app.waitForLog("Toast: Scene saved.", opened);
        EXPECT_EQ(app.quit(), 0);
    }
    const std::vector<LayerVoxels> before = layerVoxels(saved);
    ASSERT_EQ(before.size(), 1u);
    EXPECT_GT(before.front().blocks, 0);
    EXPECT_EQ(layerVoxels(resaved), before);
}

} // namespace
} // namespace morvane::test
