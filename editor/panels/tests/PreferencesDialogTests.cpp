/*
 * Drives the preferences dialog in a simulated window, finding most rows by their translated
 * labels and checking settings, signals, drawn items and desktop requests. The base fixture opens
 * the dialog in its constructor; one derived fixture adds lookups for rows and slider tracks and
 * resets settings afterwards, another starts on the keyboard tab with a scripted desktop.
 * Settings, feature flags, signals, the input binder and the shortcut manager are shared between
 * tests, so fixtures and tests reset many of the values they change. A value set directly reaches
 * the screen with a later frame, which is why many steps run one before looking.
 */
#include <algorithm>

#include <gtest/gtest.h>

#include "editor/input/InputBinder.h"
#include "editor/input/ShortcutManager.h"
#include "editor/panels/DialogHost.h"
#include "editor/panels/preferences/PreferencesDialog.h"
#include "editor/panels/shortcuts/ShortcutList.h"
#include "editor/settings/EditingSettings.h"
#include "editor/settings/InterfaceSettings.h"
#include "editor/settings/PreferenceSettings.h"
#include "editor/settings/ViewSettings.h"
#include "editor/settings/VrSettings.h"
#include "engine/analytics/testing/RecordingAnalytics.h"
#include "engine/core/PendingFile.h"
#include "engine/core/Translations.h"
#include "engine/reflect/FeatureFlags.h"
#include "engine/reflect/ShellSettings.h"
#include "engine/reflect/testing/DefaultSettings.h"
#include "engine/window/input/KeyCode.h"
#include "engine/window/testing/ScriptedDialogs.h"
#include "sculpt/volume/UpresMethod.h"
#include "ui/widgets/basic/PopoverParts.h"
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
        // The manager is shared, so bindings that an earlier test set in memory are dropped here.
        // Tests that look for Ctrl+Z count on Undo having its default.
        ShortcutManager::instance().reloadShortcuts();
        // Raised and published by hand so that the opening is already out when the frame draws;
        // the driver's callback publishes only after it has drawn the dialogs.
        raise(Signal::PreferencesMenu, DialogAction::Open);
        g_signals.publish();
        driver.frame();
    }
    // Removes the user's file of shortcuts, so that changes made through the manager in one test
    // do not come back with the reload in the next constructor.
    ~PreferencesDialogs() override { ShortcutManager::userShortcutsPath().deleteFile(); }

    void click(std::string_view id) { driver.click(wqt::lookup(id)); }
    bool shows(std::string_view id) const { return driver.shows(wqt::lookup(id)); }

    // Declared before the driver, whose callback hands it to the dialogs in each frame.
    GuiAccessibleState state;
    GuiDriver driver{[this] {
                         _guiDialogs(state);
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
    // Enter travels as an edit code at the end of the typed text. The row that remains is then
    // found by the text of its shortcut, not by its name.
    driver.type(U"Undo" + std::u32string{editCode(KeyCode::Enter)});
    driver.frame();
    driver.click("Ctrl+Z");
    EXPECT_TRUE(shows("Text.CaptureShortcut"));
}

TEST_F(PreferencesDialogs, ATooltipCardShowsItsTitleAsAHeadingOverItsBody) {
    click("Preferences.Spatial");
    // The card belongs to a resting pointer, hence the move and the wait before its texts are
    // looked up.
    driver.moveTo(driver.boxOf(wqt::lookup("Preferences.Spatial.HapticsEnable")).center());
    driver.wait(1);
    const zgui::DrawItem* body = driver.find(wqt::lookup("Setting.HapticFeedback.Tooltip.body"));
    ASSERT_NE(body, nullptr);
    // Searched in relation to the body, because the point is a heading over this body and not the
    // same words somewhere else in the window.
    const zgui::DrawItem* title = driver.findAbove(wqt::lookup("Setting.HapticFeedback.Tooltip"), *body);
    ASSERT_NE(title, nullptr);
    EXPECT_GT(title->text.style.size, body->text.style.size);
    // The card's width less the padding on both sides is the room left for text, and the body has
    // to fit into it.
    EXPECT_LE(body->borderBox.width(), kTooltipCardWidth - 2 * kTooltipCardPadding);
    click("Dialog.Ok");
}

// What counts is the value at closing against the one at opening: two changes that cancel out send
// nothing, and a lasting one sends a single event.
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
    // The starting value is not assumed, so the expected event follows from it: if the setting was
    // on, the change turned it off and the event is disable/multitouch.
    EXPECT_EQ(analytics.types(), std::vector<std::string>{before ? "disable/multitouch" : "enable/multitouch"});
    EXPECT_EQ(*analytics.events.at(0).find("event.subcategory"), "InterfaceOptions");
    // This fixture resets no settings, so the test puts the value back itself.
    morvane::settings::enableMultitouch.set(before);
}

