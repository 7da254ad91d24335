#include <gmock/gmock.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <thread>

#include "engine/core/Path.h"
#include "engine/core/Translations.h"
#include "engine/devui/EditorUISystem.h"
#include "engine/devui/testing/DeveloperWindowDriver.h"
#include "engine/reflect/ShellSettings.h"
#include "tests/app/DrawnWidgets.h"
#include "tests/app/EditorHarness.h"
#include "ui/devtools/ZoneInspector.h"
#include "ui/widgets/ZoneGui.h"

namespace morvane::test {
namespace {

/// The running editor with its developer windows' menu bar shown and the "ZoneGui Debug" window open.
class ZoneInspectorInEditor : public testing::Test {
protected:
    ZoneInspectorInEditor() {
        settings::enableImguiHomeButton.set(true);
        settings::visibleDeveloperWindows.set({});
        editor.emplace(kWindow);
        editor->user().tap({KeyCode::F12});
        editor->settle();
        const auto click = [this](Vec2 point) { clickAt(*editor, Vec2i(int(point.x), int(point.y))); };
        const auto frames = [this](int count) {
            while (count--)
                editor->frame();
        };
        DeveloperWindowDriver(*EditorUISystem::instance(), {.click = click, .frames = frames})
            .openWindow("Formwell", "Zq::ZoneGui Debug");
        editor->frame();
    }
    ~ZoneInspectorInEditor() override {
        editor.reset();
        settings::enableImguiHomeButton.set(false);
        settings::visibleDeveloperWindows.set({});
        settings::textEditor.set("");
    }

    /// A button of the bottom bar, which no developer window covers.
    static std::optional<Rect2f> bottomBarButton() {
        const float bottom = float(kWindow.y) - 48;
        return findDrawn([&](const zgui::DrawItem& item) {
            return item.look.kind == zgui::LookKind::RoundedBox && windowBoxOf(item).min.y > bottom;
        });
    }
    /// Rests the pointer on the button, and presses F1 there.
    void f1Over(const Rect2f& button) {
        editor->user().moveTo(pixelOf(button.center()));
        editor->settle();
        editor->user().tap({KeyCode::F1});
        editor->settle();
    }

    static constexpr Vec2i kWindow{1680, 1000};
    std::optional<EditorHarness> editor;
};

TEST_F(ZoneInspectorInEditor, F1OverAButtonChoosesItsZoneAndF1TwiceOpensItsSourceLine) {
    ASSERT_NE(ImGui::FindWindowByName("ZoneGui Debug"), nullptr);
    const Path written(PathRoot::TempDirectory, "zone-inspector-in-editor.txt");
    written.remove();
    settings::textEditor.set(fmt::format(
        R"cmd(python3 -c "import sys; open(sys.argv[1], 'w').write(chr(10).join(sys.argv[2:]))" {} {{file}} {{line}})cmd",
        written.toString()));

    const auto button = bottomBarButton();
    ASSERT_TRUE(button);
    f1Over(*button);
    const zgui::ZoneEngine& zones = zgui::gui().engine();
    ASSERT_FALSE(zones.debug().selected.empty());
    const auto chosen = zones.laidOutZones().findByPath(zones.debug().selected);
    ASSERT_EQ(chosen.size(), 1u);
    const zgui::Zone& zone = *chosen.front();
    // The zone's box, less its margin, is the box that the interface drew for it.
    const Rect2f border = zone.style.margin.shrink(zone.box, zone.direction);
    const bool drawn = std::ranges::any_of(zones.drawList().items, [&](const zgui::DrawItem& item) {
        return item.borderBox.min == border.min && item.borderBox.max == border.max;
    });
    EXPECT_TRUE(drawn);
    EXPECT_TRUE(windowBoxOf(zgui::DrawItem{.borderBox = border}).contains(button->center()));
    const auto site = zgui::callSiteOf(zone.id);
    ASSERT_TRUE(site);
    savePng(*editor->app().offscreenWindow()->colorTexture(), "zone-inspector-chosen-zone");

    // Once more within the double-click time: the editor starts with the file and the line as two arguments.
    editor->user().tap({KeyCode::F1});
    editor->settle();
    // The file is there before its text is: the program has written it once it holds both lines.
    std::optional<std::string> arguments;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (!(arguments && arguments->find('\n') != std::string::npos) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        arguments = written.readAll();
    }
    ASSERT_TRUE(arguments);
    const auto newline = arguments->find('\n');
    ASSERT_NE(newline, std::string::npos) << *arguments;
    const Path source = Path::external(arguments->substr(0, newline));
    const int line = std::stoi(arguments->substr(newline + 1));
    EXPECT_TRUE(std::string_view(site->file).ends_with("/" + source.filename())) << site->file;
    EXPECT_EQ(line, int(site->line));
    EXPECT_TRUE(source.isFile()) << source.toString();
    written.remove();
}

} // namespace
} // namespace morvane::test
