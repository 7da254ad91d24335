/*
 * Searches the graph from given nodes: walkNodeTree descends with an explicit stack instead of
 * recursion, and soleFocusedChild looks one level down.
 */
#include "editor/document/graph/NodeWalk.h"

#include "engine/core/containers/SmallBitset.h"

namespace zq {

void walkNodeTree(const NodeGraph& graph, NodeStack stack, FollowLinks followLinks,
                  const std::function<bool(NodeRef)>& visit) {
    SmallBitset enteredTargets(followLinks == FollowLinks::Yes ? graph.count() : 0);
    while (!stack.empty()) {
        NodeRef node = stack.pop();
        // The visitor may have deleted the node, so contains is asked after the visit.
        if (!visit(node) || !graph.contains(node)) continue;

        if (graph.type(node) == NodeType::Link) {
            node = graph.linkTarget(node);
            // Without FollowLinks::Yes the set has size 0, so links end here, as does a link with
            // a null target.
            if (node.index >= enteredTargets.size() || enteredTargets.test(node.index)) continue;
            enteredTargets.set(node.index);
        }
        for (const NodeRef child : graph.children(node))
            stack.push(child);
    }
}

std::optional<NodeRef> soleFocusedChild(const NodeGraph& graph, NodeRef node) {
    std::optional<NodeRef> found;
    for (const NodeRef child : graph.children(node)) {
        if (!graph.isFocused(child)) continue;
        if (found) return {};
        found = child;
    }
    return found;
}

} // namespace zq
