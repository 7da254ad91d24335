#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>

#include "editor/host/Core.h"
#include "editor/input/ShortcutManager.h"
#include "editor/settings/EditingSettings.h"
#include "editor/settings/InterfaceSettings.h"
#include "editor/settings/PreferenceSettings.h"
#include "editor/settings/ViewSettings.h"
#include "editor/tools/Coordinator.h"
#include "engine/analytics/AnalyticsSettings.h"
#include "engine/app/AppCrashCapture.h"
#include "engine/core/PathRoots.h"
#include "engine/core/Translations.h"
#include "engine/crash/CrashReporterImpl.h"
#include "engine/crash/SentryCrashReporter.h"
#include "engine/entity/transaction/TransactionStack.h"
#include "engine/reflect/PropsStore.h"
#include "engine/reflect/ShellSettings.h"
#include "engine/reflect/testing/DefaultSettings.h"
#include "tests/app/DrawnWidgets.h"
#include "tests/app/EditorHarness.h"
#include "tests/support/ScopedVariable.h"
#include "tests/support/http/FaultServer.h"
#include "ui/widgets/ZoneGui.h"
#include "ui/widgets/testing/GuiDriver.h"

namespace morvane::test {
namespace {

using namespace zq;
namespace fs = std::filesystem;

/// Large enough for the dialog, small enough for quick frames.
constexpr Vec2i kWindow{1024, 768};

/// Drives the editor's interface by the texts that it shows, as a user who reads the screen.
struct Preferences : testing::Test {
    Preferences() { start(); }
    ~Preferences() override { editor.reset(); }

    /// As the application starts: the settings are read from their files, then the editor starts.
    void start() {
        readSettingsFiles();
        editor.emplace(kWindow);
    }

    /// Quits as the user does, so that nothing is left to recover, and starts again from the files alone: the
    /// settings in memory go back to their defaults, as in a new process.
    void restart() {
        quitAsTheUser(*editor);
        editor.reset();
        resetToDefaults(preferenceSettings());
        start();
    }

    std::optional<EditorHarness> editor;

    ScriptedUser& user() { return editor->user(); }

    const zgui::DrawItem* find(std::string_view id) const {
        return zgui::test::findText(zgui::gui().lastDrawList(), wqt::lookup(id));
    }
    bool shows(std::string_view id) const { return find(id) != nullptr; }

    /// The interface's units have y up from the top of the window, and are as many pixels as the last frame's
    /// interface scale says: the window's own scale is 1.
    Vec2i pixelOf(const zgui::DrawItem& item) const {
        const Vec2 centre = item.contentBox.center() * interfaceScale();
        return {static_cast<int>(centre.x), static_cast<int>(-centre.y)};
    }

    /// Until the input has taken effect and what it opened or closed is drawn: a command given in one frame is
    /// obeyed in the next.
    void settle() {
        constexpr int kFramesForACommand = 2;
        editor->settle();
        for (int frame = 0; frame < kFramesForACommand; ++frame)
            editor->frame();
    }

    void click(Vec2i pixel) {
        user().click(pixel);
        settle();
    }
    /// Clicks the text that `id` shows; a literal text is passed as "@text".
    void click(std::string_view id) {
        const zgui::DrawItem* item = find(id);
        ASSERT_TRUE(item) << id << " is not shown";
        click(pixelOf(*item));
    }
    void clickText(std::string_view text) {
        const zgui::DrawItem* item = zgui::test::findText(zgui::gui().lastDrawList(), text);
        ASSERT_TRUE(item) << text << " is not shown";
        click(pixelOf(*item));
    }

    void press(std::initializer_list<KeyCode> keys) {
        user().tap(keys);
        settle();
    }

    void openPreferences() {
        press({KeyCode::LeftCtrl, KeyCode::K});
        ASSERT_TRUE(shows("Preferences.Title"));
    }

    /// Picks another theme in the General tab.
    void chooseTheme(const char* theme) {
        clickText(wqt::lookup(settings::theme.get() == kDarkTheme ? "Setting.Theme.Choice.Dark"
                                                                  : "Setting.Theme.Choice.Light"));
        // The open list shows the current entry twice: its own row is the one in front.
        clickText(wqt::lookup(theme));
    }

