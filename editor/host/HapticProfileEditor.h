#pragma once

#include <string>

namespace zq {

struct HapticProfile;

/// The "Haptics" developer window: the built-in profile set, the user's haptic strength, an editor for each profile
/// of the process-wide table, and the whole table copied to the clipboard as the lines that register it. Main thread.
void drawHapticProfileEditor();

/// One profile's collapsing editor. True when the user changed it.
bool drawHapticProfileRow(HapticProfile& profile);

/// Every profile of the table as a HAP, HAP2 or HAP_PULSE line, in the order of `hapticProfileNames`; a name without
/// a profile gets a default one first.
std::string hapticProfileTableText();

} // namespace zq
