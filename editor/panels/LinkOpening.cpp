/*
 * Starts opening a link and reports failure later, on the main thread, in a toast that names the
 * address.
 */
#include "editor/panels/LinkOpening.h"

#include "engine/core/async/ProcessExecutors.h"
#include "ui/widgets/notices/Feedback.h"

namespace zq {

void openLinkOrTell(LinkId link) {
    const std::string address = linkAddress(link);
    // Without an address nothing is opened and no toast appears.
    if (address.empty()) return;
    openLink(link).via(mainThreadExecutor()).thenValue([address](bool opened) {
        if (!opened) showToast(ToastVariant::Negative, LocId::format("Menu.Help.LinkNotOpened_s", address));
    });
}

} // namespace zq
