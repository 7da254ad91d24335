// The passes that keep the columns of the instance cache up to date. A parent comes before its children in the list, so
// what is inherited takes one loop forwards, and what is gathered one loop backwards.

#include "editor/document/forms/FormBigData.h"
#include "editor/document/instances/InstanceCache.h"
#include "editor/document/stores/ModelBigData.h"
#include "engine/core/Hash.h"
#include "engine/core/Log.h"
#include "engine/core/Timers.h"

#include <numbers>

namespace zq {
namespace {

// Brings the cached columns, which hold one entry per node instance, in step with the node graph,
// running most passes only when the dirty flags name one of their inputs. `update` drives it all:
// it settles the flags, rebuilds if needed, assigns owners inside the scope, copies node data and
// then derives the other columns. The order matters, because later passes read what earlier ones
// wrote, such as `hidden` for selection and `pose` for hashes and bounds. The two link and precise
// hover passes come last and run on every update.
constexpr NodeDirty kContent = NodeDirty::Form | NodeDirty::Model | NodeDirty::Primitive;
constexpr NodeDirty kSelectionInputs = NodeDirty::Selected | NodeDirty::Hidden | NodeDirty::Camera | kContent;
constexpr NodeDirty kPoseInputs = NodeDirty::Pose | NodeDirty::Control;
constexpr NodeDirty kBoundsInputs = kPoseInputs | kContent;

/// Each time that a platonic node shows itself, it is drawn smaller by this factor.
constexpr float kReentryScale = 1 / std::numbers::sqrt2_v<float>;
// The view looks along +Y, so this box, 0.1 wide and 0.15 deep, lies behind the viewpoint.
constexpr Aabb3f kCameraBounds{{-0.05f, -0.15f, -0.05f}, {0.05f, 0, 0.05f}};

PrimitiveShape shapeOf(const NodeGraph& graph, NodeRef node) {
    const PrimitiveParams& primitive = graph.columns().primitive[node.index];
    if (graph.type(node) != NodeType::Primitive || primitive.type == kNoPrimClass)
        return {.shape = {SdFuncType::Invalid, {}, Aabb3f::empty()}};
    const auto [function, pose] = makeSdFunction(primitive);
    return {function, graph.getPrimitiveColor(node), pose};
}

/// A tree of one node is as good as that node, so it moves with it.
bool movesWithDrag(const NodeGraph& graph, NodeRef node) {
    if (graph.isFocused(node)) return true;
    if (graph.type(node) != NodeType::DynamicCsgTree) return false;
    const NodeRef child = graph.firstChild(node);
    // An empty tree, whose first child is null, doesn't qualify, and neither does one whose
    // focused child has three copies.
    return child && child == graph.getLastChild(node) && graph.isFocused(child) &&
           graph.getRepetitions(child).copyCount() == 1;
}

bool isHoveredOrSelected(const NodeGraph& graph, NodeRef node) {
    return graph.isHovered(node) || graph.isSelected(node);
}

} // namespace

// The primitive's own pose isn't hashed directly but goes in through `treeFromShape`, whose hash
// seeds the second one. That pose is relative to the tree, so moving tree and primitive together
// changes nothing but rounding.
uint32_t hashCsgPrimitive(const Pose& treeFromScene, const Pose& sceneFromNode, const PrimitiveShape& primitive) {
    constexpr size_t kShapeAndColorBytes = offsetof(PrimitiveShape, pose);
    static_assert(kShapeAndColorBytes == sizeof(SdShape) + sizeof(uint32_t), "padding would be hashed");
    const Pose treeFromShape = treeFromScene * sceneFromNode * primitive.pose;
    return murmurHash3_x86_32(&primitive, kShapeAndColorBytes,
                              murmurHash3_x86_32(&treeFromShape, sizeof treeFromShape, 0));
}

void InstanceCache::update(const NodeGraph& graph, const ScopePath& scopePath, const InstanceUpdateOptions& options) {
    const ScopedTimer timer("zq::InstanceCache::update");
    NodeDirty flags = count() == 0 ? NodeDirty::All : graph.dirty(graph.root());
    const bool rebuilds = hasAny(flags, NodeDirty::Structure | NodeDirty::Repetitions);
    if (rebuilds) {
        rebuild(graph);
        // After a rebuild an index may stand for another instance, so no column can keep its old
        // values.
        flags = NodeDirty::All;
    }
    // The frame after a drag must take its transform off again.
    const bool isDragging = options.pendingTransform != Pose::identity();
    // The exchange must stand on the left: otherwise `||` would skip it while a drag runs, and
    // `m_isDragging`, which `updatePoses` reads, would not be set.
    if (std::exchange(m_isDragging, isDragging) || isDragging) flags |= NodeDirty::Pose;

    if (rebuilds || scopePath.changed || options.forceScope) {
        updateScope(scopePath, options.ownerMode);
        // These columns are looked up through `owner`, which has just been reassigned, so they are
        // stale even if the graph has not changed.
        flags |= NodeDirty::Hovered | NodeDirty::Focused | NodeDirty::Selected;
    }
    copyNodeData(graph, flags);
    if (hasAny(flags, NodeDirty::Hidden)) updateHidden(graph);
    if (hasAny(flags, NodeDirty::Hovered)) updateHovered(graph);
    if (hasAny(flags, NodeDirty::Focused)) updateFocused(graph);
    if (hasAny(flags, kSelectionInputs)) updateSelected(graph);
    if (hasAny(flags, kPoseInputs)) updatePoses(graph, options);
    if (hasAny(flags, NodeDirty::Pose | NodeDirty::Primitive)) updatePrimitiveHashes(graph, flags);
    // `pollForms` stands first so that `||` can't skip it when a flag is set.
    if (pollForms() || hasAny(flags, kBoundsInputs)) updateBounds(graph);
    updateLinkImpact(graph, scopePath);
    updatePreciseHover(graph, options.hoverPath);
}

// Hover, focus and selection are read from an instance's owner. A direct child of the scope owns
// itself, and deeper instances take their parent's owner, which the forward loop has already set.
// With scope 4, children 5 and 7, and 6 under 5, the owners of 5, 6, 7 are 5, 5, 7; with
// `EveryInstance` they are 5, 6, 7.
void InstanceCache::updateScope(const ScopePath& scopePath, OwnerMode mode) {
    const ScopedTimer timer("Scope");
    clearOwners();
    std::fill(inScope.begin(), inScope.end(), false);
    const int32_t scope = findInstance(scopePath);
    if (scope == kNoInstance) return;

    markSubtree(inScope, scope);
    for (int32_t i = scope + 1; i < subtreeEnd(scope); ++i)
        owner[i] = mode == OwnerMode::EveryInstance || parentInstance[i] == scope ? i : owner[parentInstance[i]];
}

void InstanceCache::copyNodeData(const NodeGraph& graph, NodeDirty flags) {
    const auto fill = [&](NodeDirty bit, auto& column, auto valueOf) {
        if (hasAny(flags, bit)) std::transform(node.begin(), node.end(), column.begin(), valueOf);
    };
    fill(NodeDirty::Form, formEntry, [&](NodeRef n) { return graph.columns().form[n.index].tryGet(); });
    fill(NodeDirty::Model, modelEntry, [&](NodeRef n) { return graph.columns().model[n.index].tryGet(); });
    fill(NodeDirty::Primitive, sdFunction, [&](NodeRef n) { return shapeOf(graph, n); });
    if (hasAny(flags, NodeDirty::Csg)) {
        const ScopedTimer timer("Csg");
        fill(NodeDirty::Csg, csgParams, [&](NodeRef n) { return graph.getCsgParams(n); });
    }
    if (hasAny(flags, NodeDirty::Boolean)) {
        const ScopedTimer timer("Boolean");
        fill(NodeDirty::Boolean, boolean, [&](NodeRef n) { return graph.getBoolean(n); });
    }
    // Other nodes get a default config, whose type `None` has no projection, so `updateSelected`
    // doesn't count them as cameras.
    fill(NodeDirty::Camera, camera,
         [&](NodeRef n) { return graph.type(n) == NodeType::Camera ? graph.getCameraConfig(n) : CameraConfig(); });
}

void InstanceCache::updateHidden(const NodeGraph& graph) {
    const ScopedTimer timer("Hidden");
    for (int32_t i = 0; i < count(); ++i) {
        const bool inherited = parentInstance[i] != kNoInstance && hidden[parentInstance[i]];
        // The node's own flag is ignored for an instance reached through a link, which is hidden
        // only if its parent is.
        hidden[i] = inherited || (!viaLink[i] && graph.isHidden(node[i]));
    }
}

void InstanceCache::updateHovered(const NodeGraph& graph) {
    const ScopedTimer timer("Hovered");
    for (int32_t i = 0; i < count(); ++i)
        hovered[i] = owner[i] != kNoInstance ? graph.hovered(node[owner[i]]) : HoverMode::None;
}

void InstanceCache::updateFocused(const NodeGraph& graph) {
    const ScopedTimer timer("Focused");
    for (int32_t i = 0; i < count(); ++i)
        focused[i] = owner[i] != kNoInstance && graph.isFocused(node[owner[i]]);
}

void InstanceCache::updateSelected(const NodeGraph& graph) {
    const ScopedTimer timer("Selected");
    selectedLayerCount = selectedModelCount = selectedCameraCount = selectedCsgTreeCount = selectedPrimitiveCount = 0;
    for (int32_t i = 0; i < count(); ++i) {
        // The owner is asked rather than the node, so the content of a selected group counts as
        // selected with it. `selected` then leaves out hidden instances, while `ownerSelected` and
        // `selectedCopy` keep them.
        ownerSelected[i] = owner[i] != kNoInstance && graph.isSelected(node[owner[i]]);
        selectedCopy[i] = ownerSelected[i] && graph.selectIdx(node[owner[i]]) == copyIndex[owner[i]];
        selected[i] = ownerSelected[i] && !hidden[i];
        if (!selected[i]) continue;
        if (formEntry[i]) ++(isLeaf(i) ? selectedLayerCount : selectedCsgTreeCount);
        selectedModelCount += modelEntry[i] != nullptr;
        selectedCameraCount += camera[i].hasProjection();
        selectedPrimitiveCount += sdFunction[i].shape.isValid();
    }

    // The counts decide, not the selection as such: if the only selected node is an empty group,
    // all five are zero and everything in scope becomes active.
    const bool anySelected = selectedLayerCount || selectedModelCount || selectedCameraCount || selectedCsgTreeCount ||
                             selectedPrimitiveCount;
    for (int32_t i = 0; i < count(); ++i)
        active[i] = inScope[i] && (selected[i] || !anySelected);
}

// Local poses are not chained through ordinary parents: an instance passes on the space it was
// placed in, with any copy offset, and only a link passes on its own pose. A drag is therefore
// handed down by a link, but not by other nodes.
void InstanceCache::updatePoses(const NodeGraph& graph, const InstanceUpdateOptions& options) {
    const ScopedTimer timer("Pose");
    for (int32_t i = 0; i < count(); ++i) {
        const NodeRef shown = node[i];
        const int32_t parent = parentInstance[i];
        Pose space = parent == kNoInstance ? Pose() : m_childSpace[parent];
        if (copyIndex[i] > 0) {
            // Copies after the first are placed about the parent's pose. Under a link the space is
            // used instead, since copy 0 overwrites the link's `pose` below.
            const Pose parentPose = parent == kNoInstance || viaLink[i] ? space : pose[parent];
            space = graph.getRepetitions(shown).instancePoseAbout(parentPose, copyIndex[i]) * space;
        }
        Pose base = space;
        if (m_isDragging && movesWithDrag(graph, shown))
            base *= options.pendingTransform.fractionalPower(graph.copyIdx(shown), options.copies);
        pose[i] = base * graph.getLocalPose(shown);

        m_childSpace[i] = graph.type(shown) == NodeType::Link ? pose[i] : space;
        // The scale goes into the space passed down, so nesting compounds: two re-entries shrink
        // to 1/√2 · 1/√2 = 1/2.
        if (m_reentersTarget[i]) m_childSpace[i].scale *= kReentryScale;
        // A link takes the pose of the first copy of what it shows. Its `m_childSpace` was stored
        // earlier and stays as it is, so further copies still start from the link's own pose.
        if (viaLink[i] && copyIndex[i] == 0) pose[parent] = pose[i];
    }
}

void InstanceCache::updatePrimitiveHashes(const NodeGraph& graph, NodeDirty flags) {
    const ScopedTimer timer("PrimitiveHash");
    const bool posesChanged = hasAny(flags, NodeDirty::Pose);
    if (posesChanged) std::fill(primitiveHash.begin(), primitiveHash.end(), 0);
    // Where trees nest, the inner one comes later and overwrites the hash, so a primitive ends up
    // hashed relative to its innermost tree.
    for (int32_t tree = 0; tree < count(); ++tree) {
        if (graph.type(node[tree]) != NodeType::DynamicCsgTree) continue;
        const Pose treeFromScene = pose[tree].inverse();
        for (int32_t i = tree + 1; i < subtreeEnd(tree); ++i) {
            const bool changed = posesChanged || hasAny(graph.dirty(node[i]), NodeDirty::Primitive);
            if (changed && graph.type(node[i]) == NodeType::Primitive)
                primitiveHash[i] = hashCsgPrimitive(treeFromScene, pose[i], sdFunction[i]);
        }
    }
}

bool InstanceCache::pollForms() {
    bool changed = false;
    // `|=` doesn't short-circuit, so each form is polled even after one has reported a change.
    for (FormBigDataEntry* form : formEntry)
        if (form) changed |= form->pollStateChanged();
    return changed;
}

// The first kind that applies wins, so a tree with a form is measured by its form. A plain group
// has an invalid shape with empty bounds, which `updateBounds` then extends by its children.
Aabb3f InstanceCache::ownBounds(const NodeGraph& graph, int32_t instance) const {
    if (formEntry[instance]) return formEntry[instance]->getBounds();
    if (modelEntry[instance]) return modelEntry[instance]->getBounds();
    if (graph.type(node[instance]) == NodeType::Camera) return kCameraBounds;
    return transformBounds(sdFunction[instance].pose, sdFunction[instance].shape.bound());
}

void InstanceCache::updateBounds(const NodeGraph& graph) {
    const ScopedTimer timer("AABB");
    for (int32_t i = 0; i < count(); ++i)
        localBounds[i] = ownBounds(graph, i);

    // Going backwards, a child has gathered its whole subtree before it is added to its parent.
    // The loop above must finish first, because it overwrites `localBounds` and would wipe out
    // what children had added.
    for (int32_t i = count() - 1; i >= 0; --i) {
        sceneBounds[i] = transformBounds(pose[i], localBounds[i]);
        const int32_t parent = parentInstance[i];
        // A tree ends where its form does, however far its subtracted primitives reach.
        if (parent != kNoInstance && graph.type(node[parent]) != NodeType::DynamicCsgTree)
            localBounds[parent].extendByTransformed(relativePose(pose[parent], pose[i]), localBounds[i]);
    }
}

void InstanceCache::markSubtree(StableArray<uint8_t>& marks, int32_t instance) {
    std::fill_n(&marks[instance], subtreeSize[instance], true);
}

void InstanceCache::markOccurrences(StableArray<uint8_t>& marks, NodeRef platonic) {
    // Marks are set by whole subtrees, so a marked instance has its descendants marked too and can
    // be skipped.
    for (const int32_t instance : instancesOf(platonic))
        if (!marks[instance]) markSubtree(marks, instance);
}

void InstanceCache::updateLinkImpact(const NodeGraph& graph, const ScopePath& scopePath) {
    const ScopedTimer timer("LinkImpacted");
    std::fill(linkHovered.begin(), linkHovered.end(), false);
    std::fill(linkSelected.begin(), linkSelected.end(), false);
    hoveredPlatonic = {};
    const NodeRef scope = graph.resolve(scopePath.back().node);
    if (!scope || isHoveredOrSelected(graph, scope)) return;

    for (const NodeRef child : graph.children(scope)) {
        if (graph.type(child) != NodeType::Link) continue;
        if (graph.isSelected(child)) markOccurrences(linkSelected, graph.linkTarget(child));
        if (!graph.isHovered(child)) continue;
        hoveredPlatonic = graph.linkTarget(child);
        markOccurrences(linkHovered, hoveredPlatonic);
    }
}

void InstanceCache::updatePreciseHover(const NodeGraph& graph, const ScopePath* hoverPath) {
    // `preciseHovered` is cleared only when a new instance is found, so its marks count only while
    // this flag is true.
    hasPreciseHover = false;
    if (!hoverPath || hoverPath->elements.empty()) return;
    if (std::string_view reason; !graph.validatePath(*hoverPath, &reason)) {
        logInfo("Ignore precise hover: {}", reason);
        return;
    }
    if (const int32_t instance = findInstance(*hoverPath); instance != kNoInstance) {
        std::fill(preciseHovered.begin(), preciseHovered.end(), false);
        markSubtree(preciseHovered, instance);
        hasPreciseHover = true;
    }
    // This adds to what `updateLinkImpact` marked and replaces its `hoveredPlatonic`, so it must
    // run after that pass. It applies even where the path has no instance.
    if (const NodeRef innermost = hoverPath->back().node; graph.isPlatonic(innermost)) {
        hoveredPlatonic = innermost;
        markOccurrences(linkHovered, innermost);
    }
}

} // namespace zq
