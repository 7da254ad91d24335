#include "ui/widgets/notices/RetainedDialog.h"

#include "engine/core/EnumTable.h"
#include "engine/core/Log.h"
#include "ui/signals/Payloads.h"

namespace zq {

namespace {

/// Of the dialogs that have a signal: the modal layer opens and closes in every frame that its owner arms it.
void logTransition(const std::optional<Signal>& signal, bool open) {
    if (signal) logDialogTransition(*signal, open);
}

} // namespace

void logDialogTransition(Signal signal, bool open) {
    logVerbose("Dialog {}: {}", open ? "opened" : "closed", enumName(signal));
}

bool RetainedDialog::closesWhileOpening() const {
    return !m_wantsOpen ||
           (m_options.signal && g_signals.pending(*m_options.signal) == static_cast<int32_t>(DialogAction::Close));
}

void RetainedDialog::_add(zgui::Dialog descriptor) {
    // Confirm and Reset, and payloads beyond the actions, leave the open state as it is.
    const std::optional<DialogAction> action =
        m_options.signal ? g_signals.payload<DialogAction>(*m_options.signal) : std::nullopt;
    if (action == DialogAction::Open || action == DialogAction::Close) m_wantsOpen = action == DialogAction::Open;

    if (m_wantsOpen && !m_open) {
        m_open = true;
        logTransition(m_options.signal, true);
        onOpen();
        if (closesWhileOpening()) {
            m_open = m_wantsOpen = false;
            logTransition(m_options.signal, false);
            onClose();
            return;
        }
    }

    bool shown = false;
    descriptor.content = [&] {
        shown = true;
        gui();
    };
    descriptor.open = &m_wantsOpen;
    descriptor.forceOpen.reset();
    descriptor.closesOutside = m_options.dialogOption;
    descriptor.panel = m_options.framed;
    if (!descriptor.zone.id) descriptor.zone.id = reinterpret_cast<uintptr_t>(this);
    zgui::gui().add(descriptor);
    if (m_open && !shown) {
        m_open = false;
        logTransition(m_options.signal, false);
        onClose();
    }
}

} // namespace zq
