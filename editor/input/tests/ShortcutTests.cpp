#include <gtest/gtest.h>

#include "editor/input/ShortcutManager.h"
#include "engine/core/PendingFile.h"
#include "tests/support/LogCapture.h"
#include "ui/signals/Payloads.h"

namespace zq {
namespace {

constexpr Shortcut kCtrlZ{KeyCode::Z, KeyModifiers::Ctrl};

TEST(ShortcutFile, LinesAreReadLenientlyAndWrittenInOneForm) {
    const std::pair<const char*, const char*> cases[] = {
        {"Undo:SHIFT+Ctrl + Z # comment", "Undo : ctrl + shift + z\n"},
        {" ChangeToolViaHotkey+smooth : kp_7\r", "ChangeToolViaHotkey + Smooth : kp_7\n"},
        {"ChangeTool + 2 : a + b", "ChangeTool + Erase : b\n"},
        {"ScopeOut + 12abc : f25", "ScopeOut + 12 : f25\n"},
        {"Undo : NONE", "Undo : none\n"},
        {"Undo : ctrl +", "Undo : none\n"},
        {"undo : z", ""},
        {"Undo z", ""},
        {"Undo : teapot", ""},
        {"ChangeTool + 14 : z", ""},
        {"ChangeTool + -1 : z", ""},
        {"SetUiScale2d : z", ""}};
    for (const auto& [line, written] : cases) {
        const std::optional<ShortcutBinding> binding = parseShortcutLine(line);
        EXPECT_EQ(binding ? formatShortcutLine(*binding) : "", written) << line;
    }
}

TEST(ShortcutFile, EveryNamedKeyIsShownAndSurvivesAFile) {
    int named = 0;
    for (int code = 0; code < kKeyCodeCount; ++code) {
        const ShortcutBinding binding{Signal::Undo, {KeyCode{code}, KeyModifiers::Alt}};
        const std::string line = formatShortcutLine(binding);
        if (line.empty()) continue;
        ++named;
        EXPECT_EQ(parseShortcutLine(line), binding);
        EXPECT_TRUE(std::string_view(shortcutDisplayText(binding.shortcut).text()).starts_with("Alt+"));
    }
    EXPECT_EQ(named, 139);
}

class Shortcuts : public testing::Test {
protected:
    ~Shortcuts() override { ShortcutManager::userShortcutsPath().deleteFile(); }

    ShortcutManager manager;
};

TEST_F(Shortcuts, TheDefaultsLoadWithoutComplaintAndCoverEveryTool) {
    const test::LogCapture log;
    manager.reloadShortcuts();
    EXPECT_FALSE(log.contains("Shortcuts:"));
    for (const auto& [shortcut, pair] : manager.bindings())
        EXPECT_FALSE(isReservedShortcut(shortcut)) << shortcutFileText(shortcut);
    for (size_t tool = 0; tool < kToolTypeCount; ++tool)
        EXPECT_TRUE(manager.shortcutOf({Signal::ChangeToolViaHotkey, ToolType(tool)}).isBound());
}

TEST_F(Shortcuts, AStolenShortcutSavesItsLoserAsUnbound) {
    manager.reloadShortcuts();
    const auto defaults = manager.bindings();
    manager.setShortcut(Signal::Flip, kCtrlZ);
    ASSERT_TRUE(manager.saveUserShortcuts());
    EXPECT_EQ(ShortcutManager::userShortcutsPath().readAll(), "Flip : ctrl + z\nUndo : none\n");

    manager.reloadShortcuts();
    EXPECT_EQ(manager.pairOf(kCtrlZ), Signal::Flip);
    EXPECT_FALSE(manager.shortcutOf(Signal::Undo).isBound());
    manager.resetAllShortcutsToDefault();
    EXPECT_EQ(manager.bindings(), defaults);
}

TEST_F(Shortcuts, ADamagedFileIsReportedAndKept) {
    const Path path = ShortcutManager::userShortcutsPath();
    ASSERT_TRUE(replaceFile(path, "Undo ; ctrl + u\nFlip : f7\n"));
    manager.reloadShortcuts();
    EXPECT_TRUE(manager.userFileIsDamaged());
    EXPECT_EQ(manager.shortcutOf(Signal::Undo), kCtrlZ);
    EXPECT_EQ(manager.shortcutOf(Signal::Flip), Shortcut{KeyCode::F7});

    ASSERT_TRUE(manager.saveUserShortcuts());
    EXPECT_EQ((path.parent() / "shortcuts.txt.bak").readAll(), "Undo ; ctrl + u\nFlip : f7\n");
}

} // namespace
} // namespace zq
