#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "editor/editing/testing/EditorFixture.h"
#include "editor/input/ShortcutManager.h"
#include "editor/panels/GuiCore.h"
#include "editor/panels/GuiWelcome.h"
#include "engine/core/Clock.h"
#include "engine/core/Timers.h"
#include "engine/core/Translations.h"
#include "ui/widgets/testing/GuiDriver.h"

namespace zq {
namespace {

using namespace zgui;

/// Each scope of the frame that just ran, by name, with the name of the scope around it ("" for none).
std::map<std::string, std::string> scopesOfFrame() {
    std::map<std::string, std::string> parents;
    std::vector<const char*> open;
    for (const TimerRecord& node : Timers::foldFrame()) {
        open.resize(node.depth);
        parents[node.name] = open.empty() ? "" : open.back();
        open.push_back(node.name);
    }
    return parents;
}

/// The interface in a window of the smallest size that the desktop allows, driven as the editor's frame drives it.
struct DesktopScreen : ::testing::Test, morvane::test::EditorFixture {
    static constexpr Vec2 kWindow{1680, 1000};

    void frame() {
        clock.advance(1.0 / 60);
        core.update({.input = input, .windowSize = kWindow}, {.editor = &editor});
        list = &core.endFrame();
        input.primary = {.held = input.primary.held};
    }
    void press(std::string_view id) {
        input.pointer = boxOf(id).center();
        input.primary = {.pressed = true, .held = true};
        frame();
    }
    void release() {
        input.primary = {.released = true};
        frame();
    }
    Rect2f boxOf(std::string_view id) const {
        const std::string& text = wqt::lookup(id);
        const auto found =
            std::ranges::find_if(list->items, [&](const DrawItem& item) { return item.text.text.text() == text; });
        if (found == list->items.end()) throw std::runtime_error(text + " is not shown");
        return found->contentBox;
    }