TEST_F(PreferencesDialogs, OpeningClosesTheWelcomeDialogsAndTheKeyboardTabNeedsItsFeature) {
    click("Dialog.Ok");
    raise(Signal::PreferencesMenu, DialogAction::Open);
    g_signals.publish();
    // The frame that opens the dialog asks the welcome dialogs to close.
    driver.frame();
    // The driver's callback publishes after drawing, so what the dialogs raised in the last frame
    // can be read here, before another frame runs.
    EXPECT_TRUE(g_signals.isSetTo({Signal::WelcomeMenu, DialogAction::Close}));
    EXPECT_TRUE(g_signals.isSetTo({Signal::VantorWelcomeMenu, DialogAction::Close}));
    EXPECT_TRUE(shows("Preferences.Keyboard"));
    // Every other tab is there without any feature of the build.
    for (const char* tab : {"Preferences.General", "Preferences.Editor", "Preferences.Spatial",
                            "Preferences.Troubleshoot", "Preferences.Experimental"})
        EXPECT_TRUE(shows(tab)) << tab;

    // The controllers have no keys: while they are in use the keyboard's tab goes, and the dialog shows the first.
    click("Preferences.Keyboard");
    // Refers to the shared binder's own state, so writing to it changes what the dialog reads in
    // the next frame. The former value is kept to be put back.
    NamedInputState& spatial = inputBinder().state(NamedInput::SpatialInputInUse);
    const bool spatialBefore = spatial.down;
    spatial.down = true;
    driver.frame();
    EXPECT_FALSE(shows("Preferences.Keyboard"));
    EXPECT_EQ(PreferencesDialog::instance().selectedTab(), PreferencesTab::General);
    spatial.down = spatialBefore;
    driver.frame();
    EXPECT_TRUE(shows("Preferences.Keyboard")) << "back at the desk";

    // Selects the tab again, so that losing the feature is tested while the keyboard's tab is the
    // one shown, as it was for the controllers.
    click("Preferences.Keyboard");
    // Needs no reset at the end, since the fixture's constructor turns the feature on for each of
    // its tests.
    feature::shortcutsUI.set(false);
    driver.frame();
    EXPECT_FALSE(shows("Preferences.Keyboard"));
    // The tab that went away leaves the dialog on the first.
    EXPECT_EQ(PreferencesDialog::instance().selectedTab(), PreferencesTab::General);
    click("Dialog.Ok");
    EXPECT_FALSE(shows("Preferences.Title"));
}

TEST_F(PreferencesDialogs, TheDialogKeepsItsSizeFromTabToTab) {
    // The dialog stands in the middle of the window: its buttons move when it grows or shrinks.
    const Rect2f ok = driver.boxOf(wqt::lookup("Dialog.Ok"));
    // The position to compare with was measured once, before the loop, so a drift that builds up
    // from tab to tab fails as well.
    for (const char* tab : {"Preferences.Editor", "Preferences.Spatial", "Preferences.Troubleshoot",
                            "Preferences.Experimental", "Preferences.General"}) {
        click(tab);
        driver.frame();
        const Rect2f now = driver.boxOf(wqt::lookup("Dialog.Ok"));
        // Compared exactly: even a small change in the size of the centred dialog shows up as a
        // shift of the button.
        EXPECT_EQ(now.min.x, ok.min.x) << tab;
        EXPECT_EQ(now.min.y, ok.min.y) << tab;
    }
    click("Dialog.Ok");
}

