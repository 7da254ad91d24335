#pragma once

#include <vector>

#include "editor/document/graph/NodeRef.h"
#include "editor/panels/GuiToolOptions.h"

namespace zq {

class Editor;
class GuiCore;

/// What the desktop's viewport band keeps from one frame to the next: the tool options' panel and the list of the
/// contextual menu. The band itself is drawn by `GuiCore::viewport2d`: the tool strip and the tool options at the
/// left, alerts, toasts, progress and the gizmo's apply and reset buttons in the centre, and the docked panel at the
/// right. Releasing the secondary button over the open view opens the contextual menu: the shapes under the pointer,
/// then the actions menu. Esc closes it. Main thread only.
class GuiViewport {
public:
    explicit GuiViewport(std::unique_ptr<IGuiToolOptions> toolOptions = std::make_unique<GuiToolOptions>());
    GuiViewport(const GuiViewport&) = delete;
    GuiViewport& operator=(const GuiViewport&) = delete;

    /// In place of the band, while the headset has the user but shows nothing: the window is where the scene is seen,
    /// and what a moved camera sees and the messages show there.
    void drawMessages(const GuiAccessibleState& state);

    IGuiToolOptions& toolOptions() { return *m_toolOptions; }

    /// The nodes that the contextual menu lists, frozen while it is open.
    std::vector<NodeRef> contextMenuNodes;
    /// Set by each frame that draws the contextual menu, and cleared by the next `GuiCore::viewport2d`.
    bool contextMenuOpen = false;

private:
    std::unique_ptr<IGuiToolOptions> m_toolOptions;
};

/// The centre column of the band: the notices and, in gizmo placement, the apply and reset buttons and the export's
/// confirm button.
void _guiViewportCenterCol(GuiAccessibleState state);

/// The scene nodes of the contextual menu: choosing one makes it the selection, in one undo step, and hovering one
/// highlights it in the view.
void guiShapeAtCursorMenu(const GuiAccessibleState& state, const std::vector<NodeRef>& nodes);

/// The nodes under the pointer, nearest first: the primitives of a CSG tree that the pointer is on, or else the child
/// of the scope that it hits.
std::vector<NodeRef> nodesUnderPointer(const Editor& editor);

} // namespace zq
