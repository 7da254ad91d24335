#include <gmock/gmock.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "editor/feedback/DebugSpaces.h"
#include "editor/host/Core.h"
#include "editor/settings/EditingSettings.h"
#include "engine/devui/EditorUISystem.h"
#include "engine/devui/testing/DeveloperWindowDriver.h"
#include "engine/reflect/ShellSettings.h"
#include "sculpt/ops/resolution/ResolutionChange.h"
#include "tests/app/EditorHarness.h"

namespace morvane::test {
namespace {

using namespace zq;

/// Room for the menu bar and a window or two.
constexpr Vec2i kWindow{900, 600};

/// The editor in the developer configuration, whose developer windows a test works through their menus.
class DeveloperWindows : public testing::Test {
protected:
    explicit DeveloperWindows(bool developer = true) {
        settings::enableImguiHomeButton.set(developer);
        settings::visibleDeveloperWindows.set({});
        editor.emplace(kWindow);
    }
    ~DeveloperWindows() override {
        editor.reset();
        settings::enableImguiHomeButton.set(false);
        settings::visibleDeveloperWindows.set({});
    }

    EditorUISystem& host() { return *EditorUISystem::instance(); }

    void frames(int count) {
        while (count--)
            editor->frame();
    }

    /// The developer windows take the mouse only once the pointer has rested over them for a frame.
    void click(Vec2 point) {
        ScriptedUser& user = editor->user();
        user.moveTo(Vec2i(int(point.x), int(point.y)));
        editor->settle();
        user.press(MouseButton::Left);
        editor->settle();
        user.release(MouseButton::Left);
        editor->settle();
    }

    void pressF12() {
        editor->user().tap({KeyCode::F12});
        editor->settle();
        // The host draws before the editor's frame, which reads the key.
        frames(1);
    }

    DeveloperWindowDriver driver() {
        return DeveloperWindowDriver(
            host(), {.click = [this](Vec2 point) { click(point); }, .frames = [this](int count) { frames(count); }});
    }

    void screenshot(const std::string& name) { savePng(*editor->app().offscreenWindow()->colorTexture(), name); }

    std::optional<EditorHarness> editor;
};

class StandardConfiguration : public DeveloperWindows {
protected:
    StandardConfiguration() : DeveloperWindows(false) {}
};

int countDifferentPixels(const PixelImage& a, const PixelImage& b) {
    int different = 0;
    for (size_t pixel = 0; pixel < a.pixels.size(); ++pixel)
        different += !pixelNear(a.pixels[pixel], b.pixels[pixel]);
    return different;
}

TEST_F(DeveloperWindows, F12ShowsTheMenuBarOverTheInterfaceAndHidesItAgain) {
    const PixelImage before = editor->screen();
    pressF12();
    EXPECT_TRUE(host().isShown());
    ASSERT_TRUE(host().menuTitleRectangle("Formwell"));
    const PixelImage shown = editor->screen();
    // The bar runs along the top of the window.
    EXPECT_GT(countDifferentPixels(before, shown), kWindow.x * 10);

    driver().openWindow("Formwell", "Zq::Pastrune");
    frames(2);
    EXPECT_THAT(settings::visibleDeveloperWindows.get(), testing::ElementsAre("Zq::Pastrune"));
    EXPECT_NE(ImGui::FindWindowByName("Pastrune"), nullptr);
    screenshot("developer-pastrune");

    pressF12();
    EXPECT_FALSE(host().isShown());
    EXPECT_EQ(countDifferentPixels(before, editor->screen()), 0);
}

TEST_F(StandardConfiguration, F12ShowsNothing) {
    const PixelImage before = editor->screen();
    pressF12();
    EXPECT_FALSE(editor->core().showDebugToolBar);
    EXPECT_FALSE(host().isShown());
    EXPECT_EQ(countDifferentPixels(before, editor->screen()), 0);
}

} // namespace
} // namespace morvane::test
