#pragma once

#include "editor/document/graph/NodeGraph.h"
#include "editor/document/graph/ScopePath.h"

namespace zq {

inline constexpr int32_t kNoInstance = -1;

/// The shape of a `Primitive`, ready for a CSG tree.
struct PrimitiveShape {
    /// Invalid for an instance of any other kind.
    SdShape shape;
    uint32_t color = 0;
    /// Places the shape's frame in the node's.
    Pose pose;
};

/// Equal hashes mean that the primitive, at `sceneFromNode`, is the same in the frame of its tree.
uint32_t hashCsgPrimitive(const Pose& treeFromScene, const Pose& sceneFromNode, const PrimitiveShape& primitive);

enum class OwnerMode : int32_t {
    /// A child of the scope stands for all below it.
    ScopeChildren,
    EveryInstance,
};

struct InstanceUpdateOptions {
    /// The occurrence under the pointer, if there is one.
    const ScopePath* hoverPath = nullptr;
    bool forceScope = false;
    OwnerMode ownerMode = OwnerMode::ScopeChildren;
    /// What a drag is doing to the focused nodes, in the scope's space.
    Pose pendingTransform;
    /// How many drag copies the transform is spread over; see `Pose::fractionalPower`.
    int32_t copies = 0;
};

/// The columns of an `InstanceCache`, indexed by instance. Instances are in pre-order, so the subtree of instance i is
/// [i, i + subtreeSize[i]). A link is an instance with the occurrence of its target below it.
struct InstanceColumns {
    StableArray<NodeRef> node;
    /// For the occurrence of a platonic node, the link that shows it.
    StableArray<NodeRef> viaLink;
    /// Which repetition copy of its node.
    StableArray<int32_t> copyIndex;
    StableArray<int32_t> subtreeSize;
    StableArray<int32_t> parentInstance;

    /// The scope's occurrence and all below it.
    StableArray<uint8_t> inScope;
    /// The instance that stands for this one in hover, focus and selection. Only those below the scope have one.
    StableArray<int32_t> owner;
    StableArray<HoverMode> hovered;
    StableArray<uint8_t> focused;
    StableArray<uint8_t> ownerSelected;
    /// `ownerSelected` and not hidden.
    StableArray<uint8_t> selected;
    /// The owner is the very copy through which its node was selected.
    StableArray<uint8_t> selectedCopy;
    /// What the tools act on: the selection or, without one, the whole scope.
    StableArray<uint8_t> active;
    /// Within the occurrence under the pointer. Means something only with `hasPreciseHover`.
    StableArray<uint8_t> preciseHovered;
    /// Within any occurrence of what a hovered, or a selected, link shows.
    StableArray<uint8_t> linkHovered;
    StableArray<uint8_t> linkSelected;

    /// Itself or by an ancestor.
    StableArray<uint8_t> hidden;
    StableArray<uint8_t> boolean;
    StableArray<CsgParams> csgParams;
    /// In the scene.
    StableArray<Pose> pose;
    StableArray<Aabb3f> localBounds;
    StableArray<Aabb3f> sceneBounds;
    /// Borrowed from the graph's nodes; null for the kinds that hold none.
    StableArray<FormBigDataEntry*> formEntry;
    StableArray<const ModelBigDataEntry*> modelEntry;
    StableArray<PrimitiveShape> sdFunction;
    /// `hashCsgPrimitive`, and 0 for all but the primitives of CSG trees.
    StableArray<uint32_t> primitiveHash;
    StableArray<CameraConfig> camera;
};

/// Everything that the scene shows: one instance for each occurrence of a node, through links and repetitions. Instance
/// numbers hold until the graph's structure or repetitions change. For the main thread; only `update` writes it.
class InstanceCache : public InstanceColumns {
public:
    /// A sculpt layer in the scene.
    struct Instance {
        NodeRef node;
        Pose pose;
        FormBigDataEntry* form = nullptr;

        /// The form that the node holds now, which an edit may have replaced. Null if the node is gone.
        FormBigDataEntry* getFormEntry(const NodeGraph& graph) const;
    };

