#pragma once

#include "ui/signals/Payloads.h"

#include <optional>

namespace zq {

class Editor;

/// Which scene actions the menus offer, as of the last `Editor::updateInstanceCache`.
struct ActionAvailability {
    bool group = false;
    bool ungroup = false;
    bool resolution = false;
    bool merge = false;
    bool duplicate = false;
    bool flip = false;
    bool convert = false;
    bool newLayer = false;
    bool makeStamp = false;
    bool makeLink = false;
    bool unlink = false;

    static ActionAvailability compute(const Editor& editor, bool isAddingLayerStamp);
};

enum class PasteMode {
    Unavailable,
    IntoScope,
    /// The clipboard holds members of a CSG tree, and the scope is none.
    NeedsCsgTree,
};

struct ClipboardActionState {
    PasteMode pasteMode = PasteMode::Unavailable;
    bool canCopy = false;
    bool canCut = false;
};

/// `activeTool` is empty while there are no tools.
ClipboardActionState clipboardActionState(const Editor& editor, std::optional<ToolType> activeTool, AppMode mode);

} // namespace zq
