#include "editor/document/graph/NodeIcon.h"

#include "editor/document/graph/NodeGraph.h"
#include "editor/document/records/PrimitiveDisplay.h"

namespace zq {
namespace {

SvgIcon iconOfType(NodeType type) {
    switch (type) {
        case NodeType::Wuji: return SvgIcon::ShapeCircleNew;
        case NodeType::Layer: return SvgIcon::Morvane;
        case NodeType::Model: return SvgIcon::ShadedCube;
        case NodeType::Group: return SvgIcon::GroupAction;
        case NodeType::Link: return SvgIcon::CopyModeLinked;
        case NodeType::Camera: return SvgIcon::CameraMovie;
        // A primitive whose shape was never set.
        case NodeType::Primitive: return SvgIcon::Bug;
        case NodeType::DynamicCsgTree: return SvgIcon::PrimitiveGroup;
        default: return SvgIcon::None;
    }
}

} // namespace

SvgIcon nodeIcon(const NodeGraph& graph, NodeRef node) {
    if (!graph.contains(node)) return SvgIcon::None;
    if (node.isSameHandle(graph.root())) return SvgIcon::GizmoSpaceGlobal;
    const NodeType type = graph.type(node);
    if (type == NodeType::Primitive) {
        const PrimClass shape = graph.getPrimitive(node).type;
        if (shape != kNoPrimClass) return primClassIcon(shape);
    }
    return iconOfType(type);
}

} // namespace zq
