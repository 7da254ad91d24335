#pragma once

#include "editor/panels/IGuiSupport.h"
#include "editor/settings/EditorDocumentId.h"

namespace zq {

/// One button for each docked panel that `mode` offers and that has a class. Pressing the open panel's button closes
/// it; pressing another's opens that one instead. `compact` makes the buttons small.
void guiSupportMenuSwitcher(SupportMenu& current, AppMode mode, bool compact);

/// The chosen docked panel, with its header, whose close button sets `current` to None. Draws nothing, with a report,
/// for a panel that the mode does not offer or that has no object.
void guiSupportPanel(SupportMenu& current, const GuiAccessibleState& state, IGuiSupport* panel);

/// The name of a document as the header shows it: its file's name without the folder and extension, or "Untitled".
LocString documentDisplayName(const EditorDocumentId& id);

} // namespace zq