    /// A scene with more than `capacity` instances is reported and shown only in part.
    explicit InstanceCache(uint32_t capacity = GigaArrayBase::kMaxElements) : m_capacity(capacity) {}

    /// Redoes the passes whose inputs have changed. The graph's dirty bits must have been propagated.
    void update(const NodeGraph& graph, const ScopePath& scopePath, const InstanceUpdateOptions& options = {});
    /// A whole frame's work: propagates the graph's dirty bits, updates, and clears them and the path's `changed`.
    void refresh(NodeGraph& graph, ScopePath& scopePath, const InstanceUpdateOptions& options = {});
    /// For when the graph has been replaced: nothing has an owner until the next update.
    void clearOwners();

    int32_t count() const { return int32_t(node.size()); }
    /// Selected, under a parent that is not.
    bool isSelectionRoot(int32_t instance) const {
        const int32_t parent = parentInstance[instance];
        return ownerSelected[instance] && (parent == kNoInstance || !ownerSelected[parent]);
    }
    bool isLeaf(int32_t instance) const { return subtreeSize[instance] == 1; }
    int32_t subtreeEnd(int32_t instance) const { return instance + subtreeSize[instance]; }
    /// In order. None for a node that is newer than the last update.
    std::span<const int32_t> instancesOf(NodeRef node) const;
    /// `kNoInstance` if the scene does not show it.
    int32_t findInstance(const ScopePath& path) const;

    /// These list layers that are not hidden, in order. This one those in scope that have the boolean mark `flag`.
    std::vector<Instance> layerInstances(uint8_t flag) const;
    /// Those that are selected and take no part in a boolean operation.
    std::vector<Instance> selectedLayerInstances() const;

    bool hasPreciseHover = false;
    /// The platonic node whose occurrences are highlighted.
    NodeRef hoveredPlatonic;

    // Of the `selected` instances.
    int32_t selectedLayerCount = 0;
    int32_t selectedModelCount = 0;
    int32_t selectedCameraCount = 0;
    /// Trees that have children; an empty one counts as a layer.
    int32_t selectedCsgTreeCount = 0;
    int32_t selectedPrimitiveCount = 0;

private:
    class Builder;

    struct InstanceRange {
        int32_t first = 0;
        int32_t count = 0;
    };

    void rebuild(const NodeGraph& graph);
    void indexByNode(uint32_t slotCount);
    void copyNodeData(const NodeGraph& graph, NodeDirty flags);
    void updateScope(const ScopePath& scopePath, OwnerMode mode);
    void updateHidden(const NodeGraph& graph);
    void updateHovered(const NodeGraph& graph);
    void updateFocused(const NodeGraph& graph);
    void updateSelected(const NodeGraph& graph);
    void updatePoses(const NodeGraph& graph, const InstanceUpdateOptions& options);
    void updatePrimitiveHashes(const NodeGraph& graph, NodeDirty flags);
    bool pollForms();
    Aabb3f ownBounds(const NodeGraph& graph, int32_t instance) const;
    void updateBounds(const NodeGraph& graph);
    void updateLinkImpact(const NodeGraph& graph, const ScopePath& scopePath);
    void updatePreciseHover(const NodeGraph& graph, const ScopePath* hoverPath);
    void markSubtree(StableArray<uint8_t>& marks, int32_t instance);
    void markOccurrences(StableArray<uint8_t>& marks, NodeRef platonic);
    std::vector<Instance> collectLayers(auto&& accept) const;

    uint32_t m_capacity;
    /// By slot, into `m_nodeInstances`.
    StableArray<InstanceRange> m_nodeInstanceRange;
    StableArray<int32_t> m_nodeInstances;
    /// A link whose target is already open above it.
    StableArray<uint8_t> m_reentersTarget;
    /// The space in which an instance's children keep their poses.
    StableArray<Pose> m_childSpace;
    bool m_isDragging = false;
};

/// The path from the pseudo-root to the occurrence: the inverse of `InstanceCache::findInstance`.
ScopePath fullPathOfInstance(const NodeGraph& graph, const InstanceCache& cache, int32_t instance);

} // namespace zq
