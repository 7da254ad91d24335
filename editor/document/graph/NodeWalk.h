#pragma once

#include "editor/document/graph/NodeGraph.h"

#include <optional>

namespace zq {

enum class FollowLinks : bool { No, Yes };

/// Visits the nodes of the `stack` and what lies below them in pre-order, the last first. The visitor answers whether
/// to go below the node, and may delete it. A link leads to its target's children, once for each target.
void walkNodeTree(const NodeGraph& graph, std::vector<NodeRef> stack, FollowLinks followLinks,
                  const std::function<bool(NodeRef)>& visit);

/// Nothing when none or several of the node's children are focused.
std::optional<NodeRef> soleFocusedChild(const NodeGraph& graph, NodeRef node);

} // namespace zq
