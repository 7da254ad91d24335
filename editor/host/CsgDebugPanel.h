#pragma once

#include <string>
#include <vector>

#include "editor/document/graph/NodeRef.h"
#include "editor/document/records/CsgParams.h"
#include "engine/core/Namespaces.h"

namespace zq {

class NodeGraph;
struct FormBigDataEntry;

/// One character for each CSG operation: "+" union, "-" subtract, "." intersect and so on; "!" for an invalid one.
const char* csgOperationSymbol(CsgOperation operation);

/// The CSG trees of the graph, in slot order, the prototypes that links show left out.
std::vector<NodeRef> listCsgTrees(const NodeGraph& graph);

/// The line of a group, a tree or a primitive in the panel's listing.
std::string describeCsgNode(const NodeGraph& graph, NodeRef node);

/// The form's distances as PNG slices over its top-level cells, in "pngStacks" of the temporary folder.
void dumpCsgPngStack(const FormBigDataEntry& form);
/// {"csgtree": the tree that the form was evaluated from} as "csgtree.json" in the user's assets folder.
void saveCsgTreeJson(const FormBigDataEntry& form);

/// The "Primitive Layer" window: a chosen CSG tree's groups and primitives, whether its form waits for an update,
/// and dumps of its form as PNG slices and of its tree as JSON. Main thread.
void drawCsgDebugPanel(const NodeGraph& graph);

} // namespace zq
