#pragma once

#include "editor/document/graph/NodeRef.h"
#include "engine/math/Pose.h"

#include <vector>

namespace zq {

class NodeGraph;

struct ScopeElement {
    NodeRef node;
    /// Which of the node's repetition copies.
    int32_t copy = 0;

    /// Safe for stale nodes.
    bool operator==(const ScopeElement& other) const { return node.isSameHandle(other.node) && copy == other.copy; }
};

/// One occurrence of a node in the scene: the pseudo-root, the root and so on inwards, each link followed by its
/// target. An `offset` of 0 means the innermost element, -1 the one outside it, and so on. Poses skip stale elements.
struct ScopePath {
    std::vector<ScopeElement> elements;
    /// Set with every change, and cleared once the instance cache has seen it.
    bool changed = true;

    /// The path of the scene's root.
    static ScopePath ofRoot(const NodeGraph& graph);

    ScopeElement back() const;
    void push(ScopeElement element);
    void pop();

    /// The space in which the scope's children keep their poses. Only links and repetition copies contribute to it.
    Pose sceneFromScope(const NodeGraph& graph, int32_t offset = 0) const;
    /// With the pose of the innermost node if that is a leaf.
    Pose sceneFromLeaf(const NodeGraph& graph) const;
    /// With the pose of the scope's own node if that is a leaf or a container.
    Pose sceneFromScopeNode(const NodeGraph& graph, int32_t offset = 0) const;
};

} // namespace zq
