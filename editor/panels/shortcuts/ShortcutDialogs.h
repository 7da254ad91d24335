#pragma once

#include <optional>

#include "editor/input/Shortcut.h"
#include "ui/signals/Signal.h"

// The dialogs of the shortcut editor: capturing a new key combination for a command, the question before a
// combination is taken from another command, and the question before every shortcut goes back to its default. They
// change the shortcuts in memory only; the Preferences dialog saves or drops the changes.

namespace zq {

/// What the three dialogs show, shared with the editor's rows. Main thread.
struct ShortcutEditorState {
    static constexpr SignalPayload kNoPair{Signal(zgui::kSignalCount)};

    SignalPayload capturePair = kNoPair;
    Shortcut capturedShortcut;
    LocString captureActionText, capturedShortcutText;

    Shortcut overwriteShortcut;
    SignalPayload overwritePair = kNoPair;
    /// The command that has the shortcut now.
    SignalPayload overwriteHolder = kNoPair;
    LocString overwriteShortcutText, overwriteActionText, overwriteHolderText;
    /// Cancelling the question goes back to the capture.
    bool reopenCaptureOnCancel = false;
};

ShortcutEditorState& shortcutEditorState();

/// Opens the capture for the command, showing `shortcut`. The texts default to the command's name and the shortcut's.
void openCaptureDialog(SignalPayload pair, Shortcut shortcut, std::optional<LocString> actionText = {},
                       std::optional<LocString> shortcutText = {});
/// Closes the capture and forgets what it showed.
void closeCaptureDialog();

/// Gives the command the shortcut at once, unless another command has it: then it asks first.
void requestShortcutAssignment(SignalPayload pair, Shortcut shortcut, std::optional<LocString> actionText,
                               std::optional<LocString> shortcutText, bool reopenCapture);

/// The key that went down in this frame, with the modifiers held then. Modifiers, the menu key and the editing keys
/// count only together with another key.
std::optional<Shortcut> firstPressedShortcut();

} // namespace zq
