// What the user has picked among the children of the scope, and hiding it.

#include <algorithm>

#include "editor/document/graph/NodeWalk.h"
#include "editor/editing/Editor.h"
#include "editor/editing/selection/NodeSweeps.h"
#include "engine/core/Log.h"
#include "engine/core/Timers.h"

namespace zq {

// The list keeps the order of the children. With five children of which two are selected,
// `SelectedOrAll` gives those two; with none selected it gives all five, where `Selected` gives an
// empty list. Without a scope the list is empty too.
std::vector<NodeRef> Editor::childrenInScope(ChildFilter filter) const {
    const NodeRef scope = scopeNode();
    if (!scope) return {};
    const bool onlySelected =
        filter == ChildFilter::Selected || (filter == ChildFilter::SelectedOrAll && hasSelectedChild(m_graph, scope));
    std::vector<NodeRef> children;
    for (const NodeRef child : m_graph.children(scope))
        if (!onlySelected || m_graph.isSelected(child)) children.push_back(child);
    return children;
}

// The children are collected before the first visit, so `visit` may delete them, as
// `dropDragCopies` does. The checkpoint is recorded as soon as the filter yields a child, even if
// `visit` then changes nothing.
void Editor::forEachChildInScope(XaGroupRef group, ChildFilter filter, const std::function<void(NodeRef)>& visit) {
    const std::vector<NodeRef> children = childrenInScope(filter);
    if (!children.empty()) group.checkpoint();
    for (const NodeRef child : children)
        visit(child);
}

NodeRef Editor::getSoleSelectedChild() const {
    if (!m_graph.contains(scopeGet().node)) return {};
    const std::vector<NodeRef> selected = childrenInScope(ChildFilter::Selected);
    return selected.size() == 1 ? selected.front() : NodeRef{};
}

ScopeElement Editor::getSoleSelectedChildElement() const {
    const NodeRef child = getSoleSelectedChild();
    return {child, child ? m_graph.selectIdx(child) : 0};
}

void Editor::walkSelectedSubtrees(const std::function<bool(NodeRef)>& visit) const {
    std::vector<NodeRef> selected = childrenInScope(ChildFilter::Selected);
    std::ranges::reverse(selected);
    walkNodeTree(m_graph, std::move(selected), FollowLinks::Yes, visit);
}

// Gives the one material that the selected layers and CSG trees agree on, including those inside
// groups. Two layers with the same material yield it; two with different ones, or a selection
// without either type, yield the first used handle.
MaterialHandle Editor::defaultMaterial() const {
    std::optional<MaterialHandle> seen;
    bool mixed = false;
    // A link stands for what it shows.
    walkSelectedSubtrees([&](NodeRef node) {
        const NodeRef shown = m_graph.checkNormalNode(node);
        const NodeType type = m_graph.type(shown);
        if (type == NodeType::Layer || type == NodeType::DynamicCsgTree) {
            const MaterialHandle material = m_graph.getMaterial(shown);
            if (!seen) seen = material;
            mixed |= !(*seen == material);
        }
        return true;
    });
    if (seen && !mixed) return *seen;
    return m_graph.materials().firstUsedHandle();
}

std::vector<NodeRef> Editor::collectSelectedOfType(NodeType type) const {
    std::vector<NodeRef> found;
    walkSelectedSubtrees([&](NodeRef node) {
        const NodeType shownType = m_graph.type(m_graph.checkNormalNode(node));
        // The node itself is listed, not what it shows, so a link to a layer is found as the link
        // when layers are asked for.
        if (shownType == type) found.push_back(node);
        // Only groups are searched further, and not when groups are what is asked for: a group
        // within a matching group is not listed.
        return shownType != type && shownType == NodeType::Group;
    });
    return found;
}

void Editor::selectNode(XaGroupRef group, ScopeElement child, bool select) {
    const NodeRef scope = scopeNode();
    if (!m_graph.deref(child.node) || !scope) return;
    if (!MORVANE_VERIFY(m_graph.parent(child.node) == scope, "selectNode: Target is not atScope.")) return;
    // Selecting a node again through another copy is a change, say from copy 1 to copy 3. When
    // deselecting, the copy plays no part. Returning here keeps a call that changes nothing from
    // recording a checkpoint.
    if (select ? !m_graph.selectionDiffers(child.node, true, child.copy) : !m_graph.isSelected(child.node)) return;

    group.checkpoint();
    if (select)
        selectSubtree(m_graph, child.node, child.copy);
    else
        deselectSubtree(m_graph, child.node);
}

bool Editor::selectFullPath(XaGroupRef group, std::vector<ScopeElement> path) {
    if (!MORVANE_VERIFY(path.size() > kRootPathLength, "Invalid full path {}", path.size())) return false;
    const ScopePath fullPath{.elements = std::move(path)};
    const ScopeElement* leaf = m_graph.checkScopePath(fullPath);
    // `leaf` points into `fullPath.elements`, so the range up to it is the scope without the leaf:
    // with the leaf last of four elements, the first three are opened. `fullPath` has to stay
    // alive and unchanged while `leaf` is in use.
    if (!leaf || !setScopePath(group, {fullPath.elements.data(), leaf})) return false;

    if (!m_graph.contains(leaf->node)) {
        logWarning("Changing scope deleted the thing we wanted to select");
        return false;
    }
    if (!MORVANE_VERIFY(m_graph.parent(leaf->node) == scopeNode(), "Cannot select non-child")) return false;
    selectNode(group, *leaf);
    return true;
}

void Editor::selectAllInScope(XaGroupRef group) {
    for (const NodeRef child : childrenInScope(ChildFilter::All))
        if (!m_graph.isHidden(child)) selectNode(group, {child});
}

void Editor::clearSelection(XaGroupRef group) {
    // The test has to come before the clearing, which removes the very thing it looks for.
    if (const NodeRef scope = scopeNode(); scope && hasSelectedChild(m_graph, scope)) group.checkpoint();
    const ScopedTimer timer("Clear Selected");
    m_graph.clearSelected();
}

void Editor::invertSelectionInScope(XaGroupRef group) {
    for (const NodeRef child : childrenInScope(ChildFilter::All))
        selectNode(group, {child}, !m_graph.isSelected(child));
}

void Editor::deleteSelected(XaGroupRef group) {
    deleteNodesIf(m_graph, group, [&](NodeRef node) { return m_graph.isSelected(node); });
}

void Editor::hideSelection(XaGroupRef group) {
    forEachChildInScope(group, ChildFilter::All, [&](NodeRef child) {
        if (!m_graph.isSelected(child)) return;
        m_graph.setHidden(child, true);
        // Selecting a child also marked what lies below it, so all of it is deselected. Otherwise
        // `deleteSelected`, which does not look at the hidden state, would delete nodes that are
        // out of sight.
        deselectSubtree(m_graph, child);
    });
}

void Editor::unhideAll(XaGroupRef group) {
    group.checkpoint();
    // This must run before the sweep below clears the flags it reads. Only children of the scope
    // become selected, in addition to those that already are, while the sweep also shows nodes
    // elsewhere in the graph.
    for (const NodeRef child : childrenInScope(ChildFilter::All))
        if (m_graph.isHidden(child)) selectSubtree(m_graph, child);
    const ScopedTimer timer("Clear Hidden");
    m_graph.forEachNode([&](NodeRef node) { m_graph.setHidden(node, false); });
}

} // namespace zq
