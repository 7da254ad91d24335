#include "ui/widgets/notices/ArbiterBlockAllDialog.h"

#include "engine/core/Assert.h"
#include "ui/widgets/notices/ConfirmDialog.h"

namespace zq {

ArbiterBlockAllDialog& ArbiterBlockAllDialog::instance() {
    static ArbiterBlockAllDialog dialog;
    return dialog;
}

void ArbiterBlockAllDialog::arm(std::function<void()> content) {
    m_pendingAction = std::move(content);
    setOpen(true);
}

void ArbiterBlockAllDialog::gui() {
    if (m_pendingAction) {
        std::exchange(m_pendingAction, nullptr)();
        setOpen(false);
        return;
    }
    // Opened with nothing to show: ask who did, and close rather than stand as a modal that nothing can dismiss.
    MORVANE_FAIL("Who re-opened me?!");
    setOpen(false);
}

} // namespace zq
