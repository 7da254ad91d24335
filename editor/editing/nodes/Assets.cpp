/*
 * Decides which nodes can be assets and reads and writes the mark that makes a node one, which is
 * an asset record held by the graph. The predicates only read; makeAsset sets a new record, and an
 * entry's commit writes edits back. Entries are copies, so a list does not follow later changes to
 * the graph.
 */
#include "editor/editing/nodes/Assets.h"

#include "editor/document/records/AssetRecord.h"
#include "engine/analytics/AnalyticsSystem.h"

#include <algorithm>
#include <tuple>
#include <utility>

namespace zq {

bool isAssetContent(const NodeGraph& graph, NodeRef node, bool allowInCsg) {
    const NodeType type = graph.type(node);
    // Answered before the CSG test below, so membership in a tree never rules out these types.
    if (type == NodeType::Layer || type == NodeType::Model || type == NodeType::DynamicCsgTree) return true;
    if (!allowInCsg && graph.getCsgParams(graph.checkNormalNode(node)).isInCsg()) return false;
    if (type != NodeType::Group) return true;
    // An empty group passes, since all_of is true for no children; canBeAsset therefore asks for a
    // first child itself.
    return std::ranges::all_of(graph.children(node),
                               [&](NodeRef child) { return isAssetContent(graph, child, allowInCsg); });
}

bool canBeAsset(const NodeGraph& graph, NodeRef node) {
    if (!MORVANE_VERIFY(!node.isNull(), "Null node passed to canBeAsset") ||
        !MORVANE_VERIFY(node.index != kWujiIdx, "Wuji node passed to canBeAsset"))
        return false;
    if (!graph.contains(node) || node == graph.root() || !IsContainerType(graph.type(node)) ||
        graph.getCsgParams(node).isInCsg() || !graph.firstChild(node))
        return false;
    // The node itself was found to be outside CSG, but its descendants may be members of a tree.
    return std::ranges::all_of(graph.children(node), [&](NodeRef child) { return isAssetContent(graph, child, true); });
}

namespace assets {

bool canGroupIntoAsset(const NodeGraph& graph, NodeRef node) {
    const NodeRef parent = graph.parent(node);
    if (!parent) return false;
    const bool isOnlyChild = graph.firstChild(parent) == graph.getLastChild(parent);
    // The parent group already holds nothing but this node, so another group around it would add
    // nothing. Directly under the root the wrapping is still allowed.
    if (isOnlyChild && graph.type(parent) == NodeType::Group && parent != graph.root()) return false;
    return isAssetContent(graph, node, false);
}

bool isAsset(const NodeGraph& graph, NodeRef node) {
    return graph.contains(node) && graph.getAssetRecord(node);
}

std::optional<AssetEntry> getAssetEntry(const NodeGraph& graph, NodeRef node) {
    if (!isAsset(graph, node)) return {};
    return AssetEntry(std::string(graph.getDisplayName(node).text()), node, graph.getAssetRecord(node));
}

AssetList listAssets(const NodeGraph& graph) {
    AssetList list;
    graph.forEachNode([&](NodeRef node) {
        if (auto entry = getAssetEntry(graph, node)) {
            list.names.insert(entry->name);
            list.entries.push_back(std::move(*entry));
        }
    });
    // Names can repeat, so the slot index breaks ties and the order does not depend on the walk
    // through the graph.
    std::sort(list.entries.begin(), list.entries.end(), [](const AssetEntry& a, const AssetEntry& b) {
        return std::tie(a.name, a.node.index) < std::tie(b.name, b.node.index);
    });
    return list;
}

AssetEntry makeAsset(NodeGraph& graph, NodeRef node) {
    graph.setAssetRecord(node, AssetRecordRef::make());
    // Read back only after the record is set, because getAssetEntry answers nothing for a node
    // without one.
    AssetEntry entry = getAssetEntry(graph, node).value_or(AssetEntry{});
    analytics::sendAnalyticsEvent(analytics::Event("EXPORT", "Asset", "success", "create-asset"));
    return entry;
}

AssetEntry::AssetEntry(std::string name, NodeRef node, AssetRecordRef record)
    : name(std::move(name)),
      node(node),
      record(std::move(record)),
      screenshotPath(PathRoot::TempDirectory, fmt::format("screenshots/{}.png", node.index)) {}

void AssetEntry::commit(NodeGraph& graph) {
    // `name` began as the display name, so writing it back unedited could turn a merely displayed
    // text into the node's own name.
    if (nameEdited) graph.setName(node, LocId::format("Zq.Name_s", name));
    graph.setAssetRecord(node, record);
    changed = false;
    nameEdited = 0;
}

} // namespace assets
} // namespace zq
