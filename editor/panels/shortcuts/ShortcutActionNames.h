#pragma once

#include "engine/core/LocId.h"
#include "ui/signals/Signal.h"

namespace zq {

/// The name under which the shortcut editor shows a command. Commands that are not meant to be rebound read
/// "Shortcut.BuiltIn"; a payload that the command does not know is logged and gets a literal text. Empty only for a
/// signal outside the enumeration.
LocString _actionStringFor(SignalPayload pair);

} // namespace zq
