/*
 * Clicks through the top bar's menus and its headset indicator and checks the signals, opened
 * files and texts that come of it. Nothing here carries out a command: a choice raises a signal in
 * g_signals, which is pending until it is published and can be read as set after that, and tests
 * that change the document do so through the editor. The headset tests put a wrapper in gVrUtil
 * and set its fields directly, then compare what vrIndicator returns with what the bar draws.
 * Signals, settings and the wrapper are shared by the whole process, so tests clear or reset what
 * they leave in them.
 */
#include <gtest/gtest.h>

#include "editor/editing/testing/EditorFixture.h"
#include "editor/panels/GuiTopBar.h"
#include "engine/app/App.h"
#include "engine/core/PendingFile.h"
#include "engine/core/Translations.h"
#include "engine/reflect/ShellSettings.h"
#include "engine/window/testing/ScriptedDialogs.h"
#include "engine/xr/VrUtil.h"
#include "engine/xr/testing/SimulatedHeadset.h"
#include "tests/support/TextsOverride.h"
#include "ui/screens/JsonScreen.h"
#include "ui/widgets/testing/GuiDriver.h"

namespace zq {
namespace {

using zgui::test::GuiDriver;

// Draws the bar alone over the fixture's editor. The editor belongs to a base class, so it exists
// before the driver, whose function uses it, and is destroyed after it.
struct TopBar : ::testing::Test, morvane::test::EditorFixture {
    GuiDriver driver{[this] { GuiTopBar({.editor = &editor}); }, {1680, 1000}, {840, -500}};

