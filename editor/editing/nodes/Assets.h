#pragma once

// An asset is a group that the user has marked for export as a file of its own.

#include "editor/document/graph/NodeGraph.h"
#include "engine/core/Path.h"

#include <limits>
#include <optional>
#include <string>
#include <unordered_set>

namespace zq {

/// Whether the node may be written as part of an asset: a layer, a model or a CSG tree always; a group when all its
/// children may; any other node unless it is a member of a CSG tree and `allowInCsg` is false.
bool isAssetContent(const NodeGraph& graph, NodeRef node, bool allowInCsg);
bool canBeAsset(const NodeGraph& graph, NodeRef node);

namespace assets {

/// The asset panel's copy of one asset node, which the panel edits and then commits.
struct AssetEntry {
    static constexpr int64_t kNever = std::numeric_limits<int64_t>::min();

    AssetEntry() = default;
    /// An unchanged entry whose thumbnail is the screenshot named after the node's slot, not yet looked up.
    AssetEntry(std::string name, NodeRef node, AssetRecordRef record);

    /// Writes the record and, when it was typed, the name to the node, and clears `changed` and `nameEdited`. The
    /// caller has recorded a checkpoint.
    void commit(NodeGraph& graph);

    std::string name;
    NodeRef node;
    AssetRecordRef record;
    /// The name or the record has been edited and is yet to be written to the node.
    bool changed = false;
    /// 1 once the user has typed a new name, which `commit` then writes to the node; the node keeps its own otherwise.
    int32_t nameEdited = 0;
    Path screenshotPath;
    // In milliseconds: when the picture was written, and when that was last looked up.
    int64_t screenshotTime = kNever;
    int64_t lastScreenshotCheck = kNever;
};

struct AssetList {
    /// By name.
    std::vector<AssetEntry> entries;
    std::unordered_set<std::string> names;
};

/// Whether the node may be wrapped in a new group that becomes an asset.
bool canGroupIntoAsset(const NodeGraph& graph, NodeRef node);
bool isAsset(const NodeGraph& graph, NodeRef node);
std::optional<AssetEntry> getAssetEntry(const NodeGraph& graph, NodeRef node);
AssetList listAssets(const NodeGraph& graph);
/// The caller has asked `canBeAsset` and recorded a checkpoint.
AssetEntry makeAsset(NodeGraph& graph, NodeRef node);

} // namespace assets
} // namespace zq
