#pragma once

#include <span>
#include <string>
#include <vector>

#include "editor/document/graph/NodeGraph.h"

namespace morvane::test {

/// Whether a comparison of records counts which nodes are hidden.
enum class Visibility { Compared, Ignored };

/// What a user sees of a document, cheap to compare: the tree of nodes in order, with what each carries, and a digest
/// of each form's voxels. Slots, generations and handles are left out, so that a reopened file compares equal.
struct SceneRecord {
    struct Node {
        zq::NodeType type = zq::NodeType::NotANode;
        /// Below the pseudo-root, whose children are the root and the prototypes that links show.
        int depth = 0;
        std::string name;
        bool hidden = false;
        uint8_t boolean = 0;
        Pose sceneFromNode;
        zq::CsgParams csg;
        zq::PrimitiveParams primitive;
        uint32_t primitiveColor = 0;
        zq::Repetition symmetries, repetitions;
        bool hasMaterial = false;
        /// The place in this record of the node that a link shows, or -1.
        int linkTarget = -1;
        /// Of the form's distances and colours, as the sculpt thread last published them; 0 without a form.
        uint64_t voxels = 0;

        bool operator==(const Node&) const = default;
    };

    std::vector<Node> nodes;

    bool operator==(const SceneRecord&) const = default;
    bool sameAs(const SceneRecord& other, Visibility visibility) const;
    /// Names the first node that differs, for a report.
    std::string differenceFrom(const SceneRecord& other) const;
};

/// How much of the voxels a record digests.
enum class VoxelDigest {
    /// Every distance and colour.
    Whole,
    /// Only what a scene file keeps of them.
    Kept,
};

/// Whether a record holds the poses of the layers that have had no material yet. Until its first material the active
/// one follows the cursor outside the undo history, so that their poses are no part of the states that undo and redo
/// give back.
enum class EmptyLayerPoses { Recorded, LeftOut };

/// The graph's nodes in depth-first order from the pseudo-root, but for those `leftOut` names and all below them.
SceneRecord recordScene(const zq::NodeGraph& graph, VoxelDigest digest = VoxelDigest::Whole,
                        EmptyLayerPoses emptyLayerPoses = EmptyLayerPoses::Recorded,
                        std::span<const zq::NodeRef> leftOut = {});

} // namespace morvane::test
