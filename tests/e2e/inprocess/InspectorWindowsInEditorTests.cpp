#include <gmock/gmock.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "engine/devui/EditorUISystem.h"
#include "engine/devui/testing/DeveloperWindowDriver.h"
#include "engine/reflect/ShellSettings.h"
#include "tests/app/EditorHarness.h"

namespace morvane::test {
namespace {

/// The editor in the developer configuration with the menu bar shown, for the windows that look inside the process,
/// the device and the sculpt engine.
class InspectorWindows : public testing::Test {
protected:
    InspectorWindows() {
        settings::enableImguiHomeButton.set(true);
        settings::visibleDeveloperWindows.set({});
        editor.emplace(Vec2i{1280, 900});
        editor->user().tap({KeyCode::F12});
        editor->settle();
        editor->frame();
    }
    ~InspectorWindows() override {
        editor.reset();
        settings::enableImguiHomeButton.set(false);
        settings::visibleDeveloperWindows.set({});
    }

    DeveloperWindowDriver driver() {
        const auto click = [this](Vec2 point) {
            editor->user().moveTo(Vec2i(int(point.x), int(point.y)));
            editor->settle();
            editor->user().press(MouseButton::Left);
            editor->settle();
            editor->user().release(MouseButton::Left);
            editor->settle();
        };
        const auto frames = [this](int count) {
            while (count--)
                editor->frame();
        };
        return DeveloperWindowDriver(*EditorUISystem::instance(), {.click = click, .frames = frames});
    }

    std::optional<EditorHarness> editor;
};

TEST_F(InspectorWindows, EachOpensFromItsMenuAndDraws) {
    const struct {
        const char* menu;
        const char* id;
        const char* title;
    } windows[] = {{"Profiling", "memory usage", "Memory Usage"},
                   {"Profiling", "system profiling", "System Profiling"},
                   {"Profiling", "cpu profiling", "CPU Profiling"},
                   {"Profiling", "sculpting engine memory usage", "Sculpting Engine Memory Usage"},
                   {"Profiling", "sculpting engine rendering stats", "Sculpting Engine Rendering Stats"},
                   {"Misc", "Render Samples", "Render Samples"},
                   {"Misc", "software rasterizer", "Test Software Rasterizer"},
                   {"Formwell", "Zq::Sculpt Stats", "Sculpt Stats"},
                   {"Formwell", "Zq::LevelSet Debugger", "LevelSet Debugger"}};
    for (const auto& [menu, id, title] : windows) {
        driver().openWindow(menu, id);
        for (int frame = 0; frame < 3; ++frame)
            editor->frame();
        const ImGuiWindow* window = ImGui::FindWindowByName(title);
        ASSERT_NE(window, nullptr) << title;
        EXPECT_TRUE(window->Active || window->WasActive) << title;
        // The window opened last is drawn over the others.
        savePng(*editor->app().offscreenWindow()->colorTexture(), fmt::format("inspector-{}", id));
    }
}

} // namespace
} // namespace morvane::test
