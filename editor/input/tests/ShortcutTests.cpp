/*
 * Covers keyboard shortcuts from the text of a single line up to the manager that loads, changes
 * and saves them. The first tests parse and format lines without a manager and check the text, the
 * assertions and the log together. The later ones use a manager of their own, in which a shortcut
 * belongs to one command at a time, so giving it to another takes it from its holder. The user's
 * file holds just the differences from the defaults, which is why a command that lost its default
 * is written as none. The manager tests share that file on disk and delete it when each ends.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "editor/input/ShortcutManager.h"
#include "engine/core/PendingFile.h"
#include "tests/support/ExpectAssertion.h"
#include "tests/support/FileFault.h"
#include "tests/support/LogCapture.h"
#include "ui/signals/Payloads.h"

namespace zq {
namespace {

// The default of Undo, which many tests below give to another command to see what happens to the
// loser.
constexpr Shortcut kCtrlZ{KeyCode::Z, KeyModifiers::Ctrl};

TEST(ShortcutFile, LinesAreReadLenientlyAndWrittenInOneForm) {
    // The line, what is written back for it, and what the reading reports as an assertion and logs.
    const struct {
        // Modifiers and key names are read in any case, but a signal's name must match exactly:
        // SHIFT and NONE are accepted, undo is not.
        const char* line;
        // Modifiers come out in a fixed order and numbers as names where there is one: SHIFT+Ctrl
        // becomes ctrl + shift, and payload 2 of ChangeTool becomes Erase. Of two keys the last
        // counts, so a + b is kept as b. Empty text stands for a line that gave no binding.
        const char* written;
        // Reported even where a usable payload is found: 12abc is kept as 12 and 2x as Erase,
        // while 14 and -1, which name no tool, drop the line.
        const char* assertion;
        // Null means that the log is not looked at, not that it must be empty.
        const char* logged;
    } cases[] = {
        {"Undo:SHIFT+Ctrl + Z # comment", "Undo : ctrl + shift + z\n", nullptr, nullptr},
        {" ChangeToolViaHotkey+smooth : kp_7\r", "ChangeToolViaHotkey + Smooth : kp_7\n", nullptr, nullptr},
        {"ChangeTool + 2 : a + b", "ChangeTool + Erase : b\n", "Deserialize payload: failed ChangeTool + 2",
         "More than one non-modifier key was specified in a + b for signal and payload ChangeTool + 2"},
        {"ChangeTool + 2x : b", "ChangeTool + Erase : b\n", "Deserialize payload: failed ChangeTool + 2x",
         "Shortcuts: could not read fully payload 2x for signal ChangeTool, assuming Erase."},
        {"ScopeOut + 12abc : f25", "ScopeOut + 12 : f25\n", "Deserialize payload: unexpected ScopeOut + 12abc",
         "Shortcuts: could not read fully payload 12abc for signal ScopeOut, assuming <integer 12>."},
        {"Undo : NONE", "Undo : none\n", nullptr, nullptr},
        {"Undo : ctrl +", "Undo : none\n", nullptr, "Shortcuts: empty key description for signal payload Undo"},
        {"undo : z", "", "Shortcuts: Could not parse signal undo.", nullptr},
        {"Undo z", "", nullptr, "Shortcuts: shortcut description line Undo z is missing separation colon."},
        {"Undo : teapot", "", nullptr, "Could not find a key whose serialization is teapot"},
        {"ChangeTool + 14 : z", "", "Deserialize payload: failed ChangeTool + 14", nullptr},
        {"ChangeTool + -1 : z", "", "Deserialize payload: failed ChangeTool + -1", nullptr},
        {"SetUiScale2d : z", "", nullptr, nullptr},
        {"SetUiScale2d + 110 : z", "SetUiScale2d + 110 : z\n", "Deserialize payload: unexpected SetUiScale2d + 110",
         nullptr},
        // Without a key the payload is never given, so an export of every command reads back whole.
        {"SetUiScale2d : none", "SetUiScale2d : none\n", nullptr, nullptr}};
    for (const auto& [line, written, assertion, logged] : cases) {
        const test::LogCapture log;
        std::optional<ShortcutBinding> binding;
        if (assertion) {
            // The expectation covers the parsing alone; it ends with this branch, before the
            // binding is formatted below.
            const morvane::test::ExpectAssertion reported(assertion, 1);
            binding = parseShortcutLine(line);
        } else {
            binding = parseShortcutLine(line);
        }
        // A missing binding is compared as empty text, so a line that should be refused fails here
        // if it parses after all.
        EXPECT_EQ(binding ? formatShortcutLine(*binding) : "", written) << line;
        if (logged) EXPECT_TRUE(log.contains(logged)) << line;
    }
}

TEST(ShortcutFile, ALineThatCannotBeWrittenSaysWhy) {
    {
        // 108 is the number of signals, so this value is the first one past the last valid signal.
        const morvane::test::ExpectAssertion refused("Cannot serialize Signal 108", 1);
        EXPECT_EQ(formatShortcutLine({{Signal(108), 0}, kCtrlZ}), "");
    }
    const test::LogCapture log;
    // A key outside the codes ends the line after the colon; a code without a name drops the line.
    EXPECT_EQ(formatShortcutLine({Signal::Undo, {KeyCode(400)}}), "Undo : \n");
    // The two cases differ in what is left: a code outside the range still gives the line up to
    // its colon, while a code in the range without a name gives no line at all.
    EXPECT_TRUE(log.contains("Shortcuts: Invalid key 400 to serialiaze (signal is Undo and payloda is 0)."));
    EXPECT_EQ(formatShortcutLine({Signal::Undo, {KeyCode(1)}}), "");
    EXPECT_TRUE(log.contains("Shortcuts: key 1 has no serialization string (signal is Undo and payload is 0)."));
    // Unbound, the modifiers go; a payload past the names is written as its number.
    EXPECT_EQ(formatShortcutLine({Signal::Undo, {KeyCode::None, KeyModifiers::Shift}}), "Undo : none\n");
    // The payload has no name, so its number is written and the reason is logged; the line is not
    // lost.
    EXPECT_EQ(formatShortcutLine({{Signal::ChangeToolViaHotkey, 14}, kCtrlZ}), "ChangeToolViaHotkey + 14 : ctrl + z\n");
    EXPECT_TRUE(log.contains("Cannot serialize ChangeToolViaHotkey payload 14: OOB (14)"));
}

TEST(ShortcutFile, ModifiersWithoutAKeyAreKeptAndEveryLineWithoutABindingMarksTheFile) {
    const test::LogCapture log;
    const std::optional<ShortcutBinding> modifierOnly = parseShortcutLine("Undo : shift +");
    ASSERT_TRUE(modifierOnly);
    // Reading keeps the shift although there is no key. It is writing that drops it, which is why
    // such a binding comes back from a file as plain none.
    EXPECT_EQ(*modifierOnly, (ShortcutBinding{Signal::Undo, {KeyCode::None, KeyModifiers::Shift}}));
    EXPECT_TRUE(log.contains("Shortcuts: empty key description for signal payload Undo"));

    // The file's text, and whether every line of it gave a binding.
    const struct {
        // Blank lines and comments give no binding, so they clear the flag although both commands
        // are read. The newline that ends the last line does not start another one: the first text
        // is whole and the second, with one newline more, is not.
        const char* text;
        bool whole;
    } files[] = {{"Undo : ctrl + z\nFlip : f7\n", true},
                 {"Undo : ctrl + z\nFlip : f7\n\n", false},
                 {"# mine\nUndo : ctrl + z\nFlip : f7\n", false},
                 {"Undo : ctrl + z\n   \nFlip : f7", false}};
    const Path path{PathRoot::TempDirectory, "shortcut lines.txt"};
    for (const auto& [text, whole] : files) {
        ASSERT_TRUE(replaceFile(path, text));
        const ShortcutFile file = readShortcutFile(path);
        EXPECT_EQ(file.allLinesValid, whole) << text;
        EXPECT_EQ(file.bindings.size(), 2u) << text;
    }
    path.deleteFile();
}

TEST(ShortcutFile, DebugTextsNameWhatAFileCannot) {
    EXPECT_EQ(shortcutDebugText({}), "<none>");
    // The 6 is the number that Ctrl and Alt make together; without a key the modifiers are shown
    // as a number, not by name.
    EXPECT_EQ(shortcutDebugText({KeyCode::None, KeyModifiers::Ctrl | KeyModifiers::Alt}), "<none, modifiers:6>");
    EXPECT_EQ(shortcutDebugText(kCtrlZ), "ctrl + z");
    EXPECT_EQ(shortcutDebugText({KeyCode(1), KeyModifiers::Shift}), "shift + <key with code 1>");
    EXPECT_EQ(payloadText(Signal::ChangeToolViaHotkey, 6), "Smooth");
    // Undo has no named payloads, so the number is shown as it is and without the brackets used
    // for a number that should have had a name.
    EXPECT_EQ(payloadText(Signal::Undo, 0), "0");
    const test::LogCapture log;
    EXPECT_EQ(payloadText(Signal::ChangeToolViaHotkey, 14), "<integer 14>");
    EXPECT_TRUE(log.contains("Cannot serialize ChangeToolViaHotkey payload 14: OOB (14)"));
}

TEST(ShortcutFile, EveryNamedKeyIsShownAndSurvivesAFile) {
    int named = 0;
    for (int code = 0; code < kKeyCodeCount; ++code) {
        const ShortcutBinding binding{Signal::Undo, {KeyCode{code}, KeyModifiers::Alt}};
        const std::string line = formatShortcutLine(binding);
        // A code without a name formats to empty text and is passed over, not counted as a
        // failure.
        if (line.empty()) continue;
        ++named;
        // The parsed result is an optional, so a line that does not parse compares unequal and
        // fails here too.
        EXPECT_EQ(parseShortcutLine(line), binding);
        // The text shown to the user joins with a bare plus and capitals, unlike the file's form,
        // alt + z.
        EXPECT_TRUE(std::string_view(shortcutDisplayText(binding.shortcut).text()).starts_with("Alt+"));
    }
    // Pins the number of names, so that a key which loses its name is noticed and not just skipped
    // by the loop. Adding a name means raising this number.
    EXPECT_EQ(named, 139);
}

class Shortcuts : public testing::Test {
protected:
    // Without this the shortcuts saved by one test would be loaded over the defaults by the next
    // test's reload.
    ~Shortcuts() override { ShortcutManager::userShortcutsPath().deleteFile(); }

    // Starts empty and apart from the shared instance; a test has to call reloadShortcuts before
    // the defaults are there.
    ShortcutManager manager;
};

TEST_F(Shortcuts, TheDefaultsLoadWithoutComplaintAndCoverEveryTool) {
    const test::LogCapture log;
    manager.reloadShortcuts();
    // Looks for the prefix that the manager's messages carry; some messages about single keys are
    // logged without it and would not be found.
    EXPECT_FALSE(log.contains("Shortcuts:"));
    for (const auto& [shortcut, pair] : manager.bindings())
        EXPECT_FALSE(isReservedShortcut(shortcut)) << shortcutFileText(shortcut);
    // Goes through the tools by number, so a tool added without a default shortcut fails here.
    for (size_t tool = 0; tool < kToolNameCount; ++tool)
        EXPECT_TRUE(manager.shortcutOf({Signal::ChangeToolViaHotkey, ToolName(tool)}).isBound());
}

TEST_F(Shortcuts, AStolenShortcutSavesItsLoserAsUnbound) {
    manager.reloadShortcuts();
    const auto defaults = manager.bindings();
    manager.setShortcut(Signal::Flip, kCtrlZ);
    ASSERT_TRUE(manager.saveUserShortcuts());
    // Only what differs from the defaults is saved. The line for Undo is needed, since without it
    // a reload would see no change to Undo and its default would claim ctrl + z again.
    EXPECT_EQ(ShortcutManager::userShortcutsPath().readAll(), "Flip : ctrl + z\nUndo : none\n");

    manager.reloadShortcuts();
    EXPECT_EQ(manager.pairOf(kCtrlZ), Signal::Flip);
    EXPECT_FALSE(manager.shortcutOf(Signal::Undo).isBound());
    manager.resetAllShortcutsToDefault();
    EXPECT_EQ(manager.bindings(), defaults);
}

TEST_F(Shortcuts, ACommandWithoutADefaultIsForgottenOnceItLosesItsShortcut) {
    manager.reloadShortcuts();
    const SignalPayload own{Signal::DevDialogIconTest, DialogAction::Open};
    // The test rests on this command having no default, so it stops here if it is ever given one.
    ASSERT_FALSE(manager.defaultShortcutOf(own).isBound());
    const Shortcut undo = manager.shortcutOf(Signal::Undo);
    ASSERT_TRUE(undo.isBound());
    const auto known = [&](SignalPayload pair) { return std::ranges::count(manager.knownPairs(), pair) > 0; };
    const struct {
        const char* name;
        // Plain function pointers, so the lambdas cannot capture and get the manager and the
        // command passed in. The third ignores the command, because it loses F9 to Flip without
        // being named.
        void (*loseIt)(ShortcutManager&, SignalPayload);
    } cases[] = {
        {"erased", [](ShortcutManager& m, SignalPayload pair) { m.eraseShortcut(pair); }},
        {"set to none", [](ShortcutManager& m, SignalPayload pair) { m.setShortcut(pair, {}); }},
        {"taken", [](ShortcutManager& m, SignalPayload) { m.setShortcut(Signal::Flip, {KeyCode::F9}); }},
    };
    for (const auto& [name, loseIt] : cases) {
        // Gives F9 back to the command on each pass, since the pass before has taken it away.
        manager.setShortcut(own, {KeyCode::F9});
        ASSERT_TRUE(known(own)) << name;
        loseIt(manager, own);
        EXPECT_FALSE(known(own)) << name;
        EXPECT_NE(manager.pairOf({KeyCode::F9}), own) << name;
    }
    // A command with a default keeps its entry, so that its lack of a shortcut is saved.
    manager.setShortcut(own, undo);
    // Its shortcut was just taken, like that of the command above, but Undo has a default and so
    // stays known as unbound.
    EXPECT_TRUE(known(Signal::Undo));
    EXPECT_FALSE(manager.shortcutOf(Signal::Undo).isBound());
    manager.resetShortcutToDefault(Signal::Undo);
    EXPECT_EQ(manager.pairOf(undo), Signal::Undo);
    // The reset took the shortcut back, and the command that held it has no default, so it is
    // forgotten once more.
    EXPECT_FALSE(known(own));
}

TEST_F(Shortcuts, LoadingTwiceIsRefusedWhileReloadingStartsAfresh) {
    manager.reloadShortcuts();
    manager.setShortcut(Signal::Flip, kCtrlZ);
    {
        const test::LogCapture log;
        manager.loadShortcuts();
        EXPECT_TRUE(log.contains("Shortcuts: Asked to load shortcuts when some shortcuts are already loaded."));
    }
    // The refused load must leave the changed bindings as they were, without mixing the defaults
    // into them.
    EXPECT_EQ(manager.pairOf(kCtrlZ), Signal::Flip);
    manager.reloadShortcuts();
    // A second reload in a row must work as well, because it clears first and is not refused as a
    // load would be. The change to Flip was not saved, so it is gone.
    manager.reloadShortcuts();
    EXPECT_EQ(manager.pairOf(kCtrlZ), Signal::Undo);
}

TEST_F(Shortcuts, AnExportOfAllCommandsReadsBackAsTheSameBindings) {
    manager.reloadShortcuts();
    manager.setShortcut(Signal::Flip, kCtrlZ);
    // Together with the theft above this leaves commands without a shortcut, which the export must
    // write as none.
    manager.eraseShortcut({Signal::CameraSetView, CameraView::Top});
    const Path exported{PathRoot::TempDirectory, "all shortcuts.txt"};
    ASSERT_TRUE(manager.exportAllShortcuts(exported));

    const ShortcutFile file = readShortcutFile(exported);
    EXPECT_TRUE(file.allLinesValid);
    // One line for each command, bound or not, unlike the user's file, which holds just the
    // changes.
    EXPECT_EQ(file.bindings.size(), allSignalPayloads().size());
    ShortcutManager::Bindings read;
    for (const auto& [pair, shortcut] : file.bindings) {
        EXPECT_EQ(shortcut, manager.shortcutOf(pair)) << formatShortcutLine({pair, shortcut});
        // Bindings are keyed by shortcut, so the unbound commands have no entry; they were
        // compared one by one in the line above.
        if (shortcut.isBound()) read.emplace(shortcut, pair);
    }
    EXPECT_EQ(read, manager.bindings());
}

TEST_F(Shortcuts, AShortcutFileReplacesEveryChangeOrNothing) {
    manager.reloadShortcuts();
    const auto defaults = manager.bindings();
    const Path loaded{PathRoot::TempDirectory, "loaded.txt"};
    const struct {
        // Each text is applied over a manager in which Undo has been changed to ctrl + y, so what
        // remains of that change shows whether the file replaced it.
        const char* text;
        // One readable line is enough: the last text is applied in spite of its line without a
        // colon. The one before it has no line that can be read, so it is refused and changes
        // nothing.
        bool applied;
        // Undo afterwards: unbound if Flip takes its default, ctrl + z from an empty file, ctrl +
        // y if the file was refused, f5 if the file says so.
        Shortcut undo;
    } cases[] = {
        {"Flip : ctrl + z\n", true, {}},
        // An empty file holds no change, so all go back to their defaults.
        {"", true, kCtrlZ},
        {"Undo ; ctrl + u\n", false, {KeyCode::Y, KeyModifiers::Ctrl}},
        {"Undo ; ctrl + u\nUndo : f5\n", true, {KeyCode::F5}},
    };
    for (const auto& [text, applied, undo] : cases) {
        manager.reloadShortcuts();
        manager.setShortcut(Signal::Undo, {KeyCode::Y, KeyModifiers::Ctrl});
        ASSERT_TRUE(replaceFile(loaded, text));
        EXPECT_EQ(manager.applyShortcutFile(loaded), applied) << text;
        EXPECT_EQ(manager.shortcutOf(Signal::Undo), undo) << text;
        // The old key must be free as well, so that Undo does not answer to two shortcuts.
        if (applied) EXPECT_NE(manager.pairOf({KeyCode::Y, KeyModifiers::Ctrl}), Signal::Undo) << text;
    }
    // A file that cannot be read is refused, whereas an empty one above counts as a file without
    // changes.
    EXPECT_FALSE(manager.applyShortcutFile(Path{PathRoot::TempDirectory, "missing.txt"}));
    manager.resetAllShortcutsToDefault();
    EXPECT_EQ(manager.bindings(), defaults);
}

TEST_F(Shortcuts, AFailedSaveLeavesTheFormerFileWhole) {
    manager.reloadShortcuts();
    manager.setShortcut(Signal::Flip, {KeyCode::F7});
    ASSERT_TRUE(manager.saveUserShortcuts());
    const std::optional<std::string> saved = ShortcutManager::userShortcutsPath().readAll();

    manager.setShortcut(Signal::Merge, {KeyCode::F8});
    const std::string changed = "Flip : f7\nMerge : f8\n";
    // Lets one more file operation through on each pass before the disk is full, so the failure
    // strikes each step of the save in turn. The loop ends at the first pass in which the save
    // finishes before the failure is reached.
    for (int passing = 0;; ++passing) {
        // Declared outside the block because it is checked after the failure is lifted, when the
        // file can be read normally again.
        Result result = Result::success();
        {
            const test::FileFault fault(test::FileFault::Kind::FullDisk, passing);
            result = manager.saveUserShortcuts();
            if (!fault.struck()) break;
        }
        const std::optional<std::string> text = ShortcutManager::userShortcutsPath().readAll();
        // Either the old text is still complete, or the new one is and the save said so. New text
        // under a reported failure, or a partly written file, fails here.
        EXPECT_TRUE(text == saved || (text == changed && result)) << passing;
    }
    // The last pass met no failure, so its save must have gone through.
    EXPECT_EQ(ShortcutManager::userShortcutsPath().readAll(), changed);
    manager.reloadShortcuts();
    EXPECT_EQ(manager.shortcutOf(Signal::Merge), Shortcut{KeyCode::F8});
}

TEST_F(Shortcuts, ConflictingDefaultsGoToTheLaterLineAndSayWhatTheyReplace) {
    constexpr Shortcut kF5{KeyCode::F5}, kF6{KeyCode::F6};
    constexpr const char* kAgain = "Shortcuts: Recording signal and payload Undo + 0 with default shortcut f5 again.";
    constexpr const char* kErasing =
        "Shortcuts: Recording signal and payload Undo + 0 with default shortcut f6, but signal and payload Redo + 0 "
        "already use the same default shortcut. Erasing the previous association.";
    constexpr const char* kOverwritten =
        "Shortcuts: Recording default shortcut for an already recorded signal and payload pair (Undo + 0). The old "
        "default shortcut and custom shortcut will be overwritten.";
    constexpr const char* kClearing =
        "Shortcuts: Clearing default shortcut for an already existing signal and payload pair (Undo + 0). The old "
        "default and custom shortcut will be erased.";
    const struct {
        const char* name;
        Shortcut laterUndo;
        // The messages expected, once each. The total is compared as well, so a further message
        // from the manager fails the row.
        std::vector<const char*> logged;
        // Taking f6 leaves Redo without a shortcut, but its default stays f6; the current shortcut
        // and the default are kept apart.
        Shortcut undoShortcut, undoDefault, redoShortcut;
        bool redoKnown;
    } cases[] = {
        {"the same line again", kF5, {kAgain}, kF5, kF5, kF6, true},
        {"another key", Shortcut{KeyCode::F7}, {kOverwritten}, {KeyCode::F7}, {KeyCode::F7}, kF6, true},
        {"the key of another command", kF6, {kErasing, kOverwritten}, kF6, kF6, {}, true},
        {"no key", {}, {kClearing}, {}, {}, kF6, true},
    };
    for (const auto& [name, laterUndo, logged, undoShortcut, undoDefault, redoShortcut, redoKnown] : cases) {
        // A new manager for each row, without a reload, so Undo on f5 and Redo on f6 are all that
        // it holds.
        ShortcutManager defaults;
        defaults.setDefaultShortcut({Signal::Undo, kF5});
        defaults.setDefaultShortcut({Signal::Redo, kF6});
        // Starts after the first two defaults are set, so it hears just what the later line
        // causes.
        const test::LogCapture log;
        defaults.setDefaultShortcut({Signal::Undo, laterUndo});
        for (const char* message : logged)
            EXPECT_EQ(log.count(message), 1) << name << ": " << message << "\n" << testing::PrintToString(log.lines());
        EXPECT_EQ(log.count("Shortcuts:"), std::ssize(logged)) << name;
        EXPECT_EQ(defaults.shortcutOf(Signal::Undo), undoShortcut) << name;
        EXPECT_EQ(defaults.defaultShortcutOf(Signal::Undo), undoDefault) << name;
        EXPECT_EQ(defaults.shortcutOf(Signal::Redo), redoShortcut) << name;
        // The command that lost its default shortcut keeps it as its default, so a reset gives it back.
        EXPECT_EQ(defaults.defaultShortcutOf(Signal::Redo), kF6) << name;
        EXPECT_EQ(std::ranges::count(defaults.knownPairs(), SignalPayload{Signal::Redo}) > 0, redoKnown) << name;
    }
}

TEST_F(Shortcuts, ACommandThatNoSignalGivesIsRefusedByEveryChange) {
    manager.reloadShortcuts();
    const auto before = manager.bindings();
    const std::vector<SignalPayload> known = manager.knownPairs();
    // The number of signals used as a signal, which is one past the last valid value.
    const SignalPayload invalid{Signal(zgui::kSignalCount), 0};
    const struct {
        const char* message;
        // The command is checked before anything changes: the row with ctrl + z would otherwise
        // take the shortcut from Undo before being refused.
        void (*change)(ShortcutManager&, SignalPayload);
    } cases[] = {
        {"Shortcuts: Cannot set shortcut for invalid signal and payload pair (shortcut is f9).)",
         [](ShortcutManager& m, SignalPayload pair) { m.setShortcut(pair, {KeyCode::F9}); }},
        {"Shortcuts: Cannot set shortcut for invalid signal and payload pair (shortcut is ctrl + z).)",
         [](ShortcutManager& m, SignalPayload pair) { m.setShortcut(pair, kCtrlZ); }},
        {"Shortcuts: Cannot erase shortcut for invalid signal and payload pair.",
         [](ShortcutManager& m, SignalPayload pair) { m.eraseShortcut(pair); }},
        {"Shortcuts: Cannot reset shortcut to default for invalid signal and payload pair.",
         [](ShortcutManager& m, SignalPayload pair) { m.resetShortcutToDefault(pair); }},
        {"Shortcuts: Cannot set default shortcut for invalid signal and payload pair (shortcut is ctrl + z)",
         [](ShortcutManager& m, SignalPayload pair) { m.setDefaultShortcut({pair, kCtrlZ}); }},
    };
    for (const auto& [message, change] : cases) {
        const test::LogCapture log;
        change(manager, invalid);
        EXPECT_EQ(log.count(message), 1) << message << "\n" << testing::PrintToString(log.lines());
        EXPECT_EQ(manager.bindings(), before) << message;
        // The known commands are compared too, since an entry without a shortcut would not show
        // among the bindings.
        EXPECT_EQ(manager.knownPairs(), known) << message;
    }
    EXPECT_EQ(manager.pairOf(kCtrlZ), Signal::Undo) << "the shortcut stays with its command";
    // Asking for the payload names of such a signal reports an assertion and gives an empty list.
    const test::ExpectAssertion bad("Bad signal 108", 1);
    EXPECT_TRUE(payloadNames(invalid.signal).empty());
}

TEST_F(Shortcuts, ADamagedFileIsReportedAndKept) {
    const Path path = ShortcutManager::userShortcutsPath();
    // The first line has a semicolon for its colon and cannot be read; the second is sound.
    ASSERT_TRUE(replaceFile(path, "Undo ; ctrl + u\nFlip : f7\n"));
    manager.reloadShortcuts();
    EXPECT_TRUE(manager.userFileIsDamaged());
    // The unreadable line counts for nothing, so Undo keeps its default and does not get ctrl + u,
    // while the sound line still applies.
    EXPECT_EQ(manager.shortcutOf(Signal::Undo), kCtrlZ);
    EXPECT_EQ(manager.shortcutOf(Signal::Flip), Shortcut{KeyCode::F7});

    ASSERT_TRUE(manager.saveUserShortcuts());
    // Saving rewrites the file from the bindings, which would lose the unreadable line, so the old
    // text is kept unchanged in a copy beside it.
    EXPECT_EQ((path.parent() / "shortcuts.txt.bak").readAll(), "Undo ; ctrl + u\nFlip : f7\n");
}

} // namespace
} // namespace zq
