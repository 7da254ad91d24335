#pragma once

#include <vector>

#include "editor/document/graph/NodeRef.h"
#include "editor/panels/GuiToolOptions.h"

namespace zq {

class Editor;
class GuiCore;

/// The desktop's viewport band, below the header bar and over the 3D view: the tool strip and the tool options at the
/// left, alerts, toasts, progress and the gizmo's apply and reset buttons in the centre, and the docked panel at the
/// right. Releasing the secondary button over the open view opens the contextual menu: the shapes under the pointer,
/// then the actions menu. Esc closes it. Main thread only.
class GuiViewport {
public:
    explicit GuiViewport(std::unique_ptr<IGuiToolOptions> toolOptions = std::make_unique<GuiToolOptions>());
    GuiViewport(const GuiViewport&) = delete;
    GuiViewport& operator=(const GuiViewport&) = delete;

    /// Once a frame, while the GUI core builds the desktop interface. Tells the core when the pointer rests on the
    /// open view, so that the tools keep the pointer there.
    void draw(GuiCore& core);
    /// In place of the band, while the headset has the user but shows nothing: the window is where the scene is seen,
    /// and what a moved camera sees and the messages show there.
    void drawMessages(const GuiAccessibleState& state);

    IGuiToolOptions& toolOptions() { return *m_toolOptions; }

private:
    /// The tool panel, the notices and the docked panel.
    void drawColumns(GuiCore& core);
    void drawContextMenu(GuiCore& core);
    /// With `stretch` the column takes the panel's height, and what does not fit it scrolls.
    void drawToolOptionsColumn(const GuiAccessibleState& state, bool stretch);

    std::unique_ptr<IGuiToolOptions> m_toolOptions;
    /// The nodes that the contextual menu lists, frozen while it is open.
    std::vector<NodeRef> m_contextMenuNodes;
    /// Set by each frame that draws the contextual menu, and cleared by the next `draw`.
    bool m_contextMenuOpen = false;
};

/// The scene nodes of the contextual menu: choosing one makes it the selection, in one undo step, and hovering one
/// highlights it in the view.
void guiShapeAtCursorMenu(const GuiAccessibleState& state, const std::vector<NodeRef>& nodes);

/// The nodes under the pointer, nearest first: the primitives of a CSG tree that the pointer is on, or else the child
/// of the scope that it hits.
std::vector<NodeRef> nodesUnderPointer(const Editor& editor);

} // namespace zq
