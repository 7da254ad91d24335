// Taking the editor's state and putting it back.

#include "editor/editing/undo/EditorCheckpoint.h"

#include "editor/editing/Editor.h"
#include "editor/editing/EditorHooks.h"
#include "editor/editing/selection/NodeSweeps.h"
#include "engine/core/Log.h"
#include "engine/entity/transaction/TransactionGroup.h"
#include "engine/entity/transaction/TransactionStack.h"
#include "engine/platform/SystemInfo.h"

namespace zq {
namespace {

/// Going on would let an autosave replace good work with a document that cannot be read.
void reportCorruptSnapshot(const TransactionStack& stack, const LocId& error) {
    const std::string name = stack.isGroupOpen() ? stack.currentGroup()->name() : "?no open xa?";
    const std::string message = fmt::format("Corrupt ngcp in xa {:.63}: {:.63}", name, error.text());
    if (!platform::isDebuggerPresent()) MORVANE_FATAL("{}", message);
    MORVANE_FAIL("{}", message);
}

void reselect(NodeGraph& graph, NodeRef scope, std::span<const ScopeElement> selection) {
    for (const auto& [node, copy] : selection) {
        if (!graph.contains(node) || copy >= graph.getRepetitions(node).copyCount()) continue;
        if (graph.parent(node) == scope)
            selectSubtree(graph, node, copy);
        else
            logInfo("?! Saved selection is not at-scope");
    }
}

} // namespace

bool Editor::canOpenXaGroup(bool exclusive) const {
    return m_exclusiveGroupCount == 0 && (!exclusive || m_groupCount == 0);
}

bool Editor::isExportRunning() const {
    // An exclusive group is opened with no other open, so its name is the open group's.
    return isExclusiveGroupOpen() && m_undoStack->isGroupOpen() &&
           m_undoStack->currentGroup()->name() == kExportGroupName;
}

bool Editor::undo() {
    if (!m_undoStack->canUndo()) return false;
    undoRedoThisFrame = true;
    return m_undoStack->undo();
}

bool Editor::redo() {
    if (!m_undoStack->canRedo()) return false;
    undoRedoThisFrame = true;
    return m_undoStack->redo();
}

EditorCheckpointStateRef Editor::captureCheckpoint() const {
    NodeGraphCheckpointRef snapshot = NodeGraphCheckpoint::capture(m_graph, false, &refArt);
    if (const Result sound = snapshot->check(); !sound) reportCorruptSnapshot(*m_undoStack, sound.error());
    return std::make_shared<EditorCheckpoint>(EditorCheckpoint{
        .scopePath = m_scopePath.elements, .ngcp = std::move(snapshot), .gizmo = m_hooks.captureGizmoState()});
}

void Editor::restoreCheckpoint(const EditorCheckpoint& checkpoint) {
    const std::vector<ScopeElement> oldPath = m_scopePath.elements;
    std::vector<ScopeElement> oldSelection;
    if (m_graph.contains(scopeGet().node) && IsContainerType(scopeGetType()))
        for (const NodeRef child : childrenInScope(ChildFilter::Selected))
            oldSelection.push_back({child, m_graph.selectIdx(child)});

    m_instanceCache.clearOwners();
    m_graph.applyCheckpoint(*checkpoint.ngcp, &refArt);
    repairScopePath();
    // The scope may be a group that was made out of this leaf.
    if (IsLeafType(scopeGetType()) && m_scopePath.elements != checkpoint.scopePath) doScopeOut();

    // In the checkpoint's own scope the gizmo returns into the selection that it was taken with; in any other it
    // returns before the user's selection there is put back.
    const bool inCheckpointScope = m_scopePath.elements == checkpoint.scopePath;
    if (inCheckpointScope) m_graph.applySelection(*checkpoint.ngcp);
    if (checkpoint.gizmo) m_hooks.restoreGizmoState(*checkpoint.gizmo);
    if (!inCheckpointScope && m_scopePath.elements == oldPath) reselect(m_graph, scopeNode(), oldSelection);
    // The rest of the frame asks the instances about what the checkpoint brought back, such as the active layer.
    updateInstanceCache();
}

} // namespace zq
