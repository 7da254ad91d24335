#include <gtest/gtest.h>

#include "editor/document/graph/NodeGraph.h"
#include "editor/editing/Editor.h"
#include "editor/host/Core.h"
#include "editor/panels/DialogHost.h"
#include "editor/panels/shortcuts/ShortcutDialogs.h"
#include "editor/panels/shortcuts/ShortcutList.h"
#include "editor/settings/ViewSettings.h"
#include "editor/tools/Coordinator.h"
#include "engine/entity/transaction/TransactionStack.h"
#include "engine/reflect/FeatureFlags.h"
#include "tests/app/DrawnWidgets.h"
#include "tests/app/EditorHarness.h"
#include "tests/app/InEditorTest.h"

namespace morvane::test {
namespace {

/// What the field being edited holds: the search of the Preferences dialog's Keyboard tab.
const std::string& typedIntoField() {
    return zq::shortcutSearchSettings().text;
}

/// Opens the Preferences dialog on its Keyboard tab and starts editing the tab's search field, which is empty.
void editTheField(EditorHarness& editor) {
    feature::shortcutsUI.set(true);
    zq::shortcutSearchSettings() = {};
    zq::raise(zq::Signal::PreferencesMenu, zq::DialogAction::Open);
    editor.settle();
    editor.frame();
    clickAt(editor, findDrawnText("Preferences.Keyboard"));
    clickAt(editor, findDrawnText("Label.SearchShortcut"));
}

TEST(TypingInEditor, AFieldTakesABurstOfKeysWholeAndNoneOfThemReachesTheTools) {
    EditorHarness editor{{640, 400}};
    editTheField(editor);

    // B would put the brush on surfaces, and the other letters and digits are shortcuts too.
    const zq::ToolShared& tools = editor.core().coordinator()->toolShared();
    ASSERT_EQ(tools.placementMode(), zq::PlacementMode::Gizmo);
    editor.user().type(U"gb x 12345");
    editor.settle();
    EXPECT_EQ(typedIntoField(), "gb x 12345");
    EXPECT_EQ(tools.placementMode(), zq::PlacementMode::Gizmo);
    EXPECT_FALSE(editor.core().editor().undoStack().canUndo());
}

TEST(TypingInEditor, KeysTypedFasterThanTheFramesLandInOneAndThoseAfterEnterAreShortcutsAgain) {
    EditorHarness editor{{640, 400}};
    editTheField(editor);
    editor.user().typeOnKeys(U"0.4 Dm");
    editor.user().tap({KeyCode::Enter});
    editor.user().typeOnKeys(U"b");
    // One frame hands the keys out, and the next reads them.
    editor.frame();
    editor.frame();
    EXPECT_EQ(typedIntoField(), "0.4 Dm");

    editor.settle();
    EXPECT_EQ(typedIntoField(), "0.4 Dm");
    EXPECT_EQ(editor.core().coordinator()->toolShared().placementMode(), zq::PlacementMode::Surface);
}

TEST(TypingInEditor, AToolsKeyHeldAndLetGoGivesTheToolBeforeItBackWhileATapKeepsTheNewTool) {
    EditorHarness editor{{640, 400}};
    editor.user().moveTo(editor.size() / 2);
    editor.settle();
    const zq::Coordinator& coordinator = *editor.core().coordinator();
    ASSERT_EQ(coordinator.currentToolName(), zq::ToolName::Morvane);
    const KeyCode erase = KeyCode::Digit2;

    // Held for most of a second, the erase tool lasts while the key is down.
    editor.user().press(erase);
    for (int frame = 0; frame < 8; ++frame)
        editor.frame(0.1);
    EXPECT_EQ(coordinator.currentToolName(), zq::ToolName::Erase);
    editor.user().release(erase);
    editor.settle();
    EXPECT_EQ(coordinator.currentToolName(), zq::ToolName::Morvane) << "the held key was let go";

    // A tap, within one frame or over a few short ones, chooses the tool for good.
    editor.user().tap({erase});
    editor.settle();
    EXPECT_EQ(coordinator.currentToolName(), zq::ToolName::Erase);
    editor.user().tap({KeyCode::Digit1});
    editor.settle();
    ASSERT_EQ(coordinator.currentToolName(), zq::ToolName::Morvane);
    editor.user().press(erase);
    editor.frame(0.1);
    editor.frame(0.1);
    editor.user().release(erase);
    editor.settle();
    EXPECT_EQ(coordinator.currentToolName(), zq::ToolName::Erase);
}

TEST(TypingInEditor, TheShortcutCaptureSeesAKeyWithTheModifiersHeldAtItsPress) {
    EditorHarness editor{{640, 400}};
    zq::openCaptureDialog(zq::SignalPayload{zq::Signal::QuickSave}, {});
    editor.settle();
    editor.frame();

    editor.user().tap({KeyCode::LeftCtrl, KeyCode::K});
    editor.settle();
    const zq::Shortcut captured = zq::shortcutEditorState().capturedShortcut;
    EXPECT_EQ(captured.key, KeyCode::K);
    EXPECT_EQ(captured.modifiers, KeyModifiers::Ctrl);
    zq::closeCaptureDialog();
}

/// The editor at the size of a desktop screen, where every panel has room.
struct TypingInPanels : InEditorTest {
    TypingInPanels() : InEditorTest({1920, 1080}) { run(); }

