#pragma once

#include "editor/document/graph/NodeColumns.h"
#include "editor/document/graph/NodeDirty.h"
#include "engine/core/Result.h"
#include "engine/core/containers/StableArray.h"

#include <functional>
#include <span>
#include <string_view>

namespace morvane {
class SculptLayerManager;
class SmallBitset;
} // namespace morvane

namespace zq {

class CheckpointRecorder;
class ChildRange;
class FormAPI;
struct NodeGraphCheckpoint;
struct RefArtList;
struct ScopePath;
struct ScopeElement;

enum class HoverMode : int32_t {
    None,
    /// The node, or one above it, is under the pointer.
    Hit,
    /// Shown as hovered because it is selected.
    Selected,
};

/// What the pointer has hit in this frame, by slot. The tables may be shorter than the graph, and hold stale nodes.
struct HoverHits {
    std::span<const NodeRef> nodes;
    /// The repetition copy that was hit, or `kNoCopy`.
    std::span<const int32_t> copies;
    bool showSelectedAsHovered = false;
};

/// The live scene of a document: a tree of nodes, held as columns that are indexed by slot. It belongs to the main
/// thread. A reference that names no node is reported, and the call then does nothing or gives a default. Accessors
/// mean the node itself, also for a link; `checkNormalNode` leads to what a link shows. Setters mark what they change
/// dirty.
class NodeGraph {
public:
    struct Columns : NodeColumns<StableArray, NodeRef> {
        StableArray<HoverMode> hovered;
        StableArray<int32_t> hoverIdx;
        /// The nodes that are being moved.
        StableArray<uint8_t> focused;
        StableArray<int32_t> focusIdx;
        StableArray<NodeDirty> dirty;
    };

    /// A link is not followed into a node that is already open this often on the way down.
    static constexpr int32_t kMaxLinkDepth = 8;

    /// New layers are made in `layerManager`, which must outlive the graph.
    explicit NodeGraph(SculptLayerManager& layerManager);

    SculptLayerManager& layerManager() const { return m_layerManager; }
    /// For passes over many nodes whose slots are known to be in use.
    const Columns& columns() const { return m_columns; }
    /// Of slots, free ones included.
    uint32_t count() const { return m_columns.items.size(); }
    NodeRef wuji() const { return nodeAt(kWujiIdx); }
    NodeRef root() const { return nodeAt(kRootIdx); }

    // References

    /// Null for a slot that is not in use.
    NodeRef nodeAt(uint32_t index) const {
        return index < count() && !m_columns.items[index].isFree() ? NodeRef{index, m_columns.items[index].genId}
                                                                   : NodeRef{};
    }
    bool contains(NodeRef node) const { return node && nodeAt(node.index).isSameHandle(node); }
    /// The node if it is live, otherwise null.
    NodeRef resolve(NodeRef node) const { return contains(node) ? node : NodeRef{}; }
    /// `resolve`, with a report on why it fails.
    NodeRef deref(NodeRef node) const { return contains(node) ? node : reportBadRef(node); }

    /// Whether it is a prototype that links show: a child of the pseudo-root other than the root.
    bool isPlatonic(NodeRef node) const { return parent(node).index == kWujiIdx && node.index != kRootIdx; }
    /// A link's target, and any other node itself.
    NodeRef checkNormalNode(NodeRef node) const {
        return type(node) == NodeType::Link ? linkTarget(node) : resolve(node);
    }
    /// The node's own slot; logs when the node is platonic.
    uint32_t checkNotPlatonic(NodeRef node) const;

    // The tree

    NodeType type(NodeRef node) const { return read(m_columns.items, node).type; }
    NodeRef parent(NodeRef node) const { return read(m_columns.parent, node); }
    NodeRef firstChild(NodeRef node) const { return read(m_columns.firstChild, node); }
    NodeRef getLastChild(NodeRef node) const;
    /// The last child of what the node shows: through a link, its target's.
    NodeRef normalLastChild(NodeRef node) const { return getLastChild(checkNormalNode(node)); }
    /// Null at the ends.
    NodeRef getPrevSibling(NodeRef node) const;
    NodeRef getNextSibling(NodeRef node) const;
    NodeRef linkTarget(NodeRef node) const { return read(m_columns.linkTarget, node); }
    int32_t linkCount(NodeRef node) const { return read(m_columns.linkCount, node); }
    /// Whether `node` is `ancestor` or lies below it. Links are not followed.
    bool isInSubtree(NodeRef node, NodeRef ancestor) const;

