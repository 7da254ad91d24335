/*
 * Runs the whole interface headless, frame by frame, and judges it by the draw list of its last
 * frame, by the signals it leaves raised and by the commands it asks of the editor core. Most
 * window tests share one fixture: a test raises a signal or sets the pointer, runs a frame or two,
 * then looks for a text by its translation id. Signals, feature flags, the language and the
 * shortcut search outlive a test, so tests that change them reset them. Further tests drive a
 * single docked panel through a driver of its own, or turn hand-filled input bindings into the
 * input that the interface receives.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "editor/document/checkpoint/NodeGraphCheckpoint.h"
#include "editor/editing/testing/EditorFixture.h"
#include "editor/input/InputBinder.h"
#include "editor/input/InteractionArbiter.h"
#include "editor/panels/DialogHost.h"
#include "editor/panels/DocumentCommands.h"
#include "editor/panels/GuiCore.h"
#include "editor/panels/GuiHeaderBar.h"
#include "editor/panels/GuiWelcome.h"
#include "editor/panels/export/ExportQueue.h"
#include "editor/panels/export/ExportSceneDialog.h"
#include "editor/panels/shortcuts/ShortcutList.h"
#include "engine/core/Clock.h"
#include "engine/core/Translations.h"
#include "engine/math/MathFormat.h"
#include "engine/reflect/FeatureFlags.h"
#include "engine/window/PlatformWindowManager.h"
#include "tests/support/ExpectAssertion.h"
#include "tests/support/LogCapture.h"
#include "ui/widgets/basic/Containers.h"
#include "ui/widgets/basic/Text.h"
#include "ui/widgets/testing/GuiDriver.h"
#include "ui/widgets/text/TextInput.h"

namespace zq {
namespace {

using namespace zgui;

/// Records what the interface asks of the editor core; a save succeeds as `saveSucceeds` says.
struct RecordingCommands final : DocumentCommands {
    // Each recorded call ends in a space, so that one comparison checks which calls came and in
    // what order: "save exit " means that the save came first.
    bool saveDocument(SaveRequest) override {
        calls += "save ";
        return saveSucceeds;
    }
    // Left out of the record: a request that lands here does not show up in `calls`.
    bool replaceChangedFile() override { return false; }
    void requestOpenDocument(std::optional<Path> path) override {
        // The path is written after the verb when there is one, so "open " alone means a request
        // without a chosen document.
        calls += path ? "open " + path->toString() + " " : std::string("open ");
    }
    void requestNewDocument() override { calls += "new "; }
    void requestExit(std::string_view reason) override { calls += "exit "; }

    bool saveSucceeds = true;
    std::string calls;
};

/// The interface at the desktop's smallest window, driven as the editor's frame drives it.
struct DesktopFrame : ::testing::Test, morvane::test::EditorFixture {
    static constexpr Vec2 kWindow{1680, 1000};

    // The signals live as long as the process; an earlier interface leaves what its last frame raised in them.
    DesktopFrame() { g_signals = {}; }

    // Draws one frame a sixtieth of a second after the last and then ages the input. Pressed and
    // released last for this single frame while held stays, and typed text is delivered once. The
    // secondary button is not aged here, so whoever sets it must also clear it.
    void frame() {
        clock.advance(1.0 / 60);
        // The window, scale and pointer flag are read anew here, so a test changes them by
        // assigning the members and drawing again.
        core.update({.input = input, .windowSize = window, .scale = scale, .pointerInUse = pointerInUse},
                    {.feedback = &editor.feedback(), .editor = &editor, .core = &commands});
        list = &core.endFrame();
        input.primary = {.held = input.primary.held};
        input.typed.clear();
    }
    /// A start ends on the welcome dialog, which holds the pointer until it is closed.
    void closeWelcome() {
        // Stops at the first frame that has the dialog open. The bound of ten turns a dialog that
        // never opens into a failed assertion instead of an endless loop.
        for (int start = 0; start < 10 && !WelcomeDialog::instance().isOpen(); ++start)
            frame();
        // A fatal failure in here returns from this helper alone; the calling test still goes on.
        ASSERT_TRUE(WelcomeDialog::instance().isOpen());
        raise(Signal::WelcomeMenu, DialogAction::Close);
        frame();
        frame();
        ASSERT_FALSE(shows("Tt.WelcomeMenu.WelcomeTab"));
    }
    // Presses and releases at the middle of the item, over two frames, because a press and its
    // release have to arrive separately. It throws through `itemOf` if the text is not in the last
    // frame drawn, so whatever holds the target must already be on screen.
    void click(std::string_view id) {
        // Boxes are in window pixels and the pointer is in unscaled units, hence the division: a
        // box centred at x = 1250 with a scale of 1.25 is clicked at 1000.
        input.pointer = boxOf(id).center() / scale;
        input.primary = {.pressed = true, .held = true};
        frame();
        input.primary = {.released = true};
        frame();
    }
    /// A press and a release of the secondary button where the pointer stands.
    void secondaryClick() {
        // The empty third state puts the button back to rest, since `frame()` leaves it as it was;
        // without it the release would be repeated in every later frame.
        for (const ButtonInput button :
             {ButtonInput{.pressed = true, .held = true}, ButtonInput{.released = true}, ButtonInput{}}) {
            input.secondary = button;
            frame();
        }
    }
    /// Throws unless the text is shown.
    const DrawItem& itemOf(std::string_view text) const {
        // The whole text has to match, trailing spaces included, and the first match in drawing
        // order wins when several items bear the same text.
        const auto found =
            std::ranges::find_if(list->items, [&](const DrawItem& item) { return item.text.text.text() == text; });
        if (found == list->items.end()) throw std::runtime_error(std::string(text) + " is not shown");
        return *found;
    }
    Rect2f boxOf(std::string_view id) const { return itemOf(wqt::lookup(id)).contentBox; }
    // Takes a translation id and not the text itself. Texts that have no id, such as the names of
    // shapes, need a search of their own.
    bool shows(std::string_view id) const {
        const std::string& text = wqt::lookup(id);
        return std::ranges::any_of(list->items, [&](const DrawItem& item) { return item.text.text.text() == text; });
    }

    ManualClock clock;
    zgui::test::MonospaceMeasurer measurer;
    // Built from `measurer`, which must therefore stay declared before it: members are constructed
    // in the order of their declaration.
    GuiCore core{measurer};
    RecordingCommands commands;
    ZoneInput input;
    // Starts at the usual size, but a test may change it between frames, as the one on small
    // windows does.
    Vec2 window = kWindow;
    float scale = 1;
    // False stands for work with the controllers alone, when the mouse is not in use.
    bool pointerInUse = true;
    const DrawList* list = nullptr;
};

/// Each run of the editor, even a second one in the same process, opens its first dialog of the start in its first
/// frame.
struct StartChain : ::testing::Test, morvane::test::EditorFixture {};

TEST_F(StartChain, TheFirstFrameOfEachRunAloneOpensTheStartsDialog) {
    zgui::test::MonospaceMeasurer measurer;
    const std::string& welcome = wqt::lookup("Tt.WelcomeMenu.WelcomeTab");
    // The second run has a new interface in the same process, which shows that the start depends
    // on the interface and not on a once-per-process flag.
    for (int run = 0; run < 2; ++run) {
        GuiCore gui{measurer};
        for (int frameIndex = 0; frameIndex < 3; ++frameIndex) {
            gui.update({.windowSize = DesktopFrame::kWindow}, {.editor = &editor});
            const bool shown = std::ranges::any_of(
                gui.endFrame().items, [&](const DrawItem& item) { return item.text.text.text() == welcome; });
            // Three frames are needed: the first must show the dialog, and the other two show that
            // it goes after the close and does not come back.
            EXPECT_EQ(shown, frameIndex == 0) << "run " << run << ", frame " << frameIndex;
            // Closed at once, it stays closed.
            if (frameIndex == 0) raise(Signal::WelcomeMenu, DialogAction::Close);
            // The signals are published by hand at the end of each frame, after the close has been
            // raised, so that the next frame finds it.
            g_signals.publish();
        }
    }
}

TEST_F(StartChain, ANewInterfaceShowsNoDialogThatAnEarlierOneLeftOpen) {
    zgui::test::MonospaceMeasurer measurer;
    RecordingCommands commands;
    // A dialog that its signal alone drives, and one that keeps its own state.
    const struct {
        Signal signal;
        const char* title;
    } dialogs[] = {{Signal::QuitDialog, "File.ReallyQuit"}, {Signal::PreferencesMenu, "Preferences.Title"}};
    // Run 0 opens the dialog and leaves it open when its interface is destroyed; run 1 raises
    // nothing, so whatever it shows must have leaked from run 0.
    for (const auto& [signal, title] : dialogs) {
        const std::string& text = wqt::lookup(title);
        for (int run = 0; run < 2; ++run) {
            GuiCore gui{measurer};
            // Nor the search that the Preferences dialog's keyboard tab was left filtered on.
            if (run == 1) EXPECT_EQ(shortcutSearchSettings().text, "") << title;
            // Raised after the interface is built, so its construction cannot sweep the request or
            // the search text away.
            if (run == 0) {
                raise(signal, DialogAction::Open);
                shortcutSearchSettings().text = "Undo";
            }
            // Overwritten in every frame, so the check below speaks of the third frame, once the
            // dialog has had time to appear.
            bool shown = false;
            for (int frameIndex = 0; frameIndex < 3; ++frameIndex) {
                gui.update({.windowSize = DesktopFrame::kWindow},
                           {.feedback = &editor.feedback(), .editor = &editor, .core = &commands});
                shown = std::ranges::any_of(gui.endFrame().items,
                                            [&](const DrawItem& item) { return item.text.text.text() == text; });
            }
            EXPECT_EQ(shown, run == 0) << title << ", run " << run;
            // What the run raised last is not for the next.
            g_signals = {};
        }
    }
}

TEST_F(DesktopFrame, EachAnswerToTheQuitQuestionDoesWhatItSays) {
    const struct {
        const char* button;
        bool saveSucceeds;
        const char* calls;
    } cases[] = {
        {"Dialog.Cancel", true, ""},
        {"Dialog.Discard", true, "exit "},
        {"Dialog.SaveCurrentWork", true, "save exit "},
        // A save that fails or is cancelled keeps the program running.
        {"Dialog.SaveCurrentWork", false, "save "},
    };
    // The cases run on one interface, so each must leave the question closed for the next. The
    // last one asks for a save that returns false, and the record must then stop at "save "
    // without an exit.
    for (const auto& [button, saveSucceeds, calls] : cases) {
        commands.saveSucceeds = saveSucceeds;
        commands.calls.clear();
        raise(Signal::QuitDialog, DialogAction::Open);
        // The first frame takes in the signal and the second gives the dialog time to be laid out,
        // so that its buttons have boxes to click.
        frame();
        frame();
        ASSERT_TRUE(shows("File.ReallyQuit")) << button;
        click(button);
        // Checked straight after the click, so the answer has to act within the press and release
        // frames; the question itself has one more frame to disappear.
        EXPECT_EQ(commands.calls, calls) << button;
        frame();
        EXPECT_FALSE(shows("File.ReallyQuit")) << button << " closes the question";
    }
}

TEST_F(DesktopFrame, TheOtherQuestionsAskForWhatTheyWarnOf) {
    // The direct question takes its document from this shared path, so it must be set before the
    // signal is raised.
    chosenDocumentPath() = Path::external("/scenes/a chosen one.zelt");
    const struct {
        Signal signal;
        const char* text;
        const char* discardCalls;
    } cases[] = {
        {Signal::NewConfirmDialog, "File.ReallyReset", "new "},
        {Signal::OpenConfirmDialog, "Text.ConfirmOpenAnotherProject", "open "},
        {Signal::OpenDirectConfirmDialog, nullptr, "open /scenes/a chosen one.zelt "},
    };
    for (const auto& [signal, text, discardCalls] : cases) {
        commands.calls.clear();
        raise(signal, DialogAction::Open);
        frame();
        frame();
        // The direct question has no fixed text to look up, because its text contains the path; it
        // is checked after the loop instead.
        if (text) EXPECT_TRUE(shows(text)) << enumName(signal);
        click("Dialog.Discard");
        EXPECT_EQ(commands.calls, discardCalls) << enumName(signal);
    }
    // The chosen document is named with its folder, which tells it from others of its name.
    raise(Signal::OpenDirectConfirmDialog, DialogAction::Open);
    frame();
    frame();
    // `itemOf` throws when nothing matches, so the absence of an exception is the check that the
    // text, full path included, is on screen.
    EXPECT_NO_THROW(itemOf(LocId::format("Text.ConfirmOpenChosenProject_s", "/scenes/a chosen one.zelt").text()));
}

TEST_F(DesktopFrame, RevertingReopensTheSavedFile) {
    const Path file = Path::external("/scenes/kept.zelt");
    // Gives the open document a file of its own, which is the path that the revert is expected to
    // ask for.
    editor.markSaved(editor.captureForSave(), {.type = EditorDocumentId::Type::Titled, .titledPath = file});
    raise(Signal::RevertConfirmDialog, DialogAction::Open);
    frame();
    frame();
    ASSERT_TRUE(shows("Text.ConfirmRevertProject"));
    // Reverting throws the changes away by intent, so this question offers no save, unlike the one
    // on quitting.
    EXPECT_FALSE(shows("Dialog.SaveCurrentWork"));
    click("Dialog.Revert");
    EXPECT_EQ(commands.calls, "open /scenes/kept.zelt ");
}

TEST_F(DesktopFrame, OnlyOpenAndCloseChangeWhetherAQuestionStands) {
    // The steps share one question and are order dependent: each starts from the state that the
    // one before it left. Payload 5 comes once while the question is closed and once while it is
    // open, to show that it changes neither state; Confirm is tried both ways too.
    const struct {
        int32_t payload;
        bool shown;
    } steps[] = {{5, false},
                 {int32_t(DialogAction::Open), true},
                 {int32_t(DialogAction::Confirm), true},
                 {int32_t(DialogAction::Reset), true},
                 {5, true},
                 {int32_t(DialogAction::None), true},
                 {int32_t(DialogAction::Close), false},
                 {int32_t(DialogAction::Confirm), false}};
    for (const auto& [payload, shown] : steps) {
        raise(Signal::NewConfirmDialog, payload);
        frame();
        frame();
        EXPECT_EQ(shows("File.ReallyReset"), shown) << "after payload " << payload;
    }
    // A press outside a question does not dismiss it.
    raise(Signal::NewConfirmDialog, DialogAction::Open);
    frame();
    frame();
    // y points up from the window's top left corner, so in a window 1000 high this is 10 pixels
    // from the left and 10 from the bottom, well away from a dialog in the middle.
    input.pointer = Vec2(10, -990);
    input.primary = {.pressed = true, .held = true};
    frame();
    input.primary = {.released = true};
    frame();
    EXPECT_TRUE(shows("File.ReallyReset"));
}

TEST_F(DesktopFrame, TheReferenceImageNoticeClosesOutsideAndCanBeSilencedForTheRun) {
    // Asks for the notice and tells whether it came up, so the same call serves to show that it
    // opens, reopens and finally stays away.
    const auto open = [&] {
        raise(Signal::OpenImportRefArtNotice, DialogAction::Open);
        frame();
        frame();
        return shows("Text.ImportedRefArtNotice");
    };
    ASSERT_TRUE(open());
    // Unlike the questions, the notice goes at a press beside it.
    input.pointer = Vec2(10, -990);
    input.primary = {.pressed = true, .held = true};
    frame();
    input.primary = {.released = true};
    frame();
    EXPECT_FALSE(shows("Text.ImportedRefArtNotice"));

    ASSERT_TRUE(open());
    // Ticked before Continue, since Continue closes the notice and the choice would be gone from
    // the screen.
    click("Dialog.DontShowAgain");
    click("Dialog.Continue");
    frame();
    EXPECT_FALSE(shows("Text.ImportedRefArtNotice"));
    // The signal is raised as before, but the notice must now ignore it.
    EXPECT_FALSE(open());
}

TEST_F(DesktopFrame, TheHeaderNamesTheDocumentAndMarksUnsavedWork) {
    frame();
    // The name is followed by two characters in either case: two spaces when the work is saved, or
    // an asterisk and a space when it is not. Searches for a name must include them.
    EXPECT_NO_THROW(itemOf(wqt::lookup("FileBrowser.Untitled") + "  "));

    const Path file = Path::external("/scenes/Harbour.zelt");
    editor.markSaved(editor.captureForSave(), {.type = EditorDocumentId::Type::Titled, .titledPath = file});
    frame();
    // The folder and the extension are dropped: "/scenes/Harbour.zelt" is shown as "Harbour".
    EXPECT_NO_THROW(itemOf("Harbour  "));

    // Any edit will do here; it makes the document differ from what was just marked as saved.
    addSphere();
    frame();
    EXPECT_NO_THROW(itemOf("Harbour* "));
    // The name stands in the middle of the window, under the menu bar.
    const Rect2f title = itemOf("Harbour* ").contentBox;
    // The middle of the 1680 wide window is 840, and the title may be off by up to 2 pixels.
    EXPECT_NEAR(title.center().x, kWindow.x / 2, 2);
    // With y pointing up, a top edge below the menu's bottom edge means that the title stands
    // under the bar.
    EXPECT_LT(title.max.y, boxOf("Menu.File.Title").min.y);

    // A long name is cut short at three tenths of the window, still in the middle.
    const std::string longName(300, 'w');
    editor.markSaved(editor.captureForSave(),
                     {.type = EditorDocumentId::Type::Titled, .titledPath = Path::external("/" + longName + ".zelt")});
    frame();
    // The item is found by all 300 letters because the cut is made in drawing; the text that the
    // item carries stays whole.
    const DrawItem& cut = itemOf(longName + "  ");
    EXPECT_EQ(cut.overflow, Overflow::Truncate);
    // Three tenths of 1680 is 504 pixels, with half a pixel allowed for rounding.
    EXPECT_LE(cut.contentBox.width(), 0.3f * kWindow.x + 0.5f);
    EXPECT_NEAR(cut.contentBox.center().x, kWindow.x / 2, 2);

    // Recovered work bears the name of the document it was recovered from, and is in no file of the user's yet.
    using Original = AutosaveMetadata::OriginalDocumentType;
    const auto recovered = [&](AutosaveMetadata metadata) {
        editor.markSaved(editor.captureForSave(),
                         {.type = EditorDocumentId::Type::Autosave, .autosaveMetadata = std::move(metadata)});
        frame();
    };
    recovered({.type = Original::Titled, .titledPath = Path::external("/scenes/Quay.zelt")});
    // The asterisk is there although the work was marked as saved a moment before, because an
    // autosave does not count as the user's own file.
    EXPECT_NO_THROW(itemOf("Quay* "));
    recovered({.type = Original::Untitled, .untitledTime = 1700000000});
    EXPECT_NO_THROW(itemOf(wqt::lookup("FileBrowser.Untitled") + "* "));
}

TEST_F(DesktopFrame, TheHeaderOffersOnlyTheModesThatThisProgramHasAndExportStartsWithTheMoveTool) {
    // The dialog holds the pointer, so the clicks on the tabs would not reach them while it is
    // open.
    closeWelcome();
    EXPECT_TRUE(shows("Setting.ModelMode"));
    EXPECT_TRUE(shows("Setting.ExportMode"));
    EXPECT_FALSE(shows("Setting.RenderMode"));
    click("Setting.ExportMode");
    EXPECT_EQ(g_signals.payload<AppMode>(Signal::ChangeMode), AppMode::Export);
    // Export starts with the move tool in hand; going back to modelling keeps the tool.
    EXPECT_EQ(g_signals.payload<ToolName>(Signal::ChangeTool), ToolName::Move);
    click("Setting.ModelMode");
    EXPECT_EQ(g_signals.payload<AppMode>(Signal::ChangeMode), AppMode::Model);
    // An empty payload also shows that the Move raised by the earlier click does not linger into
    // later frames.
    EXPECT_FALSE(g_signals.payload<ToolName>(Signal::ChangeTool).has_value());
}

TEST_F(DesktopFrame, TheModeTabsWaitWhileAnExportIsUnderWay) {
    closeWelcome();
    {
        // The open step keeps the queued export from starting, so that it stays queued for the whole test.
        auto held = step();
        ExportQueue::instance().push({.kind = ExportQueueItem::Kind::Scene, .name = "scene"});
        click("Setting.ExportMode");
        EXPECT_FALSE(g_signals.payload<AppMode>(Signal::ChangeMode).has_value());
        EXPECT_FALSE(g_signals.payload<ToolName>(Signal::ChangeTool).has_value());
        // Emptied while the step is still open; once the step ends, a queued export would be free
        // to start.
        ExportQueue::instance().clear();
    }
    // The same click now works, which shows that it was the queue that held the tabs back and not
    // the click that missed.
    click("Setting.ExportMode");
    EXPECT_EQ(g_signals.payload<AppMode>(Signal::ChangeMode), AppMode::Export);
}

TEST_F(DesktopFrame, ThePanelSwitcherIsSmallBesideTheMouseAndGoesWithTheHeaderWithTheControllersAlone) {
    // With no panel docked, no panel header can contribute the same icon, so what is measured
    // below belongs to the switcher.
    core.supportMenu(AppMode::Model) = SupportMenu::None;
    // Draws a frame and returns the height of the tallest icon of that kind, or 0 when none is
    // drawn, which is how its absence is detected.
    const auto switcherIconHeight = [&] {
        frame();
        float height = 0;
        for (const DrawItem& item : list->items)
            if (item.look.kind == LookKind::Icon && item.look.icon == SvgIcon::ListHierarchical)
                height = std::max(height, item.contentBox.max.y - item.contentBox.min.y);
        return height;
    };
    const float beside = switcherIconHeight();
    pointerInUse = false;
    const float alone = switcherIconHeight();
    pointerInUse = true;
    ASSERT_GT(beside, 0);
    EXPECT_EQ(alone, 0) << "the palette has the switcher then";
}

TEST(SupportMenus, EachPanelIsOfferedInItsModes) {
    using enum SupportMenu;
    using Mode = AppMode;
    const struct {
        SupportMenu menu;
        Mode mode;
        bool allowed;
    } cases[] = {
        {None, Mode::Model, false},           {Outliner, Mode::Model, true},       {Outliner, Mode::Export, true},
        {Material, Mode::Capture, true},      {ColorPicker, Mode::Model, true},    {ColorPicker, Mode::Capture, false},
        {Environment, Mode::Capture, true},   {Environment, Mode::Export, false},  {ProjectStats, Mode::Model, false},
        {ProjectStats, Mode::Capture, false}, {ProjectStats, Mode::Export, false}, {Viewport, Mode::Export, false},
        {Asset, Mode::Model, false},
    };
    for (const auto& [menu, mode, allowed] : cases)
        EXPECT_EQ(isSupportMenuAllowed(menu, mode), allowed) << enumName(menu) << " in " << enumName(mode);

    // The flags are read at each call.
    const bool multiAsset = feature::multiAsset.get();
    feature::multiAsset.set(false);
    EXPECT_FALSE(isSupportMenuAllowed(Asset, Mode::Export));
    feature::multiAsset.set(true);
    EXPECT_TRUE(isSupportMenuAllowed(Asset, Mode::Export));
    feature::multiAsset.set(multiAsset);

    // A value without a case must both report itself, exactly once, and answer false, so that such
    // a panel is refused and not offered.
    morvane::test::ExpectAssertion missing("Missing case for INVALID(12)", 1);
    EXPECT_FALSE(isSupportMenuAllowed(static_cast<SupportMenu>(12), Mode::Model));
}

TEST_F(DesktopFrame, WithTheControllersAloneTheWindowHoldsNoColumnsNoBarsAndNoMenuOfTheView) {
    frame();
    ASSERT_TRUE(shows("Label.SupportOutliner"));
    ASSERT_TRUE(shows("Scope.Title"));
    pointerInUse = false;
    frame();
    EXPECT_FALSE(shows("Label.SupportOutliner"));
    EXPECT_FALSE(shows("Scope.Title")) << "the bars go with the mouse";
    EXPECT_FALSE(shows("Menu.File.Title"));
    // The welcome dialog that the start opens would close a menu that opens behind it.
    for (int frames = 0; frames < 2; ++frames)
        frame();
    raise(Signal::WelcomeMenu, DialogAction::Close);
    for (int frames = 0; frames < 2; ++frames)
        frame();
    ASSERT_FALSE(shows("Tt.WelcomeMenu.WelcomeTab"));

    // The middle of the window, at (840, -500), which is over the view and clear of the bars.
    input.pointer = kWindow * Vec2(0.5f, -0.5f);
    secondaryClick();
    EXPECT_FALSE(shows("ActionsMenu.TopHeader"));
    // The mouse brings them back, and its release over the view opens the menu.
    pointerInUse = true;
    frame();
    secondaryClick();
    EXPECT_TRUE(shows("Scope.Title"));
    EXPECT_TRUE(shows("ActionsMenu.TopHeader"));
}

TEST_F(DesktopFrame, TheContextMenuListsTheShapesThatWereUnderThePointerWhenItOpenedUntilItCloses) {
    closeWelcome();
    const NodeRef front = addSphere(), behind = addSphere(Pose::fromPosition({0.1f, 0, 0}));
    editor.graph().setName(front, LocId::literal("Front"));
    editor.graph().setName(behind, LocId::literal("Behind"));
    // The outliner would list them too.
    core.setSupportMenu(AppMode::Model, SupportMenu::None);
    // Shape names are literal texts here, so they are compared directly and not through a
    // translation id as in `shows`.
    const auto listed = [&](std::string_view name) {
        return std::ranges::any_of(list->items, [&](const DrawItem& item) { return item.text.text.text() == name; });
    };
    input.pointer = kWindow * Vec2(0.5f, -0.5f);
    // The hover state is written by hand in place of picking in the scene, and must be set before
    // the click that opens the menu.
    editor.hoverState().hoveredNodes = {front, behind};
    secondaryClick();
    ASSERT_TRUE(shows("ActionsMenu.ShapeAtCursor"));
    EXPECT_TRUE(listed("Front") && listed("Behind")) << "both shapes under the pointer";

    // The pointer moves on to the front shape alone: the open menu keeps its list.
    editor.hoverState().hoveredNodes = {front};
    for (int frames = 0; frames < 3; ++frames)
        frame();
    EXPECT_TRUE(listed("Front") && listed("Behind"));

    // Closed, and opened again, it lists what is under the pointer then.
    input.pointer = kWindow * Vec2(0.4f, -0.4f);
    input.primary = {.pressed = true, .held = true};
    frame();
    input.primary = {.released = true};
    frame();
    ASSERT_FALSE(shows("ActionsMenu.TopHeader"));
    input.pointer = kWindow * Vec2(0.5f, -0.5f);
    secondaryClick();
    ASSERT_TRUE(shows("ActionsMenu.ShapeAtCursor"));
    EXPECT_TRUE(listed("Front"));
    // By now only the front shape is hovered, so the shape still listed a moment ago has to be
    // gone.
    EXPECT_FALSE(listed("Behind"));
}

TEST_F(DesktopFrame, APanelThatTheModeDoesNotOfferIsRefused) {
    // What a new interface starts with: each mode remembers a panel of its own, and the Export
    // mode's is the Asset panel checked below.
    EXPECT_EQ(core.supportMenu(AppMode::Model), SupportMenu::Outliner);
    EXPECT_EQ(core.supportMenu(AppMode::Capture), SupportMenu::Viewport);
    {
        morvane::test::ExpectAssertion refused("Cannot set support menu ColorPicker on app mode Export", 1);
        core.setSupportMenu(AppMode::Export, SupportMenu::ColorPicker);
    }
    // A refused request leaves the earlier panel in place; it does not fall back to no panel.
    EXPECT_EQ(core.supportMenu(AppMode::Export), SupportMenu::Asset);
    // None is accepted as a choice here: it means that the mode has no panel docked.
    core.setSupportMenu(AppMode::Export, SupportMenu::None);
    EXPECT_EQ(core.supportMenu(AppMode::Export), SupportMenu::None);
}

TEST_F(DesktopFrame, TheExportDialogTakesTheAssetPanelsPlaceWhileItIsOpen) {
    closeWelcome();
    ASSERT_EQ(core.supportMenu(AppMode::Export), SupportMenu::Asset);
    raise(Signal::ExportMenu, DialogAction::Open);
    frame();
    frame();
    ASSERT_TRUE(ExportSceneDialog::instance().isOpen());
    EXPECT_EQ(core.supportMenu(AppMode::Export), SupportMenu::None);
    raise(Signal::ExportMenu, DialogAction::Close);
    frame();
    frame();
    ASSERT_FALSE(ExportSceneDialog::instance().isOpen());
    // The panel comes back by itself once the dialog closes; nothing in this test sets it again.
    EXPECT_EQ(core.supportMenu(AppMode::Export), SupportMenu::Asset);
}

TEST_F(DesktopFrame, FileExportOpensTheExportModeOnItsAssetPanel) {
    closeWelcome();
    // Emptied first, so that finding the Asset panel afterwards can only be the work of the menu
    // entry.
    core.setSupportMenu(AppMode::Export, SupportMenu::None);
    click("Menu.File.Title");
    // The entry can be clicked because the click on the title has already drawn the open menu; in
    // the other order `click` would throw.
    click("Menu.File.Export");
    EXPECT_EQ(core.supportMenu(AppMode::Export), SupportMenu::Asset);
    // Without assets the mode keeps what it had, and nothing is reported.
    feature::multiAsset.set(false);
    core.setSupportMenu(AppMode::Export, SupportMenu::None);
    click("Menu.File.Title");
    click("Menu.File.Export");
    EXPECT_EQ(core.supportMenu(AppMode::Export), SupportMenu::None);
    feature::multiAsset.set(true);
}

/// A docked panel that says when it is drawn.
struct ProbePanel final : IGuiSupport {
    // Stands in for a real panel's contents. The checks below look for "Probe body", without the
    // leading sign.
    void gui(const GuiAccessibleState&) override { gui().add(Body{.label = "@Probe body"}); }
    // The name of the base's drawing function is taken by the body's own.
    static ZoneGui& gui() { return zgui::gui(); }
};

TEST(SupportPanel, TheHostDrawsTheHeaderAtThePanelsWidthAndItsCloseButtonClosesIt) {
    ProbePanel panel;
    // The driver's function captures this by reference, so assigning it changes the panel drawn in
    // the next frame, and the close button can write None back into it.
    SupportMenu current = SupportMenu::Outliner;
    GuiAccessibleState state;
    zgui::test::GuiDriver driver([&] {
        const auto column = gui().add(Col{.hugH = true});
        guiSupportPanel(current, state, &panel);
    });
    // The header's icon stands at its left, within the padding, and its close button at its right.
    const auto headerSpan = [&] {
        float left = kInfinity, right = -kInfinity;
        for (const DrawItem& item : driver.drawList().items) {
            if (item.look.icon == SvgIcon::ListHierarchical || item.look.icon == SvgIcon::Material)
                left = item.borderBox.min.x;
            if (item.look.kind == LookKind::RoundedBox || item.look.icon == SvgIcon::PanelClose)
                right = std::max(right, item.borderBox.max.x);
        }
        return right - left;
    };
    constexpr float kPaddings = 8 + 4 + 8;
    driver.frame();
    ASSERT_TRUE(driver.shows("Probe body"));
    // The outliner is wider than the other panels.
    EXPECT_NEAR(headerSpan(), 292 - kPaddings, 0.5f);
    current = SupportMenu::Material;
    driver.frame();
    EXPECT_NEAR(headerSpan(), 272 - kPaddings, 0.5f);

    for (const DrawItem& item : driver.itemsOf(LookKind::Icon))
        if (item.look.icon == SvgIcon::PanelClose) driver.click(item.contentBox.center());
    EXPECT_EQ(current, SupportMenu::None);

    // A panel that the mode does not offer is not drawn.
    current = SupportMenu::ColorPicker;
    state.mode = AppMode::Capture;
    // Must exist before the frame that draws, because it is that frame which reports the mismatch.
    morvane::test::LogCapture log;
    driver.frame();
    EXPECT_FALSE(driver.shows("Probe body"));
    EXPECT_TRUE(log.contains("How did ColorPicker get enabled for mode Capture"));
}

TEST(SupportPanel, WithImageGenerationSwitchedOnTheCaptureModeOffersItsPanelWhichSaysItIsLeftOut) {
    // Remembered so that the flag, which outlives the test, can be put back at the end.
    const bool pastrune = feature::pastrune.get();
    feature::pastrune.set(true);
    SupportMenu current = SupportMenu::None;
    GuiAccessibleState state{.mode = AppMode::Capture};
    // The factory hands back a maker for the panel, not the panel itself, and null for a slot
    // without a class; hence the check before it is called.
    const auto panel = supportPanelFactory(SupportMenu::Pastrune);
    ASSERT_NE(panel, nullptr) << "a slot without a class is never offered";
    const std::unique_ptr<IGuiSupport> pastrunePanel = panel();
    zgui::test::GuiDriver driver([&] {
        const auto column = gui().add(Col{.hugH = true});
        guiSupportMenuSwitcher(current, state.mode, false);
        // The switcher runs first and may change `current`, so a choice made in it can reach the
        // panel below in the same frame.
        if (current != SupportMenu::None) guiSupportPanel(current, state, pastrunePanel.get());
    });
    driver.frame();
    // Kept in a named vector because the iterator found in it is used after the search; a search
    // in a temporary would give back nothing usable.
    const std::vector<DrawItem> icons = driver.itemsOf(LookKind::Icon);
    const auto button =
        std::ranges::find(icons, SvgIcon::Pastrune, [](const DrawItem& item) { return item.look.icon; });
    ASSERT_NE(button, icons.end());
    driver.click(button->contentBox.center());
    // One more frame draws with the newly chosen panel before its texts are looked for.
    driver.frame();
    EXPECT_EQ(current, SupportMenu::Pastrune);
    EXPECT_TRUE(driver.shows(wqt::lookup("Label.SupportPastrune")));
    EXPECT_TRUE(driver.shows("Pastrune is disabled"));
    feature::pastrune.set(pastrune);
}

} // namespace
} // namespace zq

namespace zq {
namespace {

TEST_F(DesktopFrame, AFieldThatIsEditedTakesEveryCharacterOfAFrameAndNothingBefore) {
    closeWelcome();
    const bool shortcutsShown = feature::shortcutsUI.get();
    feature::shortcutsUI.set(true);
    // The search text is shared and not part of the interface, so it is emptied in case an earlier
    // test left something in it.
    shortcutSearchSettings() = {};
    raise(Signal::PreferencesMenu, DialogAction::Open);
    frame();
    frame();
    click("Preferences.Keyboard");
    // Typed while the tab is open but no field has the focus: the letters must be dropped, not
    // kept for the field that is clicked next.
    input.typed = U"early";
    frame();
    EXPECT_FALSE(core.isEditingText());
    EXPECT_EQ(shortcutSearchSettings().text, "");

    click("Label.SearchShortcut");
    ASSERT_TRUE(core.isEditingText());

    input.typed = U"Harbour 10";
    frame();
    // The exact match proves two things: the ten characters of a single frame all arrived in
    // order, and the "early" from before was not held back and added.
    EXPECT_EQ(shortcutSearchSettings().text, "Harbour 10");
    raise(Signal::PreferencesMenu, DialogAction::Close);
    frame();
    feature::shortcutsUI.set(shortcutsShown);
}

TEST(InterfaceInput, TheMouseIsNotTheInterfacesWhileTheCameraOrHandlesOrLightingHaveIt) {
    InputBinder binder;
    binder.state(NamedInput::PointerInputInUse).down = true;
    binder.state(NamedInput::PointerLogical).vector = {300, -200};
    binder.state(NamedInput::PrimaryActionDesktop) = {.pressed = true, .down = true};
    for (const Interaction interaction : {Interaction::Camera, Interaction::Handles, Interaction::LightingNavigation}) {
        // A new arbiter for each round, so that an interaction activated in one round cannot hide
        // the effect of the next.
        InteractionArbiter arbiter;
        // Taken while nothing is active, as a control: the same bindings do give a press, so its
        // loss below is due to the interaction.
        EXPECT_TRUE(_makeInputForZq(binder, arbiter, 1).primary.pressed);
        arbiter.setAwake(interaction);
        arbiter.activate(interaction, {});
        const ZoneInput input = _makeInputForZq(binder, arbiter, 1);
        EXPECT_FALSE(input.pointer) << enumName(interaction);
        EXPECT_FALSE(input.primary.held) << enumName(interaction);
    }
}

TEST(InterfaceInput, ADeveloperWindowWithTheMouseLeavesTheInterfaceItsLanguageAndClickTimeAndNothingElse) {
    InputBinder binder;
    binder.state(NamedInput::PointerInputInUse).down = true;
    binder.state(NamedInput::PointerLogical).vector = {300, -200};
    binder.state(NamedInput::PrimaryActionDesktop) = {.pressed = true, .down = true};
    binder.state(NamedInput::Cancel).pressed = true;
    const InteractionArbiter arbiter;
    // German differs from the English that is set back below, so an input that fell back to
    // English would be noticed.
    wqt::setLanguage(wq::Language::deDE);
    const ZoneInput own = _makeInputForZq(binder, arbiter, 1);
    // Same bindings and arbiter as above; the last argument alone says that a developer window has
    // the mouse.
    const ZoneInput held = _makeInputForZq(binder, arbiter, 1, true);
    // Put back before the checks, which read the language stored in the two inputs and no longer
    // the global one.
    wqt::setLanguage(wq::Language::enUS);
    EXPECT_TRUE(own.pointer && own.primary.pressed && own.cancelPressed);
    EXPECT_FALSE(held.pointer);
    EXPECT_FALSE(held.primary.pressed || held.primary.held || held.cancelPressed);
    // A language that flipped to English and back whenever the mouse crossed a developer window would have every
    // text measured anew.
    EXPECT_EQ(held.language, static_cast<int>(wq::Language::deDE));
    EXPECT_EQ(held.language, own.language);
    EXPECT_EQ(held.theme, own.theme);
    EXPECT_FLOAT_EQ(held.multiClickSeconds, own.multiClickSeconds);
}

TEST(InterfaceInput, TheWheelScrollsAsFarAsTheWindowsContentIsScaled) {
    InputBinder binder;
    const InteractionArbiter arbiter;
    binder.state(NamedInput::ScrollDeltaDesktop).value = 2;
    for (const float contentScale : {1.f, 1.5f, 2.f}) {
        binder.state(NamedInput::WindowContentScale).vector = {contentScale, contentScale};
        // The interface scale passed in grows along with the content scale and does not cancel it:
        // at 1.5 a wheel step of 2 comes out as 3.
        EXPECT_FLOAT_EQ(_makeInputForZq(binder, arbiter, contentScale).wheel, 2 * contentScale) << contentScale;
    }
    // The height's scale is the one that counts, as it is for the pointer.
    binder.state(NamedInput::WindowContentScale).vector = {1, 1.25f};
    // Width 1 and height 1.25 tell the two apart: 2 * 1.25 = 2.5, while the width's scale would
    // have given 2.
    EXPECT_FLOAT_EQ(_makeInputForZq(binder, arbiter, 1).wheel, 2.5f);
}

TEST(InterfaceInput, ClicksCountAsOneWithinTheWindowSystemsDoubleClickTime) {
    PlatformWindowManager windows;
    windows.createHeadlessWindow({800, 600});
    InputBinder binder;
    InteractionArbiter arbiter;
    // Two different times, so that a fixed value could not pass: 320 ms must come out as 0.32
    // seconds and 900 ms as 0.9.
    for (const int milliseconds : {320, 900}) {
        windows.input().setDoubleClickTime(std::chrono::milliseconds(milliseconds));
        // The binder picks up the window system's setting in its update, so this has to come after
        // the time is set and before the input is made.
        binder.update();
        EXPECT_FLOAT_EQ(_makeInputForZq(binder, arbiter, 1).multiClickSeconds, milliseconds / 1000.f);
    }
}

TEST_F(DesktopFrame, TheInterfaceScaleEnlargesTheWholeInterfaceAndTheGuiPointerFollows) {
    closeWelcome();
    // Copied by value, since the frames drawn at the new scale replace what `list` points to.
    const Rect2f unscaled = boxOf("Menu.File.Title");
    const float unscaledText = itemOf(wqt::lookup("Menu.File.Title")).text.style.size;
    scale = 1.25f;
    frame();
    frame();
    const Rect2f scaled = boxOf("Menu.File.Title");
    EXPECT_NEAR(scaled.width(), 1.25f * unscaled.width(), 0.01f);
    EXPECT_NEAR(scaled.min.x, 1.25f * unscaled.min.x, 0.01f);
    EXPECT_FLOAT_EQ(itemOf(wqt::lookup("Menu.File.Title")).text.style.size, 1.25f * unscaledText);
    // The menu bar still spans the window.
    float widest = 0;
    for (const DrawItem& item : list->items)
        if (item.look.kind == LookKind::Panel) widest = std::max(widest, item.borderBox.width());
    // The scale enlarges what is in the bar, but the bar must still be 1680 wide and not 1.25
    // times that.
    EXPECT_NEAR(widest, kWindow.x, 1);

    // At 1920 by 1080, the pixel (1440, 270) from the top left.
    InputBinder binder;
    InteractionArbiter arbiter;
    binder.state(NamedInput::PointerInputInUse).down = true;
    binder.state(NamedInput::PointerLogical).vector = {1440, -270};
    EXPECT_EQ(_makeInputForZq(binder, arbiter, 1).pointer, Vec2(1440, -270));
    // The pointer goes the opposite way to the boxes: 1440 / 1.25 = 1152 and -270 / 1.25 = -216.
    EXPECT_EQ(_makeInputForZq(binder, arbiter, 1.25f).pointer, Vec2(1152, -216));
    // A click lands on what is drawn under it.
    click("Menu.File.Title");
    EXPECT_TRUE(shows("Menu.File.SaveScene"));
}

TEST_F(DesktopFrame, AWindowTooSmallForTheInterfaceShowsAllOfItNoSmallerThanItMust) {
    /// The least scale that the host allows.
    constexpr float kLeast = 0.25f;
    // The welcome dialog, which the first frames open, is the widest thing here.
    const struct {
        Vec2 window;
        float wanted;
    } cases[] = {{{1680, 1000}, 1}, {{2560, 1440}, 1.5f}, {{1680, 1000}, 2}, {{1024, 768}, 1},
                 {{800, 600}, 1},   {{640, 400}, 1},      {{400, 640}, 1}};
    // The cases share one interface, and the last window, 400 by 640, remains set for the checks
    // after the loop.
    for (const auto& [size, wanted] : cases) {
        window = size;
        // The scale follows what the last frame's layout needed.
        for (int frames = 0; frames < 2; ++frames) {
            // The needed size comes from the layout of an earlier frame, so after a change of
            // window the first pass may still work with an outdated size and the second corrects
            // it.
            scale = scaleToFit(wanted, window, core.neededSize(), kLeast);
            frame();
        }
        const std::string name = fmt::format("{}x{} at {}", size.x, size.y, wanted);
        // The needed size is in unscaled units; multiplied by the scale it can be compared with
        // the window in pixels.
        const Vec2 needed = core.neededSize() * scale;
        // Feeding the result back must give exactly the same scale, or the interface would change
        // size from frame to frame while nothing happens.
        EXPECT_EQ(scaleToFit(wanted, window, core.neededSize(), kLeast), scale) << name << ": it settles";
        EXPECT_LE(scale, wanted) << name;
        // Either nothing had to shrink, or one side fits to within a pixel; a scale smaller than
        // necessary would leave room on both sides and fail.
        EXPECT_TRUE(scale == wanted || std::abs(needed.x - window.x) < 1 || std::abs(needed.y - window.y) < 1)
            << name << ": the interface fills the window along one side, " << fmt::format("{}", needed);

        // In pixels from the window's top left corner, y up.
        ASSERT_TRUE(shows("Menu.File.Title")) << name;
        ASSERT_TRUE(shows("Scope.Title")) << name;
        for (const DrawItem& item : list->items) {
            const Rect2f box = item.borderBox;
            // Half a pixel is allowed for rounding on every side: at 800 by 600, x must lie
            // between -0.5 and 800.5 and y between -600.5 and 0.5.
            EXPECT_TRUE(box.min.x > -0.5f && box.min.y > -window.y - 0.5f && box.max.x < window.x + 0.5f &&
                        box.max.y < 0.5f)
                << name << ": " << item.text.text.text() << fmt::format(" from {} to {}", box.min, box.max);
        }
    }

    // A window too small for the interface even at the least scale shows what fits at that scale.
    EXPECT_EQ(scaleToFit(1, {160, 100}, core.neededSize(), kLeast), kLeast);

    // The interface keeps its size when what needed the most room goes.
    const float fitted = scaleToFit(1, window, core.neededSize(), kLeast);
    // Makes sure that the window does force a reduction; at a scale of 1 the comparison at the end
    // would prove nothing.
    ASSERT_LT(fitted, 1);
    raise(Signal::WelcomeMenu, DialogAction::Close);
    // Takes the bars and columns away as well as the dialog, so that much less is left to lay out.
    pointerInUse = false;
    for (int frames = 0; frames < 3; ++frames)
        frame();
    ASSERT_FALSE(shows("Tt.WelcomeMenu.WelcomeTab")) << "the welcome dialog, the widest thing here, is closed";
    // The needed size therefore must not shrink with the contents; otherwise the interface would
    // jump in size whenever a dialog closed.
    EXPECT_EQ(scaleToFit(1, window, core.neededSize(), kLeast), fitted);
}

} // namespace
} // namespace zq