TEST_F(PreferencesDialogs, TheFrameRateLimitKeepsTheRateLastShown) {
    // The rows are one sequence and cannot be reordered. The second leaves 90 as the rate last
    // shown; the third gets that 90 back when it ticks the box, and the fourth gets it in place of
    // 5.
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
        // Lets the dialog see the stored rate before any click. In the second row this is how 90
        // becomes the rate last shown, although the click then stores 0.
        driver.frame();
        // Clicks to tick the box, or to untick it when a usable limit is stored. The row with 5
        // does neither: tick is false and 5 is below 10, so the frame alone has to raise the limit
        // to 90.
        if (tick || stored >= 10) driver.click(wqt::lookup("Setting.DesktopFrameRateThrottleEnable"));
        EXPECT_EQ(settings::targetRefreshOverride.get(), after) << stored;
        // The slider's row exists only while there is a limit, so it goes away when unticking
        // stores 0.
        EXPECT_EQ(shows("Setting.DesktopFrameRateThrottle"), after > 0) << stored;
    }
}

/// The rows of the tabs, each with the setting that its control changes.
struct PreferencesRows : PreferencesDialogs {
    // Runs before the base destructor. The settings named one by one are those that tests of this
    // fixture change beside the group of preference settings.
    ~PreferencesRows() override {
        morvane::test::resetToDefaults(preferenceSettings());
        morvane::test::resetToDefaults(
            {&settings::vrToolsGrid, &settings::disablePalm, &settings::upresMethod, &feature::userFacingImgui});
    }

    /// The slider's track in the row of the label.
    Rect2f trackOf(std::string_view label) const {
        const Rect2f box = driver.boxOf(wqt::lookup(label));
        // A track belongs to the label if their heights overlap and it starts at or beyond the
        // label's right edge. For a label ending at x 300 with y from 100 to 120, a track at y 105
        // to 115 starting at x 320 matches, and one starting at x 280 does not.
        for (const Rect2f& track : driver.boxesOf(zgui::LookKind::Slider))
            if (track.min.y <= box.max.y && track.max.y >= box.min.y && track.min.x >= box.max.x) return track;
        // Throwing ends the test at the failed lookup, where an empty box would let it go on and
        // click some other place.
        throw std::runtime_error(std::string(label) + " has no track");
    }
    /// Clicks the row's label, and not a tooltip that shows the same text over it.
    void clickRow(std::string_view label) {
        const std::string text = wqt::lookup(label);
        // Visits the items in the order of the draw list and returns at the first match, so the
        // row's label has to come before any tooltip with the same text.
        for (const zgui::DrawItem& item : driver.drawList().items)
            if (item.text.text.text() == text) return driver.click(item.contentBox.center());
        // FAIL() needs a function that returns void, and it leaves only this one: the calling test
        // goes on to its next check.
        FAIL() << label << " is not shown";
    }
    /// Clicks the track near its start or near its end.
    void clickTrack(std::string_view label, bool end) {
        const Rect2f track = trackOf(label);
        // One pixel inside the edge keeps the click on the track, but the value lands only close
        // to the end, so callers compare with a tolerance.
        driver.click({end ? track.max.x - 1 : track.min.x + 1, track.center().y});
    }
};