    /// The loop's body may detach or delete the child that it is given.
    ChildRange children(NodeRef node) const;
    ChildRange childrenReversed(NodeRef node) const;
    /// Calls `visit(node)` in slot order. It may delete nodes.
    void forEachNode(auto&& visit) const {
        for (uint32_t index = 0; index < count(); ++index)
            if (const NodeRef node = nodeAt(index)) visit(node);
    }
    /// Visits the node and all it shows in pre-order: the children of a link's target once for each link.
    void visitThroughLinks(NodeRef node, const std::function<void(NodeRef)>& visit) const;

    /// The new last child of `parent`. Only a link has a `linkTarget`.
    NodeRef createNode(NodeType type, NodeRef parent, NodeRef linkTarget = {});
    /// With all below it. Links to it are left dangling.
    void deleteNode(NodeRef node);
    void detach(NodeRef node);
    /// These two take a detached node. A `before` that is no child of `parent` means last.
    void appendChild(NodeRef node, NodeRef parent) { insertChild(node, parent, {}); }
    void insertChild(NodeRef node, NodeRef parent, NodeRef before);
    /// Callers ask `checkReparent` first.
    void reparent(NodeRef node, NodeRef newParent);
    Result checkReparent(NodeRef node, NodeRef newParent) const;
    /// Reorders a node among its siblings. A null `sibling` means last.
    void insertBefore(NodeRef node, NodeRef sibling);
    /// Puts `next` before `node`, which it must follow directly.
    bool swapWithNextSibling(NodeRef node, NodeRef next);
    void moveChildren(NodeRef from, NodeRef to, NodeRef before = {});
    /// Copies a subtree, which shares its forms and models with the original until they are written.
    NodeRef duplicate(NodeRef node, int32_t copyIdx = kNoCopy) { return duplicateUnder(node, parent(node), copyIdx); }
    NodeRef duplicateUnder(NodeRef source, NodeRef parent, int32_t copyIdx = kNoCopy);
    /// A new last child of `parent` with the type and content of a snapshot's slot, but without its children. Its
    /// material is still a handle into the snapshot's list, and a link has no target yet.
    NodeRef createNodeFrom(const NodeGraphCheckpoint& snapshot, uint32_t index, NodeRef parent);
    void setLinkTarget(NodeRef link, NodeRef target);
    /// Makes the node a fresh one of another type. It keeps its reference, its place in the tree and its children.
    void changeType(NodeRef node, NodeType type);
    /// Leaves an empty document, in which no earlier reference is valid.
    void clear();

    /// These answer whether there is anything to delete. Layers are left alone while the sculpt thread has work, and so
    /// is a layer whose stored material could not be read, which only looks empty.
    bool deleteEmptyLayers(bool includeSelected, bool dryRun);
    bool deleteUnusedPlatonics(bool dryRun);

    // Interaction

    HoverMode hovered(NodeRef node) const { return read(m_columns.hovered, node); }
    bool isHovered(NodeRef node) const { return hovered(node) != HoverMode::None; }
    int32_t hoverIdx(NodeRef node) const { return read(m_columns.hoverIdx, node); }
    bool isFocused(NodeRef node) const { return read(m_columns.focused, node); }
    int32_t focusIdx(NodeRef node) const { return read(m_columns.focusIdx, node); }
    bool isSelected(NodeRef node) const { return read(m_columns.selected, node); }
    int32_t selectIdx(NodeRef node) const { return read(m_columns.selectIdx, node); }
    int32_t copyIdx(NodeRef node) const { return read(m_columns.copyIdx, node); }
    /// Whether the node's selection is other than `selected` through `copy`.
    bool selectionDiffers(NodeRef node, bool selected, int32_t copy) const {
        return isSelected(node) != selected || selectIdx(node) != copy;
    }

    /// `copy` is the repetition copy that is meant. Turning the state off resets it to `kNoCopy`.
    void setHovered(NodeRef node, HoverMode mode, int32_t copy = 0);
    void setFocused(NodeRef node, bool focused, int32_t copy = 0);
    void setSelected(NodeRef node, bool selected, int32_t copy = 0);
    void setHoverIdx(NodeRef node, int32_t copy) { write(m_columns.hoverIdx, node, copy, NodeDirty::Hovered); }
    void setSelectIdx(NodeRef node, int32_t copy) { write(m_columns.selectIdx, node, copy, NodeDirty::Selected); }
    void setCopyIdx(NodeRef node, int32_t copy) { write(m_columns.copyIdx, node, copy, NodeDirty::CopyIdx); }
    void clearHovered();
    void clearSelected();
    /// Sets the hover state of every node, so it needs no `clearHovered`. A hit hovers the node's whole subtree.
    void setHoveredFromHits(const HoverHits& hits);

