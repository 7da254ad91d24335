#include "editor/editing/Editor.h"
#include "editor/panels/DialogHost.h"
#include "editor/panels/DocumentCommands.h"
#include "ui/widgets/notices/ConfirmDialog.h"
#include "ui/widgets/value/Toggles.h"

// The questions that stand between the user and the loss of unsaved work: quitting, a new scene, another scene, a
// chosen scene and going back to the saved file; and the notice after reference images were imported. Each closes
// itself whichever button is pressed.

namespace zq {
namespace {

using namespace zgui;

constexpr std::string_view kQuitReason = "User quit from menu";

/// What the two buttons that go ahead do, once the work is saved or dropped.
using Proceed = void (*)(DocumentCommands& core);

/// Cancel, Discard and Save current work. A save that fails or is cancelled leaves the document open and unchanged.
void guiDiscardOrSave(const GuiAccessibleState& state, Signal signal, Proceed proceed) {
    const auto close = [signal] { raise(signal, DialogAction::Close); };
    if (gui().add(Button(kDialogCancelButton))) close();
    Button discard = kDialogContinueButton;
    discard.label = "Dialog.Discard";
    if (gui().add(std::move(discard))) {
        if (state.core) proceed(*state.core);
        close();
    }
    if (gui().add(Button(kDialogSaveCurrentWorkButton))) {
        if (state.core) state.core->saveDocumentThen({}, proceed);
        close();
    }
}

void _guiQuitConfirm(const GuiAccessibleState& state, Signal signal) {
    guiConfirmDialog("Menu.File.QuitTitle", "File.ReallyQuit", [&] {
        guiDiscardOrSave(state, signal, [](DocumentCommands& core) { core.requestExit(kQuitReason); });
    });
}

void _guiNewConfirm(const GuiAccessibleState& state, Signal signal) {
    guiConfirmDialog("Label.StartNewProject", "File.ReallyReset", [&] {
        guiDiscardOrSave(state, signal, [](DocumentCommands& core) { core.requestNewDocument(); });
    });
}

void _guiOpenConfirm(const GuiAccessibleState& state, Signal signal) {
    guiConfirmDialog("Label.OpenAnotherProject", "Text.ConfirmOpenAnotherProject", [&] {
        guiDiscardOrSave(state, signal, [](DocumentCommands& core) { core.requestOpenDocument(std::nullopt); });
    });
}

void _guiOpenDirectConfirm(const GuiAccessibleState& state, Signal signal) {
    // The whole path: two documents of one name may lie in different folders.
    const std::optional<Path>& chosen = chosenDocumentPath();
    const LocString text = LocId::format("Text.ConfirmOpenChosenProject_s", chosen ? chosen->toString() : "");
    guiConfirmDialog("Label.OpenChosenProject", text, [&] {
        guiDiscardOrSave(state, signal, [](DocumentCommands& core) { core.requestOpenDocument(chosenDocumentPath()); });
    });
}

void _guiRevertConfirm(const GuiAccessibleState& state, Signal signal) {
    guiConfirmDialog("Label.RevertProject", "Text.ConfirmRevertProject", [&] {
        const auto close = [signal] { raise(signal, DialogAction::Close); };
        if (gui().add(Button(kDialogCancelButton))) close();
        Button revert = kDialogContinueButton;
        revert.label = "Dialog.Revert";
        if (gui().add(std::move(revert))) {
            // A recovered autosave goes back to the file that it was taken from.
            const EditorDocumentId original =
                state.editor ? state.editor->documentId().resolveOriginal() : EditorDocumentId{};
            if (state.core && original.titledPath) state.core->requestOpenDocument(original.titledPath);
            close();
        }
    });
}

/// Set by the notice's switch; until the program starts again, imports go on without the notice.
bool refArtNoticeSuppressed = false;

void _guiImportRefArtNotice(const GuiAccessibleState&, Signal signal) {
    guiConfirmDialog("Label.ImportedRefArtNotice", "Text.ImportedRefArtNotice", [signal] {
        gui().add(Switch{.label = "Dialog.DontShowAgain", .value = &refArtNoticeSuppressed});
        if (gui().add(Button{.label = "Dialog.Continue", .variant = Button::Variant::Accent}))
            raise(signal, DialogAction::Close);
    });
}

const DialogRegistration kNotice{DialogSlot::ImportRefArtNotice, _guiImportRefArtNotice, &refArtNoticeSuppressed};

const DialogRegistration kRegistrations[] = {
    {DialogSlot::QuitConfirm, _guiQuitConfirm},     {DialogSlot::NewConfirm, _guiNewConfirm},
    {DialogSlot::OpenConfirm, _guiOpenConfirm},     {DialogSlot::OpenDirectConfirm, _guiOpenDirectConfirm},
    {DialogSlot::RevertConfirm, _guiRevertConfirm},
};

} // namespace

std::optional<Path>& chosenDocumentPath() {
    static std::optional<Path> path;
    return path;
}

} // namespace zq
