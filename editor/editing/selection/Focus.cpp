// The focused nodes: those that a drag or a command is acting on.

#include "editor/editing/Editor.h"
#include "editor/editing/selection/NodeSweeps.h"
#include "engine/core/PoseValidation.h"
#include "engine/core/Timers.h"

namespace zq {

// Selection outranks hover when the copy is chosen: a child selected through copy 2 but hovered at
// copy 3 is focused through 2. One that is neither is focused through 0.
void Editor::focusChild(NodeRef child) {
    const int32_t hoveredCopy = m_graph.isHovered(child) ? m_graph.hoverIdx(child) : 0;
    m_graph.setFocused(child, true, m_graph.isSelected(child) ? m_graph.selectIdx(child) : hoveredCopy);
}

// Once the copy indices are gone, `deleteCopies` has nothing left to match, so duplicates that are
// still in the graph stay as ordinary nodes.
void Editor::clearFocusAndCopyIndex() {
    {
        const ScopedTimer timer("Clear Focused");
        m_graph.forEachNode([&](NodeRef node) { m_graph.setFocused(node, false); });
    }
    const ScopedTimer timer("Clear Copy Idx");
    m_graph.forEachNode([&](NodeRef node) { m_graph.setCopyIdx(node, kNoCopy); });
}

void Editor::resetFocusedRepetition(XaGroupRef group) {
    forEachChildInScope(group, ChildFilter::All, [&](NodeRef child) {
        if (!m_graph.isFocused(child)) return;
        m_graph.setRepetitions(child, {});
        // Only the node itself is left to be focused or selected through.
        m_graph.setFocused(child, true);
        if (m_graph.isSelected(child)) m_graph.setSelectIdx(child, 0);
    });
}

// The copy index decides what becomes of a focused child. Without one it stays but loses its
// focus, at 0 it stays focused and loses the index, and at any other value it is deleted.
void Editor::dropDragCopies(XaGroupRef group) {
    forEachChildInScope(group, ChildFilter::All, [&](NodeRef child) {
        if (!m_graph.isFocused(child)) return;
        switch (m_graph.copyIdx(child)) {
            case kNoCopy:
                return forEachInSubtree(m_graph, child, [&](NodeRef node) { m_graph.setFocused(node, false); });
            case 0: return forEachInSubtree(m_graph, child, [&](NodeRef node) { m_graph.setCopyIdx(node, kNoCopy); });
            default: return m_graph.deleteNode(child);
        }
    });
}

void Editor::bakeFocusedCopies(XaGroupRef group) {
    const Pose space = sceneFromScope();
    const Pose origin = sceneFromScopeNode();
    forEachChildInScope(group, ChildFilter::All, [&](NodeRef child) {
        if (!m_graph.isFocused(child)) return;
        // The index is read before it is reset to 0 below. Copy 0 needs no move, since the node
        // already stands there.
        if (const int32_t copy = m_graph.focusIdx(child); copy > 0) {
            const Pose toCopy = m_graph.getRepetitions(child).instancePoseAbout(origin, copy);
            transformSubtree(m_graph, child, transformInSpace(space, toCopy));
        }
        m_graph.setFocused(child, true, 0);
        if (m_graph.isSelected(child)) m_graph.setSelectIdx(child, 0);
    });
}

// This walks the whole graph, and `transformNode` does not descend, so a descendant moves only if
// it is focused itself. The copy index enters each node's share of the delta, so duplicates can
// move by different amounts in one call.
void Editor::transformFocused(XaGroupRef group, const Pose& delta, int32_t copies) {
    const Pose localDelta = transformInSpace(sceneFromScope(), delta);
    m_graph.forEachNode([&](NodeRef node) {
        if (!m_graph.isFocused(node)) return;
        group.checkpoint();
        transformNode(m_graph, node, localDelta.fractionalPower(m_graph.copyIdx(node), copies));
    });
}

void Editor::setSceneFromNode(NodeRef node, const Pose& pose) {
    if (MORVANE_VERIFY(m_graph.contains(node), "ZqW: setSceneFromNode ignored, nodeRef was not valid."))
        m_graph.setLocalPose(node, sanitizePose(pose));
}

} // namespace zq
