#include <gtest/gtest.h>

#include "editor/editing/testing/EditorFixture.h"
#include "editor/panels/GuiTopBar.h"
#include "engine/core/Translations.h"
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
        {"Menu.File.Title", "Menu.File.Quit", {Signal::Quit}},
        {"Menu.View.Title", "Menu.View.Fullscreen", {Signal::ToggleFullscreen}},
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

TEST(TopBarTexts, EveryTextOfTheBarIsWritten) {
    for (const char* id : {"Menu.File.Title", "Menu.File.NewScene", "Menu.File.OpenScene", "Menu.File.SaveScene",
                           "Menu.File.SaveSceneAs", "Menu.File.Quit", "Menu.Edit.Title", "Menu.Edit.Undo",
                           "Menu.Edit.Redo", "Menu.View.Title", "Menu.View.Fullscreen"})
        EXPECT_TRUE(wqt::ensureLanguage(Language::enUS).contains(id)) << id;
}

} // namespace
} // namespace zq