    // Content

    bool isHidden(NodeRef node) const { return read(m_columns.hidden, node); }
    uint8_t getBoolean(NodeRef node) const { return read(m_columns.boolean, node); }
    Pose getLocalPose(NodeRef node) const { return read(m_columns.sceneFromNode, node); }
    CsgParams getCsgParams(NodeRef node) const { return read(m_columns.csgParams, node); }
    int32_t getExpMaxBlendRadius(NodeRef node) const { return read(m_columns.expMaxBlendRadius, node); }
    PrimitiveParams getPrimitive(NodeRef node) const { return read(m_columns.primitive, node); }
    uint32_t getPrimitiveColor(NodeRef node) const { return read(m_columns.primitiveColor, node); }
    CameraConfig getCameraConfig(NodeRef node) const { return read(m_columns.camera, node); }
    Repetition getSymmetries(NodeRef node) const { return read(m_columns.symmetries, node); }
    Repetition getRepetitions(NodeRef node) const { return read(m_columns.repetitions, node); }
    SymmetryLocks getLocks(NodeRef node) const { return read(m_columns.locks, node); }
    MaterialHandle getMaterial(NodeRef node) const { return read(m_columns.material, node); }
    const AssetRecordRef& getAssetRecord(NodeRef node) const { return read(m_columns.assetRecord, node); }
    ExportDetail getExportDetail(NodeRef node) const { return read(m_columns.exportDetail, node); }
    const LocId& getName(NodeRef node) const { return read(m_columns.name, node); }
    int32_t getNumber(NodeRef node) const { return read(m_columns.number, node); }
    LocId getDisplayName(NodeRef node) const;
    /// Whether the children of this node are members of a CSG tree.
    bool isCsgContext(NodeRef node) const;
    /// These two report a node of a type that holds none.
    const FormHandle& getForm(NodeRef node) const;
    const ModelHandle& getModel(NodeRef node) const;

    void setHidden(NodeRef node, bool hidden);
    void setBoolean(NodeRef node, uint8_t flag);
    void setLocalPose(NodeRef node, const Pose& pose);
    void setCsgParams(NodeRef node, const CsgParams& params);
    void setExpMaxBlendRadius(NodeRef node, int32_t exponent);
    void setPrimitive(NodeRef node, const PrimitiveParams& primitive);
    void setPrimitiveColor(NodeRef node, uint32_t color);
    void setCameraConfig(NodeRef node, const CameraConfig& config);
    void setSymmetries(NodeRef node, const Repetition& symmetries);
    void setRepetitions(NodeRef node, const Repetition& repetitions);
    void setLocks(NodeRef node, SymmetryLocks locks);
    void setMaterial(NodeRef node, MaterialHandle material);
    void setAssetRecord(NodeRef node, AssetRecordRef record);
    void setExportDetail(NodeRef node, ExportDetail detail);
    void setName(NodeRef node, LocId name);
    void setForm(NodeRef node, FormHandle form);
    void setModel(NodeRef node, ModelHandle model);

    /// `group` may be null. `color` is sRGB, as RGBA8.
    FormAPI getFormAPI(NodeRef node, CheckpointRecorder* group, uint32_t color = 0);
    /// The form that the nodes have in common, which afterwards nobody else holds.
    FormBigDataEntry* getWritableForm(std::span<const NodeRef> nodes);

    const MaterialList& materials() const { return *m_materials; }
    const cow<MaterialList>& sharedMaterials() const { return m_materials; }
    /// For `MaterialList::makeWritable`.
    cow<MaterialList>& sharedMaterials() { return m_materials; }

    // Changes. A frame calls `propagateDirty`, updates the instance cache and calls `clearDirty`.

