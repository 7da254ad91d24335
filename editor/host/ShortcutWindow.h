#pragma once

#include <string_view>

#include "editor/input/Shortcut.h"
#include "ui/signals/Signal.h"

namespace zq {

/// Whether a row of the shortcut table passes the filter: every word of it, in lower case, must occur in the row's
/// signal and payload names, their numbers, and its two shortcuts written without blanks. An empty filter passes all.
bool passesShortcutFilter(std::string_view filter, SignalPayload pair, Shortcut defaultShortcut, Shortcut current);

/// The developer window "Shortcut Management": every command with its default and current shortcut, and reloading,
/// saving, resetting, exporting and importing them.
void drawShortcutManagement();

} // namespace zq
