/*
 * Draws the dialogs of the shortcut editor and carries a chosen key combination to
 * ShortcutManager. One static ShortcutEditorState holds what they show from frame to frame;
 * openCaptureDialog and requestShortcutAssignment fill it before they raise an Open signal. A key
 * press goes from firstPressedShortcut into that state, and Apply hands it to
 * requestShortcutAssignment, which writes it at once or stores it and asks about overwriting. The
 * capture and the overwrite question have separate fields, so clearing the first leaves a pending
 * question intact.
 */
#include "editor/panels/shortcuts/ShortcutDialogs.h"

#include "editor/input/ShortcutManager.h"
#include "editor/panels/DialogHost.h"
#include "editor/panels/shortcuts/ShortcutActionNames.h"
#include "engine/window/PlatformWindowManager.h"
#include "ui/signals/Payloads.h"
#include "ui/widgets/basic/Leaves.h"
#include "ui/widgets/basic/Text.h"
#include "ui/widgets/notices/ConfirmDialog.h"

namespace zq {
namespace {

using namespace zgui;

const Button kSecondaryButton{.variant = Button::Variant::Secondary, .style = Button::Style::Outline};

// Falls back to the unbound label when there is no display text, which Revert needs because a
// command's default may be unbound.
LocString shortcutTextOrUnbound(Shortcut shortcut) {
    const LocString text = shortcutDisplayText(shortcut);
    return hasText(text) ? text : LocString("Shortcut.Unbound");
}

void captureContent() {
    ShortcutEditorState& state = shortcutEditorState();
    // The keys are the capture's: no shortcut fires while it is up.
    gui().markTakingKeys();
    // Without a new press the state stays as it is, so the last combination remains on show after
    // the keys are released. A later press replaces it whole, modifiers included.
    if (const std::optional<Shortcut> pressed = firstPressedShortcut()) {
        state.capturedShortcut = *pressed;
        state.capturedShortcutText = shortcutDisplayText(*pressed);
    }

    gui().add(Spacer{.size = 10});
    {
        const auto row = gui().add(Row{.alignH = Align::Justify});
        gui().add(Body{.label = state.captureActionText, .zone = {.size = Size::Small}});
        gui().add(Body{.label = state.capturedShortcutText, .weight = Weight::Bold, .zone = {.size = Size::Small}});
    }
    gui().add(Spacer{.size = 5});
    // The line is added in both cases and only its text changes. Apply tests the same condition,
    // so the warning shows exactly while that button is disabled.
    const LocString reserved = isReservedShortcut(state.capturedShortcut)
                                   ? LocString::format("Shortuct.ReservedShortcut.Label_s", state.capturedShortcutText)
                                   : LocString("@ ");
    gui().add(Body{.label = reserved,
                   .color = StateTokens::all(ColorToken::negative_content_default),
                   .zone = {.size = Size::Small}});
}

void captureButtons() {
    ShortcutEditorState& state = shortcutEditorState();
    if (gui().add(Button(kDialogCancelButton))) raise(Signal::CaptureShortcutDialog, DialogAction::Close);

    Button clear = kSecondaryButton;
    clear.icon = SvgIcon::PanelClose;
    clear.label = "Dialog.Clear";
    if (gui().add(std::move(clear))) {
        // Clear and Revert change only what the dialog holds; the command keeps its shortcut until
        // Apply.
        state.capturedShortcut = {};
        state.capturedShortcutText = "Shortcut.Unbound";
    }

    Button revert = kSecondaryButton;
    revert.icon = SvgIcon::Revert;
    revert.label = "Dialog.Revert";
    if (gui().add(std::move(revert))) {
        state.capturedShortcut = ShortcutManager::instance().defaultShortcutOf(state.capturePair);
        state.capturedShortcutText = shortcutTextOrUnbound(state.capturedShortcut);
    }

    if (gui().add(Button{.label = "Dialog.Apply",
                         .variant = Button::Variant::Accent,
                         .zone = {.enabled = !isReservedShortcut(state.capturedShortcut)}})) {
        // The last argument lets a cancelled overwrite question lead back to this dialog.
        requestShortcutAssignment(state.capturePair, state.capturedShortcut, state.captureActionText,
                                  state.capturedShortcutText, true);
        raise(Signal::CaptureShortcutDialog, DialogAction::Close);
    }
}

void captureShortcutGui(const GuiAccessibleState&, Signal) {
    const ShortcutEditorState& state = shortcutEditorState();
    guiConfirmDialog(LocString::format("Label.CaptureShortcut_s", state.captureActionText), "Text.CaptureShortcut",
                     captureButtons, captureContent);
}

void overwriteShortcutConfimGui(const GuiAccessibleState&, Signal) {
    ShortcutEditorState& state = shortcutEditorState();
    const LocString text = LocString::format("Text.OverwriteShortcut_sss", state.overwriteShortcutText,
                                             state.overwriteHolderText, state.overwriteActionText);
    guiConfirmDialog("Label.OverwriteShortcut", text, [&] {
        // Reopening passes the refused combination and its texts, so the capture shows what the
        // user had chosen. A request from a row's revert button leaves the flag false, and
        // cancelling then just ends the question.
        if (gui().add(Button{.label = "Dialog.Cancel"})) {
            raise(Signal::OverwriteShortcutConfirmDialog, DialogAction::Close);
            if (state.reopenCaptureOnCancel)
                openCaptureDialog(state.overwritePair, state.overwriteShortcut, state.overwriteActionText,
                                  state.overwriteShortcutText);
        }
        if (gui().add(Button{.label = "Dialog.Shortcut.Overwrite", .variant = Button::Variant::Negative})) {
            ShortcutManager::instance().setShortcut(state.overwritePair, state.overwriteShortcut);
            raise(Signal::OverwriteShortcutConfirmDialog, DialogAction::Close);
        }
    });
}

void revertAllShortcutsGui(const GuiAccessibleState&, Signal) {
    guiConfirmDialog("Label.RevertAllShortcuts", "Text.RevertAllShortcuts", [] {
        if (gui().add(Button(kDialogCancelButton))) raise(Signal::RevertAllShortcutsConfirmDialog, DialogAction::Close);
        if (gui().add(Button{
                .icon = SvgIcon::Revert, .label = "Menu.Shortcuts.RevertAll", .variant = Button::Variant::Negative})) {
            ShortcutManager::instance().resetAllShortcutsToDefault();
            raise(Signal::RevertAllShortcutsConfirmDialog, DialogAction::Close);
        }
    });
}

const DialogRegistration kRegistrations[] = {
    {DialogSlot::CaptureShortcut, captureShortcutGui},
    {DialogSlot::OverwriteShortcutConfirm, overwriteShortcutConfimGui},
    {DialogSlot::RevertAllShortcutsConfirm, revertAllShortcutsGui},
};

/// Keys that never make a shortcut of their own: the modifiers, the menu key and the text-editing commands.
constexpr KeyCode kFirstUncapturedKey = KeyCode::LeftShift;

} // namespace

// Built on the first call and kept until the program exits, so the dialogs find the same values in
// each frame.
ShortcutEditorState& shortcutEditorState() {
    static ShortcutEditorState state;
    return state;
}

// All four capture fields are replaced, so nothing from an earlier capture survives. value_or
// computes its fallback even when a text is passed, so _actionStringFor runs on each call.
void openCaptureDialog(SignalPayload pair, Shortcut shortcut, std::optional<LocString> actionText,
                       std::optional<LocString> shortcutText) {
    ShortcutEditorState& state = shortcutEditorState();
    state.capturePair = pair;
    state.capturedShortcut = shortcut;
    state.captureActionText = actionText.value_or(_actionStringFor(pair));
    state.capturedShortcutText = shortcutText.value_or(shortcutDisplayText(shortcut));
    raise(Signal::CaptureShortcutDialog, DialogAction::Open);
}

void closeCaptureDialog() {
    ShortcutEditorState& state = shortcutEditorState();
    state.capturePair = ShortcutEditorState::kNoPair;
    state.capturedShortcut = {};
    state.captureActionText = {};
    state.capturedShortcutText = {};
    raise(Signal::CaptureShortcutDialog, DialogAction::Close);
}

void requestShortcutAssignment(SignalPayload pair, Shortcut shortcut, std::optional<LocString> actionText,
                               std::optional<LocString> shortcutText, bool reopenCapture) {
    ShortcutManager& manager = ShortcutManager::instance();
    // An unbound shortcut is never looked up: clearing a command takes nothing from another one,
    // so it is written without a question.
    const std::optional<SignalPayload> holder = shortcut.isBound() ? manager.pairOf(shortcut) : std::nullopt;
    if (!holder) {
        manager.setShortcut(pair, shortcut);
        return;
    }

    // On this path the manager is not changed; the assignment waits in the state until Overwrite
    // is pressed.
    ShortcutEditorState& state = shortcutEditorState();
    state.overwriteShortcut = shortcut;
    state.overwritePair = pair;
    state.overwriteHolder = *holder;
    state.overwriteShortcutText = shortcutText.value_or(shortcutDisplayText(shortcut));
    state.overwriteActionText = actionText.value_or(_actionStringFor(pair));
    state.overwriteHolderText = _actionStringFor(*holder);
    state.reopenCaptureOnCancel = reopenCapture;
    raise(Signal::OverwriteShortcutConfirmDialog, DialogAction::Open);
}

std::optional<Shortcut> firstPressedShortcut() {
    if (!PlatformWindowManager::exists()) return std::nullopt;
    const InternalKeyboardWrangler& keyboard = PlatformWindowManager::instance()->keyboard();
    // Codes are tried in ascending order, so of two keys that go down in one frame the lower code
    // wins. LeftShift and every code after it are left out, which makes the order of KeyCode
    // matter here.
    for (int code = 0; code < static_cast<int>(kFirstUncapturedKey); ++code)
        if (keyboard.wasPressed(KeyCode(code))) return Shortcut{KeyCode(code), keyboard.modifiers()};
    return std::nullopt;
}

} // namespace zq
