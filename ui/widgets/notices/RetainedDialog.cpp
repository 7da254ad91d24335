#include "ui/widgets/notices/RetainedDialog.h"

#include "ui/signals/Payloads.h"
#include "ui/widgets/basic/Containers.h"

namespace zq {

void RetainedDialog::add(zgui::ZoneParams params) {
    const std::optional<DialogAction> action =
        m_options.signal ? g_signals.payload<DialogAction>(*m_options.signal) : std::nullopt;
    if (action == DialogAction::Open || action == DialogAction::Close) m_wantsOpen = action == DialogAction::Open;
    if (!params.id) params.id = reinterpret_cast<uintptr_t>(this);

    bool shown = false;
    const auto content = [&] {
        shown = true;
        if (!std::exchange(m_open, true)) onOpen();
        gui();
    };
    zgui::gui().add(zgui::Dialog{.content = content,
                                 .open = &m_wantsOpen,
                                 .closesOutside = m_options.closesOutside,
                                 .panel = m_options.framed,
                                 .zone = std::move(params)});
    if (std::exchange(m_open, shown) && !shown) onClose();
}

} // namespace zq
