#include <gtest/gtest.h>

#include "editor/input/ShortcutManager.h"
#include "editor/panels/DialogHost.h"
#include "editor/panels/preferences/PreferencesDialog.h"
#include "editor/panels/shortcuts/ShortcutList.h"
#include "editor/settings/InterfaceSettings.h"
#include "engine/analytics/testing/RecordingAnalytics.h"
#include "engine/core/PendingFile.h"
#include "engine/core/Translations.h"
#include "engine/reflect/FeatureFlags.h"
#include "engine/reflect/ShellSettings.h"
#include "engine/window/input/KeyCode.h"
#include "engine/window/testing/ScriptedDialogs.h"
#include "ui/widgets/testing/GuiDriver.h"

namespace zq {
namespace {

using zgui::test::GuiDriver;

/// The dialogs as the interface hosts them, in a window of the smallest supported size.
struct PreferencesDialogs : testing::Test {
    PreferencesDialogs() {
        // As a new interface starts, whatever dialog or search an earlier test left.
        dismissDialogs();
        // As the shipped configuration has it.
        feature::shortcutsUI.set(true);
        ShortcutManager::instance().reloadShortcuts();
        raise(Signal::PreferencesMenu, DialogAction::Open);
        g_signals.publish();
        driver.frame();
    }
    ~PreferencesDialogs() override { ShortcutManager::userShortcutsPath().deleteFile(); }

    void click(std::string_view id) { driver.click(wqt::lookup(id)); }
    bool shows(std::string_view id) const { return driver.shows(wqt::lookup(id)); }

    GuiAccessibleState state;
    GuiDriver driver{[this] {
                         guiDialogs(state);
                         // As the interface does at the end of its update.
                         g_signals.publish();
                     },
                     {1680, 1000},
                     {840, -500}};
};

TEST_F(PreferencesDialogs, AShortcutRowOpensItsCapture) {
    ASSERT_TRUE(shows("Preferences.Title"));
    click("Preferences.Keyboard");
    click("Label.SearchShortcut");
    driver.type(U"Undo" + std::u32string{editCode(KeyCode::Enter)});
    driver.frame();
    driver.click("Ctrl+Z");
    EXPECT_TRUE(shows("Text.CaptureShortcut"));
}

TEST_F(PreferencesDialogs, ClosingReportsAChangedMultitouchSettingOnce) {
    morvane::analytics::test::RecordingAnalytics analytics;
    const bool before = morvane::settings::enableMultitouch.get();
    morvane::settings::enableMultitouch.set(!before);
    morvane::settings::enableMultitouch.set(before);
    click("Dialog.Ok");
    EXPECT_TRUE(analytics.events.empty()) << "toggled back before closing";

    raise(Signal::PreferencesMenu, DialogAction::Open);
    g_signals.publish();
    driver.frame();
    morvane::settings::enableMultitouch.set(!before);
    click("Dialog.Ok");
    ASSERT_FALSE(shows("Preferences.Title"));
    EXPECT_EQ(analytics.types(), std::vector<std::string>{before ? "disable/multitouch" : "enable/multitouch"});
    EXPECT_EQ(*analytics.events.at(0).find("event.subcategory"), "InterfaceOptions");
    morvane::settings::enableMultitouch.set(before);
}

TEST_F(PreferencesDialogs, OpeningClosesTheWelcomeDialogsAndTheKeyboardTabNeedsItsFeature) {
    click("Dialog.Ok");
    raise(Signal::PreferencesMenu, DialogAction::Open);
    g_signals.publish();
    // The frame that opens the dialog asks the welcome dialogs to close.
    driver.frame();
    EXPECT_TRUE(g_signals.isSetTo({Signal::WelcomeMenu, DialogAction::Close}));
    EXPECT_TRUE(g_signals.isSetTo({Signal::VantorWelcomeMenu, DialogAction::Close}));
    EXPECT_TRUE(shows("Preferences.Keyboard"));
    EXPECT_FALSE(shows("Preferences.Spatial"));

    click("Preferences.Keyboard");
    feature::shortcutsUI.set(false);
    driver.frame();
    EXPECT_FALSE(shows("Preferences.Keyboard"));
    // The tab that went away leaves the dialog on the first.
    EXPECT_EQ(PreferencesDialog::instance().selectedTab(), PreferencesTab::General);
    click("Dialog.Ok");
    EXPECT_FALSE(shows("Preferences.Title"));
}

TEST_F(PreferencesDialogs, TheFrameRateLimitKeepsTheRateLastShown) {
    const struct {
        int stored;
        bool tick;
        int after;
    } cases[] = {
        // Ticking the box starts at the rate shown last, at first 120.
        {0, true, 120},
        {90, false, 0},
        {0, true, 90},
        // A limit too low for the slider takes the slider's rate at once.
        {5, false, 90},
    };
    click("Preferences.Editor");
    for (const auto& [stored, tick, after] : cases) {
        settings::targetRefreshOverride.set(stored);
        driver.frame();
        if (tick || stored >= 10) driver.click(wqt::lookup("Setting.DesktopFrameRateThrottleEnable"));
        EXPECT_EQ(settings::targetRefreshOverride.get(), after) << stored;
        EXPECT_EQ(shows("Setting.DesktopFrameRateThrottle"), after > 0) << stored;
    }
}

/// The shortcut editor's menu of files, answered by a scripted desktop.
struct ShortcutFiles : PreferencesDialogs {
    ShortcutFiles() { click("Preferences.Keyboard"); }

