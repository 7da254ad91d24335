#pragma once

#include <optional>

#include "ui/signals/Signal.h"

namespace zq {

/// The preview that the export-detail rows ask for in a frame: the first slot while a row's preview is switched on,
/// the second while the pointer rests on a row's step buttons. The desktop interface raises one at its end.
struct PendingPreviewSignal {
    std::optional<Signal> first, second;

    /// Raises the second slot's signal, else the first's, with payload 0, and empties both.
    void raiseAndClear();
};

/// The one of the GUI core.
PendingPreviewSignal& pendingPreviewSignal();

} // namespace zq
