#pragma once

#include "editor/document/graph/NodeRef.h"
#include "editor/document/graph/NodeType.h"
#include "editor/document/records/Primitive.h"
#include "ui/theme/SvgIcon.h"

namespace zq {

class NodeGraph;

/// The icon that lists of nodes show for it: the globe for the root, a primitive's shape, or else its kind. `None`
/// for a node that is gone and for the kinds that the interface does not show.
SvgIcon nodeIcon(const NodeGraph& graph, NodeRef node);

/// The icon for a node of `type`, with `primClass` choosing a primitive's; the bug for a primitive with no shape.
/// `None` for the kinds that the interface does not show.
SvgIcon nodeTypeIcon(NodeType type, PrimClass primClass);

} // namespace zq