    void choose(std::string_view option, std::optional<std::string> path) {
        if (path) desktop.willChoose({*path});
        driver.click(moreButton());
        click(option);
    }
    /// The button at the far end of the list's header.
    Vec2 moreButton() const {
        const Rect2f heading = driver.boxOf(wqt::lookup("ActionsMenu.Heading.KeyBinding"));
        for (const zgui::DrawItem& item : driver.itemsOf(zgui::LookKind::Icon))
            if (item.contentBox.min.x > heading.max.x && item.contentBox.max.y > heading.min.y &&
                item.contentBox.min.y < heading.max.y)
                return item.contentBox.center();
        throw std::runtime_error("the header has no button");
    }

    test::ScriptedDialogs desktop;
};

TEST_F(ShortcutFiles, ACancelledSaveWritesNothingAndAChosenOneWritesTheBoundShortcuts) {
    const Path folder(PathRoot::TempDirectory, "exported");
    choose("Menu.Shortcuts.SaveAs", std::nullopt);
    ASSERT_EQ(desktop.requests.size(), 1u);
    EXPECT_TRUE(folder.getFiles().empty());
    EXPECT_FALSE(Path(PathRoot::TempDirectory, ".txt").exists());

    const Path chosen = (folder / "mine").toRawExternal();
    choose("Menu.Shortcuts.SaveAs", chosen.toString());
    const ShortcutFile written = readShortcutFile(chosen.withExtension(".txt"));
    EXPECT_TRUE(written.allLinesValid);
    EXPECT_EQ(written.bindings.size(), ShortcutManager::instance().bindings().size());
}

TEST_F(ShortcutFiles, LoadingReplacesTheChangesUnlessNothingInTheFileCouldBeRead) {
    ShortcutManager& manager = ShortcutManager::instance();
    const Path file = Path(PathRoot::TempDirectory, "loaded.txt").toRawExternal();
    const struct {
        const char* text;
        Shortcut undo;
    } cases[] = {
        {"Undo ; f5\n", {KeyCode::F5}},
        {"", {KeyCode::Z, KeyModifiers::Ctrl}},
    };
    for (const auto& [text, undo] : cases) {
        manager.setShortcut(Signal::Undo, {KeyCode::F5});
        ASSERT_TRUE(replaceFile(file, text));
        choose("Menu.Shortcuts.Load", file.toString());
        EXPECT_EQ(manager.shortcutOf(Signal::Undo), undo) << text;
    }
}

TEST_F(PreferencesDialogs, RevertingARowWhoseDefaultAnotherTookAsksFirst) {
    ShortcutManager& manager = ShortcutManager::instance();
    manager.setShortcut(Signal::Undo, {KeyCode::F5});
    manager.setShortcut(Signal::Flip, {KeyCode::Z, KeyModifiers::Ctrl});
    click("Preferences.Keyboard");
    shortcutSearchSettings().text = "Undo";
    driver.frame();
    const Rect2f row = driver.boxOf("F5");
    // The row's buttons: the shortcut, unbind, and revert at the end.
    std::vector<zgui::DrawItem> icons;
    for (const zgui::DrawItem& item : driver.itemsOf(zgui::LookKind::Icon))
        if (item.contentBox.min.x > row.max.x && item.contentBox.max.y > row.min.y && item.contentBox.min.y < row.max.y)
            icons.push_back(item);
    ASSERT_EQ(icons.size(), 2u);
    driver.click(icons.back().contentBox.center());
    driver.frame();
    EXPECT_TRUE(shows("Label.OverwriteShortcut"));
    EXPECT_EQ(manager.pairOf({KeyCode::Z, KeyModifiers::Ctrl}), Signal::Flip);
    click("Dialog.Shortcut.Overwrite");
    EXPECT_EQ(manager.pairOf({KeyCode::Z, KeyModifiers::Ctrl}), Signal::Undo);
    EXPECT_FALSE(manager.shortcutOf(Signal::Flip).isBound());
}

} // namespace
} // namespace zq
