#pragma once

#include "editor/panels/GuiAccessibleState.h"

namespace zq {

/// The strip along the bottom of the desktop window: the scope path at the left, and at the right the palettes of
/// the app mode: placement, scene actions, grouping, symmetry and adding. Keeps nothing between frames; the desktop
/// interface calls it once a frame, except in the Capture mode.
void GuiBottomBar(const GuiAccessibleState& state);

/// The scopes that the user has stepped into below the root, as buttons that step back out to each. With many, the
/// middle ones give way to one button for the level before the last two.
void GuiScopePath(const GuiAccessibleState& state);

void _guiBottomBarPalettes(const GuiAccessibleState& state);

} // namespace zq
