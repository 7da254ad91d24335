#include <gtest/gtest.h>

#include "editor/editing/testing/EditorFixture.h"
#include "editor/panels/GuiTopBar.h"
#include "engine/core/PendingFile.h"
#include "engine/core/Translations.h"
#include "engine/reflect/ShellSettings.h"
#include "engine/window/testing/ScriptedDialogs.h"
#include "ui/screens/JsonScreen.h"
#include "ui/widgets/testing/GuiDriver.h"

namespace zq {
namespace {

using zgui::test::GuiDriver;

struct TopBar : ::testing::Test, morvane::test::EditorFixture {
    GuiDriver driver{[this] { guiTopBar({.editor = &editor}); }, {1680, 1000}, {840, -500}};

    /// Opens `menu` and chooses `entry`, both text ids; the signals that the choice raised are then published.
    void choose(std::string_view menu, std::string_view entry) {
        driver.click(wqt::lookup(menu));
        driver.click(wqt::lookup(entry));
        g_signals.publish();
    }
};

TEST_F(TopBar, EachEntryGivesItsCommand) {
    const std::tuple<std::string_view, std::string_view, SignalPayload> cases[] = {
        {"Menu.File.Title", "Menu.File.NewScene", {Signal::Scene, SceneCommand::New}},
        {"Menu.File.Title", "Menu.File.OpenScene", {Signal::Scene, SceneCommand::Open}},
        {"Menu.File.Title", "Menu.File.SaveScene", {Signal::QuickSave}},
        {"Menu.File.Title", "Menu.File.SaveSceneAs", {Signal::Scene, SceneCommand::TopBarSaveAs}},
        {"Menu.File.Title", "Menu.File.ImportRefArt", {Signal::ImportRefArt}},
        {"Menu.File.Title", "Menu.File.ImportScene", {Signal::ImportScene}},
        {"Menu.File.Title", "Menu.File.ImportMorvane", {Signal::ImportMorvaneMenu, DialogAction::Open}},
        {"Menu.File.Title", "Menu.File.Quit", {Signal::Quit}},
        {"Menu.View.Title", "Menu.View.Fullscreen", {Signal::ToggleFullscreen}},
        {"Menu.Edit.Title", "Menu.Edit.SelectAll", {Signal::SelectAll}},
        {"Menu.Edit.Title", "Menu.Edit.DeselectAll", {Signal::DeselectAll}},
        {"Menu.Edit.Title", "Menu.Edit.Invert", {Signal::InvertSelection}},
    };
    for (const auto& [menu, entry, command] : cases) {
        choose(menu, entry);
        EXPECT_TRUE(g_signals.isSetTo(command)) << entry;
        // The menu closed with the choice, and nothing else was asked for.
        EXPECT_FALSE(driver.shows(wqt::lookup(entry))) << entry;
        EXPECT_FALSE(g_signals.isSet(Signal::Undo)) << entry;
    }
    g_signals.publish();
}

TEST_F(TopBar, UndoAndRedoAreOfferedOnlyWhenTheDocumentHasAStepToTake) {
    // A fresh document has nothing to undo: the entry does nothing.
    choose("Menu.Edit.Title", "Menu.Edit.Undo");
    EXPECT_FALSE(g_signals.isSet(Signal::Undo));
    driver.click({700, 500});

    addSphere();
    driver.frame();
    choose("Menu.Edit.Title", "Menu.Edit.Undo");
    EXPECT_TRUE(g_signals.isSet(Signal::Undo));
    EXPECT_FALSE(g_signals.isSet(Signal::Redo));

    editor.undo();
    driver.frame();
    choose("Menu.Edit.Title", "Menu.Edit.Redo");
    EXPECT_TRUE(g_signals.isSet(Signal::Redo));

    // While a step is open, neither may run.
    editor.redo();
    const auto open = step("Open", TransactionFlag::Exclusive);
    driver.frame();
    choose("Menu.Edit.Title", "Menu.Edit.Undo");
    EXPECT_FALSE(g_signals.isSet(Signal::Undo));
    g_signals.publish();
}

TEST_F(TopBar, OpeningASceneAlsoReturnsToModelling) {
    choose("Menu.File.Title", "Menu.File.OpenScene");
    EXPECT_TRUE(g_signals.isSetTo({Signal::Scene, SceneCommand::Open}));
    EXPECT_TRUE(g_signals.isSetTo({Signal::ChangeMode, AppMode::Model}));
    g_signals.publish();
}

TEST_F(TopBar, AnEditInProgressHoldsTheDocumentButLetsItBeSavedOrLeft) {
    addSphere();
    const auto open = step("Drag", TransactionFlag::Exclusive);
    driver.frame();
    const struct {
        const char* menu;
        const char* entry;
        bool offered;
    } cases[] = {
        {"Menu.File.Title", "Menu.File.NewScene", false},      {"Menu.File.Title", "Menu.File.OpenScene", false},
        {"Menu.File.Title", "Menu.File.SaveScene", true},      {"Menu.File.Title", "Menu.File.SaveSceneAs", true},
        {"Menu.File.Title", "Menu.File.Quit", true},           {"Menu.Edit.Title", "Menu.Edit.Undo", false},
        {"Menu.Edit.Title", "Menu.Edit.SelectAll", true},      {"Menu.File.Title", "Menu.File.ImportScene", false},
        {"Menu.File.Title", "Menu.File.ImportMorvane", false},
    };
    for (const auto& [menu, entry, offered] : cases) {
        driver.click(wqt::lookup(menu));
        driver.click(wqt::lookup(entry));
        // A disabled entry leaves its menu open and raises nothing.
        EXPECT_EQ(driver.shows(wqt::lookup(entry)), !offered) << entry;
        EXPECT_EQ(g_signals.pending(Signal::Scene).has_value() || g_signals.pending(Signal::QuickSave) ||
                      g_signals.pending(Signal::Quit) || g_signals.pending(Signal::Undo) ||
                      g_signals.pending(Signal::SelectAll),
                  offered)
            << entry;
        g_signals.publish();
        if (!offered) driver.click({700, -500});
    }
}

TEST_F(TopBar, TheFileManagerAndTheGuidesOpenWhatTheyName) {
    morvane::test::ScriptedDialogs dialogs;
    // An untitled scene has no file to show.
    driver.click(wqt::lookup("Menu.File.Title"));
    driver.click(wqt::lookup("Menu.File.OpenInFileBrowser"));
    EXPECT_TRUE(dialogs.opened.empty());
    driver.click({700, -500});

    const Path file = Path(PathRoot::TempDirectory, "shown.zelt");
    ASSERT_TRUE(replaceFile(file, "scene"));
    editor.setDocumentId(EditorDocumentId::fromPath(file, {}));
    driver.frame();
    choose("Menu.File.Title", "Menu.File.OpenInFileBrowser");
    choose("Menu.Help.Title", "Menu.Help.UserGuide");
    choose("Menu.Help.Title", "Menu.Help.SystemReq");
    ASSERT_EQ(dialogs.opened.size(), 3u);
    EXPECT_EQ(dialogs.opened[0], file.toString());
    for (const std::string& document : {dialogs.opened[1], dialogs.opened[2]})
        EXPECT_TRUE(Path::external(document).exists()) << document;
    // Links that lead nowhere are not offered.
    driver.click(wqt::lookup("Menu.Help.Title"));
    EXPECT_FALSE(driver.shows(wqt::lookup("Menu.Help.VideoTutorials")));
    EXPECT_FALSE(driver.shows(wqt::lookup("Menu.Help.Discord")));
}

TEST_F(TopBar, WithoutAHeadsetRuntimeTheIndicatorSaysSo) {
    const zgui::DrawItem* status = driver.find(wqt::lookup("Menu.Vr.Status.undetected"));
    ASSERT_TRUE(status);
    EXPECT_GT(status->contentBox.min.x, 1680 / 2);
}

TEST(TopBarTexts, EveryTextOfTheBarIsWritten) {
    for (const char* id :
         {"Menu.File.Title", "Menu.File.NewScene", "Menu.File.OpenScene", "Menu.File.SaveScene",
          "Menu.File.SaveSceneAs", "Menu.File.ImportScene", "Menu.File.ImportMorvane", "Menu.File.Quit",
          "Menu.Edit.Title", "Menu.Edit.Undo", "Menu.Edit.Redo", "Menu.View.Title", "Menu.View.Fullscreen"})
        EXPECT_TRUE(wqt::ensureLanguage(Language::enUS).contains(id)) << id;
}

} // namespace
} // namespace zq

namespace zq {
namespace {

TEST(DevMenu, ShowDynamicJsonIsMarkedWhileOnAndEachChoiceTurnsIt) {
    morvane::settings::enableImguiHomeButton.set(true);
    morvane::test::EditorFixture fixture;
    zgui::test::GuiDriver driver{[&] { guiTopBar({.editor = &fixture.editor}); }, {1680, 1000}, {840, -500}};
    ASSERT_FALSE(showDynamicJson());
    for (const bool expected : {true, false}) {
        driver.click("Dev");
        driver.click("Show dynamic json");
        EXPECT_EQ(showDynamicJson(), expected);
        EXPECT_FALSE(driver.shows("Show dynamic json")) << "the menu closes";
    }
    driver.click("Dev");
    EXPECT_TRUE(driver.shows("Show dynamic json"));
    morvane::settings::enableImguiHomeButton.set(false);
}

} // namespace
} // namespace zq