TEST_F(PreferencesRows, EachSwitchOfTheTabsTurnsItsSettingOverAndBack) {
    // The switch for the palm does not react while the configuration turns the palm off, so this
    // must be set before its row is tried.
    settings::disablePalm.set(false);
    const struct {
        const char* tab;
        const char* label;
        // A reference, so that the loop reads the live setting after each click and not a value
        // copied when the table was built.
        DeclaredProperty<bool>& setting;
    } rows[] = {
        {"Preferences.General", "Preferences.Spatial.ControllerTooltips", settings::showTooltips3D},
        {"Preferences.General", "Preferences.EnableMultitouch", morvane::settings::enableMultitouch},
        {"Preferences.Spatial", "Preferences.Spatial.Passthrough", settings::passthrough},
        {"Preferences.Spatial", "Preferences.Spatial.KeepSceneUpright", settings::spatialKeepSceneUpright},
        {"Preferences.Spatial", "Preferences.Spatial.Letterbox", settings::letterboxVr},
        {"Preferences.Spatial", "Preferences.Spatial.HapticsEnable", settings::hapticsEnabled},
        {"Preferences.Spatial", "Preferences.Spatial.PalmErgo", settings::usePalmErgo},
        {"Preferences.Editor", "Setting.ExperimentalAmbientOcclusionInVR", settings::enableAmbientOcclusionInVR},
        {"Preferences.Experimental", "Setting.ExperimentalLiveBoolPreview", settings::experimentalLiveBoolPreview},
        {"Preferences.Experimental", "Preferences.AdvancedControls.Label", settings::advancedControls},
        {"Preferences.Experimental", "Setting.HeadlessMode", settings::fakeHeadless},
        {"Preferences.Experimental", "Preferences.Spatial.LegacyPalette", settings::vrLegacyPalette},
        {"Preferences.Experimental", "Preferences.Spatial.ToolsGrid", settings::vrToolsGrid},
    };
    for (const auto& [tab, label, setting] : rows) {
        click(tab);
        // Works from whatever value the setting has. The second click brings it back, so a row
        // does not change the conditions for the rows after it.
        const bool before = setting.get();
        clickRow(label);
        EXPECT_EQ(setting.get(), !before) << label;
        clickRow(label);
        EXPECT_EQ(setting.get(), before) << label;
    }
    // The switch of VR stands for its negation.
    click("Preferences.Spatial");
    // The checks below name fixed values, so the starting value has to be certain.
    ASSERT_TRUE(settings::vr.get());
    click("Preferences.Spatial.DisableVR");
    EXPECT_FALSE(settings::vr.get());
    click("Preferences.Spatial.DisableVR");
    EXPECT_TRUE(settings::vr.get());
}

TEST_F(PreferencesRows, EachSliderOfTheTabsSpansItsRange) {
    // The slider for the strength ignores clicks while haptics are off.
    settings::hapticsEnabled.set(true);
    const struct {
        const char* tab;
        const char* label;
        DeclaredProperty<float>& setting;
        float least, greatest;
    } rows[] = {
        {"Preferences.General", "Preferences.General.Volume.VR", settings::volume3d, 0, 1},
        {"Preferences.Spatial", "Preferences.HapticStrength.Slider", settings::hapticStrength, 0, 1},
        {"Preferences.Spatial", "Preferences.GrabWeight.Label", settings::grabWeight, 0, 1},
        // The dead zones lie within the upper half of the trigger's travel.
        {"Preferences.Spatial", "Preferences.TriggerDeadZoneMax.Label", settings::triggerDeadZoneMax, 0.5f, 1},
        {"Preferences.Spatial", "Preferences.TriggerDeadZoneMin.Label", settings::triggerDeadZoneMin, 0.5f, 1},
    };
    // Covers the pixel by which clickTrack() stays inside the ends. On a track 200 pixels long,
    // one pixel of a range from 0 to 1 is about 0.005, well within 0.02.
    constexpr float kNearEnd = 0.02f;
    for (const auto& [tab, label, setting, least, greatest] : rows) {
        click(tab);
        // The greatest value comes first, so each row leaves its setting near the least. The last
        // row therefore pushes the lower dead zone up to about 1 while the upper one stands near
        // 0.5.
        clickTrack(label, true);
        EXPECT_NEAR(setting.get(), greatest, kNearEnd) << label;
        clickTrack(label, false);
        EXPECT_NEAR(setting.get(), least, kNearEnd) << label;
    }
}

