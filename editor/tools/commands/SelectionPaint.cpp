// Painting the selection with the move tool: a press on an unselected child starts a stroke that selects every child
// the pointer passes over, a press on a selected one a stroke that deselects them, and a click on nothing clears the
// selection. Shift at the press keeps what was selected.

#include "editor/editing/Editor.h"
#include "editor/editing/selection/NodeSweeps.h"
#include "editor/tools/Coordinator.h"

namespace zq {

EditorXaGroup* Coordinator::_selectionGroup(Editor& editor) {
    if (!m_selectionGroup)
        m_selectionGroup =
            EditorXaGroup::open(editor, "Selection", TransactionFlag::Spammy | TransactionFlag::SelectionOnly);
    return m_selectionGroup ? &*m_selectionGroup : nullptr;
}

void Coordinator::_handleSelectionPaint(Editor& editor, const ToolFrame& frame) {
    using enum NamedInput;
    InputBinder& input = frame.input;
    const InteractionArbiter& arbiter = frame.arbiter;
    const NamedInput select = input.isDown(PointerInputInUse) ? PrimaryAction : Selection;
    const int owner = int(ToolName::Move);
    const bool moveIdle = arbiter.isActive(Interaction::Tool, owner) && !arbiter.isRunning(Interaction::Tool, owner);
    // A press on a handle belongs to the gizmo.
    const bool onHandle = m_toolShared.gizmoHandles.hovered != 0 || arbiter.isRunning(Interaction::Handles);
    const bool othersRun = arbiter.isRunning(Interaction::ScrubBrushParams) ||
                           arbiter.isRunning(Interaction::QuickTweakNode) || arbiter.isRunning(Interaction::Camera);
    NodeGraph& graph = editor.graph();
    const NodeRef hit = editor.hoverState().inScopeHit.node;
    const NodeRef hovered = graph.contains(hit) ? hit : NodeRef{};

    if (moveIdle && !onHandle && !othersRun && input.wasPressed(select, true) && !editor.isExclusiveGroupOpen()) {
        // The press decides by what was selected before it cleared the rest.
        m_pressedOnSelected = hovered && graph.isSelected(hovered) ? hovered : NodeRef{};
        if (!input.isDown(ShiftModifier))
            if (EditorXaGroup* group = _selectionGroup(editor)) deselectUnfocused(graph, *group);
        m_selectionPaintState = SelectionPaint::Pressed;
    }

    if (m_selectionPaintState != SelectionPaint::Idle) {
        if (input.wasReleased(select) && m_selectionPaintState == SelectionPaint::Pressed &&
            !input.isDown(ShiftModifier) && !editor.isExclusiveGroupOpen())
            if (EditorXaGroup* group = _selectionGroup(editor)) editor.clearSelection(*group);

        if (m_selectionPaintState == SelectionPaint::Pressed && hovered)
            m_selectionPaintState = graph.isSelected(hovered) || hovered.isSameHandle(m_pressedOnSelected)
                                        ? SelectionPaint::Deselecting
                                        : SelectionPaint::Selecting;

        if (!input.isDown(select) || editor.isExclusiveGroupOpen()) {
            m_selectionPaintState = SelectionPaint::Idle;
        } else if (EditorXaGroup* group = _selectionGroup(editor)) {
            if (m_selectionPaintState == SelectionPaint::Selecting) selectHovered(graph, *group);
            if (m_selectionPaintState == SelectionPaint::Deselecting) deselectHovered(graph, *group);
        }
    }
    if (m_selectionPaintState == SelectionPaint::Idle) m_selectionGroup.reset();

    if (moveIdle && m_toolShared.isGizmoPlacement() && editor.feedback().selectionChanged) _resetGizmoPlacement(editor);
}

} // namespace zq
