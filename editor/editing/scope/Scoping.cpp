// Entering and leaving scopes.

#include "editor/document/forms/FormBigData.h"
#include "editor/editing/Editor.h"
#include "editor/editing/EditorHooks.h"
#include "editor/editing/selection/NodeSweeps.h"
#include "engine/audio/SoundEvent.h"
#include "sculpt/volume/runtime/SculptLayerManager.h"

#include <algorithm>

namespace zq {
namespace {

// A container is empty without children, a layer without a form or with empty bounds. Other types
// never count as empty.
bool isEmptyScope(const NodeGraph& graph, NodeRef scope) {
    const NodeType type = graph.type(scope);
    if (type != NodeType::Layer) return IsContainerType(type) && !graph.firstChild(scope);
    const FormBigDataEntry* form = graph.getForm(scope).tryGet();
    if (!form) return true;
    // Its surface comes back from the sculpt thread in a later frame: until then a layer that has just been sculpted
    // reads as empty, and leaving it must not throw the stroke away.
    if (!graph.layerManager().checkQueuesEmpty()) return false;
    return form->getBounds().isEmpty();
}

void deleteWithItsLinks(NodeGraph& graph, NodeRef node) {
    // Links are matched by the handle of their target, so they are removed while the node still
    // exists.
    if (graph.isPlatonic(node))
        deleteNodesIf(graph, {}, [&](NodeRef link) { return graph.linkTarget(link).isSameHandle(node); });
    graph.deleteNode(node);
}

} // namespace

// Without a drag a leaf can't be entered. With one it can, because scopeIn turns it into a group
// to take the dragged nodes.
bool Editor::canScopeInto(NodeRef node, bool dragSelection) const {
    if (!node || node.isSameHandle(scopeGet().node)) return false;
    if (!MORVANE_VERIFY(m_graph.contains(node), "ZqW: ScopeIn: reference isn't valid.")) return false;
    if (IsLeafType(m_graph.type(node)) && !dragSelection) {
        playSoundEvent(SoundEvent::MISC_LAYER_ENTER);
        return false;
    }
    if (m_graph.isHidden(node)) return false;

    const NodeRef shown = m_graph.checkNormalNode(node);
    if (!MORVANE_VERIFY(!shown.isNull(), "ZqW: ScopeIn: target is a Link, but its referent is null.") ||
        !MORVANE_VERIFY(m_graph.contains(shown), "ZqW: ScopeIn: target is a Link, but its referent is non-existant."))
        return false;
    // Tests what a link refers to, since the type check above saw only the link itself.
    if (!dragSelection) return !IsLeafType(m_graph.type(shown));

    if (m_graph.type(shown) == NodeType::DynamicCsgTree) {
        m_hooks.showNegativeToast("Edit.DragScope.IncompatibleContainer");
        return false;
    }
    // Nothing can be dragged into itself.
    return !m_graph.isFocused(node);
}

void Editor::prepareDrag(XaGroupRef group, const ScopeChange& change) {
    group.checkpoint();
    resetFocusedRepetition(group);
    if (change.dropCopies) dropDragCopies(group);
}

// Call this once the path has changed: sceneFromScope() must already give the new scope. The nodes
// keep their place in the scene: with the old scope at x = 10 and the new at x = 4, the move is
// +6, so a node at 1 goes to 7 and stays at 11 in the scene.
void Editor::dragFocusedIntoScope(XaGroupRef group, const Pose& sceneFromOldScope) {
    const Pose newFromOld = relativePose(sceneFromScope(), sceneFromOldScope);
    for (const NodeRef node : reparentFocusedTo(group, scopeNode()))
        transformSubtree(m_graph, node, newFromOld);
}

bool Editor::scopeIn(XaGroupRef group, ScopeElement child, const ScopeChange& change) {
    if (!canScopeInto(child.node, change.dragSelection)) return false;
    if (change.dragSelection) prepareDrag(group, change);
    // Has to be read before the pushes below, which change what sceneFromScope() gives.
    const Pose sceneFromOldScope = sceneFromScope();
    deselectUnfocused(m_graph, change.clearGroup ? change.clearGroup : group);

    m_scopePath.push(child);
    // Entering a link adds two elements, the link and then its target, so the target is the scope
    // and the link records the way in.
    if (m_graph.type(child.node) == NodeType::Link) m_scopePath.push({m_graph.linkTarget(child.node)});

    if (change.dragSelection) {
        if (IsLeafType(scopeGetType())) convertLeafToGroup(group, scopeNode());
        dragFocusedIntoScope(group, sceneFromOldScope);
    }
    playSoundEvent(SoundEvent::MISC_GROUP_ENTER);
    return true;
}

bool Editor::scopeOut(XaGroupRef group, const ScopeChange& change) {
    if (m_scopePath.elements.size() <= kRootPathLength) return false;
    const NodeRef left = scopeNode();
    const NodeType leftType = scopeGetType();
    if (change.dragSelection && leftType == NodeType::DynamicCsgTree) {
        m_hooks.showNegativeToast("Edit.DragScope.PrimitiveOutOfContainer");
        return false;
    }

    const Pose sceneFromOldScope = sceneFromScope();
    // Decided before the drag moves anything out, so a group that the drag itself empties is kept.
    const bool discard = left && isEmptyScope(m_graph, left);
    if (change.dragSelection) prepareDrag(group, change);
    const XaGroupRef clearGroup = change.clearGroup ? change.clearGroup : group;
    deselectUnfocused(m_graph, clearGroup);
    if (discard) clearGroup.checkpoint();

    doScopeOut();
    // Undoes the double push of scopeIn: once the target is popped, the link under it goes too.
    if (scopeGetType() == NodeType::Link) doScopeOut();

    if (change.dragSelection) dragFocusedIntoScope(group, sceneFromOldScope);
    // Comes after the path has left the node and the dragged nodes have moved out, so neither is
    // caught by the deletion. The sound below uses the type read earlier, as the node may be gone.
    if (discard) deleteWithItsLinks(m_graph, left);
    if (!IsLeafType(leftType)) playSoundEvent(SoundEvent::MISC_GROUP_EXIT);
    return true;
}

// Leaves scopes down to the part both paths share, then enters the rest one by one: from root, A,
// B to root, A, C is one step out and one in. Focus and selection are cleared first, and a failure
// on the way returns false with the path as far as it got.
bool Editor::setScopePath(XaGroupRef group, std::vector<ScopeElement> target) {
    const auto isContainer = [&](NodeRef node) {
        return m_graph.contains(node) && IsContainerType(m_graph.type(node));
    };
    if (!MORVANE_VERIFY(target.empty() || isContainer(target.back().node), "No leaf scope")) return false;
    clearFocusAndCopyIndex();
    clearSelection(group);

    // A reference, so the sizes compared below follow each scopeOut and scopeIn.
    const auto& path = m_scopePath.elements;
    const auto commonLength = [&] {
        return size_t(std::mismatch(path.begin(), path.end(), target.begin(), target.end()).first - path.begin());
    };
    const size_t common = commonLength();
    if (!MORVANE_VERIFY(common >= kRootPathLength, "Trying to pop root: {}", common)) return false;
    while (path.size() > common)
        if (!scopeOut(group)) return false;
    // One scopeOut can remove a link together with its target, so the path may end shorter than
    // the shared part if the two paths differ just after a link.
    if (!MORVANE_VERIFY(path.size() == common, "scopeOut() took us too far?!")) return false;

    while (path.size() < target.size()) {
        const ScopeElement next = target[path.size()];
        const bool isChild = m_graph.contains(next.node) && m_graph.parent(next.node) == scopeNode();
        if (!MORVANE_VERIFY(isChild, "scoping into a non-child") || !scopeIn(group, next)) return false;
        // Entering a link appends its target as well, so the wanted path must list that target
        // right after the link; otherwise the shared length falls behind the path's size.
        if (!MORVANE_VERIFY(commonLength() == path.size(), "scopeIn on link didn't do what we expected?")) return false;
    }
    return true;
}

bool Editor::setScopePathFlagged(XaGroupRef group, std::vector<ScopeElement> target) {
    // Lives until the return, so it covers the enter and exit sounds of each step.
    const ScopedSoundSuppression silence;
    return setScopePath(group, std::move(target));
}

} // namespace zq
