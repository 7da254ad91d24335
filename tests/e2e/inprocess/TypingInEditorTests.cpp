#include <gtest/gtest.h>

#include "editor/editing/Editor.h"
#include "editor/host/Core.h"
#include "editor/panels/DialogHost.h"
#include "editor/tools/Coordinator.h"
#include "engine/entity/transaction/TransactionStack.h"
#include "tests/app/EditorHarness.h"
#include "ui/widgets/text/TextInput.h"

namespace morvane::test {
namespace {

std::string typedIntoField;

void guiFieldDialog(const zq::GuiAccessibleState&, zq::Signal) {
    zgui::gui().add(zgui::TextInput{.bind = &typedIntoField, .zone = {.width = 200}});
}

// A dialog slot of the developer windows, which the program leaves empty.
const zq::DialogRegistration kFieldDialog{zq::DialogSlot::IconTest, guiFieldDialog};

TEST(TypingInEditor, AFieldTakesABurstOfKeysWholeAndNoneOfThemReachesTheTools) {
    EditorHarness editor{{640, 400}};
    zq::raise(zq::Signal::DevDialogIconTest, zq::DialogAction::Open);
    editor.settle();
    editor.frame();
    // The dialog stands in the middle of the window, and holds only the field.
    editor.user().click(editor.size() / 2);
    editor.settle();

    // B would put the brush on surfaces, and the other letters and digits are shortcuts too.
    const zq::ToolShared& tools = editor.core().coordinator()->toolShared();
    ASSERT_EQ(tools.placementMode(), zq::PlacementMode::Gizmo);
    editor.user().type(U"gb x 12345");
    editor.settle();
    EXPECT_EQ(typedIntoField, "gb x 12345");
    EXPECT_EQ(tools.placementMode(), zq::PlacementMode::Gizmo);
    EXPECT_FALSE(editor.core().editor().undoStack().canUndo());
}

} // namespace
} // namespace morvane::test
