/*
 * Makes the self-contained copy that a paste reads, either from chosen nodes of a live graph or
 * from a whole document that has been read. Both ways pair a snapshot with a list of nodes that
 * index its slots, so the nodes mean something only together with that snapshot.
 */
#include "editor/editing/clipboard/ClipboardEntry.h"

#include "editor/document/graph/NodeGraph.h"

namespace zq {

ClipboardEntryRef ClipboardEntry::create(const ScopePath& path, const NodeGraph& graph, const Pose& viewPose,
                                         std::vector<ClipboardNode> nodes) {
    if (!MORVANE_VERIFY(!nodes.empty(), "Invalid: empty path")) return nullptr;
    return std::make_shared<ClipboardEntry>(ClipboardEntry{
        .snapshot = NodeGraphCheckpoint::capture(graph, false, nullptr, CheckMode::Report),
        .sceneFromScope = path.sceneFromScope(graph),
        .sceneFromScopeNode = path.sceneFromScopeNode(graph),
        .viewPose = viewPose,
        .nodes = std::move(nodes),
        .scopePath = path,
    });
}

ClipboardEntryRef ClipboardEntry::fromSnapshot(std::unique_ptr<NodeGraphCheckpoint> snapshot) {
    snapshot->regenerate();
    auto entry = std::make_shared<ClipboardEntry>();
    // The root's children are the copied nodes here, so the scope is spelled out as the
    // pseudo-root followed by the snapshot's root.
    entry->scopePath.elements = {{snapshot->nodeRef(kWujiIdx)}, {snapshot->nodeRef(snapshot->root)}};
    for (const uint32_t child : snapshot->children(snapshot->root))
        entry->nodes.push_back({snapshot->nodeRef(child)});
    // Moved last, since the scope and the node list above are read from it.
    entry->snapshot = std::move(snapshot);
    return entry;
}

bool ClipboardEntry::holdsCsgMembers() const {
    if (nodes.empty()) return false;
    // A slot that the snapshot does not have holds nothing; the paste reports it.
    const auto inCsg = [&](uint32_t slot) { return slot < snapshot->count() && snapshot->csgParams[slot].isInCsg(); };
    const uint32_t first = nodes.front().node.index;
    if (first >= snapshot->count()) return false;
    // The first node answers for its siblings. A link is judged by its target's slot, and a target
    // outside the snapshot counts as not in a CSG tree.
    return inCsg(snapshot->items[first].type == NodeType::Link ? snapshot->linkTarget[first] : first);
}

std::vector<ClipboardNode> selectedChildrenOfScope(const ScopePath& path, const NodeGraph& graph) {
    if (!MORVANE_VERIFY(!path.elements.empty(), "Invalid: empty path") ||
        !MORVANE_VERIFY(graph.contains(path.back().node), "Invalid: null tip"))
        return {};
    std::vector<ClipboardNode> selected;
    for (const NodeRef child : graph.children(path.back().node))
        if (graph.isSelected(child)) selected.push_back({child, graph.selectIdx(child)});
    MORVANE_ASSERT(!selected.empty(), "Invalid: nothing selected?");
    return selected;
}

} // namespace zq
