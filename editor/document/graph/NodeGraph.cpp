// The slots of the graph and the tree that they form.

#include "editor/document/graph/NodeGraph.h"

#include "editor/document/forms/FormBigData.h"
#include "editor/document/graph/NodeGenerations.h"
#include "engine/core/Log.h"
#include "engine/core/containers/SmallBitset.h"
#include "sculpt/volume/runtime/SculptLayerManager.h"

namespace zq {
namespace {

// Clearing and resizing both go through here, which keeps the columns as long as `items`, whose
// size bounds every slot index.
void forEachColumn(NodeGraph::Columns& columns, auto&& visit) {
    forEachLinkColumn(visit, columns);
    forEachValueColumn(visit, columns);
    visit(columns.hovered);
    visit(columns.hoverIdx);
    visit(columns.focused);
    visit(columns.focusIdx);
    visit(columns.dirty);
}

void visitShown(const NodeGraph& graph, NodeRef node, std::vector<NodeRef>& openTargets,
                const std::function<void(NodeRef)>& visit) {
    visit(node);
    // The callback may have deleted the node.
    if (!graph.contains(node)) return;
    const NodeRef shown = graph.checkNormalNode(node);
    if (!IsContainerType(graph.type(shown))) return;

    const bool isLink = graph.type(node) == NodeType::Link;
    if (isLink) {
        // A target that contains a link to itself would recurse without end. Entered through a
        // link, its children are visited at eight nested levels; the link met in the eighth is
        // visited but not entered.
        if (std::count(openTargets.begin(), openTargets.end(), shown) >= NodeGraph::kMaxLinkDepth) return;
        openTargets.push_back(shown);
    }
    for (const NodeRef child : graph.children(shown))
        visitShown(graph, child, openTargets, visit);
    if (isLink) openTargets.pop_back();
}

} // namespace

NodeGraph::NodeGraph(SculptLayerManager& layerManager) : m_layerManager(layerManager) {
    clear();
}

void NodeGraph::clear() {
    forEachColumn(m_columns, [](auto& column) { column.clear(); });
    // With the columns empty, an old free head would make `allocSlot` index past their end.
    m_freeHead = kNoIdx;
    m_typeCounters = initialTypeCounters();
    m_materials = cow<MaterialList>::make();

    // The order matters: the emptied columns give this node slot 0 and the group slot 1, where
    // `wuji` and `root` look for them.
    const NodeRef pseudoRoot = createNode(NodeType::Wuji, {});
    m_columns.prevSibling[kWujiIdx] = m_columns.nextSibling[kWujiIdx] = pseudoRoot;
    createNode(NodeType::Group, pseudoRoot);
}

void NodeGraph::resizeColumns(uint32_t size) {
    forEachColumn(m_columns, [&](auto& column) { column.resize(size); });
}

NodeRef NodeGraph::reportBadRef(NodeRef node) const {
    // Null and out-of-range references are sorted out first, because only then may the slot's item
    // be read.
    if (node.isNull() && (node.generation == 0 || node.generation == kNoIdx))
        MORVANE_FAIL("deref null");
    else if (node.isNull())
        MORVANE_FAIL("deref weird-looking null (g={:x})", node.generation);
    else if (node.index >= count())
        MORVANE_FAIL("deref dangling (OOB)");
    else if (m_columns.items[node.index].isFree())
        MORVANE_FAIL("deref from different ng? (!used)");
    else
        MORVANE_FAIL("deref dangling (g={:x})", m_columns.items[node.index].genId);
    return {};
}

uint32_t NodeGraph::checkNotPlatonic(NodeRef node) const {
    if (!deref(node)) return kNoIdx;
    if (isPlatonic(node)) logSevere("This API requires you pass a normal (non-platonic) node");
    return node.index;
}

NodeRef NodeGraph::getLastChild(NodeRef node) const {
    const NodeRef first = firstChild(node);
    // Siblings form a closed ring, so the one before the first is the last: for A, B, C,
    // `prevSibling` of A is C.
    return first ? m_columns.prevSibling[first.index] : NodeRef{};
}

NodeRef NodeGraph::getPrevSibling(NodeRef node) const {
    const NodeRef owner = parent(node);
    return owner && node != firstChild(owner) ? m_columns.prevSibling[node.index] : NodeRef{};
}

NodeRef NodeGraph::getNextSibling(NodeRef node) const {
    const NodeRef owner = parent(node);
    return owner && node != getLastChild(owner) ? m_columns.nextSibling[node.index] : NodeRef{};
}

bool NodeGraph::isInSubtree(NodeRef node, NodeRef ancestor) const {
    for (node = deref(node); node; node = parent(node))
        if (node.isSameHandle(ancestor)) return true;
    return false;
}

ChildRange NodeGraph::children(NodeRef node) const {
    if (!deref(node)) return ChildRange({});
    // The last child is fixed here, so children appended during the loop are not visited. Taking
    // out a child other than the current one can make the walk miss its stopping point.
    return ChildRange({m_columns.nextSibling, firstChild(node), getLastChild(node)});
}

ChildRange NodeGraph::childrenReversed(NodeRef node) const {
    if (!deref(node)) return ChildRange({});
    return ChildRange({m_columns.prevSibling, getLastChild(node), firstChild(node)});
}

void NodeGraph::visitThroughLinks(NodeRef node, const std::function<void(NodeRef)>& visit) const {
    std::vector<NodeRef> openTargets;
    if (deref(node)) visitShown(*this, node, openTargets, visit);
}

NodeRef NodeGraph::allocSlot(NodeType type) {
    uint32_t index = m_freeHead;
    if (index == kNoIdx) {
        index = count();
        resizeColumns(index + 1);
    } else {
        m_freeHead = m_columns.items[index].nextFree();
    }
    // The node gets the old value and the counter moves on. With the counter of slot 5 at 3, the
    // node is {5, 3} and the slot's next one {5, 4}, so `contains` rejects the old reference.
    m_columns.items[index].genId = nextGeneration(index)++;
    m_columns.linkCount[index] = 0;
    startNode(index, type);
    return nodeAt(index);
}

void NodeGraph::freeSubtree(NodeRef node) {
    // Children go first, while the links to them still exist. Freeing 4 with children 5 and 6 puts
    // 4, 6, 5 at the head of the free list, so slot 4 is reused first.
    for (const NodeRef child : children(node))
        freeSubtree(child);
    clearNode(node);
    forEachLinkColumn([&](auto& column) { column[node.index] = {}; }, m_columns);
    m_columns.items[node.index] = NodeItem::makeFree(m_freeHead);
    m_freeHead = node.index;
}

void NodeGraph::setLink(StableArray<NodeRef>& column, NodeRef node, NodeRef value) {
    column[node.index] = value;
    markSlotDirty(node.index, NodeDirty::Structure);
}

NodeRef NodeGraph::createNode(NodeType type, NodeRef parent, NodeRef linkTarget) {
    if (type != NodeType::Wuji && !deref(parent)) return {};
    const NodeRef node = allocSlot(type);
    initNode(node, parent);
    if (parent) appendChild(node, parent);
    if (linkTarget) setLinkTarget(node, linkTarget);
    return node;
}

void NodeGraph::deleteNode(NodeRef node) {
    if (!deref(node)) return;
    if (node == wuji() || node == root()) {
        MORVANE_FAIL("Do not delete the root");
        return;
    }
    // `freeSubtree` leaves the siblings' links alone, so without this they would still point at
    // the freed slot.
    detach(node);
    freeSubtree(node);
}

void NodeGraph::setLinkTarget(NodeRef link, NodeRef target) {
    if (!deref(link) || !deref(target)) return;
    // A new link has no target and an old target may be deleted; `resolve` passes over both
    // without a report. Setting the same target again leaves its count unchanged.
    if (const NodeRef previous = resolve(linkTarget(link))) --m_columns.linkCount[previous.index];
    ++m_columns.linkCount[target.index];
    setLink(m_columns.linkTarget, link, target);
}

void NodeGraph::detach(NodeRef node) {
    const NodeRef owner = parent(node);
    if (!owner) return;
    const NodeRef previous = m_columns.prevSibling[node.index];
    const NodeRef next = m_columns.nextSibling[node.index];
    // An only child is its own next sibling, so the owner's link must become null instead.
    if (firstChild(owner) == node) setLink(m_columns.firstChild, owner, next == node ? NodeRef{} : next);
    setLink(m_columns.prevSibling, next, previous);
    setLink(m_columns.nextSibling, previous, next);
    // The node's own links are cleared last, since for an only child the two lines above have just
    // written to them. `insertChild` relies on the null parent.
    setLink(m_columns.parent, node, {});
    setLink(m_columns.prevSibling, node, {});
    setLink(m_columns.nextSibling, node, {});
}

void NodeGraph::insertChild(NodeRef node, NodeRef newParent, NodeRef before) {
    if (!deref(node) || !deref(newParent) || !MORVANE_VERIFY(!parent(node), "The node must be detached")) return;
    const NodeRef first = firstChild(newParent);
    const bool goesBefore = before && parent(before) == newParent;
    // Appending and inserting before the first child use the same gap in the ring. With A, B
    // present and C new, both give next = A and previous = B; only `firstChild` tells them apart,
    // becoming C in the second case. Under an empty parent the node is its own neighbour on both
    // sides.
    const NodeRef next = goesBefore ? before : first ? first : node;
    const NodeRef previous = first ? m_columns.prevSibling[next.index] : node;

    setLink(m_columns.parent, node, newParent);
    setLink(m_columns.prevSibling, node, previous);
    setLink(m_columns.nextSibling, node, next);
    setLink(m_columns.nextSibling, previous, node);
    setLink(m_columns.prevSibling, next, node);
    if (!first || (goesBefore && before == first)) setLink(m_columns.firstChild, newParent, node);
}

void NodeGraph::reparent(NodeRef node, NodeRef newParent) {
    // Both are checked before the detach, since `insertChild` would refuse a bad parent and leave
    // the node outside the tree.
    if (!deref(node) || !deref(newParent)) return;
    detach(node);
    appendChild(node, newParent);
}

Result NodeGraph::checkReparent(NodeRef node, NodeRef newParent) const {
    if (!deref(node) || !deref(newParent)) return Result::internalError("Dangling ref");
    if (!IsContainerType(type(newParent))) return Result::internalError("Reparent into leaf");
    // This also catches a node given as its own parent. Such a move would cut the subtree off from
    // the root as a closed loop.
    if (isInSubtree(newParent, node)) return Result::internalError("Reparent into own subtree");

    const bool isInCsg = getCsgParams(checkNormalNode(node)).isInCsg();
    if (isInCsg == isCsgContext(newParent)) return {};
    return LocId(isInCsg ? "Error.NoRemoveFromCsg" : "Error.NoPutInCsg");
}

void NodeGraph::insertBefore(NodeRef node, NodeRef sibling) {
    const NodeRef owner = parent(node);
    if (!owner || (sibling && (parent(sibling) != owner || sibling == node))) return;
    // An only child has nowhere to go, and moving it would send its CSG tree to be rebuilt for nothing.
    if (m_columns.nextSibling[node.index] == node) return;
    detach(node);
    insertChild(node, owner, sibling);
}

bool NodeGraph::swapWithNextSibling(NodeRef node, NodeRef next) {
    if (!deref(node) || !deref(next)) return false;
    if (!MORVANE_VERIFY(getNextSibling(node) == next, "precondition")) return false;
    insertBefore(next, node);
    return true;
}

void NodeGraph::moveChildren(NodeRef from, NodeRef to, NodeRef before) {
    if (!deref(from) || !deref(to) || from == to) return;
    // Each child goes in front of the same `before`, which keeps their order: A and B moved before
    // X give A, X and then A, B, X.
    for (const NodeRef child : children(from)) {
        detach(child);
        insertChild(child, to, before);
    }
}

bool NodeGraph::deleteEmptyLayers(bool includeSelected, bool dryRun) {
    // A layer whose first material is still on its way looks empty.
    if (!m_layerManager.checkQueuesEmpty()) return false;
    bool found = false;
    forEachNode([&](NodeRef node) {
        // A link to an empty layer counts as empty, and it is the link that is deleted below.
        // Platonic layers themselves are skipped.
        const NodeRef layer = resolve(checkNormalNode(node));
        if (!layer || type(layer) != NodeType::Layer || isPlatonic(node)) return;
        if (isSelected(node) && !includeSelected) return;
        const FormBigDataEntry* form = getForm(layer).tryGet();
        if (form && !form->getBounds().isEmpty()) return;
        if (form && form->layer && form->layer->isUnreadable()) return;
        found = true;
        if (!dryRun) deleteNode(node);
    });
    return found;
}

bool NodeGraph::deleteUnusedPlatonics(bool dryRun) {
    bool found = false;
    for (const NodeRef node : children(wuji())) {
        // The root is a child of the pseudo-root too, but needs no links to be in use.
        if (node == root() || linkCount(node) > 0) continue;
        found = true;
        if (!dryRun) deleteNode(node);
    }
    return found;
}

void NodeGraph::markDirty(NodeRef node, NodeDirty bits) {
    if (deref(node)) markSlotDirty(node.index, bits);
}

NodeDirty NodeGraph::propagateDirty(NodeRef node, SmallBitset& visited) {
    NodeDirty& bits = m_columns.dirty[node.index];
    // A target shown by several links is walked once, and later visits take the bits gathered so
    // far. This also ends the recursion when a target contains a link to itself.
    if (visited.test(node.index)) return bits;
    visited.set(node.index);

    NodeDirty below = NodeDirty::None;
    if (type(node) == NodeType::Link && deref(linkTarget(node))) below = propagateDirty(linkTarget(node), visited);
    for (const NodeRef child : children(node))
        below |= propagateDirty(child, visited);
    // `CsgRebuild` concerns only the tree that carries it, and on an ancestor it would outlast
    // `clearDirty`. With Pose (0x80) and `CsgRebuild` (0x100000) below, the parent gains just
    // 0x80.
    return bits |= below & ~NodeDirty::CsgRebuild;
}

void NodeGraph::propagateDirty() {
    if (!m_anyDirty) return;
    SmallBitset visited(count());
    // The root now holds the union of the bits gathered, so one test can spare the pass over all
    // slots. Trees are marked after the walk, once their own bits include their members' changes.
    if (!hasAny(propagateDirty(root(), visited), NodeDirty::CsgInputs)) return;
    forEachNode([&](NodeRef node) { markCsgTreeDirty(node); });
}

void NodeGraph::markCsgTreeDirty(NodeRef node) {
    // A Hidden bit (0x20) passed up from a member is enough to mark the tree, while Selected
    // (0x10) is not among the inputs.
    if (type(node) == NodeType::DynamicCsgTree && hasAny(dirty(node), NodeDirty::CsgInputs))
        markSlotDirty(node.index, NodeDirty::CsgRebuild);
}

void NodeGraph::clearDirty() {
    // The flag stays off even if a tree keeps `CsgRebuild`, so an idle frame still costs nothing.
    if (!std::exchange(m_anyDirty, false)) return;
    for (NodeDirty& bits : m_columns.dirty)
        bits &= NodeDirty::CsgRebuild;
}

void NodeGraph::clearCsgRebuild(NodeRef tree) {
    // Input bits still set on the tree bring the mark back at the next `propagateDirty`.
    if (deref(tree)) m_columns.dirty[tree.index] &= ~NodeDirty::CsgRebuild;
}

} // namespace zq
