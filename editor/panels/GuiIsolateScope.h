#pragma once

#include "editor/panels/GuiAccessibleState.h"

namespace zq {

/// The switch that shows and picks only what lies inside the current scope. True in the frame in which the user
/// turned it; the change is no step of the document's history.
bool guiIsolateScopeSwitch(const GuiAccessibleState& state);

} // namespace zq
