#pragma once

// Helpers of the export screens: bringing the editor to a node's place in the scene, the nodes an asset action takes,
// and the folder that an export starts from.

#include <optional>
#include <string_view>
#include <vector>

#include "editor/document/graph/NodeGraph.h"
#include "editor/document/graph/ScopePath.h"
#include "editor/editing/undo/EditorXaGroup.h"
#include "engine/core/Path.h"

namespace zq {

class Editor;

/// Finds the Link that instances a platonic node: of the Links to it among the scene's nodes, the one in the highest
/// slot.
class NodeLinkFinder {
public:
    NodeLinkFinder(const NodeGraph& graph, NodeRef target) : m_graph(graph), m_target(target) {}

    /// Looks at one node, which must not itself be platonic.
    void visit(NodeRef node);
    /// Visits every node of the scene.
    void visitScene();

    NodeRef found() const { return m_found; }

private:
    const NodeGraph& m_graph;
    NodeRef m_target;
    NodeRef m_found;
};

/// Moves the scope to the one that holds the element's node and selects the node there, following the Link that
/// instances a platonic group when `followLinks` is on. A stale node takes the scope to the root and selects nothing.
/// False when the scope did not change: a platonic group on the way with `followLinks` off, or one that no Link
/// instances.
bool scopeToNode(Editor& editor, ScopeElement element, XaGroupRef group, bool followLinks);

/// The selected children of the current scope, in sibling order: what the asset panel's create and single-export
/// actions act on. Inside an instance they are the shared content's, since the Link it was entered through holds none.
std::vector<NodeRef> selectedChildrenOfScope(const Editor& editor);

/// The remembered export folder while something of that name exists, else "Exports" in the user's assets.
Path resolveExportFolder(std::string_view folder);

} // namespace zq
