/*
 * Splits the selected members of a CSG tree off into a second tree. A scratch graph is cut down to
 * the selection and its ancestors and captured as a clipboard entry, which is pasted beside the
 * original tree. The old scope path is then translated into the copy, and the pasted members there
 * give way to the original nodes. The document changes within one exclusive group, which is closed
 * according to the result.
 */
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

Result moveSelectionToNewTree(Editor& editor, XaGroupRef group, const CsgSubset& subset) {
    NodeGraph& graph = editor.graph();
    // The nodes and the path are taken now, because selecting the tree below replaces both the
    // selection and the scope they are read from.
    const std::vector<ClipboardNode> moved = selectedChildrenOfScope(editor.scopePath(), graph);
    const std::vector<ScopeElement> oldPath = editor.scopePath().elements;

    if (!editor.selectFullPath(group, subset.csgTreePath.elements))
        return Result::internalError("Scope to csg roots failed");
    // Link targets are copied as well: if the old scope lies behind a link, a shared target would
    // make the pruning below delete the original members.
    const PasteResult pasted =
        pasteClipboardEntry(group, editor, *subset.entry, {.copyLinkTargets = true, .viewPose = subset.viewPose});
    if (pasted.nodes.size() != 1) return Result::internalError("Didn't paste exactly 1 node?!");

    TRY_ASSIGN(auto newPath, pathIntoCopy(graph, editor.scopePath().elements, oldPath, pasted.nodes[0].node));
    if (!editor.setScopePath(group, std::move(newPath))) return Result::internalError("Scope to new location failed");
    if (!graph.contains(editor.scopeNode())) return Result::internalError("null");

    // The nodes themselves take the place of their pasted copies.
    pruneChildren(graph, editor.scopeNode(), [](NodeRef) { return false; });
    for (const ClipboardNode& each : moved) {
        if (!graph.contains(each.node)) return Result::internalError("null");
        graph.reparent(each.node, editor.scopeNode());
        editor.selectNode(group, each);
    }
    return {};
}

} // namespace

ResultOf<std::vector<ScopeElement>> pathIntoCopy(const NodeGraph& graph, const std::vector<ScopeElement>& currentPath,
                                                 const std::vector<ScopeElement>& oldPath, NodeRef pasted) {
    const size_t depth = currentPath.size();
    // Compares over the shorter length only, so a current path longer than the old one is not read
    // past the old one's end; the depth check below refuses it.
    if (!std::equal(currentPath.begin(), currentPath.begin() + std::min(depth, oldPath.size()), oldPath.begin()))
        return Result::internalError("Current scope is not an ancestor of the old scope?!");
    if (depth >= oldPath.size())
        return Result::internalError("Current scope is not a strict subset of the old scope?!");

    std::vector<ScopeElement> path = oldPath;
    // With an old path of pseudo-root, root, tree, branch and a current path of pseudo-root, root,
    // the depth is 2: entry 2 becomes `pasted`, and the loop starts at 3, where branch becomes the
    // only child of `pasted`.
    path[depth].node = pasted;
    for (size_t i = depth + 1; i < path.size(); ++i) {
        const NodeRef old = oldPath[i - 1].node, copy = path[i - 1].node;
        if (!graph.contains(old) || !graph.contains(copy)) return Result::internalError("Invalid ref");
        if (graph.type(old) != graph.type(copy)) return Result::internalError("Type mismatch");
        if (graph.type(old) == NodeType::Link) {
            // On a scope path a link is followed by its target, not by a child, so the copy's own
            // target is the next step.
            path[i].node = graph.linkTarget(copy);
            continue;
        }
        path[i].node = graph.firstChild(copy);
        // The way down is found by shape alone, which works because the subset kept a single child
        // at each level above the scope. With none or several, the match would be missing or
        // ambiguous.
        if (!path[i].node) return Result::internalError("Too few children");
        if (graph.getNextSibling(path[i].node)) return Result::internalError("Too many children");
    }
    return path;
}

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
    // Climbs from the scope to the tree and leaves at each level just the child it came from. When
    // the scope is the tree itself, pruning to the selection was enough.
    while (path.back().node != tree) {
        const NodeRef kept = path.back().node;
        path.pop();
        pruneChildren(reduced, path.back().node, [&](NodeRef child) { return child == kept; });
    }

    // Taken before the pop, so this path ends with the tree, while the entry is created for the
    // scope around it.
    CsgSubset subset{.csgTreePath = path};
    if (reduced.isPlatonic(tree)) return Result::internalError("Failed scope out");
    path.pop();
    // The tree keeps its repetition, so it is the node itself that is copied, whichever copy the user is in.
    subset.entry = ClipboardEntry::create(path, reduced, subset.viewPose, {{tree}});
    return subset;
}

Result splitPrimitiveGroup(Editor& editor) {
    // A failure here returns before a group is open, so there is nothing to close or restore.
    TRY_ASSIGN(const CsgSubset subset, makeCsgSubset(editor));
    if (!editor.canOpenXaGroup(true)) return Result::internalError("Can't mutate 2");

    const ScopePath oldPath = editor.scopePath();
    auto group = EditorXaGroup::open(editor, "Split primitive group", TransactionFlag::Exclusive);
    const Result result = moveSelectionToNewTree(editor, group, subset);
    // The steps may have left the scope at the tree's surroundings or inside the copy, so the old
    // path is put back before the group closes as failed.
    if (!result) editor.assignScopePath(oldPath.elements);
    group->close(result.ok());
    return result;
}

} // namespace zq
