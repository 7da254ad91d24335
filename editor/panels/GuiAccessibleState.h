#pragma once

#include "ui/signals/Payloads.h"

namespace zq {

class Editor;

/// What every part of the desktop interface reads in a frame. The editor core fills it before the interface is built;
/// panels give their commands as signals and never reach the core itself.
struct GuiAccessibleState {
    /// The open document's editor; null while no document is open.
    Editor* editor = nullptr;
    AppMode mode = AppMode::Model;
};

} // namespace zq
