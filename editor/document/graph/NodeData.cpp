// What the nodes of the graph hold besides their place in the tree.

#include "editor/document/checkpoint/NodeGraphCheckpoint.h"
#include "editor/document/forms/FormAPI.h"
#include "editor/document/graph/NodeGraph.h"
#include "editor/document/stores/ModelBigData.h"
#include "engine/core/Timers.h"

namespace zq {
namespace {

constexpr uint32_t kNewPrimitiveColor = 0xFFFFFFFF;
/// Whoever fills a new layer gives it its real resolution.
constexpr float kNewLayerResolution = 1;

// Ids of localised texts that take the node's number. Null for a type without a default name,
// which `getDisplayName` turns into an internal error.
const char* defaultNameId(NodeType type) {
    switch (type) {
        case NodeType::Wuji: return "Display.LayerWuji_d";
        case NodeType::Layer: return "Display.LayerLayer_d";
        case NodeType::Model: return "Display.LayerModel_d";
        case NodeType::Group: return "Display.LayerGroup_d";
        case NodeType::Link: return "Display.LayerLink_d";
        case NodeType::Camera: return "Display.LayerCamera_d";
        case NodeType::Primitive: return "Display.LayerPrimitive_d";
        case NodeType::DynamicCsgTree: return "Display.LayerCsgTree_d";
        default: return nullptr;
    }
}

} // namespace

// Writes the columns directly instead of through the setters, and therefore marks the whole slot
// dirty itself.
void NodeGraph::resetInteraction(uint32_t slot) {
    Columns& c = m_columns;
    c.hovered[slot] = HoverMode::None;
    c.focused[slot] = c.selected[slot] = false;
    c.hoverIdx[slot] = c.focusIdx[slot] = c.selectIdx[slot] = kNoCopy;
    markSlotDirty(slot, NodeDirty::All);
}

// Takes the type's next number: counters start at 1, so the first Layer is 1 and the next is 2.
// Content columns are left alone; `initNode` fills them and reads the type that is set here, so it
// has to run afterwards.
void NodeGraph::startNode(uint32_t slot, NodeType type) {
    m_columns.items[slot].type = type;
    m_columns.number[slot] = m_typeCounters[size_t(type)]++;
    m_columns.copyIdx[slot] = kNoCopy;
    resetInteraction(slot);
}

// Expects content columns at their defaults, as it sets only what differs from them for the type.
// `parent` matters to a Group alone, whose operation depends on whether it is created inside a CSG
// context.
void NodeGraph::initNode(NodeRef node, NodeRef parent) {
    Columns& c = m_columns;
    const uint32_t slot = node.index;
    const NodeType type = c.items[slot].type;
    if (IsFormType(type)) {
        c.material[slot] = materials().firstUsedHandle();
        c.form[slot] = FormBigData::instance().create(m_layerManager, kNewLayerResolution, true);
    }
    switch (type) {
        case NodeType::Model: c.model[slot] = ModelBigData::instance().create(); break;
        case NodeType::Camera: c.camera[slot] = CameraConfig::perspective(); break;
        case NodeType::DynamicCsgTree: c.expMaxBlendRadius[slot] = 1; break;
        case NodeType::Group:
            if (parent && isCsgContext(parent)) c.csgParams[slot].op = CsgOperation::Mixed;
            break;
        case NodeType::Primitive:
            c.csgParams[slot].op = CsgOperation::Union;
            c.primitiveColor[slot] = kNewPrimitiveColor;
            break;
        default: break;
    }
}

void NodeGraph::clearNode(NodeRef node) {
    // The target is looked up while the link still names it; a target that no longer resolves has
    // no count to lower.
    if (const NodeRef target = resolve(linkTarget(node))) --m_columns.linkCount[target.index];
    m_columns.linkTarget[node.index] = {};
    // Assigning defaults also gives up what the slot held through its handles, such as its
    // reference to a form. The links to parent, children and siblings stay.
    forEachContentColumn([&]<class T>(StableArray<T>& column) { column[node.index] = T(); }, m_columns);
}

// The slot, its generation and its place in the tree stay, so existing references still name the
// node, while its content and link target are lost. Clearing has to come before `initNode`, or it
// would wipe the new form.
void NodeGraph::changeType(NodeRef node, NodeType type) {
    if (!deref(node)) return;
    clearNode(node);
    startNode(node.index, type);
    initNode(node, parent(node));
}

// Takes the live columns or a snapshot, since both use the same column names. For a form only the
// handle is copied, so both sides share one entry until a writer separates them.
void NodeGraph::copyNodeData(NodeRef copy, const auto& source, uint32_t sourceIndex) {
    forEachContentColumn([&](auto& to, const auto& from) { to[copy.index] = from[sourceIndex]; }, m_columns, source);
}

// Copies the node with all below it and puts the same `copyIdx` on each copy. The indices for
// hover, focus and selection come along, but not the flags that they belong to.
NodeRef NodeGraph::duplicateUnder(NodeRef source, NodeRef parent, int32_t copyIdx) {
    if (!deref(source) || !deref(parent)) return {};
    const NodeRef copy = allocSlot(type(source));
    copyNodeData(copy, m_columns, source.index);
    m_columns.hoverIdx[copy.index] = hoverIdx(source);
    m_columns.focusIdx[copy.index] = focusIdx(source);
    m_columns.selectIdx[copy.index] = selectIdx(source);
    m_columns.copyIdx[copy.index] = copyIdx;
    // The link target is not a content column, so `copyNodeData` left it out. The copy shows the
    // source's own target, even when that target is duplicated in the same call.
    if (type(source) == NodeType::Link) setLinkTarget(copy, linkTarget(source));

    for (const NodeRef child : children(source))
        duplicateUnder(child, copy, copyIdx);
    // Last, so that a copy into the source's own subtree does not meet itself.
    appendChild(copy, parent);
    return copy;
}

// Brings back a single node, without its children or link target. `index` is its slot in the
// snapshot, which need not be the slot it gets here.
NodeRef NodeGraph::createNodeFrom(const NodeGraphCheckpoint& snapshot, uint32_t index, NodeRef parent) {
    if (!snapshot.nodeRef(index) || !deref(parent)) return {};
    const NodeRef node = allocSlot(snapshot.items[index].type);
    copyNodeData(node, snapshot, index);
    appendChild(node, parent);
    return node;
}

void NodeGraph::setHovered(NodeRef node, HoverMode mode, int32_t copy) {
    if (!deref(node)) return;
    write(m_columns.hovered, node, mode, NodeDirty::Hovered);
    // An index without a mode would be stale, so clearing resets it whatever `copy` says. Focus
    // and selection follow the same rule.
    setHoverIdx(node, mode == HoverMode::None ? kNoCopy : copy);
}

void NodeGraph::setFocused(NodeRef node, bool focused, int32_t copy) {
    if (!deref(node)) return;
    write(m_columns.focused, node, focused, NodeDirty::Focused);
    write(m_columns.focusIdx, node, focused ? copy : kNoCopy, NodeDirty::Focused);
}

void NodeGraph::setSelected(NodeRef node, bool selected, int32_t copy) {
    if (!deref(node)) return;
    write(m_columns.selected, node, selected, NodeDirty::Selected);
    setSelectIdx(node, selected ? copy : kNoCopy);
}

void NodeGraph::clearHovered() {
    const ScopedTimer timer("Clear Hovered");
    forEachNode([&](NodeRef node) {
        if (isHovered(node)) setHovered(node, HoverMode::None);
    });
}

void NodeGraph::clearSelected() {
    const ScopedTimer timer("Clear Selected");
    forEachNode([&](NodeRef node) {
        if (isSelected(node)) setSelected(node, false);
    });
}

void NodeGraph::setHoveredFromHits(const HoverHits& hits) {
    setHoveredFromHits(hits, wuji(), false);
}

// Walks down from `node` and sets a mode on each node it meets, so old hovers are cleared on the
// way. A hit passes to all descendants: if a group is hit, a child that is missing from `hits`
// still gets `Hit`. A node hovered only because it is selected passes nothing on.
void NodeGraph::setHoveredFromHits(const HoverHits& hits, NodeRef node, bool inherited) {
    // The list may be shorter than the graph, hence the bounds check. Comparing handles rejects a
    // hit on an earlier node whose slot has since been reused.
    const bool isHit = inherited || (node.index < hits.nodes.size() && hits.nodes[node.index].isSameHandle(node));
    if (isHit)
        setHovered(node, HoverMode::Hit, node.index < hits.copies.size() ? hits.copies[node.index] : kNoCopy);
    else if (hits.showSelectedAsHovered && isSelected(node))
        setHovered(node, HoverMode::Selected, selectIdx(node));
    else
        setHovered(node, HoverMode::None);

    for (const NodeRef child : children(node))
        setHoveredFromHits(hits, child, isHit);
}

LocId NodeGraph::getDisplayName(NodeRef node) const {
    if (!node || !deref(node)) return Result::internalError("Dangling ref");
    if (node == root()) return "Display.LayerScene";
    if (!getName(node).empty()) return getName(node);

    const bool isComponent = type(node) == NodeType::Group && isPlatonic(node);
    // Components are groups and draw on the same counter: a component created right after group 2
    // is shown with number 3.
    const char* id = isComponent ? "Display.LayerComponent_d" : defaultNameId(type(node));
    return id ? LocId::format(id, getNumber(node)) : Result::internalErrorFmt("No name for {}", type(node));
}

bool NodeGraph::isCsgContext(NodeRef node) const {
    return deref(node) && (type(node) == NodeType::DynamicCsgTree || getCsgParams(node).isInCsg());
}

// A wrong type is reported, but the column is still read. The result is a reference into the
// column, so a later `setForm` on the node changes what it refers to.
const FormHandle& NodeGraph::getForm(NodeRef node) const {
    if (contains(node) && !IsFormType(type(node)))
        MORVANE_FAIL("getForm may only be called on nodes of type Layer. node.type = {}", type(node));
    return read(m_columns.form, node);
}

const ModelHandle& NodeGraph::getModel(NodeRef node) const {
    if (contains(node) && type(node) != NodeType::Model)
        MORVANE_FAIL("getModel may only be called on nodes of type Model. node.type = {}", type(node));
    return read(m_columns.model, node);
}

void NodeGraph::setHidden(NodeRef node, bool hidden) {
    write(m_columns.hidden, node, hidden, NodeDirty::Hidden);
}

void NodeGraph::setBoolean(NodeRef node, uint8_t flag) {
    write(m_columns.boolean, node, flag, NodeDirty::Boolean);
}

// Moves this node alone. Poses do not build on the parent's, so moving a group with its contents
// takes a call for each node.
void NodeGraph::setLocalPose(NodeRef node, const Pose& pose) {
    write(m_columns.sceneFromNode, node, pose, NodeDirty::Pose);
}

void NodeGraph::setCsgParams(NodeRef node, const CsgParams& params) {
    write(m_columns.csgParams, node, params, NodeDirty::Csg);
}

void NodeGraph::setExpMaxBlendRadius(NodeRef node, int32_t exponent) {
    write(m_columns.expMaxBlendRadius, node, exponent, NodeDirty::None);
}

void NodeGraph::setPrimitive(NodeRef node, const PrimitiveParams& primitive) {
    write(m_columns.primitive, node, primitive, NodeDirty::Primitive);
}

void NodeGraph::setPrimitiveColor(NodeRef node, uint32_t color) {
    write(m_columns.primitiveColor, node, color, NodeDirty::Primitive);
}

void NodeGraph::setCameraConfig(NodeRef node, const CameraConfig& config) {
    write(m_columns.camera, node, config, NodeDirty::Camera);
}

void NodeGraph::setSymmetries(NodeRef node, const Repetition& symmetries) {
    write(m_columns.symmetries, node, symmetries, NodeDirty::Symmetries);
}

void NodeGraph::setRepetitions(NodeRef node, const Repetition& repetitions) {
    write(m_columns.repetitions, node, repetitions, NodeDirty::Repetitions);
}

void NodeGraph::setLocks(NodeRef node, SymmetryLocks locks) {
    write(m_columns.locks, node, locks, NodeDirty::Locks);
}

// A null handle is allowed and clears the material, stored in its default form. A handle that the
// material list does not know is reported and the old material stays.
void NodeGraph::setMaterial(NodeRef node, MaterialHandle material) {
    if (material && !materials().find(material))
        MORVANE_FAIL("Invalid material {} {}", material.slotNumber, material.generation);
    else
        write(m_columns.material, node, material ? material : MaterialHandle{}, NodeDirty::None);
}

void NodeGraph::setAssetRecord(NodeRef node, AssetRecordRef record) {
    write(m_columns.assetRecord, node, std::move(record), NodeDirty::None);
}

void NodeGraph::setExportDetail(NodeRef node, ExportDetail detail) {
    write(m_columns.exportDetail, node, detail, NodeDirty::None);
}

// Writes the column directly and marks nothing dirty, so a change of name cannot be noticed
// through the dirty bits.
void NodeGraph::setName(NodeRef node, LocId name) {
    if (deref(node)) m_columns.name[node.index] = std::move(name);
}

void NodeGraph::setForm(NodeRef node, FormHandle form) {
    write(m_columns.form, node, std::move(form), NodeDirty::Form);
}

void NodeGraph::setModel(NodeRef node, ModelHandle model) {
    write(m_columns.model, node, std::move(model), NodeDirty::Model);
}

FormAPI NodeGraph::getFormAPI(NodeRef node, CheckpointRecorder* group, uint32_t color) {
    if (getForm(node)) return {*this, node, group, color};
    MORVANE_FAIL("getFormAPI: Node has no CowForm");
    return {};
}

// Makes the form that all `nodes` share writable for them as a group, so that they still share one
// entry afterwards. Each node may be listed only once, because the list's length is compared with
// the reference count.
FormBigDataEntry* NodeGraph::getWritableForm(std::span<const NodeRef> nodes) {
    if (nodes.empty()) return nullptr;
    const FormHandle& form = getForm(nodes.front());
    if (std::any_of(nodes.begin(), nodes.end(), [&](NodeRef node) { return getForm(node) != form; })) {
        MORVANE_FAIL("Not homogenous");
        return nullptr;
    }
    if (!form.get()) return nullptr;

    // Counted before `writable` adds a reference of its own.
    const auto holders = size_t(form->refCount());
    if (holders < nodes.size()) MORVANE_FAIL("Missing refs: {} < {}", holders, nodes.size());
    // More holders than nodes means that someone else, such as a snapshot, shares the entry. With
    // 2 nodes and 3 holders the nodes move to a copy and the third keeps the original; with 2
    // holders the entry is used as it is.
    const FormHandle writable = holders > nodes.size() ? FormBigData::instance().deepCopy(form) : form;
    for (const NodeRef node : nodes) {
        setForm(node, writable);
        // Marked even if no copy was made and the handle is unchanged, because the caller is about
        // to write to the form.
        markDirty(node, NodeDirty::Form);
    }
    // The pointer outlives the local handle because the nodes now hold the entry; it lasts only as
    // long as one of them does.
    return writable.get();
}

} // namespace zq