TEST_F(PreferencesRows, TheHeadsetsScaleWaitsForTheReleaseAndTheDeadZonesKeepTheirOrder) {
    click("Preferences.General");
    // The second scale slider of the tab is the headset's.
    const std::vector<Rect2f> labels = [&] {
        std::vector<Rect2f> found;
        for (const zgui::DrawItem& item : driver.drawList().items)
            if (item.text.text.text() == wqt::lookup("Preferences.UiScale.Label")) found.push_back(item.contentBox);
        return found;
    }();
    // Two rows carry the same label, and labels[1] means the headset's only if exactly these two
    // were found.
    ASSERT_EQ(labels.size(), 2u);
    // Found by its height against the second label's box; trackOf() takes a label's text, which
    // cannot tell the two rows apart.
    Rect2f headsetTrack;
    for (const Rect2f& track : driver.boxesOf(zgui::LookKind::Slider))
        if (track.min.y <= labels[1].max.y && track.max.y >= labels[1].min.y) headsetTrack = track;
    // Presses and releases near the start of the track, the end of the least scale, for which the
    // signal carries 75.
    driver.moveTo({headsetTrack.min.x + 1, headsetTrack.center().y});
    driver.press();
    driver.release();
    // The frame publishes what its widgets raised.
    EXPECT_TRUE(g_signals.isSetTo({Signal::SetUiScale3d, 75}));
    // The desktop's scale has a signal of its own; finding it unset shows that the right one of
    // the two sliders was used.
    EXPECT_FALSE(g_signals.isSet(Signal::SetUiScale2d));

    click("Preferences.Spatial");
    // With the upper dead zone at 0.6, moving the lower one to about 1 would put them out of
    // order. The upper one has to follow to exactly the same value.
    settings::triggerDeadZoneMax.set(0.6f);
    clickTrack("Preferences.TriggerDeadZoneMin.Label", true);
    EXPECT_NEAR(settings::triggerDeadZoneMin.get(), 1, 0.02f);
    EXPECT_EQ(settings::triggerDeadZoneMax.get(), settings::triggerDeadZoneMin.get()) << "pulled up in the same frame";
}

TEST_F(PreferencesRows, ARowWhoseSettingIsOutOfReachIsDisabled) {
    click("Preferences.Spatial");
    // Without haptics their strength is drawn disabled, and a click does nothing.
    settings::hapticsEnabled.set(false);
    driver.frame();
    // The click aims at the start of the track, which would take a live slider close to 0, so the
    // kept value shows that the row ignored it.
    const float strength = settings::hapticStrength.get();
    clickTrack("Preferences.HapticStrength.Slider", false);
    EXPECT_EQ(settings::hapticStrength.get(), strength);
    // Where the configuration turns the palm off, its switch is of no use.
    settings::disablePalm.set(true);
    driver.frame();
    click("Preferences.Spatial.PalmErgo");
    // The switch is on at first, so a click that worked would have turned it off. The same click
    // after the palm is allowed again does so, which shows that it hits the switch.
    EXPECT_TRUE(settings::usePalmErgo.get());
    settings::disablePalm.set(false);
    driver.frame();
    click("Preferences.Spatial.PalmErgo");
    EXPECT_FALSE(settings::usePalmErgo.get());
}

TEST_F(PreferencesRows, TheHandednessButtonsChooseTheDominantHandInBothTabs) {
    for (const char* tab : {"Preferences.General", "Preferences.Spatial"}) {
        click(tab);
        click("Setting.Handedness.Choice.Left");
        EXPECT_TRUE(settings::isLeftHanded3d.get()) << tab;
        // The buttons are a choice and not a toggle, so a second click on the same hand must not
        // switch to the other.
        click("Setting.Handedness.Choice.Left");
        EXPECT_TRUE(settings::isLeftHanded3d.get()) << "the chosen hand stays";
        // Ends the round on the right hand, so that the click on the left is a real change in the
        // next tab too.
        click("Setting.Handedness.Choice.Right");
        EXPECT_FALSE(settings::isLeftHanded3d.get()) << tab;
    }
}

