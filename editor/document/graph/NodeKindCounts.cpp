/*
 * Tallies nodes by kind; ofGraph feeds add with what forEachNode yields, and add can also build up
 * the tally of a smaller set.
 */
#include "editor/document/graph/NodeKindCounts.h"

#include "editor/document/graph/NodeGraph.h"

namespace zq {

void NodeKindCounts::add(const NodeGraph& graph, NodeRef node) {
    switch (graph.type(node)) {
        case NodeType::Layer: ++layers; break;
        case NodeType::Model: ++models; break;
        case NodeType::Group: {
            ++groups;
            // Direct children alone: a group of two, one of them a group of three, brings the
            // total to 5 once both are counted.
            for ([[maybe_unused]] const NodeRef child : graph.children(node))
                ++groupChildren;
            break;
        }
        case NodeType::Link: ++links; break;
        case NodeType::Camera: ++cameras; break;
        default: break;
    }
}

NodeKindCounts NodeKindCounts::ofGraph(const NodeGraph& graph) {
    NodeKindCounts counts;
    graph.forEachNode([&](NodeRef node) { counts.add(graph, node); });
    return counts;
}

} // namespace zq
