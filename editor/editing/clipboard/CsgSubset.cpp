#include "editor/editing/clipboard/CsgSubset.h"

#include "editor/editing/Editor.h"
#include "editor/editing/clipboard/Paste.h"

namespace zq {
namespace {

/// Deletes every child of `parent` that `keep` does not accept.
void pruneChildren(NodeGraph& graph, NodeRef parent, auto keep) {
    for (const NodeRef child : graph.children(parent))
        if (!keep(child)) graph.deleteNode(child);
}

/// The path to the place in the reduced copy `newTree` that `oldPath` leads to in the original, `depth` elements in.
ResultOf<std::vector<ScopeElement>> matchingPath(const NodeGraph& graph, std::vector<ScopeElement> path, size_t depth,
                                                 NodeRef newTree) {
    path[depth].node = newTree;
    for (size_t i = depth + 1; i < path.size(); ++i) {
        const NodeRef outer = path[i - 1].node;
        if (graph.type(outer) == NodeType::Link) {
            path[i].node = graph.linkTarget(outer);
            continue;
        }
        path[i].node = graph.firstChild(outer);
        if (!path[i].node) return Result::internalError("Too few children");
        if (graph.getNextSibling(path[i].node)) return Result::internalError("Too many children");
    }
    return path;
}

Result moveSelectionToNewTree(Editor& editor, XaGroupRef group, const CsgSubset& subset) {
    NodeGraph& graph = editor.graph();
    const std::vector<ClipboardNode> moved = selectedChildrenOfScope(editor.scopePath(), graph);
    const std::vector<ScopeElement> oldPath = editor.scopePath().elements;

    if (!editor.selectFullPath(group, subset.csgTreePath.elements))
        return Result::internalError("Scope to csg roots failed");
    const PasteResult pasted = pasteClipboardEntry(group, editor, *subset.entry, {.copyLinkTargets = true});
    if (pasted.nodes.size() != 1) return Result::internalError("Didn't paste exactly 1 node?!");

    TRY_ASSIGN(auto newPath, matchingPath(graph, oldPath, editor.scopePath().elements.size(), pasted.nodes[0].node));
    if (!editor.setScopePath(group, std::move(newPath))) return Result::internalError("Scope to new location failed");

    // The nodes themselves take the place of their pasted copies.
    pruneChildren(graph, editor.scopeNode(), [](NodeRef) { return false; });
    for (const ClipboardNode& each : moved) {
        graph.reparent(each.node, editor.scopeNode());
        editor.selectNode(group, each);
    }
    return {};
}

} // namespace

ResultOf<CsgSubset> makeCsgSubset(const Editor& editor) {
    const NodeRef tree = editor.getScopeCsgTree();
    if (!tree) return Result::internalError("not in a csg");
    if (editor.childrenInScope(ChildFilter::Selected).empty()) return Result::internalError("no selection");
    // While another change has the document to itself, the subset is refused as an edit of it would be, though it is
    // cut from a copy.
    if (!editor.canOpenXaGroup(true)) return Result::internalError("Can't mutate");

    // The copy has the same handles as the document, and can be cut down without touching it.
    NodeGraph reduced(editor.sculptLayers());
    reduced.applyCheckpoint(*NodeGraphCheckpoint::capture(editor.graph()));

    ScopePath path = editor.scopePath();
    pruneChildren(reduced, path.back().node, [&](NodeRef child) { return editor.graph().isSelected(child); });
    while (path.back().node != tree) {
        const NodeRef kept = path.back().node;
        path.pop();
        pruneChildren(reduced, path.back().node, [&](NodeRef child) { return child == kept; });
    }

    CsgSubset subset{.csgTreePath = path};
    if (reduced.isPlatonic(tree)) return Result::internalError("Failed scope out");
    path.pop();
    // The tree keeps its repetition, so it is the node itself that is copied, whichever copy the user is in.
    subset.entry = ClipboardEntry::create(path, reduced, {}, {{tree}});
    return subset;
}

Result splitPrimitiveGroup(Editor& editor) {
    TRY_ASSIGN(const CsgSubset subset, makeCsgSubset(editor));
    if (!editor.canOpenXaGroup(true)) return Result::internalError("Can't mutate 2");

    const ScopePath oldPath = editor.scopePath();
    auto group = EditorXaGroup::open(editor, "Split primitive group", TransactionFlag::Exclusive);
    const Result result = moveSelectionToNewTree(editor, group, subset);
    if (!result) editor.assignScopePath(oldPath.elements);
    group->close(result.ok());
    return result;
}

} // namespace zq
