// Ordering, grouping, linking and reparenting the children of the scope.

#include "editor/editing/Editor.h"
#include "editor/editing/selection/NodeSweeps.h"
#include "engine/core/PoseValidation.h"
#include "ui/signals/Payloads.h"

#include <algorithm>
#include <optional>
#include <span>

namespace zq {
namespace {

/// Moves each of `selected`, taken in order, one place towards the front or the back, unless the neighbour on that
/// side is the one taken before it, so that a run of them moves as one and stops at the end. Answers whether anything
/// moved, and nothing when a swap was refused.
std::optional<bool> shiftSelected(NodeGraph& graph, XaGroupRef group, std::span<const NodeRef> selected, bool toFront) {
    bool moved = false;
    NodeRef previous;
    for (const NodeRef node : selected) {
        const NodeRef neighbour = toFront ? graph.getPrevSibling(node) : graph.getNextSibling(node);
        if (neighbour && neighbour != previous) {
            group.checkpoint();
            const bool swapped =
                toFront ? graph.swapWithNextSibling(neighbour, node) : graph.swapWithNextSibling(node, neighbour);
            if (!swapped) return std::nullopt;
            moved = true;
        }
        previous = node;
    }
    return moved;
}

void moveInteractionState(NodeGraph& graph, NodeRef from, NodeRef to) {
    graph.setFocused(to, graph.isFocused(from), graph.focusIdx(from));
    graph.setSelected(to, graph.isSelected(from), graph.selectIdx(from));
    graph.setHovered(to, graph.hovered(from), graph.hoverIdx(from));
    forEachInSubtree(graph, from, [&](NodeRef node) {
        graph.setFocused(node, false);
        graph.setSelected(node, false);
        graph.setHovered(node, HoverMode::None);
    });
}

} // namespace

bool Editor::reorder(XaGroupRef group, ReorderCommand command) {
    const bool toFront = command == ReorderCommand::BringFront || command == ReorderCommand::Forward;
    const bool toBack = command == ReorderCommand::SendBack || command == ReorderCommand::Backward;
    if (!MORVANE_VERIFY(toFront || toBack, "Unexpected reorder command {}", command)) return false;

    // Towards the back, the last selected goes first, so that it makes room for the others.
    std::vector<NodeRef> selected = childrenInScope(ChildFilter::Selected);
    if (toBack) std::reverse(selected.begin(), selected.end());
    if (command == ReorderCommand::Forward || command == ReorderCommand::Backward)
        return shiftSelected(m_graph, group, selected, toFront).value_or(false);

    bool movedAny = false;
    while (const std::optional<bool> moved = shiftSelected(m_graph, group, selected, toFront)) {
        if (!*moved) break;
        movedAny = true;
    }
    return movedAny;
}

NodeRef Editor::groupSelection(XaGroupRef group, const Pose& pose) {
    const std::vector<NodeRef> members = childrenInScope(ChildFilter::Selected);
    group.checkpoint();
    const NodeRef container = m_graph.createNode(NodeType::Group, scopeNode());
    m_graph.setLocalPose(container, sanitizePose(relativePose(sceneFromScope(), pose)));
    if (!members.empty()) m_graph.insertBefore(container, members.front());
    for (const NodeRef member : members)
        m_graph.reparent(member, container);
    m_graph.setSelected(container, true);
    return container;
}

void Editor::ungroupSelection(XaGroupRef group) {
    for (const NodeRef container : childrenInScope(ChildFilter::Selected)) {
        if (m_graph.type(container) != NodeType::Group) continue;
        group.checkpoint();
        for (const NodeRef member : m_graph.children(container))
            if (m_graph.isSelected(member)) m_graph.setSelectIdx(member, 0);
        m_graph.moveChildren(container, scopeNode(), container);
        m_graph.deleteNode(container);
    }
}

std::vector<NodeRef> Editor::makeLinks(XaGroupRef group) {
    std::vector<NodeRef> links;
    for (const NodeRef child : childrenInScope(ChildFilter::All)) {
        if (!m_graph.isFocused(child) || m_graph.type(child) == NodeType::Link) continue;
        group.checkpoint();
        links.push_back(makeLink(child));
    }
    return links;
}

NodeRef Editor::makeLink(NodeRef child) {
    const NodeRef scope = m_graph.parent(child);
    const NodeRef nextSibling = m_graph.getNextSibling(child);

    NodeRef platonic = child;
    if (m_graph.type(child) != NodeType::Group) {
        // Made in the scope, so that inside a CSG tree it becomes a member.
        platonic = m_graph.createNode(NodeType::Group, scope);
        m_graph.setLocalPose(platonic, sanitizePose(m_graph.getLocalPose(child)));
        m_graph.reparent(child, platonic);
    }
    m_graph.reparent(platonic, m_graph.wuji());

    const NodeRef link = m_graph.createNode(NodeType::Link, scope, platonic);
    m_graph.insertBefore(link, nextSibling);
    moveInteractionState(m_graph, child, link);
    m_graph.setRepetitions(link, m_graph.getRepetitions(child));
    m_graph.setHidden(link, m_graph.isHidden(child));
    m_graph.setRepetitions(child, {});
    m_graph.setHidden(child, false);
    return link;
}

void Editor::unlinkSelection(XaGroupRef group) {
    forEachChildInScope(group, ChildFilter::All, [&](NodeRef child) {
        if (m_graph.isSelected(child) && m_graph.type(child) == NodeType::Link) unlink(child);
    });
}

void Editor::unlink(NodeRef link) {
    const NodeRef copy = m_graph.duplicateUnder(m_graph.linkTarget(link), m_graph.parent(link));
    m_graph.insertBefore(copy, link);
    transformSubtree(m_graph, copy, m_graph.getLocalPose(link));
    selectSubtree(m_graph, copy, m_graph.selectIdx(link));
    m_graph.setRepetitions(copy, m_graph.getRepetitions(link));
    m_graph.deleteNode(link);
}

std::vector<NodeRef> Editor::reparentFocusedTo(XaGroupRef group, NodeRef newParent) {
    if (!MORVANE_VERIFY(m_graph.contains(newParent), "ZqW: ReparentFocusedTo: recieved an invalid new_parent."))
        return {};

    std::vector<NodeRef> moved;
    // In sibling order, which decides what a subtracted primitive cuts.
    forEachInSubtree(m_graph, m_graph.wuji(), [&](NodeRef node) {
        if (m_graph.isFocused(node) && !m_graph.isFocused(m_graph.parent(node)) &&
            m_graph.checkReparent(node, newParent))
            moved.push_back(node);
    });
    if (!moved.empty()) group.checkpoint();
    for (const NodeRef node : moved)
        m_graph.reparent(node, newParent);
    return moved;
}

void Editor::convertLeafToGroup(XaGroupRef group, NodeRef node) {
    if (!MORVANE_VERIFY(!IsContainerType(m_graph.type(node)), "Convert container to container")) return;
    group.checkpoint();

    // It gets no copy index, or a drag that is cancelled would delete it with the drag's own copies.
    const NodeRef leaf = m_graph.duplicate(node);
    m_graph.changeType(node, NodeType::Group);
    m_graph.setLocalPose(node, m_graph.getLocalPose(leaf));
    m_graph.setRepetitions(node, m_graph.getRepetitions(leaf));
    m_graph.setRepetitions(leaf, {});
    m_graph.reparent(leaf, node);
}

} // namespace zq
