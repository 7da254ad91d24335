#pragma once

// Changes to the interaction state of many nodes at once. Those that take a group record its checkpoint only if they
// change something, and answer whether they did.

#include "editor/document/graph/NodeGraph.h"
#include "editor/editing/undo/EditorXaGroup.h"

namespace zq {

bool hasSelectedChild(const NodeGraph& graph, NodeRef node);

/// These visit the node and all below it, without following links.
void forEachInSubtree(const NodeGraph& graph, NodeRef node, const std::function<void(NodeRef)>& visit);
/// The node is selected through `copy`, and what lies below it through copy 0.
void selectSubtree(NodeGraph& graph, NodeRef node, int32_t copy = 0);
void deselectSubtree(NodeGraph& graph, NodeRef node);
/// What a transform of the scene does to the poses that are kept in `space`.
Pose transformInSpace(const Pose& space, const Pose& sceneTransform);
/// Puts `transform` in front of every pose, which moves the subtree as a whole.
void transformSubtree(NodeGraph& graph, NodeRef node, const Pose& transform);
/// The same for one node.
void transformNode(NodeGraph& graph, NodeRef node, const Pose& transform);

void focusFromHover(NodeGraph& graph);
/// For `NodeGraph::forEachNode`: a node is focused, through its selected copy, exactly when it is selected.
void focusSelectedNode(NodeGraph& graph, NodeRef node);
void focusFromSelection(NodeGraph& graph);

bool selectHovered(NodeGraph& graph, XaGroupRef group);
bool selectFocused(NodeGraph& graph, XaGroupRef group);
bool deselectHovered(NodeGraph& graph, XaGroupRef group);
bool deselectUnfocused(NodeGraph& graph, XaGroupRef group);

/// Deletes every node that `matches`, with all below it.
bool deleteNodesIf(NodeGraph& graph, XaGroupRef group, const std::function<bool(NodeRef)>& matches);
bool deleteHovered(NodeGraph& graph, XaGroupRef group);
bool deleteFocused(NodeGraph& graph, XaGroupRef group = {});
/// Those that have a copy index.
bool deleteCopies(NodeGraph& graph, XaGroupRef group = {});

/// Puts a focused copy with the index `copyIdx` before each focused subtree that is neither a copy nor hidden.
void duplicateFocused(NodeGraph& graph, int32_t copyIdx);

} // namespace zq
