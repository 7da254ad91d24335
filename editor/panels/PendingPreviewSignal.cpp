/*
 * Keeps the preview slots in one function-local static; each raise empties both, so a preview
 * lasts only while it is asked for again.
 */
#include "editor/panels/PendingPreviewSignal.h"

namespace zq {

void PendingPreviewSignal::raiseAndClear() {
    if (const std::optional<Signal> signal = second ? second : first) raise(*signal, 0);
    first.reset();
    second.reset();
}

PendingPreviewSignal& pendingPreviewSignal() {
    static PendingPreviewSignal slots;
    return slots;
}

} // namespace zq
