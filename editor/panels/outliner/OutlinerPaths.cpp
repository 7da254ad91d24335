/*
 * Converts between the paths that the outliner shows, which leave out link targets, and full paths
 * from the pseudo-root, and fills in copies from the scope.
 */
#include "editor/panels/outliner/OutlinerPaths.h"

#include "editor/document/graph/NodeGraph.h"

namespace zq {

std::vector<ScopeElement> fullPathOf(const NodeGraph& graph, std::span<const ScopeElement> rowPath) {
    std::vector<ScopeElement> full{{graph.wuji(), 0}, {graph.root(), 0}};
    for (const ScopeElement& element : rowPath) {
        // With a link in the middle, [group, link, child] becomes [wuji, root, group, link,
        // target, child].
        full.push_back(element);
        if (graph.contains(element.node) && graph.type(element.node) == NodeType::Link)
            full.push_back({graph.linkTarget(element.node), 0});
    }
    return full;
}

OutlinerRowPath rowPathOf(const NodeGraph& graph, std::span<const ScopeElement> fullPath) {
    constexpr size_t kRootLength = 2;
    OutlinerRowPath path;
    for (size_t index = kRootLength; index < fullPath.size(); ++index) {
        path.push_back(fullPath[index]);
        // The extra step skips the target that fullPathOf put after the link.
        if (graph.contains(fullPath[index].node) && graph.type(fullPath[index].node) == NodeType::Link) ++index;
    }
    return path;
}

void takeCopiesFromScope(std::vector<ScopeElement>& fullPath, std::span<const ScopeElement> scopePath) {
    bool agrees = true;
    for (size_t index = 0; index < fullPath.size(); ++index) {
        ScopeElement& element = fullPath[index];
        // One mismatch keeps this false for the rest, even where later handles match again.
        agrees = agrees && index < scopePath.size() && element.node.isSameHandle(scopePath[index].node);
        if (element.copy == -1) element.copy = agrees ? scopePath[index].copy : 0;
    }
}

} // namespace zq
