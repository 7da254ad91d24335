/*
 * Chooses the icon that stands for a node. nodeIcon settles what needs the graph: whether the node
 * exists, whether it is the root, and which shape a primitive has. The choice by kind is then left
 * to nodeTypeIcon, which works without a graph.
 */
#include "editor/document/graph/NodeIcon.h"

#include "editor/document/graph/NodeGraph.h"
#include "editor/document/records/PrimitiveDisplay.h"

namespace zq {
SvgIcon nodeTypeIcon(NodeType type, PrimClass primClass) {
    switch (type) {
        case NodeType::Wuji: return SvgIcon::ShapeCircleNew;
        case NodeType::Layer: return SvgIcon::Morvane;
        case NodeType::Model: return SvgIcon::ShadedCube;
        case NodeType::Group: return SvgIcon::GroupAction;
        case NodeType::Link: return SvgIcon::CopyModeLinked;
        case NodeType::Camera: return SvgIcon::CameraMovie;
        case NodeType::DynamicCsgTree: return SvgIcon::PrimitiveGroup;
        // A primitive whose shape was never set is a fault worth seeing.
        case NodeType::Primitive: return primClass == kNoPrimClass ? SvgIcon::Bug : primClassIcon(primClass);
        default: return SvgIcon::None;
    }
}

SvgIcon nodeIcon(const NodeGraph& graph, NodeRef node) {
    if (!graph.contains(node)) return SvgIcon::None;
    if (node.isSameHandle(graph.root())) return SvgIcon::GizmoSpaceGlobal;
    const NodeType type = graph.type(node);
    // The shape is read just for primitives; other kinds pass kNoPrimClass, which the switch
    // ignores for them.
    return nodeTypeIcon(type, type == NodeType::Primitive ? graph.getPrimitive(node).type : kNoPrimClass);
}

} // namespace zq
