/*
 * Plays the first frames of a program start against GuiCore, with scripted pointer input and a
 * clock moved by hand, and reads the result back from the draw list. The fixture puts an autosave
 * or a kept save in place before the first frame, answers the dialog by clicking its translated
 * labels, and then checks which paths were asked to be opened. The crash report dialog is tested
 * on its own, drawn by a GuiDriver over a counted source of reports. Settings, signals and the id
 * of the previous session's document live outside the tests, so what a test changes there is put
 * back, and its files are deleted.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "editor/document/checkpoint/NodeGraphCheckpoint.h"
#include "editor/editing/autosave/Autosave.h"
#include "editor/editing/testing/EditorFixture.h"
#include "editor/panels/DocumentCommands.h"
#include "editor/panels/GuiAutosave.h"
#include "editor/panels/GuiCore.h"
#include "editor/panels/GuiCrashReport.h"
#include "editor/settings/DocumentSettings.h"
#include "engine/analytics/testing/RecordingAnalytics.h"
#include "engine/core/Clock.h"
#include "engine/core/PendingFile.h"
#include "engine/core/Translations.h"
#include "engine/core/async/ConcurrencyLimitedExecutor.h"
#include "engine/core/async/MainThread.h"
#include "engine/core/async/PolledExecutor.h"
#include "engine/core/async/ProcessExecutors.h"
#include "engine/reflect/ShellSettings.h"
#include "tests/support/LogCapture.h"
#include "ui/theme/ColorToken.h"
#include "ui/widgets/testing/GuiDriver.h"

namespace zq {
namespace {

using namespace zgui;

// Takes the place of the program's document commands: requests to open are written down in order
// and nothing is opened, so an autosave that was recovered stays on disk until the test deletes
// it.
struct RecordedCommands final : DocumentCommands {
    bool saveDocument(SaveRequest) override { return false; }
    bool replaceChangedFile() override { return false; }
    void requestOpenDocument(std::optional<Path> path) override { opened.push_back(path); }
    void requestNewDocument() override {}
    void requestExit(std::string_view) override {}
    // An entry without a value is a request that named no path, which is why the tests compare
    // with a vector of optionals.
    std::vector<std::optional<Path>> opened;
};

/// The desktop interface from its first frame on, as a start of the program shows it.
struct StartupDialogs : ::testing::Test, morvane::test::EditorFixture {
    static constexpr Vec2 kWindow{1680, 1000};
    /// Enough for the chain of dialogs to run its course.
    static constexpr int kChainFrames = 6;

    // Drops the id that crashWithUnsavedSphere sets, so that the next test in the same process
    // does not start with work to offer.
    ~StartupDialogs() override { previousSessionDocument.reset(); }

    // Draws one frame of a sixtieth of a second and notes which start-up dialogs it showed. A
    // dialog that is up for a single frame is thereby caught in seen, even if it is gone when the
    // test looks.
    void frame() {
        clock.advance(1.0 / 60);
        core.update({.input = input, .windowSize = kWindow}, {.editor = &editor, .core = &commands});
        // Only the address is kept, so find, shows and boxOf describe the latest frame and need at
        // least one to have been drawn.
        list = &core.endFrame();
        // A press and a release count for one frame each. After the pressing frame of a click only
        // held stays true; after the releasing frame, which had held unset, nothing does.
        input.primary = {.held = input.primary.held};
        // The views in seen point at these literals, which live as long as the program, so they
        // cannot dangle.
        for (const char* id : {"CrashReporter.Header", "Dlg.Autosave.Title", "Tt.WelcomeMenu.WelcomeTab"})
            if (shows(id)) seen.insert(id);
    }
    void frames(int count) {
        for (int index = 0; index < count; ++index)
            frame();
    }
    // Takes two frames, one with the button going down and one with it coming up. The place comes
    // from the last frame drawn, so the label has to be in view already; if it is not, boxOf
    // throws and the test fails with the id. The pointer stays there afterwards.
    void click(std::string_view id) {
        input.pointer = boxOf(id).center();
        input.primary = {.pressed = true, .held = true};
        frame();
        input.primary = {.released = true};
        frame();
    }
    // Looks for the translated text of the id, as draw items carry texts and not ids. The whole
    // text must match, and the first item in drawing order wins. The pointer leads into the
    // current list, so it should not be kept over a frame.
    const DrawItem* find(std::string_view id) const {
        const std::string& text = wqt::lookup(id);
        const auto found =
            std::ranges::find_if(list->items, [&](const DrawItem& item) { return item.text.text.text() == text; });
        return found == list->items.end() ? nullptr : &*found;
    }
    bool shows(std::string_view id) const { return find(id) != nullptr; }
    // For texts made with arguments, such as a file name or a time, which cannot be looked up by
    // an id alone.
    bool showsText(const LocString& text) const {
        return std::ranges::any_of(
            list->items, [&](const DrawItem& item) { return std::string_view(item.text.text.text()) == text.text(); });
    }
    Rect2f boxOf(std::string_view id) const {
        if (const DrawItem* item = find(id)) return item->contentBox;
        throw std::runtime_error(std::string(id) + " is not shown");
    }

    /// The autosave that a session leaves when it ends with the sphere unsaved.
    Path crashWithUnsavedSphere() {
        // This executor runs its work when it is drained, so the loop below has to drain it for
        // the autosave to be finished. Waiting for the end also keeps these local executors alive
        // for as long as the save uses them.
        PolledExecutor mainThread;
        SerialExecutor serial(asyncPool());
        // Gives the document an unsaved change, without which there would be nothing to autosave.
        addSphere();
        EXPECT_TRUE(autosaveIfNeeded(editor, asyncExecutor(), serial, mainThread));
        pumpMainThreadUntil([&] {
            mainThread.drain();
            return !editor.isAutosaveInFlight();
        });
        // No session really ends: naming the current document as the previous session's is what
        // makes the next frames treat its autosave as left behind. The path returned is made from
        // the same id, so test and dialog mean the same file.
        previousSessionDocument = editor.documentId();
        return makeAutosavePath(editor.documentId());
    }

    ManualClock clock;
    // Has to stand before core, which is constructed with it: members are built in the order of
    // their declaration and destroyed in reverse.
    zgui::test::MonospaceMeasurer measurer;
    GuiCore core{measurer};
    RecordedCommands commands;
    ZoneInput input;
    // Null until the first call of frame.
    const DrawList* list = nullptr;
    // Gathers over all frames of a test and is not cleared, so it also tells which of the three
    // dialogs never came up.
    std::set<std::string_view> seen;
};

TEST_F(StartupDialogs, AStartAfterANormalEndGoesStraightToTheWelcomeDialog) {
    // In the first frame: each frame costs much on a software device, and the questions with nothing to ask take none.
    frame();
    EXPECT_TRUE(shows("Tt.WelcomeMenu.WelcomeTab"));
    frames(kChainFrames);
    // Covers all seven frames, the first and the six after it, so neither the crash report nor the
    // recovery dialog flashed up in between.
    EXPECT_EQ(seen, (std::set<std::string_view>{"Tt.WelcomeMenu.WelcomeTab"}));
    EXPECT_TRUE(commands.opened.empty());
}

// The recovery dialog stands in the way of the welcome until it is answered, and recovering opens
// the autosave itself, once, by its own path.
TEST_F(StartupDialogs, TheWorkOfAnInterruptedSessionIsOfferedAndRecovered) {
    const Path autosave = crashWithUnsavedSphere();
    ASSERT_TRUE(autosave.isFile());
    frame();
    EXPECT_TRUE(shows("Dlg.Autosave.Title")) << "in the first frame";
    frames(kChainFrames);
    EXPECT_FALSE(seen.contains("CrashReporter.Header"));
    ASSERT_TRUE(shows("Dlg.Autosave.Title"));
    EXPECT_TRUE(shows("Dlg.Autosave.ProjectNoName"));
    EXPECT_FALSE(shows("Tt.WelcomeMenu.WelcomeTab"));

    click("Dlg.Autosave.Recover");
    frames(2);
    EXPECT_FALSE(shows("Dlg.Autosave.Title"));
    EXPECT_FALSE(seen.contains("Tt.WelcomeMenu.WelcomeTab")) << "recovering skips the welcome";
    EXPECT_EQ(commands.opened, (std::vector<std::optional<Path>>{autosave}));
    EXPECT_FALSE(previousSessionDocument) << "offered once per run";
    autosave.deleteFile();
}

// Unlike recovering, cancelling lets the chain go on to the welcome dialog, and the file stays so
// that the work is not lost.
TEST_F(StartupDialogs, CancellingTheRecoveryKeepsTheAutosaveAndWelcomes) {
    const Path autosave = crashWithUnsavedSphere();
    frames(kChainFrames);
    click("Dialog.Cancel");
    frames(2);
    EXPECT_TRUE(shows("Tt.WelcomeMenu.WelcomeTab"));
    EXPECT_TRUE(commands.opened.empty());
    EXPECT_TRUE(autosave.isFile());
    autosave.deleteFile();
}

// The id of the previous session is still set here and only its file is missing, so the offer
// depends on the autosave being there and not on the id alone.
TEST_F(StartupDialogs, AGoneAutosaveIsNotOffered) {
    crashWithUnsavedSphere().deleteFile();
    frames(kChainFrames);
    EXPECT_EQ(seen, (std::set<std::string_view>{"Tt.WelcomeMenu.WelcomeTab"}));
}

TEST_F(StartupDialogs, TheWorkOfATitledDocumentIsNamedWithItsFileAndTheTimeItWasLastSaved) {
    const Path titled(PathRoot::TempDirectory, "startup-titled/Robot.zelt");
    ASSERT_TRUE(titled.parent().createDirectory());
    ASSERT_TRUE(replaceFile(titled, std::string_view("saved by the user")));
    // Comes before the sphere is added: the document takes its title here with nothing unsaved,
    // and the sphere then becomes the change that the autosave holds under that title.
    editor.markSaved(editor.captureForSave(), {.type = EditorDocumentId::Type::Titled, .titledPath = titled});
    const Path autosave = crashWithUnsavedSphere();
    ASSERT_TRUE(autosave.isFile());
    frames(kChainFrames);
    ASSERT_TRUE(shows("Dlg.Autosave.Title"));
    EXPECT_TRUE(showsText(LocId::format("Zq.File_s", "Robot.zelt")));
    EXPECT_TRUE(showsText(localTimeText(titled.lastWriteTime()))) << "the last save";
    EXPECT_TRUE(showsText(localTimeText(autosave.lastWriteTime()))) << "the recovered work";
    EXPECT_FALSE(shows("Error.Internal"));

    // A titled file that has gone since has no time to show, and that is told of.
    click("Dialog.Cancel");
    frames(2);
    // The first offer used up the id, so it is set again for a second one.
    previousSessionDocument = editor.documentId();
    titled.deleteFile();
    morvane::test::LogCapture log(morvane::LogLevel::Warning);
    // The chain of the start has already run, so the dialog is opened by its signal instead.
    raise(Signal::AutosaveRestoreDialog, DialogAction::Open);
    frames(kChainFrames);
    ASSERT_TRUE(shows("Dlg.Autosave.Title"));
    EXPECT_TRUE(showsText(LocId::format("Zq.File_s", "Robot.zelt")));
    // The missing time is replaced by the error text while the file's name, known from the
    // autosave, is still shown.
    EXPECT_TRUE(shows("Error.Internal")) << "the last save";
    // One line over six frames: the failure is not logged anew with each drawing.
    EXPECT_EQ(log.count("Autosave: last write time exc"), 1);
    autosave.deleteFile();
    static_cast<void>(titled.parent().deleteDirectory());
}

// A description that cannot be read is kept apart from that of an untitled document: the project
// line shows the internal error and not the text for work without a name. Recovering still hands
// on the path, so the decision stays with the user.
TEST_F(StartupDialogs, AnAutosaveWhoseDescriptionCannotBeReadIsStillOfferedAsWorkOfNoKnownProject) {
    const Path autosave = crashWithUnsavedSphere();
    ASSERT_TRUE(replaceFile(autosave, std::string_view("not a document")));
    morvane::test::LogCapture log;
    frames(kChainFrames);
    ASSERT_TRUE(shows("Dlg.Autosave.Title"));
    EXPECT_TRUE(shows("Error.Internal")) << "the project line";
    EXPECT_FALSE(shows("Dlg.Autosave.ProjectNoName"));
    EXPECT_TRUE(log.contains("Could not get autosave metadata"));
    click("Dlg.Autosave.Recover");
    frames(2);
    EXPECT_EQ(commands.opened, (std::vector<std::optional<Path>>{autosave}));
    autosave.deleteFile();
}

TEST(AutosaveTimes, AFileWhoseTimeCannotBeReadIsToldOfAndShowsAnInternalError) {
    const morvane::test::LogCapture log(LogLevel::Warning);
    const LocString text = autosaveTimeText(Path::external("/no-such-folder/Robot.zelt"));
    // Compares the id, so the check does not depend on the wording of the translation.
    EXPECT_TRUE(text.is("Error.Internal")) << text.text();
    EXPECT_EQ(log.count("Autosave: last write time exc No such file or directory"), 1);
}

TEST_F(StartupDialogs, ANewDocumentThatASaveLeftBesideItsTargetIsOfferedOnceAndKept) {
    const Path target(PathRoot::TempDirectory, "Locked.zelt");
    // The dialog has to name the project as Locked.zelt, the name of the target, although the file
    // that it offers has a longer one.
    const Path kept(PathRoot::TempDirectory, "Locked.zelt 000.tmp");
    for (const Path& file : {target, kept})
        ASSERT_TRUE(replaceFile(file, std::string_view("scene")).ok());
    // Both lists are settings that outlast a test, so they are emptied before this one save is
    // recorded.
    settings::keptSaves.set({});
    settings::keptSavesToOffer.set({});
    recordKeptSave(kept);

    frames(kChainFrames);
    ASSERT_TRUE(shows("Dlg.Autosave.Title"));
    EXPECT_TRUE(shows("Dlg.KeptSave.NewWork"));
    const std::string project = LocString::format("Zq.File_s", "Locked.zelt").text();
    EXPECT_TRUE(
        std::ranges::any_of(list->items, [&](const DrawItem& item) { return item.text.text.text() == project; }));
    click("Dlg.Autosave.Recover");
    frames(2);
    ASSERT_EQ(commands.opened.size(), 1u);
    // It is the kept file that is opened, not the target beside it. The comparison is between
    // strings, the form in which the setting stores the path.
    EXPECT_EQ(commands.opened[0]->toString(), kept.toString());

    // The next start offers it no more, and no clean-up takes it.
    EXPECT_FALSE(AutosaveRestoreDialog::instance().openAtStart());
    EXPECT_EQ(settings::keptSaves.get(), std::vector{kept.toString()});
    // The file goes first: pruning then finds an entry whose file is gone and drops it, which also
    // leaves the setting empty for later tests.
    kept.deleteFile();
    target.deleteFile();
    pruneKeptSaves();
    EXPECT_TRUE(settings::keptSaves.get().empty());
}

/// Crash reports that earlier runs left.
struct WaitingReports final : CrashReportSource {
    uint64_t pendingReports() override { return count; }
    // The argument is the number to keep, not the number to erase, and the count never grows: of 2
    // reports, keeping 0 leaves 0 and keeping 5 leaves 2.
    void erasePendingReports(uint64_t keep) override { count = std::min(count, keep); }
    uint64_t count = 2;
};

/// Draws the dialog alone, as the dialog host adds it in every frame.
zgui::test::GuiDriver driverOf(zq::CrashReportDialog& dialog) {
    // The driver's function refers to the dialog, so the dialog has to outlive the driver that is
    // returned.
    return zgui::test::GuiDriver(
        [&dialog] {
            // What was raised since the last frame reaches the dialog only through this, so it
            // comes before the drawing.
            g_signals.publish();
            dialog._add(GuiAccessibleState{});
        },
        {1680, 1000});
}

// Runs the three answers one after the other, each with a fresh dialog and two fresh reports.
// Keeping and opening the preferences leave both reports and erasing leaves none; the first two
// answers of the table lead on to the recovery dialog, the third to the preferences.
TEST(CrashReportDialog, WaitingReportsAreToldOfAndKeptErasedOrLeftForThePreferences) {
    enum class Answer { Keep, Erase, Preferences };
    const struct {
        Answer answer;
        const char* button;
        uint64_t left;
        Signal next;
    } cases[] = {
        {Answer::Keep, "CrashReporter.Buttons.IgnoreAndPreserve", 2, Signal::AutosaveRestoreDialog},
        {Answer::Erase, "CrashReporter.Buttons.IgnoreAndErase", 0, Signal::AutosaveRestoreDialog},
        {Answer::Preferences, "CrashReporter.Buttons.OpenPreferences", 2, Signal::PreferencesMenu},
    };
    for (const auto& [answer, button, left, next] : cases) {
        morvane::analytics::test::RecordingAnalytics analytics;
        WaitingReports reports;
        zq::CrashReportDialog dialog(reports);
        std::vector<SignalPayload> raised;
        zgui::test::GuiDriver driver(
            [&] {
                g_signals.publish();
                dialog._add(GuiAccessibleState{});
                // Read after the dialog is drawn and before the next publish, while a signal that
                // it raised in this frame is still pending. The list receives the bare signal, so
                // it equals a payload made from the signal alone.
                for (const Signal signal : {Signal::AutosaveRestoreDialog, Signal::PreferencesMenu})
                    if (g_signals.pending(signal) == static_cast<int32_t>(DialogAction::Open))
                        raised.push_back({signal});
            },
            {1680, 1000});
        dialog.openAtStart();
        driver.frame();
        EXPECT_TRUE(driver.shows(LocString::format("CrashReporter.InstructionsSentryEnabled_i", 2).text()));
        driver.click(wqt::lookup(button));
        driver.frame();
        EXPECT_FALSE(driver.shows(wqt::lookup("CrashReporter.Header")));
        EXPECT_EQ(reports.count, left) << button;
        // Exactly one entry, so the answer raised its signal in a single frame and did not raise
        // the other one.
        EXPECT_EQ(raised, std::vector<SignalPayload>{next}) << button;
        // Only erasing tells the analytics system, with the number of reports that it erased.
        if (answer == Answer::Erase) {
            ASSERT_EQ(analytics.types(), std::vector<std::string>{"info/omitted-crash-report"});
            EXPECT_EQ(*analytics.events[0].find("count", morvane::analytics::kMeasuresScope), "2");
        } else {
            EXPECT_TRUE(analytics.events.empty()) << button;
        }

        // A later opening, from a menu, asks again and no longer goes on to the recovery.
        raised.clear();
        raise(Signal::CrashReportMenu, DialogAction::Open);
        driver.frame();
        // After erasing, no report is left and the menu's signal shows nothing; after the other
        // two answers the dialog comes back.
        EXPECT_EQ(driver.shows(wqt::lookup("CrashReporter.Header")), left > 0) << button;
        // The same button that led to the recovery at start must raise nothing now, as the check
        // below shows.
        if (left > 0) driver.click(wqt::lookup("CrashReporter.Buttons.IgnoreAndPreserve"));
        driver.frame();
        EXPECT_TRUE(raised.empty()) << button;
    }
}

TEST(CrashReportDialog, TheDevelopersExtrasShowItFromTheMenuWithoutReportsAndOkClosesIt) {
    // The setting outlives the test, so it is turned off again at the end.
    settings::crashReporterManualDumps.set(true);
    WaitingReports reports;
    reports.count = 0;
    zq::CrashReportDialog dialog(reports);
    zgui::test::GuiDriver driver = driverOf(dialog);
    // At start there is nothing to tell, extras or not.
    dialog.openAtStart();
    driver.frame();
    driver.frame();
    EXPECT_FALSE(driver.shows(wqt::lookup("CrashReporter.Header")));

    raise(Signal::CrashReportMenu, DialogAction::Open);
    driver.frame();
    EXPECT_TRUE(driver.shows(wqt::lookup("CrashReporter.NoReports")));
    // This label is fixed text and not a translated one, so it is not looked up by an id.
    EXPECT_TRUE(driver.shows("Crash now"));
    EXPECT_TRUE(driver.shows(wqt::lookup("CrashReporter.Buttons.OpenPreferences")));
    EXPECT_FALSE(driver.shows(wqt::lookup("CrashReporter.Buttons.IgnoreAndErase")));
    driver.click(wqt::lookup("Dialog.Ok"));
    driver.frame();
    EXPECT_FALSE(driver.shows(wqt::lookup("CrashReporter.Header")));
    settings::crashReporterManualDumps.set(false);
}

TEST(CrashReportDialog, ItsAnswersAreSecondaryButtonsAndTheErasingAndTheOkAccentOnes) {
    settings::crashReporterManualDumps.set(true);
    WaitingReports reports;
    // With two reports waiting and the extras on, all five buttons are in the dialog together, so
    // one drawing serves the whole table.
    zq::CrashReportDialog dialog(reports);
    zgui::test::GuiDriver driver = driverOf(dialog);
    // The driver must draw with the theme whose colour table gives the expected fills below.
    driver.input.theme = kDarkTheme;
    dialog.openAtStart();
    driver.frame();
    driver.frame();
    const ColorTable& table = colorTableForTheme(kDarkTheme);
    const uint32_t secondary = table[ColorToken::gray_100], accent = table[ColorToken::accent_background_default];
    const struct {
        std::string label;
        uint32_t fill;
    } buttons[] = {
        {"Crash now", secondary},
        {wqt::lookup("CrashReporter.Buttons.OpenPreferences"), secondary},
        {wqt::lookup("CrashReporter.Buttons.IgnoreAndPreserve"), secondary},
        {wqt::lookup("CrashReporter.Buttons.IgnoreAndErase"), accent},
        {wqt::lookup("Dialog.Ok"), accent},
    };
    for (const auto& [label, fill] : buttons) {
        // The frontmost box under the label: the button's own.
        const DrawItem* box = nullptr;
        // Runs to the end without stopping at a match: later items are drawn over earlier ones, so
        // the last box that holds the label's centre is the button, and the dialog's own
        // background, drawn before it, is passed over.
        for (const DrawItem& item : driver.drawList().items)
            if ((item.look.kind == LookKind::RoundedBox || item.look.kind == LookKind::Pill) &&
                item.borderBox.contains(driver.boxOf(label).center()))
                box = &item;
        ASSERT_NE(box, nullptr) << label;
        EXPECT_EQ(box->background, fill) << label;
    }
    settings::crashReporterManualDumps.set(false);
}

} // namespace
} // namespace zq