    /// Sets the desktop's interface scale by clicking the slider's track at its start, 0.75.
    void setSmallestScale() {
        // The desktop's slider comes before the headset's.
        const std::string text = wqt::lookup("Preferences.UiScale.Label");
        const auto& items = zgui::gui().lastDrawList().items;
        const auto found =
            std::ranges::find_if(items, [&](const zgui::DrawItem& item) { return item.text.text.text() == text; });
        ASSERT_NE(found, items.end());
        const zgui::DrawItem* label = &*found;
        const auto tracks = sliderTracksInRowOf(*label);
        ASSERT_FALSE(tracks.empty());
        // A press and a release some frames apart, as a hand makes them.
        const float scale = interfaceScale();
        user().moveTo({static_cast<int>((tracks.front().contentBox.min.x + 1) * scale), pixelOf(*label).y});
        user().press(MouseButton::Left);
        settle();
        user().release(MouseButton::Left);
        settle();
    }

    /// The tracks beside the label, in its row.
    std::vector<zgui::DrawItem> sliderTracksInRowOf(const zgui::DrawItem& label) const {
        std::vector<zgui::DrawItem> tracks;
        for (const zgui::DrawItem& item : zgui::gui().lastDrawList().items)
            if (item.look.kind == zgui::LookKind::Slider && item.contentBox.min.y <= label.contentBox.max.y &&
                item.contentBox.max.y >= label.contentBox.min.y && item.contentBox.min.x >= label.contentBox.max.x)
                tracks.push_back(item);
        return tracks;
    }

