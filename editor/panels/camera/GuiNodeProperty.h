#pragma once

#include "editor/document/graph/NodeRef.h"
#include "editor/panels/GuiAccessibleState.h"
#include "editor/panels/primitives/GuiPrimitiveProperty.h"

namespace zq {

class Editor;

/// The inspector of what is selected in the scope, under the move tool's options: for a selected camera, its lens and
/// the aspect of its picture; for primitives, their shape, size and colour, and how the selected children of a tree
/// combine. Every change is one undo step. Main thread.
class GuiNodeProperty {
public:
    /// Whether there is anything to show for the selection.
    bool hasContent(const GuiAccessibleState& state) const;
    void gui(const GuiAccessibleState& state);
    /// Once a GUI frame, whether drawn or not: ends the drags whose sections are no longer drawn.
    void onClose() { m_primitives.onClose(); }

    /// The first selected camera among the scope's children, or null.
    static NodeRef _findSelectedCamera(const Editor& editor);

private:
    void _guiCamera(Editor& editor, NodeRef camera);

    GuiPrimitiveProperty m_primitives;
};

} // namespace zq
