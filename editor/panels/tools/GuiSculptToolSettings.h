#pragma once

namespace zq {

struct GuiAccessibleState;

/// The settings that belong to the current tool alone, in a column of the tool options; nothing for a tool without
/// its own. Main thread only.
void guiSculptToolSettings(const GuiAccessibleState& state);

} // namespace zq