TEST_F(PreferencesRows, AStylusInTheDominantHandLeavesTheHandednessToTheSystem) {
    // The two input types are what the left and right hands hold, leftHanded is the setting before
    // the click, and chosenByUser is the expected outcome. In the first row the stylus is in the
    // right hand and the right hand is dominant, so the system decides; in the third the stylus is
    // in the left hand, so the user does.
    const struct {
        bool spatialInput;
        XrInputType left, right;
        bool leftHanded;
        bool chosenByUser;
    } cases[] = {
        {true, XrInputType::Touch, XrInputType::LogiPen, false, false},
        {true, XrInputType::LogiPen, XrInputType::Touch, true, false},
        // A stylus in the other hand, or a headset put aside, leaves the choice to the user.
        {true, XrInputType::LogiPen, XrInputType::Touch, false, true},
        {true, XrInputType::Touch, XrInputType::LogiPen, true, true},
        {false, XrInputType::LogiPen, XrInputType::LogiPen, false, true},
    };
    InputBinder& binder = inputBinder();
    const SpatialSnapshot before = binder.spatialSnapshot();
    const bool inUseBefore = binder.state(NamedInput::SpatialInputInUse).down;
    for (const char* tab : {"Preferences.General", "Preferences.Spatial"})
        for (const auto& [spatialInput, left, right, leftHanded, chosenByUser] : cases) {
            // Starts from the saved snapshot for each row, so that only the two input types differ
            // between rows.
            SpatialSnapshot spatial = before;
            spatial.hands[0].inputType = left;
            spatial.hands[1].inputType = right;
            binder.setSpatialSnapshot(spatial);
            binder.state(NamedInput::SpatialInputInUse).down = spatialInput;
            settings::isLeftHanded3d.set(leftHanded);
            click(tab);
            // The tooltip says where the hand comes from.
            driver.moveTo(driver.boxOf(wqt::lookup("Setting.Handedness.Choice.Left")).center());
            driver.wait(2);
            EXPECT_EQ(shows("Tt.Preferences/HandednessFromOS"), !chosenByUser) << tab << " " << leftHanded;
            EXPECT_EQ(shows("Tt.Preferences/Handedness"), chosenByUser) << tab << " " << leftHanded;
            click(leftHanded ? "Setting.Handedness.Choice.Right" : "Setting.Handedness.Choice.Left");
            // The click goes to the hand that is not dominant: if obeyed it flips the setting,
            // otherwise nothing changes. So false with a free choice becomes true, true with a
            // free choice becomes false, and without a choice true stays true and false stays
            // false.
            EXPECT_EQ(settings::isLeftHanded3d.get(), leftHanded != chosenByUser) << tab << " " << leftHanded;
            // Takes the pointer off the buttons and waits, so that this row's tooltip is gone
            // before the next row checks which one shows.
            driver.moveTo({0, 0});
            driver.wait(2);
        }
    // The binder outlives the test and neither fixture's destructor resets it; without this the
    // last row's styluses would still be held in later tests.
    binder.setSpatialSnapshot(before);
    binder.state(NamedInput::SpatialInputInUse).down = inUseBefore;
}