    /// Gives Undo a new shortcut through its row of the Keyboard tab.
    void captureForUndo(std::initializer_list<KeyCode> keys) {
        click("Preferences.Keyboard");
        // The list is longer than its view: the search finds the row.
        click("Label.SearchShortcut");
        user().type(U"Undo");
        press({KeyCode::Enter});
        clickText(shortcutDisplayText(ShortcutManager::instance().shortcutOf(Signal::Undo)).text());
        ASSERT_TRUE(shows("Text.CaptureShortcut"));
        press(keys);
        click("Dialog.Apply");
    }
};

TEST_F(Preferences, ResetGivesTheListedDefaultsAndThePaintColourButKeepsTheGrid) {
    settings::gridDisplayType.set(GridDisplay::InfiniteGrid);
    settings::enableRaytrace.set(false);
    settings::volume2d.set(0.25f);
    settings::theme.set(kLightTheme);
    editor->core().coordinator()->toolShared().setColorRgb({0.1f, 0.9f, 0.2f});
    // Chosen in an earlier run; the texts stay in the system's language until the dialog applies a row.
    settings::language.set("de-DE");
    const std::shared_ptr<void> restoreLanguage(nullptr, [](void*) {
        settings::language.set("");
        wqt::setLanguage(wq::Language::enUS);
    });
    // As an earlier Ok left it.
    ShortcutManager::instance().setShortcut(Signal::Undo, Shortcut{KeyCode::F5});
    ASSERT_TRUE(ShortcutManager::instance().saveUserShortcuts());
    editor->settle();

    openPreferences();
    click("Dialog.Reset");
    for (const BaseProperty* setting : preferenceSettings())
        EXPECT_TRUE(holdsDefault(*setting)) << setting->name();
    EXPECT_TRUE(settings::enableRaytrace.get());
    EXPECT_EQ(settings::volume2d.get(), 1.0f);
    EXPECT_EQ(settings::theme.get(), kDarkTheme);
    EXPECT_EQ(settings::gridDisplayType.get(), GridDisplay::InfiniteGrid);
    const color3 paint = editor->core().coordinator()->toolShared().brushColorRgb();
    EXPECT_NEAR(paint.r * 255, 128, 0.01f);
    EXPECT_NEAR(paint.g * 255, 89, 0.01f);
    EXPECT_NEAR(paint.b * 255, 70, 0.01f);
    EXPECT_EQ(ShortcutManager::instance().shortcutOf(Signal::Undo), (Shortcut{KeyCode::Z, KeyModifiers::Ctrl}));
    EXPECT_EQ(settings::language.get(), "") << "the system's language";
    EXPECT_EQ(wqt::currentLanguage().language(), wqt::systemLanguageIndex());

    // Reset is a change like the others: Cancel takes it back, shortcuts and language included.
    click("Dialog.Cancel");
    EXPECT_EQ(settings::language.get(), "de-DE");
    EXPECT_EQ(wqt::currentLanguage().language(), wq::Language::deDE);
    EXPECT_FALSE(settings::enableRaytrace.get());
    EXPECT_EQ(settings::volume2d.get(), 0.25f);
    EXPECT_EQ(settings::theme.get(), kLightTheme);
    EXPECT_EQ(ShortcutManager::instance().shortcutOf(Signal::Undo), Shortcut{KeyCode::F5});
}

TEST_F(Preferences, AReservedKeyCannotBeApplied) {
    openPreferences();
    captureForUndo({KeyCode::Space});
    // Apply did nothing: the capture is still up, and says why.
    EXPECT_TRUE(shows("Text.CaptureShortcut"));
    EXPECT_EQ(ShortcutManager::instance().shortcutOf(Signal::Undo), (Shortcut{KeyCode::Z, KeyModifiers::Ctrl}));
    const std::string reserved =
        LocString::format("Shortuct.ReservedShortcut.Label_s", shortcutDisplayText({KeyCode::Space})).text();
    EXPECT_TRUE(zgui::test::findText(zgui::gui().lastDrawList(), reserved));

    // Clear makes it applicable again, and unbinds the command.
    click("Dialog.Clear");
    click("Dialog.Apply");
    EXPECT_FALSE(shows("Text.CaptureShortcut"));
    EXPECT_FALSE(ShortcutManager::instance().shortcutOf(Signal::Undo).isBound());
}

TEST_F(Preferences, WhatOkKeepsSurvivesARestart) {
    openPreferences();
    setSmallestScale();
    chooseTheme("Setting.Theme.Choice.Light");
    const Shortcut chosen{KeyCode::U, KeyModifiers::Ctrl | KeyModifiers::Shift};
    captureForUndo({KeyCode::LeftCtrl, KeyCode::LeftShift, KeyCode::U});
    ASSERT_EQ(settings::theme.get(), kLightTheme);
    ASSERT_EQ(settings::uiScale2d.get(), 0.75f);
    ASSERT_EQ(ShortcutManager::instance().shortcutOf(Signal::Undo), chosen);
    click("Dialog.Ok");
    ASSERT_FALSE(shows("Preferences.Title"));

    restart();
    EXPECT_EQ(settings::theme.get(), kLightTheme);
    EXPECT_EQ(settings::uiScale2d.get(), 0.75f);
    EXPECT_EQ(ShortcutManager::instance().shortcutOf(Signal::Undo), chosen);
}

TEST_F(Preferences, AShortcutTakenFromAnotherCommandUnbindsItAndFiresAfterARestart) {
    const Shortcut save{KeyCode::S, KeyModifiers::Ctrl};
    ASSERT_EQ(ShortcutManager::instance().pairOf(save), SignalPayload{Signal::QuickSave});
    openPreferences();
    captureForUndo({KeyCode::LeftCtrl, KeyCode::S});
    ASSERT_TRUE(shows("Label.OverwriteShortcut"));
    click("Dialog.Shortcut.Overwrite");
    EXPECT_FALSE(shows("Label.OverwriteShortcut"));
    EXPECT_EQ(ShortcutManager::instance().shortcutOf(Signal::Undo), save);
    EXPECT_FALSE(ShortcutManager::instance().shortcutOf(Signal::QuickSave).isBound());
    click("Dialog.Ok");

    restart();
    EXPECT_EQ(ShortcutManager::instance().shortcutOf(Signal::Undo), save);
    EXPECT_FALSE(ShortcutManager::instance().shortcutOf(Signal::QuickSave).isBound());
    // The brush's cube, stamped where it waits, and the new key takes it back.
    const TransactionStack& history = editor->core().editor().undoStack();
    press({KeyCode::Space});
    const size_t stamped = history.top();
    ASSERT_GT(stamped, 0u);
    press({KeyCode::LeftCtrl, KeyCode::S});
    EXPECT_EQ(history.top(), stamped - 1);
}

TEST_F(Preferences, TheTroubleshootSwitchesSurviveARestartAndTheCrashSetUpObeysThem) {
    ASSERT_TRUE(settings::crashReporterEnable.get());
    ASSERT_TRUE(settings::crashReporterUserEnable.get() && settings::crashReporterIncludeLog.get());
    openPreferences();
    click("Preferences.Troubleshoot");
    click("CrashReporter.Enable");
    click("CrashReporter.IncludeLog");
    click("Dialog.Ok");

    BaseProperty* const crashSwitches[] = {&settings::crashReporterUserEnable, &settings::crashReporterIncludeLog};
    quitAsTheUser(*editor);
    editor.reset();
    resetToDefaults(crashSwitches);
    start();
    EXPECT_FALSE(settings::crashReporterUserEnable.get());
    EXPECT_FALSE(settings::crashReporterIncludeLog.get());

    // The start-up's crash set-up, allowed to start a handler in this process.
    const fs::path log = fs::path(rootDirectory(PathRoot::LogDirectory)) / "troubleshoot.log";
    fs::create_directories(log.parent_path());
    std::ofstream(log) << "line\n";
    const ScopedVariable capture(crash::kCaptureOffVariable, "0");
    crash::SentryCrashReporter& reporter = crash::SentryCrashReporter::instance();
    startCrashCapture(Path::external(log.string()));
    EXPECT_FALSE(reporter.isInitialized());
    EXPECT_EQ(reporter.implementation().handlerProcessId(), 0);
    EXPECT_TRUE(reporter.options().attachments.empty());
    // With the log switched back on, the same set-up attaches it.
    settings::crashReporterIncludeLog.set(true);
    reporter.configure({.logFile = Path::external(log.string())});
    EXPECT_EQ(reporter.options().attachments, std::vector<std::string>{log.string()});
    resetToDefaults(crashSwitches);
}

/// Batches that reached the endpoint, in order of arrival.
size_t batchesAt(test::FaultServer& server) {
    size_t count = 0;
    for (const auto& entry : nlohmann::json::parse(server.log()))
        count += entry["target"] == "/ingest" ? 1 : 0;
    return count;
}

TEST_F(Preferences, TurningSharingOffStopsTheSendingAtOnceAndKeepsNothingForTheNextRun) {
    // An endpoint that fails every batch, so that whatever the program still holds at its exit would be spooled.
    test::FaultServer server;
    server.setRules(R"([{"method": "POST", "path": "/ingest", "fault": {"status": 503}}])");
    const fs::path spool = fs::path(rootDirectory(PathRoot::PreferenceDirectory)) / "analytics-spool.jsonl";
    editor.reset();
    settings::ingestUrl.set(server.url("/ingest"));
    settings::shareUsageData.set(true);
    editor.emplace(kWindow);

    openPreferences();
    click("Preferences.Troubleshoot");
    ASSERT_TRUE(shows("Analytics.RestartNote"));
    click("Analytics.ShareUsageData");
    click("Dialog.Ok");
    ASSERT_FALSE(settings::shareUsageData.get());
    const size_t sentBefore = batchesAt(server);

    // Tools chosen afterwards, and the end of the session, are the user's own.
    for (const ToolName tool : {ToolName::Paint, ToolName::Smooth, ToolName::Move}) {
        const Shortcut shortcut = ShortcutManager::instance().shortcutOf({Signal::ChangeToolViaHotkey, tool});
        ASSERT_TRUE(shortcut.isBound() && shortcut.modifiers == KeyModifiers::None) << enumName(tool);
        press({shortcut.key});
    }
    quitAsTheUser(*editor);
    editor.reset();
    EXPECT_EQ(batchesAt(server), sentBefore);
    EXPECT_FALSE(fs::exists(spool));
    settings::ingestUrl.set("");
}

} // namespace
} // namespace morvane::test