    static std::optional<Rect2f> findLiteral(std::string_view text) {
        return find([&](const zgui::DrawItem& item) { return item.text.text.text() == text; });
    }
    /// Frames of a tenth of a second, as the software renderer draws this window, with the pointer still.
    void rest(double seconds) {
        for (double waited = 0; waited < seconds; waited += 0.1)
            editor.frame(0.1);
    }
};

TEST_F(TypingInPanels, AfterLeavingAPrimitiveGroupItsSizeTakesWhatIsTypedOnceTheTooltipHasShown) {
    click(findIcon(zgui::SvgIcon::PrimitiveGroup));
    click(findIcon(zgui::SvgIcon::ShapeCube));
    run();
    const zq::NodeRef group = document().scopeNode();
    ASSERT_EQ(graph().type(group), zq::NodeType::DynamicCsgTree);
    editor.user().moveTo(editor.size() / 2);
    editor.user().tap({KeyCode::Escape});
    run();
    ASSERT_NE(document().scopeNode(), group) << "Esc leaves the group";

    // Its primitive, picked in the outliner, shows its size again.
    click(findLiteral("Primitive 1"));
    ASSERT_EQ(document().scopeNode(), group);
    // Its three sides stand in a row, X first.
    std::optional<Rect2f> sizeX;
    find([&](const zgui::DrawItem& item) {
        const Rect2f box = windowBoxOf(item);
        if (item.text.text.text() == std::string_view("12.50 cm") && (!sizeX || box.min.x < sizeX->min.x)) sizeX = box;
        return false;
    });
    ASSERT_TRUE(sizeX);
    editor.user().moveTo(pixelOf(sizeX->center()));
    rest(1);
    ASSERT_TRUE(findLiteral("X")) << "the size's tooltip names its axis";

    // The click, and the key as fast as the frames allow after it.
    editor.user().press(MouseButton::Left);
    editor.user().release(MouseButton::Left);
    editor.user().typeOnKeys(U"8");
    for (int frame = 0; frame < 3; ++frame)
        editor.frame(0.1);
    EXPECT_FALSE(zgui::g_signals.isSet(zq::Signal::ChangeToolViaHotkey)) << "8 chose a tool";
    ASSERT_TRUE(zgui::gui().wasEditingText());
    EXPECT_EQ(zgui::gui().textEditor().text(), "8");

    editor.user().tap({KeyCode::Enter});
    run();
    EXPECT_FALSE(zgui::gui().wasEditingText());
    EXPECT_TRUE(findLiteral("8.00 m")) << "a bare number in a size is read in metres, whatever prefix it showed";
}

TEST_F(TypingInPanels, DigitsTypedIntoTheStillsWidthWhileItIsDisabledChooseNoTool) {
    settings::useCustomRenderResolution.set(false);
    zgui::raise(zq::Signal::ChangeMode, zq::AppMode::Capture);
    run();
    const std::optional<Rect2f> width = findLiteral("1920");
    ASSERT_TRUE(width) << "the still's width";
    const zq::ToolName tool = coordinator().currentToolName();

    click(width);
    editor.user().typeOnKeys(U"8192");
    run();
    EXPECT_EQ(coordinator().currentToolName(), tool) << "the digits chose a tool";
    EXPECT_EQ(settings::renderOutputResolution.get(), Vec2i(1920, 1080));

    // Away from the field the keys are shortcuts again.
    editor.user().moveTo(editor.size() / 2);
    run();
    editor.user().typeOnKeys(U"2");
    run();
    EXPECT_EQ(coordinator().currentToolName(), zq::ToolName::Erase);
    zgui::raise(zq::Signal::ChangeMode, zq::AppMode::Model);
    run();
}

} // namespace
} // namespace morvane::test