TEST_F(PreferencesRows, TheExperimentalTabPicksTheRaisingMethodAndOffersTheDeveloperModeOnlyWithItsFeature) {
    click("Preferences.Experimental");
    EXPECT_TRUE(shows("Setting.UpresMethod"));
    EXPECT_FALSE(shows("Preferences.DeveloperMode"));
    // Begins with another method, so that picking the smooth one is a real change and the picker
    // is known to show the legacy text, which the next click uses to open it.
    settings::upresMethod.set(UpresMethod::Legacy);
    driver.frame();
    click("Setting.UpresMethodLegacy");
    click("Setting.UpresMethodSmooth");
    // The option labelled as smooth stores the value Cubic.
    EXPECT_EQ(settings::upresMethod.get(), UpresMethod::Cubic);
    // The row for the developer mode appears with the next frame. The fixture's destructor resets
    // the flag.
    feature::userFacingImgui.set(true);
    driver.frame();
    click("Preferences.DeveloperMode");
    EXPECT_TRUE(settings::experimentalUserFacingImgui.get());
}

/// The shortcut editor's menu of files, answered by a scripted desktop.
struct ShortcutFiles : PreferencesDialogs {
    // The base constructor has already opened the dialog, so its tab can be clicked here.
    ShortcutFiles() { click("Preferences.Keyboard"); }

    // The answer is queued before the clicks, because choosing the option is what asks for a path.
    // Passing nullopt queues no answer, which stands for cancelling.
    void choose(std::string_view option, std::optional<std::string> path) {
        if (path) desktop.willChoose({*path});
        driver.click(moreButton());
        click(option);
    }
    /// The button at the far end of the list's header.
    Vec2 moreButton() const {
        // Takes the first icon that lies to the right of the heading and overlaps it in height.
        // The header's help icon meets the same conditions, so the menu's icon has to come before
        // it among the items.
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
    // Makes sure that a path was really asked for; otherwise a menu option that did nothing would
    // pass as a cancelled save.
    ASSERT_EQ(desktop.requests.size(), 1u);
    EXPECT_TRUE(folder.getFiles().empty());
    // Such a file would appear if the extension were added to an empty path and the save went
    // ahead.
    EXPECT_FALSE(Path(PathRoot::TempDirectory, ".txt").exists());

    const Path chosen = (folder / "mine").toRawExternal();
    choose("Menu.Shortcuts.SaveAs", chosen.toString());
    // The path was chosen as mine, without an extension, and is read back as mine.txt, so saving
    // has to add the extension.
    const ShortcutFile written = readShortcutFile(chosen.withExtension(".txt"));
    EXPECT_TRUE(written.allLinesValid);
    EXPECT_EQ(written.bindings.size(), ShortcutManager::instance().bindings().size());
}

TEST_F(ShortcutFiles, TheHeadersHelpButtonOpensTheShortcutsGuideThatComesWithTheProgram) {
    const Rect2f heading = driver.boxOf(wqt::lookup("ActionsMenu.Heading.KeyBinding"));
    // Kept in a variable because the search returns an iterator into it, which is still read when
    // the click is aimed.
    const std::vector<zgui::DrawItem> icons = driver.itemsOf(zgui::LookKind::Icon);
    const auto help = std::ranges::find_if(icons, [&](const zgui::DrawItem& item) {
        return item.look.icon == SvgIcon::MessageInfo && item.contentBox.min.x > heading.max.x &&
               item.contentBox.max.y > heading.min.y && item.contentBox.min.y < heading.max.y;
    });
    ASSERT_NE(help, icons.end());
    driver.click(help->contentBox.center());
    ASSERT_EQ(desktop.opened.size(), 1u);
    EXPECT_EQ(desktop.opened.front(), Path(PathRoot::DataDirectory, "docs/shortcuts-guide.md").toString());
    // The right address alone is not enough: the guide must also be present in the data directory.
    EXPECT_TRUE(Path::external(desktop.opened.front()).exists());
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
        // Both rows start with Undo moved to F5. The file that names F5 leaves it there; the empty
        // file has no binding to offer, so loading it drops the change and Undo is back at Ctrl+Z.
        manager.setShortcut(Signal::Undo, {KeyCode::F5});
        ASSERT_TRUE(replaceFile(file, text));
        choose("Menu.Shortcuts.Load", file.toString());
        EXPECT_EQ(manager.shortcutOf(Signal::Undo), undo) << text;
    }
}