    /// Opens `menu` and chooses `entry`, both text ids; the signals that the choice raised are then published.
    void choose(std::string_view menu, std::string_view entry) {
        // Each text is found in what the driver last drew, so a change to the document needs a
        // frame before this is called. The first click opens the menu that holds the second text.
        driver.click(wqt::lookup(menu));
        driver.click(wqt::lookup(entry));
        // Afterwards isSet and isSetTo answer for this choice. Tests that want to see a signal as
        // pending click by themselves instead of calling this.
        g_signals.publish();
    }
};

// Each row names a menu, an entry and the exact payload expected, so an entry that raises the
// right signal with another event, such as Open for New, fails as well.
TEST_F(TopBar, EachEntryGivesItsCommand) {
    const std::tuple<std::string_view, std::string_view, SignalPayload> cases[] = {
        {"Menu.File.Title", "Menu.File.NewScene", {Signal::Scene, SceneEvent::New}},
        {"Menu.File.Title", "Menu.File.OpenScene", {Signal::Scene, SceneEvent::Open}},
        {"Menu.File.Title", "Menu.File.SaveScene", {Signal::QuickSave}},
        {"Menu.File.Title", "Menu.File.SaveSceneAs", {Signal::Scene, SceneEvent::TopBarSaveAs}},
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
    // Nothing was raised since the last choice, so this clears its signal before the next test
    // looks.
    g_signals.publish();
}

TEST_F(TopBar, UndoAndRedoAreOfferedOnlyWhenTheDocumentHasAStepToTake) {
    // A fresh document has nothing to undo: the entry does nothing.
    choose("Menu.Edit.Title", "Menu.Edit.Undo");
    EXPECT_FALSE(g_signals.isSet(Signal::Undo));
    // The entry that did nothing left its menu open. A click elsewhere closes it, so that the next
    // click on the title opens it again.
    driver.click({700, 500});

    addSphere();
    // The bar decides what it offers while it is drawn, so it has to be drawn once with the new
    // step.
    driver.frame();
    choose("Menu.Edit.Title", "Menu.Edit.Undo");
    EXPECT_TRUE(g_signals.isSet(Signal::Undo));
    EXPECT_FALSE(g_signals.isSet(Signal::Redo));

    // Done through the editor, because the Undo signal raised above has no one here to act on it.
    editor.undo();
    driver.frame();
    choose("Menu.Edit.Title", "Menu.Edit.Redo");
    EXPECT_TRUE(g_signals.isSet(Signal::Redo));

    // While a step is open, neither may run.
    editor.redo();
    // The redo has put a step back that could be undone, so it is the open step alone that
    // disables the entry. The variable keeps that step open until the end of the test.
    const auto open = step("Open", TransactionFlag::Exclusive);
    driver.frame();
    choose("Menu.Edit.Title", "Menu.Edit.Undo");
    EXPECT_FALSE(g_signals.isSet(Signal::Undo));
    g_signals.publish();
}

TEST_F(TopBar, OpeningASceneAlsoReturnsToModelling) {
    choose("Menu.File.Title", "Menu.File.OpenScene");
    EXPECT_TRUE(g_signals.isSetTo({Signal::Scene, SceneEvent::Open}));
    // One choice raises two signals, the command and the change of mode.
    EXPECT_TRUE(g_signals.isSetTo({Signal::ChangeMode, AppMode::Model}));
    g_signals.publish();
}

// While an exclusive step is open, entries that would replace the document or add to it from a
// file are disabled, and so is undo; saving, quitting and selecting stay available.
TEST_F(TopBar, AnEditInProgressHoldsTheDocumentButLetsItBeSavedOrLeft) {
    addSphere();
    const auto open = step("Drag", TransactionFlag::Exclusive);
    driver.frame();
    const struct {
        const char* menu;
        const char* entry;
        // Whether the entry can be chosen while the step is open.
        bool offered;
    } cases[] = {
        {"Menu.File.Title", "Menu.File.NewScene", false},      {"Menu.File.Title", "Menu.File.OpenScene", false},
        {"Menu.File.Title", "Menu.File.SaveScene", true},      {"Menu.File.Title", "Menu.File.SaveSceneAs", true},
        {"Menu.File.Title", "Menu.File.Quit", true},           {"Menu.Edit.Title", "Menu.Edit.Undo", false},
        {"Menu.Edit.Title", "Menu.Edit.SelectAll", true},      {"Menu.File.Title", "Menu.File.ImportScene", false},
        {"Menu.File.Title", "Menu.File.ImportMorvane", false},
    };
    for (const auto& [menu, entry, offered] : cases) {
        // Not done with choose, which would publish the signals before they can be read as pending
        // below.
        driver.click(wqt::lookup(menu));
        driver.click(wqt::lookup(entry));
        // A disabled entry leaves its menu open and raises nothing.
        EXPECT_EQ(driver.shows(wqt::lookup(entry)), !offered) << entry;
        // Reads the signals of the entries that stay available and those of undo and the scene
        // commands. For Save Scene As it is Scene that is pending, for Save Scene it is QuickSave;
        // after a click on New Scene none may be.
        EXPECT_EQ(g_signals.pending(Signal::Scene).has_value() || g_signals.pending(Signal::QuickSave) ||
                      g_signals.pending(Signal::Quit) || g_signals.pending(Signal::Undo) ||
                      g_signals.pending(Signal::SelectAll),
                  offered)
            << entry;
        // Clears the signal of this case, which would otherwise make the next one look as if it
        // had been offered.
        g_signals.publish();
        // A disabled entry leaves its menu open; closing it lets the next case begin with all
        // menus closed.
        if (!offered) driver.click({700, -500});
    }
}

TEST_F(TopBar, TheFileManagerAndTheGuidesOpenWhatTheyName) {
    // Writes down what the bar asks to have opened, in order, so the list can be compared with the
    // choices.
    morvane::test::ScriptedDialogs dialogs;
    // An untitled scene has no file to show.
    driver.click(wqt::lookup("Menu.File.Title"));
    driver.click(wqt::lookup("Menu.File.OpenInFileBrowser"));
    EXPECT_TRUE(dialogs.opened.empty());
    driver.click({700, -500});

    const Path file = Path(PathRoot::TempDirectory, "shown.zelt");
    ASSERT_TRUE(replaceFile(file, "scene"));
    // Gives the document a path, and the entry for the file browser something to show.
    editor.setDocumentId(EditorDocumentId::fromPath(file, {}));
    driver.frame();
    choose("Menu.File.Title", "Menu.File.OpenInFileBrowser");
    choose("Menu.Help.Title", "Menu.Help.UserGuide");
    choose("Menu.Help.Title", "Menu.Help.SettingUpVr");
    choose("Menu.Help.Title", "Menu.Help.SystemReq");
    // One for each of the four choices after the file was set; the click on the untitled scene
    // added none.
    ASSERT_EQ(dialogs.opened.size(), 4u);
    EXPECT_EQ(dialogs.opened[0], file.toString());
    // The guides are files on disk, so a name that leads to no file is caught here.
    for (const std::string& document : {dialogs.opened[1], dialogs.opened[2], dialogs.opened[3]})
        EXPECT_TRUE(Path::external(document).exists()) << document;
    // Links that lead nowhere are not offered.
    driver.click(wqt::lookup("Menu.Help.Title"));
    EXPECT_FALSE(driver.shows(wqt::lookup("Menu.Help.VideoTutorials")));
    EXPECT_FALSE(driver.shows(wqt::lookup("Menu.Help.Discord")));
}

TEST_F(TopBar, TheCrashReportScreenIsOfferedAmongTheDocumentsWithoutALineBetween) {
    driver.click(wqt::lookup("Menu.Help.Title"));
    const std::string crashReports = "Crash Reporter Screen (Debug)...";
    EXPECT_FALSE(driver.shows(crashReports));
    driver.click({700, -500});

    // The entry depends on this setting. The menu was closed before and is opened again, so its
    // contents are laid out with the entry in place.
    morvane::settings::crashReporterManualDumps.set(true);
    driver.click(wqt::lookup("Menu.Help.Title"));
    ASSERT_TRUE(driver.shows(crashReports));
    const auto height = [&](std::string_view id) { return driver.boxOf(wqt::lookup(id)).center().y; };
    // Up is +y; the community page has no address here, so the guides stand next to each other.
    const float row = height("Menu.Help.SettingUpVr") - height("Menu.Help.SystemReq");
    EXPECT_GT(row, 0);
    // The crash entry must lie one such distance below the last guide. A separating line between
    // them would push it further down than the half unit allowed.
    EXPECT_NEAR(height("Menu.Help.SystemReq") - driver.boxOf(crashReports).center().y, row, 0.5f);
    morvane::settings::crashReporterManualDumps.set(false);
    driver.click({700, -500});
}

TEST_F(TopBar, TheFileMenuKeepsItsOrderAndOffersTheAssetLibraryOnlyWhereItLeadsSomewhere) {
    morvane::test::ScriptedDialogs dialogs;
    driver.click(wqt::lookup("Menu.File.Title"));
    EXPECT_TRUE(driver.shows(wqt::lookup("Menu.File.Quit")));
    EXPECT_FALSE(driver.shows(wqt::lookup("Castrelle.GetAssets")));
    driver.click({700, -500});

    // Gives the asset library an address for the rest of the test, which is what makes its entry
    // appear in the menu opened next.
    const morvane::test::TextsOverride linked(R"({"GoUrl.AssetLibrary": {"__value__": "https://assets.test/"}})");
    driver.click(wqt::lookup("Menu.File.Title"));
    // Top to bottom; up is +y. Entries whose dialog is not registered here are skipped.
    const char* order[] = {"Menu.File.NewScene",
                           "Menu.File.OpenScene",
                           "Menu.File.SaveScene",
                           "Menu.File.SaveSceneAs",
                           "Menu.File.RevertSaved",
                           "Menu.File.OpenInFileBrowser",
                           "Castrelle.GetAssets",
                           "Menu.File.ImportScene",
                           "Menu.File.ImportMesh",
                           "Menu.File.ImportMorvane",
                           "Menu.File.ImportStamps",
                           "Menu.File.ImportRefArt",
                           "Menu.File.ImportBuildupTextures",
                           "Menu.File.Export",
                           "Menu.File.Quit"};
    // Nothing is above the first entry shown, so any height passes for it.
    float above = std::numeric_limits<float>::infinity();
    std::vector<std::string> shown;
    for (const char* id : order) {
        if (!driver.shows(wqt::lookup(id))) continue;
        shown.emplace_back(id);
        const float y = driver.boxOf(wqt::lookup(id)).center().y;
        // Strictly lower than the entry before it, so two entries in the wrong order fail, and so
        // do two at the same height.
        EXPECT_LT(y, above) << id;
        above = y;
    }
    // Entries that are missing are skipped above, so without this a nearly empty menu would pass.
    // Ten of the fifteen have to be there.
    EXPECT_GE(shown.size(), 10u);
    driver.click(wqt::lookup("Castrelle.GetAssets"));
    ASSERT_EQ(dialogs.opened.size(), 1u);
    EXPECT_EQ(dialogs.opened[0], "https://assets.test/");
}

TEST_F(TopBar, WithoutAHeadsetRuntimeTheIndicatorSaysSo) {
    const zgui::DrawItem* status = driver.find(wqt::lookup("Menu.Vr.Status.undetected"));
    ASSERT_TRUE(status);
    // In the right half of the bar, which is 1680 wide: the text has to begin beyond 840.
    EXPECT_GT(status->contentBox.min.x, 1680 / 2);
}

/// A top bar over a headset wrapper that the test puts in each state, and an application whose pause it reads.
struct TopBarVr : TopBar {
    App app{{.name = "TopBarVr", .headlessSize = Vec2i(800, 600)}};
    // Filled only by the test that needs a headset to be found; the others set the wrapper's
    // fields by hand.
    std::optional<SimulatedHeadset> headset;

    // The body of a destructor runs before the members are destroyed, so the wrapper is shut down
    // while the application and the simulated headset still exist.
    ~TopBarVr() override {
        VrUtil::shutdown();
        settings::fakeHeadless.set(false);
    }

    /// A wrapper that knows a headset, without a runtime behind it.
    VrUtil& knownHeadset(XrSessionState state) {
        // Ends the wrapper of the case before, if there is one, before the pointer to it is
        // overwritten. A reference from an earlier call is not valid after this.
        VrUtil::shutdown();
        gVrUtil = new VrUtil;
        // Any id other than XR_NULL_SYSTEM_ID stands for a headset that was found.
        gVrUtil->m_systemId = 1;
        gVrUtil->m_sessionState = state;
        return *gVrUtil;
    }
    void pressButton(SvgIcon icon) {
        // Brings the icon up to date with the state that the test just set. A press on an icon
        // that the bar does not show throws, so the press also checks which icon the state gives.
        driver.frame();
        driver.click(driver.iconAt(icon));
    }
};

TEST_F(TopBarVr, TheIndicatorFollowsTheHeadsetAndThePause) {
    using enum zgui::Status::Variant;
    struct Case {
        const char* name;
        std::optional<XrSessionState> state; // none: no headset found
        // exiting is the wrapper's own flag and is separate from the session state of that name,
        // which has a row of its own; paused belongs to the application and fakeHeadless is a
        // setting.
        bool exiting, paused, fakeHeadless;
        // Text ids, compared with the indicator's ids first; the status is then also looked up as
        // the text that the bar draws.
        const char *status, *tooltip;
        zgui::Status::Variant kind;
        SvgIcon icon;
        const char* button;
        // In the rows below 1 to 5 go from idle to focused, 0 means no headset or an unknown
        // state, and a negative number means that the session cannot be used. The pause does not
        // change it: focused gives 5 and idle gives 1 whether paused or not. The exiting flag
        // outranks the state, so a focused session that is exiting gives -5.
        int code;
    };
    const Case cases[] = {
        {"no headset", std::nullopt, false, false, false, "Menu.Vr.Status.undetected", "Menu.Vr.Tooltip.NoHeadset",
         Neutral, SvgIcon::Refresh, "Menu.Vr.PauseButton", 0},
        {"exiting", XR_SESSION_STATE_FOCUSED, true, false, false, "Menu.Vr.Status.unavailable",
         "Menu.Vr.Tooltip.Exiting", Negative, SvgIcon::MessageWarning, "Menu.Vr.Tooltip.Restart", -5},
        {"idle", XR_SESSION_STATE_IDLE, false, false, false, "Menu.Vr.Status.ready", "Menu.Vr.Tooltip.Idle", Positive,
         SvgIcon::PauseCircle, "Menu.Vr.PauseButton", 1},
        {"ready", XR_SESSION_STATE_READY, false, false, false, "Menu.Vr.Status.ready", "Menu.Vr.Tooltip.Ready",
         Positive, SvgIcon::PauseCircle, "Menu.Vr.PauseButton", 2},
        {"synchronized", XR_SESSION_STATE_SYNCHRONIZED, false, false, false, "Menu.Vr.Status.active",
         "Menu.Vr.Tooltip.Synchronized", Positive, SvgIcon::PauseCircle, "Menu.Vr.PauseButton", 3},
        {"visible", XR_SESSION_STATE_VISIBLE, false, false, false, "Menu.Vr.Status.active", "Menu.Vr.Tooltip.Visible",
         Positive, SvgIcon::PauseCircle, "Menu.Vr.PauseButton", 4},
        {"focused", XR_SESSION_STATE_FOCUSED, false, false, false, "Menu.Vr.Status.active", "Menu.Vr.Tooltip.Focused",
         Positive, SvgIcon::PauseCircle, "Menu.Vr.PauseButton", 5},
        {"stopping", XR_SESSION_STATE_STOPPING, false, false, false, "Menu.Vr.Status.unavailable",
         "Menu.Vr.Tooltip.Stopping", Negative, SvgIcon::MessageWarning, "Menu.Vr.Tooltip.Restart", -1},
        {"loss pending", XR_SESSION_STATE_LOSS_PENDING, false, false, false, "Menu.Vr.Status.unavailable",
         "Menu.Vr.Tooltip.LossPending", Negative, SvgIcon::MessageWarning, "Menu.Vr.Tooltip.Restart", -2},
        {"exiting state", XR_SESSION_STATE_EXITING, false, false, false, "Menu.Vr.Status.unavailable",
         "Menu.Vr.Tooltip.Exiting", Negative, SvgIcon::MessageWarning, "Menu.Vr.Tooltip.Restart", -3},
        {"unknown state", XR_SESSION_STATE_UNKNOWN, false, false, false, "Menu.Vr.Status.undetected",
         "Menu.Vr.Tooltip.Unknown", Neutral, SvgIcon::Refresh, "Menu.Vr.PauseButton", 0},
        // The pause wins over the spatial view, and a failure over the pause.
        {"paused", XR_SESSION_STATE_FOCUSED, false, true, true, "Menu.Vr.Status.paused", "Menu.Vr.Tooltip.Paused",
         Notice, SvgIcon::PlayCircle, "Menu.Vr.ResumeButton", 5},
        {"paused idle", XR_SESSION_STATE_IDLE, false, true, false, "Menu.Vr.Status.paused", "Menu.Vr.Tooltip.Paused",
         Notice, SvgIcon::PlayCircle, "Menu.Vr.ResumeButton", 1},
        {"lost while paused", XR_SESSION_STATE_STOPPING, false, true, false, "Menu.Vr.Status.unavailable",
         "Menu.Vr.Tooltip.Stopping", Negative, SvgIcon::MessageWarning, "Menu.Vr.Tooltip.Restart", -1},
        {"spatial", XR_SESSION_STATE_FOCUSED, false, false, true, "Menu.Vr.Status.spatial", "Menu.Vr.Tooltip.Spatial",
         Positive, SvgIcon::PauseCircle, "Menu.Vr.PauseButton", 5},
        {"visible is never spatial", XR_SESSION_STATE_VISIBLE, false, false, true, "Menu.Vr.Status.active",
         "Menu.Vr.Tooltip.Visible", Positive, SvgIcon::PauseCircle, "Menu.Vr.PauseButton", 4},
    };
    for (const Case& c : cases) {
        VrUtil& vr = knownHeadset(c.state.value_or(XR_SESSION_STATE_UNKNOWN));
        // A missing headset and an unknown state both have the unknown session state. Only the id
        // tells them apart, and with it the tooltip.
        if (!c.state) vr.m_systemId = XR_NULL_SYSTEM_ID;
        vr.m_exiting = c.exiting;
        // Set in each round, also when false, so that no value of the row before is carried over.
        app.vrPaused = c.paused;
        settings::fakeHeadless.set(c.fakeHeadless);
        const VrIndicator shown = vrIndicator();
        EXPECT_STREQ(shown.status.id(), c.status) << c.name;
        EXPECT_STREQ(shown.tooltip.id(), c.tooltip) << c.name;
        EXPECT_EQ(shown.kind, c.kind) << c.name;
        EXPECT_EQ(shown.icon, c.icon) << c.name;
        EXPECT_STREQ(shown.buttonTooltip.id(), c.button) << c.name;
        EXPECT_EQ(shown.code, c.code) << c.name;
        // The same state is checked a second time in the drawn bar, in case the bar shows
        // something else than the indicator says.
        driver.frame();
        EXPECT_TRUE(driver.shows(wqt::lookup(c.status))) << c.name;
        EXPECT_NO_THROW(driver.iconAt(c.icon)) << c.name;
    }
}

TEST_F(TopBarVr, AHeadlessSessionShowsTheSpatialStatusAndTheTooltipsSayWhatTheyMean) {
    // Makes the session spatial through the capabilities of the headset, whereas the table above
    // does it through the setting.
    knownHeadset(XR_SESSION_STATE_FOCUSED).m_systemCaps = kCapHeadless;
    driver.frame();
    driver.moveTo(driver.boxOf(wqt::lookup("Menu.Vr.Status.spatial")).center());
    // The tooltip comes up once the pointer has rested on the item, so time has to pass after the
    // move.
    driver.wait(1);
    EXPECT_TRUE(driver.shows(wqt::lookup("Menu.Vr.Tooltip.Spatial")));
    driver.moveTo(driver.iconAt(SvgIcon::PauseCircle));
    driver.wait(1);
    EXPECT_TRUE(driver.shows(wqt::lookup("Menu.Vr.PauseButton")));
}

TEST_F(TopBarVr, TheButtonPausesResumesAndRestarts) {
    VrUtil& vr = knownHeadset(XR_SESSION_STATE_FOCUSED);
    pressButton(SvgIcon::PauseCircle);
    EXPECT_TRUE(app.vrPaused);
    pressButton(SvgIcon::PlayCircle);
    EXPECT_FALSE(app.vrPaused);

    // Lost while paused: the first press only resumes, and the session stays as it was.
    app.vrPaused = true;
    // A failure outranks the pause, so the button now carries the warning sign although the
    // application is still paused.
    vr.m_sessionState = XR_SESSION_STATE_STOPPING;
    pressButton(SvgIcon::MessageWarning);
    EXPECT_FALSE(app.vrPaused);
    EXPECT_FALSE(vr.m_restartRequested);
    // The id set by knownHeadset is still there, so no new search for a headset has taken place.
    EXPECT_EQ(vr.m_systemId, XrSystemId(1));

    // The next press restarts; this wrapper has no runtime, so no headset is found again.
    pressButton(SvgIcon::MessageWarning);
    EXPECT_FALSE(app.vrPaused);
    // With the pause already gone, the same icon now stands for a restart. This is the difference
    // between the two presses.
    EXPECT_TRUE(vr.m_restartRequested);
    EXPECT_FALSE(VrUtil::hasSystem());
}

TEST_F(TopBarVr, WithoutAWrapperThePressStartsVrAndAnIdleSessionIsRestarted) {
    // Provides a headset that can be found, in a directory below the one named by TMPDIR. It is
    // made before the press, because the press is what starts the search.
    headset.emplace(std::filesystem::path(std::getenv("TMPDIR")) / "topbar-headset");
    driver.frame();
    EXPECT_TRUE(driver.shows(wqt::lookup("Menu.Vr.Status.undetected")));
    // Without a wrapper the status is the same as without a headset, but the button has another
    // icon: here it is Cancel, while a wrapper that found nothing shows Refresh.
    pressButton(SvgIcon::Cancel);
    ASSERT_TRUE(gVrUtil);
    EXPECT_TRUE(VrUtil::hasSystem());
    EXPECT_FALSE(app.vrPaused);

    VrUtil& vr = *gVrUtil;
    vr.m_sessionState = XR_SESSION_STATE_IDLE;
    // An idle session shows the pause icon, yet the press restarts it and leaves the application
    // unpaused. In the focused state the same icon pauses.
    pressButton(SvgIcon::PauseCircle);
    EXPECT_FALSE(app.vrPaused);
    EXPECT_TRUE(vr.m_restartRequested);
    // The headset was looked for again, and found.
    EXPECT_TRUE(VrUtil::hasSystem());
    // The restart works inside the existing wrapper, so pointers and references to it stay valid.
    EXPECT_EQ(gVrUtil, &vr);
}

// The other tests look up the same ids that the bar draws, so both sides could agree on a text
// that was never written. This one asks the English table itself for each id.
TEST(TopBarTexts, EveryTextOfTheBarIsWritten) {
    for (const char* id : {"Menu.File.Title",
                           "Menu.File.NewScene",
                           "Menu.File.OpenScene",
                           "Menu.File.SaveScene",
                           "Menu.File.SaveSceneAs",
                           "Menu.File.ImportScene",
                           "Menu.File.ImportMorvane",
                           "Menu.File.Quit",
                           "Menu.Edit.Title",
                           "Menu.Edit.Undo",
                           "Menu.Edit.Redo",
                           "Menu.View.Title",
                           "Menu.View.Fullscreen",
                           "Menu.Vr.Status.undetected",
                           "Menu.Vr.Status.unavailable",
                           "Menu.Vr.Status.ready",
                           "Menu.Vr.Status.active",
                           "Menu.Vr.Status.paused",
                           "Menu.Vr.Status.spatial",
                           "Menu.Vr.Tooltip.Unknown",
                           "Menu.Vr.Tooltip.NoHeadset",
                           "Menu.Vr.Tooltip.Exiting",
                           "Menu.Vr.Tooltip.Idle",
                           "Menu.Vr.Tooltip.Ready",
                           "Menu.Vr.Tooltip.Synchronized",
                           "Menu.Vr.Tooltip.Visible",
                           "Menu.Vr.Tooltip.Focused",
                           "Menu.Vr.Tooltip.Stopping",
                           "Menu.Vr.Tooltip.LossPending",
                           "Menu.Vr.Tooltip.Paused",
                           "Menu.Vr.Tooltip.Spatial",
                           "Menu.Vr.Tooltip.Restart",
                           "Menu.Vr.PauseButton",
                           "Menu.Vr.ResumeButton"})
        EXPECT_TRUE(wqt::ensureLanguage(wq::Language::enUS).contains(id)) << id;
}

} // namespace
} // namespace zq

namespace zq {
namespace {

TEST(DevMenu, ShowDynamicJsonIsMarkedWhileOnAndEachChoiceTurnsIt) {
    // Set before the driver draws, since the Dev menu is opened in the first round, and turned off
    // at the end because the setting outlives the test.
    morvane::settings::enableImguiHomeButton.set(true);
    // Stands before the driver, whose function refers to its editor.
    morvane::test::EditorFixture fixture;
    zgui::test::GuiDriver driver{[&] { GuiTopBar({.editor = &fixture.editor}); }, {1680, 1000}, {840, -500}};
    ASSERT_FALSE(showDynamicJson());
    // Two rounds, on and then off, so the switch is left as it was found.
    for (const bool expected : {true, false}) {
        driver.click("Dev");
        driver.click("Show dynamic json");
        EXPECT_EQ(showDynamicJson(), expected);
        EXPECT_FALSE(driver.shows("Show dynamic json")) << "the menu closes";
    }
    // The entry is still offered once the switch is off again, so it can be turned on any number
    // of times.
    driver.click("Dev");
    EXPECT_TRUE(driver.shows("Show dynamic json"));
    morvane::settings::enableImguiHomeButton.set(false);
}

} // namespace
} // namespace zq
