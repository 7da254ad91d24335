/*
 * Selects, focuses, moves, deletes and duplicates nodes in bulk. The selection sweeps share one
 * helper that runs over the nodes without regard to the tree, while deletion and duplication walk
 * the tree from `wuji()` and return false from the callback to stay out of a subtree they have
 * just dealt with. Where a group is passed, its checkpoint comes right before the first real
 * change, so it is taken while the graph is still untouched. Hover or selection is first copied
 * into the focus, which later sweeps then read.
 */
#include "editor/editing/selection/NodeSweeps.h"

#include "editor/document/graph/NodeWalk.h"
#include "engine/core/PoseValidation.h"

#include <algorithm>

namespace zq {
namespace {

/// Selects or deselects every node that `matches`, through the copy that `copyOf` gives.
bool setSelectionWhere(NodeGraph& graph, XaGroupRef group, bool selected, auto matches, auto copyOf) {
    bool changed = false;
    graph.forEachNode([&](NodeRef node) {
        // Being selected through another copy counts as a difference, so going from copy 1 to copy
        // 2 is written and recorded, while asking for copy 1 again is not.
        if (!matches(node) || !graph.selectionDiffers(node, selected, copyOf(node))) return;
        if (!std::exchange(changed, true)) group.checkpoint();
        graph.setSelected(node, selected, copyOf(node));
    });
    return changed;
}

bool deselectWhere(NodeGraph& graph, XaGroupRef group, auto matches) {
    return setSelectionWhere(graph, group, false, matches, [](NodeRef) { return kNoCopy; });
}

} // namespace

bool hasSelectedChild(const NodeGraph& graph, NodeRef node) {
    const ChildRange children = graph.children(node);
    return std::any_of(children.begin(), children.end(), [&](NodeRef child) { return graph.isSelected(child); });
}

void forEachInSubtree(const NodeGraph& graph, NodeRef node, const std::function<void(NodeRef)>& visit) {
    visit(node);
    for (const NodeRef child : graph.children(node))
        forEachInSubtree(graph, child, visit);
}

void selectSubtree(NodeGraph& graph, NodeRef node, int32_t copy) {
    forEachInSubtree(graph, node, [&](NodeRef member) { graph.setSelected(member, true, member == node ? copy : 0); });
}

void deselectSubtree(NodeGraph& graph, NodeRef node) {
    forEachInSubtree(graph, node, [&](NodeRef member) { graph.setSelected(member, false); });
}

// Goes from `space` to the scene, applies the transform there and comes back. If `space` is only
// shifted by (10, 0, 0) and the transform is a quarter turn about z that takes x to y, the origin
// of `space` goes from (10, 0, 0) to (0, 10, 0) in the scene, which is (-10, 10, 0) in `space`.
Pose transformInSpace(const Pose& space, const Pose& sceneTransform) {
    // The identity must stay exact: it is what says that nothing moves.
    return sceneTransform == Pose::identity() ? sceneTransform : relativePose(space, sceneTransform * space);
}

void transformNode(NodeGraph& graph, NodeRef node, const Pose& transform) {
    // Leaves an unmoved node's pose exactly as it was, without even normalizing it.
    if (transform == Pose::identity()) return;
    Pose pose = transform * graph.getLocalPose(node);
    // Rounding would otherwise add up over many moves.
    pose.rotation = normalize(pose.rotation);
    graph.setLocalPose(node, sanitizePose(pose));
}

void transformSubtree(NodeGraph& graph, NodeRef node, const Pose& transform) {
    forEachInSubtree(graph, node, [&](NodeRef member) { transformNode(graph, member, transform); });
}

void focusFromHover(NodeGraph& graph) {
    graph.forEachNode([&](NodeRef node) { graph.setFocused(node, graph.isHovered(node), graph.hoverIdx(node)); });
}

void focusSelectedNode(NodeGraph& graph, NodeRef node) {
    graph.setFocused(node, graph.isSelected(node), graph.selectIdx(node));
}

void focusFromSelection(NodeGraph& graph) {
    graph.forEachNode([&](NodeRef node) { focusSelectedNode(graph, node); });
}

bool selectHovered(NodeGraph& graph, XaGroupRef group) {
    return setSelectionWhere(
        graph, group, true, [&](NodeRef node) { return graph.hovered(node) == HoverMode::Hit; },
        [&](NodeRef node) { return graph.hoverIdx(node); });
}

// This only adds. Followed by `deselectUnfocused`, it makes the selection match the focus.
bool selectFocused(NodeGraph& graph, XaGroupRef group) {
    return setSelectionWhere(
        graph, group, true, [&](NodeRef node) { return graph.isFocused(node); },
        [&](NodeRef node) { return graph.focusIdx(node); });
}

bool deselectHovered(NodeGraph& graph, XaGroupRef group) {
    return deselectWhere(graph, group, [&](NodeRef node) { return graph.hovered(node) == HoverMode::Hit; });
}

bool deselectUnfocused(NodeGraph& graph, XaGroupRef group) {
    // A fresh duplicate carries its source's selected copy without being selected, which is no change to record.
    return deselectWhere(graph, group, [&](NodeRef node) { return graph.isSelected(node) && !graph.isFocused(node); });
}

bool deleteNodesIf(NodeGraph& graph, XaGroupRef group, const std::function<bool(NodeRef)>& matches) {
    bool deleted = false;
    walkNodeTree(graph, {graph.wuji()}, FollowLinks::No, [&](NodeRef node) {
        if (!matches(node)) return true;
        if (!std::exchange(deleted, true)) group.checkpoint();
        graph.deleteNode(node);
        return false;
    });
    return deleted;
}

bool deleteHovered(NodeGraph& graph, XaGroupRef group) {
    return deleteNodesIf(graph, group, [&](NodeRef node) { return graph.isHovered(node); });
}

bool deleteFocused(NodeGraph& graph, XaGroupRef group) {
    return deleteNodesIf(graph, group, [&](NodeRef node) { return graph.isFocused(node); });
}

bool deleteCopies(NodeGraph& graph, XaGroupRef group) {
    // Index 0 counts as a copy here and is deleted, whereas `dropDragCopies` keeps it.
    return deleteNodesIf(graph, group, [&](NodeRef node) { return graph.copyIdx(node) != kNoCopy; });
}

void duplicateFocused(NodeGraph& graph, int32_t copyIdx) {
    walkNodeTree(graph, {graph.wuji()}, FollowLinks::No, [&](NodeRef node) {
        // Passing over nodes that have a copy index lets calls with 1 and then 2 both start from
        // the source, instead of the second also duplicating the first copy.
        if (!graph.isFocused(node) || graph.copyIdx(node) != kNoCopy || graph.isHidden(node)) return true;
        const NodeRef copy = graph.duplicate(node, copyIdx);
        graph.insertBefore(copy, node);
        // The whole copy is focused, even members whose source was not, because `transformFocused`
        // moves only nodes that are focused themselves.
        forEachInSubtree(graph, copy, [&](NodeRef member) { graph.setFocused(member, true, graph.focusIdx(member)); });
        return false;
    });
}

} // namespace zq
