#pragma once

#include "editor/panels/GuiAccessibleState.h"

namespace zq {

/// The strip across the top of the desktop window: the File, Edit and View menus. Each entry gives its command as a
/// signal, which the editor core carries out. Keeps no state between frames; call it once a frame inside the
/// interface's root space. An Esc closes the open menu.
void guiTopBar(const GuiAccessibleState& state);

} // namespace zq
