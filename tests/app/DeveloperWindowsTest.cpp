/*
 * Starts an editor with chosen developer settings for each test and drives it through scripted
 * input, running frames after each step so that the interface has seen it before the next.
 */
#include "tests/app/DeveloperWindowsTest.h"

#include "editor/host/Core.h"
#include "editor/tools/Coordinator.h"
#include "engine/reflect/ShellSettings.h"

namespace morvane::test {

DeveloperWindowsTest::DeveloperWindowsTest(Options options) {
    // The settings are in place before the editor is built, so it starts with them.
    settings::enableImguiHomeButton.set(options.developer);
    settings::visibleDeveloperWindows.set({});
    editor.emplace(options.window, false, options.viewSamples);
    if (options.showMenuBar) pressF12();
}

DeveloperWindowsTest::~DeveloperWindowsTest() {
    // The editor goes first, so it no longer runs when the settings are put back.
    editor.reset();
    settings::enableImguiHomeButton.set(false);
    settings::visibleDeveloperWindows.set({});
}

void DeveloperWindowsTest::frames(int count) {
    while (count-- > 0)
        editor->frame();
}

void DeveloperWindowsTest::click(Vec2 point) {
    ScriptedUser& user = editor->user();
    user.moveTo(Vec2i(int(point.x), int(point.y)));
    editor->settle();
    // Each settle runs at least one frame, so move, press and release are seen in separate frames.
    user.press(MouseButton::Left);
    editor->settle();
    user.release(MouseButton::Left);
    editor->settle();
}

void DeveloperWindowsTest::stampABall() {
    constexpr int32_t kSpherePaletteEntry = 1;
    editor->core().coordinator()->toolShared().sharedBrushState.selectPrimitive(kSpherePaletteEntry);
    // In the default window of 900 by 1000 this is pixel (675, 500).
    editor->user().moveTo({editor->size().x * 3 / 4, editor->size().y / 2});
    frames(2);
    editor->user().tap({KeyCode::Space});
    editor->settleSculpting();
}

void DeveloperWindowsTest::pressF12() {
    editor->user().tap({KeyCode::F12});
    editor->settle();
    // The host draws before the editor's frame, which reads the key.
    frames(1);
}

DeveloperWindowDriver DeveloperWindowsTest::driver() {
    return DeveloperWindowDriver(
        host(), {.click = [this](Vec2 point) { click(point); }, .frames = [this](int count) { frames(count); }});
}

size_t DeveloperWindowsTest::differingPixels(const PixelImage& a, const PixelImage& b, float tolerance,
                                             uint32_t fromX) {
    // The bounds come from `a`, so `b` must be at least as large. A `fromX` beyond the width gives
    // 0.
    size_t count = 0;
    for (uint32_t y = 0; y < a.height; ++y)
        for (uint32_t x = fromX; x < a.width; ++x)
            count += !pixelNear(a.at(x, y), b.at(x, y), tolerance);
    return count;
}

std::string DeveloperWindowsTest::screenshot(const std::string& name) {
    return savePng(*editor->app().offscreenWindow()->colorTexture(), name);
}

} // namespace morvane::test
