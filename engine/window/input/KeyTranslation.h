#pragma once

#include <string_view>

#include "engine/window/input/KeyCode.h"

namespace morvane {

/// What the key at a place of the US keyboard means to the user. `label` is the character that the active layout
/// prints for it, if any. Without NumLock the keypad's digits are navigation keys.
KeyCode translateScanCode(KeyCode place, std::string_view label, bool numLock);

} // namespace morvane
