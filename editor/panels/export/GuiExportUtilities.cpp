/*
 * Brings the editor to the place of a node and picks the folder that an export starts from. The
 * scope path is climbed from the node up to graph.wuji() and then reversed. Where the climb meets
 * a platonic node, NodeLinkFinder supplies the Link to go on from instead of the parent.
 */
#include "editor/panels/export/GuiExportUtilities.h"

#include <algorithm>
#include <vector>

#include "editor/editing/Editor.h"
#include "engine/core/Assert.h"

namespace zq {

void NodeLinkFinder::visit(NodeRef node) {
    if (m_graph.type(node) != NodeType::Link || !m_graph.linkTarget(node).isSameHandle(m_target)) return;
    // The visiting order does not matter: of Links in slots 9 and 4, the one in slot 9 stays.
    if (!m_found || node.index > m_found.index) m_found = node;
}

void NodeLinkFinder::visitScene() {
    for (uint32_t slot = 1; slot < m_graph.count(); ++slot) {
        const NodeRef node = m_graph.nodeAt(slot);
        if (node && !m_graph.isPlatonic(node)) visit(node);
    }
}

bool scopeToNode(Editor& editor, ScopeElement element, XaGroupRef group, bool followLinks) {
    const NodeGraph& graph = editor.graph();
    const NodeRef node = graph.resolve(element.node);
    std::vector<ScopeElement> path;
    if (!node) {
        path = {{graph.wuji()}, {graph.root()}};
    } else {
        // Collects what holds the node, not the node itself: a child of the root gives root, then
        // wuji, and the reversal puts them in the order of the stale node's path above.
        for (NodeRef at = node; at != graph.wuji();) {
            NodeRef next = graph.parent(at);
            if (graph.isPlatonic(at)) {
                if (!followLinks) return false;
                NodeLinkFinder finder(graph, at);
                finder.visitScene();
                if (!finder.found()) {
                    MORVANE_FAIL("Unable to find a parent of {}", at.index);
                    return false;
                }
                next = finder.found();
            }
            path.push_back({next});
            at = next;
        }
        std::ranges::reverse(path);
    }
    const bool scoped = editor.setScopePathFlagged(group, std::move(path));
    if (scoped && node) editor.selectNode(group, {node}, true);
    return scoped;
}

std::vector<NodeRef> selectedChildrenOfScope(const Editor& editor) {
    return editor.childrenInScope(ChildFilter::Selected);
}

Path resolveExportFolder(std::string_view folder) {
    if (!folder.empty()) {
        const Path remembered = Path::external(folder);
        if (remembered.isValid() && remembered.exists()) return remembered;
    }
    return Path(PathRoot::UserAssetsDirectory, "Exports");
}

} // namespace zq