TEST_F(PreferencesDialogs, RevertingARowWhoseDefaultAnotherTookAsksFirst) {
    ShortcutManager& manager = ShortcutManager::instance();
    // Sets up the conflict: Undo gives up Ctrl+Z for F5, and Flip takes the free shortcut.
    manager.setShortcut(Signal::Undo, {KeyCode::F5});
    manager.setShortcut(Signal::Flip, {KeyCode::Z, KeyModifiers::Ctrl});
    click("Preferences.Keyboard");
    // Writes the search text straight into the shared settings; the frame then applies it, and the
    // row is found by its changed shortcut.
    shortcutSearchSettings().text = "Undo";
    driver.frame();
    const Rect2f row = driver.boxOf("F5");
    // The row's buttons: the shortcut, unbind, and revert at the end.
    std::vector<zgui::DrawItem> icons;
    for (const zgui::DrawItem& item : driver.itemsOf(zgui::LookKind::Icon))
        if (item.contentBox.min.x > row.max.x && item.contentBox.max.y > row.min.y && item.contentBox.min.y < row.max.y)
            icons.push_back(item);
    // The last icon is the one for reverting only if the row has exactly these two, so the count
    // is checked before it is clicked.
    ASSERT_EQ(icons.size(), 2u);
    driver.click(icons.back().contentBox.center());
    driver.frame();
    EXPECT_TRUE(shows("Label.OverwriteShortcut"));
    // While the question is open nothing has moved; only the answer takes the shortcut from Flip.
    EXPECT_EQ(manager.pairOf({KeyCode::Z, KeyModifiers::Ctrl}), Signal::Flip);
    click("Dialog.Shortcut.Overwrite");
    EXPECT_EQ(manager.pairOf({KeyCode::Z, KeyModifiers::Ctrl}), Signal::Undo);
    // Overwriting leaves Flip without a shortcut; it does not get Undo's former F5 in exchange.
    EXPECT_FALSE(manager.shortcutOf(Signal::Flip).isBound());
}

TEST_F(PreferencesDialogs, AShortcutRowsButtonsTellWhatTheyDoAlsoWhenThereIsNothingForThemToDo) {
    ShortcutManager& manager = ShortcutManager::instance();
    click("Preferences.Keyboard");
    shortcutSearchSettings().text = "Undo";
    const struct {
        bool unbound;
        /// Of the row's two icon buttons.
        size_t button;
        const char* tooltip;
    } cases[] = {
        // At its default, there is nothing to go back to; without a shortcut, nothing to remove.
        {false, 1, "Tt.Shortcut.Revert"},
        {true, 0, "Tt.Shortcut.Unbind"},
    };
    for (const auto& [unbound, button, tooltip] : cases) {
        // The order of the rows matters: the first needs Undo at its default, and the second
        // erases that shortcut without putting it back.
        if (unbound) manager.eraseShortcut(Signal::Undo);
        driver.frame();
        // A row without a shortcut shows a text in its place, so the box from which the buttons
        // are found depends on the state.
        const Rect2f row = driver.boxOf(unbound ? wqt::lookup("Shortcut.Unbound") : std::string("Ctrl+Z"));
        std::vector<zgui::DrawItem> icons;
        for (const zgui::DrawItem& item : driver.itemsOf(zgui::LookKind::Icon))
            if (item.contentBox.min.x > row.max.x && item.contentBox.max.y > row.min.y &&
                item.contentBox.min.y < row.max.y)
                icons.push_back(item);
        // Both buttons stay in the row even when one has nothing to do, so the index means the
        // same button in either state.
        ASSERT_EQ(icons.size(), 2u) << tooltip;
        EXPECT_TRUE(driver.restingShows(icons[button].contentBox.center(), wqt::lookup(tooltip))) << tooltip;
    }
}

} // namespace
} // namespace zq
