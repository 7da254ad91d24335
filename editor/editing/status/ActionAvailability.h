#pragma once

#include "ui/signals/Payloads.h"

#include <optional>

namespace zq {

class Editor;

/// Which scene actions the menus offer, as of the last `Editor::updateInstanceCache`.
struct ActionAvailability {
    bool canGroup = false;
    bool canUngroup = false;
    bool showResolution = false;
    bool canMerge = false;
    bool canDuplicate = false;
    bool canFlip = false;
    bool showConvertToMorvane = false;
    bool canAdd = false;
    bool canMakeStamp = false;
    bool canMakeLink = false;
    bool canUnlink = false;
};

/// `isAddingLayerStamp` while a stamp is being made of the selection in the background.
ActionAvailability getActionAvailability(const Editor& editor, bool isAddingLayerStamp);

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

/// Whether layers, models and groups may go among the scope's children: a leaf holds none, and a CSG tree only
/// primitives.
bool scopeTakesSceneNodes(const Editor& editor);

/// `activeTool` is empty while there are no tools.
ClipboardActionState clipboardActionState(const Editor& editor, std::optional<ToolName> activeTool, AppMode mode);

} // namespace zq
