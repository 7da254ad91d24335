#pragma once

#include "editor/document/checkpoint/NodeGraphCheckpoint.h"
#include "editor/document/graph/ScopePath.h"

namespace zq {

/// A node, and the repetition copy through which it was selected.
using ClipboardNode = ScopeElement;

/// Copied nodes. The snapshot keeps their content alive, whatever happens to the document.
struct ClipboardEntry {
    NodeGraphCheckpointRef snapshot;
    /// The space in which the nodes keep their poses.
    Pose sceneFromScope;
    /// The origin of their repetitions.
    Pose sceneFromScopeNode;
    /// The caller's own.
    Pose viewPose;
    /// In sibling order.
    std::vector<ClipboardNode> nodes;
    ScopePath scopePath;

    /// Null, with a report, without nodes.
    static std::shared_ptr<const ClipboardEntry> create(const ScopePath& path, const NodeGraph& graph,
                                                        const Pose& viewPose, std::vector<ClipboardNode> nodes);
    /// All of a document that has been read and checked. That of an empty one has no nodes, and pastes nothing.
    static std::shared_ptr<const ClipboardEntry> fromSnapshot(std::unique_ptr<NodeGraphCheckpoint> snapshot);

    /// Whether the nodes come from inside a CSG tree, and so can only go into one.
    bool holdsCsgMembers() const;
};

using ClipboardEntryRef = std::shared_ptr<const ClipboardEntry>;

/// An empty selection is reported.
std::vector<ClipboardNode> selectedChildrenOfScope(const ScopePath& path, const NodeGraph& graph);

} // namespace zq
