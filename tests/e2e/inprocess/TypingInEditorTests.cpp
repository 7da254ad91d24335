#include <gtest/gtest.h>

#include "editor/editing/Editor.h"
#include "editor/host/Core.h"
#include "editor/panels/DialogHost.h"
#include "editor/panels/shortcuts/ShortcutDialogs.h"
#include "editor/tools/Coordinator.h"
#include "engine/entity/transaction/TransactionStack.h"
#include "tests/app/EditorHarness.h"
#include "ui/widgets/text/TextInput.h"

namespace morvane::test {
namespace {

std::string typedIntoField;

class FieldDialog final : public zq::HostedDialog {
public:
    FieldDialog() : HostedDialog({.signal = zq::Signal::VantorWelcomeMenu, .framed = true}) {}
    void gui() override { zgui::gui().add(zgui::TextInput{.bind = &typedIntoField, .zone = {.width = 200}}); }
};

FieldDialog g_fieldDialog;
// A dialog slot that the program leaves empty.
const zq::DialogRegistration kFieldDialog{zq::DialogSlot::VantorWelcome, g_fieldDialog};

/// Opens the dialog and starts editing its field, which is empty.
void editTheField(EditorHarness& editor) {
    typedIntoField.clear();
    zq::raise(zq::Signal::VantorWelcomeMenu, zq::DialogAction::Open);
    editor.settle();
    editor.frame();
    // The dialog stands in the middle of the window, and holds only the field.
    editor.user().click(editor.size() / 2);
    editor.settle();
}

TEST(TypingInEditor, AFieldTakesABurstOfKeysWholeAndNoneOfThemReachesTheTools) {
    EditorHarness editor{{640, 400}};
    editTheField(editor);

    // B would put the brush on surfaces, and the other letters and digits are shortcuts too.
    const zq::ToolShared& tools = editor.core().coordinator()->toolShared();
    ASSERT_EQ(tools.placementMode(), zq::PlacementMode::Gizmo);
    editor.user().type(U"gb x 12345");
    editor.settle();
    EXPECT_EQ(typedIntoField, "gb x 12345");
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
    EXPECT_EQ(typedIntoField, "0.4 Dm");

    editor.settle();
    EXPECT_EQ(typedIntoField, "0.4 Dm");
    EXPECT_EQ(editor.core().coordinator()->toolShared().placementMode(), zq::PlacementMode::Surface);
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

} // namespace
} // namespace morvane::test
