#include "editor/panels/DialogHost.h"

#include <array>
#include <variant>

#include "editor/panels/shortcuts/ShortcutList.h"
#include "engine/core/Assert.h"
#include "ui/signals/Payloads.h"
#include "ui/widgets/basic/Containers.h"
#include "ui/widgets/notices/ArbiterBlockAllDialog.h"

namespace zq {
namespace {

using enum Signal;

struct SlotRow {
    std::optional<Signal> signal;
    /// Of the dialogs that their signal alone drives; dialog objects carry their own.
    bool closesOutside = false, framed = true;
};

constexpr SlotRow kSlots[] = {
    {DevDialogIconTest, true, false},
    {AboutMenu, true, true},
    {ExportOverwriteMenu},
    {ImportMenu},
    {ImportMorvaneMenu},
    {CaptureShortcutDialog},
    {OverwriteShortcutConfirmDialog},
    {RevertAllShortcutsConfirmDialog},
    {DevDialogJsonScratchpad, true, false},
    {OpenImportRefArtNotice, true, true},
    {QuitDialog},
    {NewConfirmDialog},
    {OpenConfirmDialog},
    {OpenDirectConfirmDialog},
    {RevertConfirmDialog},
    {std::nullopt},
    {AutosaveRestoreDialog},
    {CrashReportMenu},
    {PreferencesMenu},
    {OpenFileDialog},
    {WelcomeMenu},
    {VantorWelcomeMenu},
    {ExportMenu},
    {std::nullopt},
};
static_assert(std::size(kSlots) == kDialogSlotCount);

constexpr auto kFirstRetainedSlot = static_cast<size_t>(DialogSlot::ArbiterBlockAll);

struct Hosted {
    std::variant<std::monostate, DialogContent, HostedDialog*> dialog;
    /// Of a dialog that its signal drives; the toolkit writes back whether it is open.
    bool open = false;
    const bool* suppressesOpen = nullptr;
};

std::array<Hosted, kDialogSlotCount>& hosted() {
    static std::array<Hosted, kDialogSlotCount> table;
    return table;
}

Hosted& slotOf(DialogSlot slot, bool retained) {
    const auto index = static_cast<size_t>(slot);
    MORVANE_ASSERT(index < kDialogSlotCount && (index > kFirstRetainedSlot) == retained &&
                       std::holds_alternative<std::monostate>(hosted()[index].dialog),
                   "Dialog slot {} cannot take this dialog", slot);
    return hosted()[std::min(index, kDialogSlotCount - 1)];
}

/// The published action of a dialog's signal, when it is one that a dialog obeys.
std::optional<DialogAction> publishedAction(Signal signal) {
    const std::optional<int32_t> payload = g_signals.payload(signal);
    if (!payload || *payload < 0 || *payload > static_cast<int32_t>(DialogAction::Reset)) return std::nullopt;
    return static_cast<DialogAction>(*payload);
}

/// The descriptor of a dialog that keeps no state: its content, with copies of the frame's state and the signal, and
/// the published Open or Close of the signal as the command. An Open is dropped while `suppressOpen`.
zgui::Dialog _dialogWithEvent(const GuiAccessibleState& state, const DialogContent& content, Signal signal,
                              zgui::Dialog descriptor, bool suppressOpen) {
    descriptor.content = [&content, state, signal] { content(state, signal); };
    const std::optional<DialogAction> action = publishedAction(signal);
    if ((action == DialogAction::Open && !suppressOpen) || action == DialogAction::Close)
        descriptor.forceOpen = action == DialogAction::Open;
    return descriptor;
}

void addSignalDialog(const GuiAccessibleState& state, const SlotRow& row, Hosted& hosted, zgui::ZoneId id) {
    const Signal signal = *row.signal;
    const bool wasOpen = hosted.open;
    zgui::gui().add(_dialogWithEvent(
        state, std::get<DialogContent>(hosted.dialog), signal,
        {.open = &hosted.open, .closesOutside = row.closesOutside, .panel = row.framed, .zone = {.id = id}},
        hosted.suppressesOpen && *hosted.suppressesOpen));
    if (hosted.open != wasOpen) logDialogTransition(signal, hosted.open);
}

} // namespace

void HostedDialog::_add(const GuiAccessibleState& state, zgui::Dialog descriptor) {
    m_state = state;
    RetainedDialog::_add(std::move(descriptor));
}

DialogRegistration::DialogRegistration(DialogSlot slot, DialogContent content, const bool* suppressesOpen) {
    Hosted& hosted = slotOf(slot, false);
    hosted.dialog = std::move(content);
    hosted.suppressesOpen = suppressesOpen;
}

DialogRegistration::DialogRegistration(DialogSlot slot, HostedDialog& dialog) {
    slotOf(slot, true).dialog = &dialog;
}

bool hasDialog(DialogSlot slot) {
    const auto index = static_cast<size_t>(slot);
    return index < kDialogSlotCount && !std::holds_alternative<std::monostate>(hosted()[index].dialog);
}

void _guiDialogs(const GuiAccessibleState& state) {
    for (size_t index = 0; index < kDialogSlotCount; ++index) {
        Hosted& slot = hosted()[index];
        // Each dialog keeps one identity, whichever others are registered.
        const zgui::ZoneId id = zgui::ZoneGui::idOf() + index;
        if (index == kFirstRetainedSlot)
            ArbiterBlockAllDialog::instance()._add({.zone = {.id = id}});
        else if (std::holds_alternative<DialogContent>(slot.dialog))
            addSignalDialog(state, kSlots[index], slot, id);
        else if (HostedDialog* const* dialog = std::get_if<HostedDialog*>(&slot.dialog))
            (*dialog)->_add(state, {.zone = {.id = id}});
    }
}

void dismissDialogs() {
    for (Hosted& slot : hosted()) {
        slot.open = false;
        if (HostedDialog* const* dialog = std::get_if<HostedDialog*>(&slot.dialog)) (*dialog)->dismiss();
    }
    ArbiterBlockAllDialog::instance().dismiss();
    // What the Preferences dialog's closing would have cleared.
    shortcutSearchSettings() = {};
}

} // namespace zq
