#pragma once

#include <functional>

#include "editor/panels/GuiAccessibleState.h"
#include "ui/widgets/notices/RetainedDialog.h"

namespace zq {

/// Every modal dialog of the application, in the order in which the host adds them in each frame. The first fifteen
/// are opened and closed by their signal alone; the rest are objects that keep their state between openings.
MORVANE_NAMED_ENUM(DialogSlot, int32_t, IconTest, About, ExportOverwrite, Import, ImportMorvane, CaptureShortcut,
                   OverwriteShortcutConfirm, RevertAllShortcutsConfirm, JsonScratchpad, ImportRefArtNotice, QuitConfirm,
                   NewConfirm, OpenConfirm, OpenDirectConfirm, RevertConfirm, ArbiterBlockAll, AutosaveRestore,
                   CrashReport, Preferences, OpenFile, Welcome, VantorWelcome, ExportScene, ChangedFile);
inline constexpr size_t kDialogSlotCount = static_cast<size_t>(DialogSlot::ChangedFile) + 1;

/// A dialog object of the host, which sees the frame's state while it is drawn.
class HostedDialog : public RetainedDialog {
public:
    using RetainedDialog::RetainedDialog;

    /// Once in every GUI frame, by the dialog host.
    void _add(const GuiAccessibleState& state, zgui::Dialog descriptor = {});

protected:
    /// That of the frame in which the dialog was last added.
    const GuiAccessibleState& state() const { return m_state; }

private:
    GuiAccessibleState m_state;
};

/// Draws the content of a dialog that keeps no state, while it is open. It closes itself by raising its own signal,
/// which it is given, with DialogAction::Close.
using DialogContent = std::function<void(const GuiAccessibleState& state, Signal signal)>;

/// Gives a slot its dialog, at start-up, from the dialog's own file:
///
///     const DialogRegistration about{DialogSlot::About, guiAboutDialog};
///     const DialogRegistration welcome{DialogSlot::Welcome, welcomeDialog};
///
/// The first form serves the slots before ArbiterBlockAll, the second those after it. A slot that nothing fills is
/// never shown.
struct DialogRegistration {
    /// While `*suppressesOpen` is true, an Open request leaves the dialog closed.
    DialogRegistration(DialogSlot slot, DialogContent content, const bool* suppressesOpen = nullptr);
    DialogRegistration(DialogSlot slot, HostedDialog& dialog);
};

/// Whether a dialog fills the slot, so that what opens it may be offered.
bool hasDialog(DialogSlot slot);

/// Adds every dialog in slot order, open or not. Once in every GUI frame.
void _guiDialogs(const GuiAccessibleState& state);

/// Closes every dialog without running what its closing does, so that a new interface starts with none open and no
/// shortcut search, whatever an earlier one of the process left.
void dismissDialogs();

} // namespace zq