    ManualClock clock;
    zgui::test::MonospaceMeasurer measurer;
    GuiCore core{measurer};
    ZoneInput input;
    const DrawList* list = nullptr;
};

TEST_F(DesktopScreen,
       TheInAppTimersShowTheInterfacesUpdateWithTheDesktopAndTheHeadsetInItAndItsLayoutInTheEndOfItsFrame) {
    frame();
    Timers::newFrame();
    frame();
    const std::map<std::string, std::string> scopes = scopesOfFrame();
    const struct {
        const char* scope;
        const char* within;
    } cases[] = {
        {"Gui Update", ""},   {"newFrame", "Gui Update"},   {"2D", "Gui Update"},   {"3D", "Gui Update"},
        {"Gui EndFrame", ""}, {"endFrame", "Gui EndFrame"}, {"Layout", "endFrame"}, {"Assemble Draw List", "endFrame"}};
    for (const auto& [scope, within] : cases) {
        ASSERT_TRUE(scopes.contains(scope)) << scope;
        EXPECT_EQ(scopes.at(scope), within) << scope;
    }
}

TEST_F(DesktopScreen, TheMenuBarSpansTheTopAndItsCommandsReachTheRestOfTheFrame) {
    // A start ends on the welcome dialog, which holds the pointer until it is closed.
    for (int start = 0; start < 10 && !WelcomeDialog::instance().isOpen(); ++start)
        frame();
    ASSERT_TRUE(WelcomeDialog::instance().isOpen());
    raise(Signal::WelcomeMenu, DialogAction::Close);
    frame();
    frame();
    // The menus stand at the top left, in the order of the bar.
    const Rect2f file = boxOf("Menu.File.Title"), edit = boxOf("Menu.Edit.Title"), view = boxOf("Menu.View.Title");
    EXPECT_LT(file.max.x, edit.min.x);
    EXPECT_LT(edit.max.x, view.min.x);
    EXPECT_LT(file.min.x, 40);
    EXPECT_GT(file.max.y, -40);
    // The bar's background runs across the whole window.
    float widest = 0;
    for (const DrawItem& item : list->items)
        if (item.look.kind == LookKind::Panel && item.borderBox.contains(file.center()))
            widest = std::max(widest, item.borderBox.width());
    EXPECT_NEAR(widest, kWindow.x, 1);

    press("Menu.File.Title");
    release();
    frame();
    EXPECT_FALSE(core.isOutOfReach());
    // The entry gives its command in the frame of the press, and the rest of that frame sees it.
    press("Menu.File.SaveScene");
    EXPECT_TRUE(g_signals.isSet(Signal::QuickSave));
    // The signals last one frame, and the menu has closed.
    release();
    EXPECT_FALSE(g_signals.isSet(Signal::QuickSave));
    EXPECT_THROW(boxOf("Menu.File.SaveScene"), std::runtime_error);

    // Below the bar lies the scene, which the interface leaves to the tools.
    input.pointer = kWindow * Vec2(0.5f, -0.5f);
    frame();
    frame();
    EXPECT_TRUE(core.isOutOfReach());
}

TEST_F(DesktopScreen, APressOnTheViewAndTheDragFromItStayWithTheToolsToTheRelease) {
    for (int start = 0; start < 10 && !WelcomeDialog::instance().isOpen(); ++start)
        frame();
    input.pointer = kWindow * Vec2(0.5f, -0.5f);
    frame();
    EXPECT_FALSE(core.isOutOfReach()) << "the welcome dialog holds the pointer";
    // The close is published by the frame that raises it, the dialog closes in the next, and the view is in the
    // scope of the pointer from the one after.
    raise(Signal::WelcomeMenu, DialogAction::Close);
    for (int frames = 0; frames < 3; ++frames)
        frame();
    ASSERT_TRUE(core.isOutOfReach());
    const Vec2 onView = *input.pointer;
    // Dragged across the view, onto the menu bar and out of the window above it, and released there.
    const Vec2 onBar = boxOf("Menu.File.Title").center();
    const Vec2 path[] = {onView + Vec2(20, -10), onView + Vec2(40, -20), onBar, onBar + Vec2(0, 60)};
    for (const Vec2 end : path) {
        input.pointer = onView;
        input.primary = {.pressed = true, .held = true};
        frame();
        EXPECT_TRUE(core.isOutOfReach()) << "in the frame of the press";
        for (int step = 1; step <= 4; ++step) {
            input.pointer = onView + (end - onView) * (step / 4.f);
            frame();
            EXPECT_TRUE(core.isOutOfReach()) << "while held, step " << step << " to " << end.x << ", " << end.y;
        }
        release();
        EXPECT_TRUE(core.isOutOfReach()) << "in the frame of the release at " << end.x << ", " << end.y;
    }
    input.pointer = onBar;
    frame();
    EXPECT_FALSE(core.isOutOfReach()) << "once let go, the bar has the pointer";

    // A press on the menu bar is the interface's, in its frame and while it is held.
    input.pointer = boxOf("Menu.File.Title").center();
    frame();
    EXPECT_FALSE(core.isOutOfReach());
    input.primary = {.pressed = true, .held = true};
    frame();
    EXPECT_FALSE(core.isOutOfReach());
    release();
    EXPECT_FALSE(core.isOutOfReach());
}

TEST_F(DesktopScreen, AnEscClosesTheOpenMenuAndGoesNoFurther) {
    for (int start = 0; start < 10 && !WelcomeDialog::instance().isOpen(); ++start)
        frame();
    raise(Signal::WelcomeMenu, DialogAction::Close);
    frame();
    frame();
    const auto escape = [this] {
        input.cancelPressed = true;
        frame();
        input.cancelPressed = false;
    };
    // With no menu open, the Esc is the tools'.
    escape();
    EXPECT_FALSE(core.tookCancel());

    const struct {
        std::string_view title, entry;
    } menus[] = {{"Menu.File.Title", "Menu.File.SaveScene"},
                 {"Menu.Edit.Title", "Menu.Edit.SelectAll"},
                 {"Menu.View.Title", "Menu.View.Fullscreen"},
                 {"Menu.Help.Title", "Menu.File.About"}};
    for (const auto& [title, entry] : menus) {
        press(title);
        release();
        frame();
        ASSERT_NO_THROW(boxOf(entry)) << title;
        escape();
        EXPECT_TRUE(core.tookCancel()) << title;
        frame();
        EXPECT_THROW(boxOf(entry), std::runtime_error) << title << " stays open";
        EXPECT_FALSE(core.tookCancel()) << title;
    }
}

TEST_F(DesktopScreen, AButtonsTooltipNamesTheKeysOfItsCommandAsTheyAreBoundNow) {
    for (int start = 0; start < 10 && !WelcomeDialog::instance().isOpen(); ++start)
        frame();
    raise(Signal::WelcomeMenu, DialogAction::Close);
    frame();
    ShortcutManager& shortcuts = ShortcutManager::instance();
    const SignalPayload duplicate{Signal::Duplicate};
    const Shortcut before = shortcuts.shortcutOf(duplicate);
    const auto restingOnDuplicate = [this](std::string_view text) {
        input.pointer = {};
        frame();
        const auto icon = std::ranges::find_if(list->items, [](const DrawItem& item) {
            return item.look.kind == LookKind::Icon && item.look.icon == SvgIcon::Duplicate;
        });
        if (icon == list->items.end()) throw std::runtime_error("Duplicate is not shown");
        input.pointer = icon->contentBox.center();
        // Past the tooltip's delay.
        for (int waited = 0; waited < 60; ++waited)
            frame();
        return std::ranges::any_of(list->items, [&](const DrawItem& item) { return item.text.text.text() == text; });
    };

    shortcuts.setShortcut(duplicate, {KeyCode::D, KeyModifiers::Ctrl | KeyModifiers::Shift});
    EXPECT_TRUE(restingOnDuplicate(wqt::lookup("Tt.CopyUnique")));
    EXPECT_TRUE(restingOnDuplicate("(Ctrl+Shift+D)"));
    // Without a key the tooltip names none.
    shortcuts.eraseShortcut(duplicate);
    EXPECT_TRUE(restingOnDuplicate(wqt::lookup("Tt.CopyUnique")));
    EXPECT_FALSE(restingOnDuplicate("(Ctrl+Shift+D)"));
    shortcuts.setShortcut(duplicate, before);
}

} // namespace
} // namespace zq