    NodeDirty dirty(NodeRef node) const { return read(m_columns.dirty, node); }
    void markDirty(NodeRef node, NodeDirty bits);
    /// Passes changes up to every ancestor and every link that shows them, and marks the CSG trees that they alter with
    /// `CsgRebuild`. Like `clearDirty`, it costs nothing when nothing has changed.
    void propagateDirty();
    /// Leaves only `CsgRebuild`.
    void clearDirty();
    void clearCsgRebuild(NodeRef tree);

    // Scope paths

    /// On failure `reason` is given one word: "ref", "parent" or "mirage" (no such copy).
    bool validatePath(const ScopePath& path, std::string_view* reason = nullptr) const;
    /// The element that stands for the scope in the scene: the innermost one, or the link that leads into it. Null for
    /// a path that is empty or stale.
    const ScopeElement* checkScopePath(const ScopePath& path) const;

    // Snapshots

    /// Replaces all content, and the reference images if they are given. Nothing is left hovered, focused or selected.
    void applyCheckpoint(const NodeGraphCheckpoint& snapshot, RefArtList* refArts = nullptr);
    /// Selects what was selected in the snapshot that has just been applied.
    void applySelection(const NodeGraphCheckpoint& snapshot);

private:
    friend struct NodeGraphCheckpoint;

    template <class T>
    const T& read(const StableArray<T>& column, NodeRef node) const {
        if (deref(node)) return column[node.index];
        static const T fallback{};
        return fallback;
    }

    template <class T>
    void write(StableArray<T>& column, NodeRef node, std::type_identity_t<T> value, NodeDirty bits) {
        if (!deref(node) || column[node.index] == value) return;
        column[node.index] = std::move(value);
        markSlotDirty(node.index, bits);
    }

    void markSlotDirty(uint32_t index, NodeDirty bits) {
        m_columns.dirty[index] |= bits;
        m_anyDirty = true;
    }

    [[gnu::cold]] NodeRef reportBadRef(NodeRef node) const;
    void resizeColumns(uint32_t size);
    NodeRef allocSlot(NodeType type);
    void freeSubtree(NodeRef node);
    void setLink(StableArray<NodeRef>& column, NodeRef node, NodeRef value);
    void resetInteraction(uint32_t slot);
    /// Makes the slot a new node of that type, but leaves its content alone.
    void startNode(uint32_t slot, NodeType type);
    /// Gives default content, as a free slot has it, what the node's type adds to that.
    void initNode(NodeRef node, NodeRef parent);
    void clearNode(NodeRef node);
    void copyNodeData(NodeRef copy, const auto& source, uint32_t sourceIndex);
    void setHoveredFromHits(const HoverHits& hits, NodeRef node, bool inherited);
    NodeDirty propagateDirty(NodeRef node, SmallBitset& visited);
    /// Marks a CSG tree with `CsgRebuild` when any of its `CsgInputs` changed.
    void markCsgTreeDirty(NodeRef node);

    SculptLayerManager& m_layerManager;
    Columns m_columns;
    uint32_t m_freeHead = kNoIdx;
    NodeTypeCounters m_typeCounters = initialTypeCounters();
    cow<MaterialList> m_materials;
    bool m_anyDirty = true;
};

/// Steps along a ring of siblings. It reads one step ahead, so that the current child may leave the ring.
class ChildIterator {
public:
    using value_type = NodeRef;
    using difference_type = std::ptrdiff_t;
    using iterator_category = std::input_iterator_tag;
    using reference = NodeRef;
    using pointer = void;

    ChildIterator() = default;
    ChildIterator(const StableArray<NodeRef>& step, NodeRef first, NodeRef last)
        : m_step(&step), m_next(first), m_last(last) {
        ++*this;
    }

    NodeRef operator*() const { return m_current; }
    ChildIterator& operator++() {
        m_current = m_next;
        m_next = m_current && m_current.index != m_last.index ? (*m_step)[m_current.index] : NodeRef{};
        return *this;
    }
    void operator++(int) { ++*this; }
    bool operator==(const ChildIterator& other) const { return m_current.index == other.m_current.index; }

private:
    const StableArray<NodeRef>* m_step = nullptr;
    NodeRef m_current;
    NodeRef m_next;
    NodeRef m_last;
};

class ChildRange {
public:
    explicit ChildRange(ChildIterator first) : m_first(first) {}

    ChildIterator begin() const { return m_first; }
    ChildIterator end() const { return {}; }
    bool empty() const { return begin() == end(); }
    std::vector<NodeRef> toVector() const { return {begin(), end()}; }

private:
    ChildIterator m_first;
};

} // namespace zq
