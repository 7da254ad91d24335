#pragma once

#include <cstdint>

#include "editor/document/graph/NodeRef.h"

namespace zq {

class NodeGraph;

/// How many nodes of the kinds that users arrange a scene with. Other kinds are not counted.
struct NodeKindCounts {
    int32_t layers = 0;
    int32_t models = 0;
    int32_t groups = 0;
    int32_t links = 0;
    int32_t cameras = 0;
    /// Of the counted groups, together.
    int32_t groupChildren = 0;

    /// Counts one live node.
    void add(const NodeGraph& graph, NodeRef node);
    /// Every live node of the graph.
    static NodeKindCounts ofGraph(const NodeGraph& graph);
};

} // namespace zq
