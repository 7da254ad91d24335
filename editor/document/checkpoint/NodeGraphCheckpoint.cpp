/*
 * Moves a node graph's columns into a snapshot and back. In the graph links are NodeRefs, in the
 * snapshot plain slot indexes, so each crossing converts them. capture keeps all slots with their
 * free list, or only the used ones under new numbers, and can check the result; densify does the
 * same renumbering from snapshot to snapshot. applyCheckpoint copies the values first and then
 * rebuilds the links from them, and applySelection is a separate step.
 */
#include "editor/document/checkpoint/NodeGraphCheckpoint.h"

#include "editor/document/graph/NodeGenerations.h"
#include "editor/document/graph/NodeGraph.h"
#include "engine/platform/SystemInfo.h"

#include <algorithm>

namespace zq {
namespace {

// The two overloads let copyKeptSlots read links from a graph and from a snapshot alike.
uint32_t slotOf(NodeRef node) {
    return node.index;
}

uint32_t slotOf(uint32_t index) {
    return index;
}

/// Numbers the slots that are in use densely, in their order.
struct IndexRemap {
    // Used, free, used gives oldToNew {0, kNoIdx, 1} and newToOld {0, 2}. Each vector's length
    // supplies the index stored in the other, so the order of the two pushes matters.
    explicit IndexRemap(const auto& items) {
        for (const NodeItem& item : items) {
            oldToNew.push_back(item.isFree() ? kNoIdx : uint32_t(newToOld.size()));
            if (!item.isFree()) newToOld.push_back(uint32_t(oldToNew.size() - 1));
        }
    }

    // An index past the end gives kNoIdx too, as a free slot's does, so a link that leads nowhere
    // stays that way.
    uint32_t operator()(uint32_t oldIndex) const { return oldIndex < oldToNew.size() ? oldToNew[oldIndex] : kNoIdx; }

    /// Of each old slot, its new one, or `kNoIdx` for a free one.
    std::vector<uint32_t> oldToNew;
    /// Of each kept slot, its old one.
    std::vector<uint32_t> newToOld;
};

void copyAllSlots(NodeGraphCheckpoint& snapshot, const NodeGraph::Columns& source) {
    forEachValueColumn([](auto& to, const auto& from) { to.assign(from.begin(), from.end()); }, snapshot, source);
    // Only the index of a link is kept; the generation can be had from the target's item.
    forEachLinkColumn(
        [](auto& to, const auto& from) {
            to.resize(from.size());
            std::transform(from.begin(), from.end(), to.begin(), [](NodeRef node) { return node.index; });
        },
        snapshot, source);
}

// Appends to the columns, so the snapshot must start out empty.
void copyKeptSlots(NodeGraphCheckpoint& snapshot, const auto& source, const IndexRemap& remap) {
    const auto gather = [&](auto convert) {
        // convert is held by value because the returned callback outlives gather's parameter.
        return [&remap, convert](auto& to, const auto& from) {
            to.reserve(remap.newToOld.size());
            for (const uint32_t slot : remap.newToOld)
                to.push_back(convert(from[slot]));
        };
    };
    forEachValueColumn(gather(std::identity()), snapshot, source);
    forEachLinkColumn(gather([&](auto link) { return remap(slotOf(link)); }), snapshot, source);
}

// Fatal mode with a debugger attached takes the milder report, like the other modes that get here.
void verify(const NodeGraphCheckpoint& snapshot, CheckMode mode) {
    const Result result = snapshot.check();
    if (result) return;
    if (mode == CheckMode::Fatal && !platform::isDebuggerPresent()) MORVANE_FATAL("Corrupt ngcp: {}", result.error());
    MORVANE_FAIL("Corrupt ngcp: {}", result.error());
}

} // namespace

std::unique_ptr<NodeGraphCheckpoint> NodeGraphCheckpoint::capture(const NodeGraph& graph, bool compact,
                                                                  const RefArtList* refArts, CheckMode checkMode) {
    auto snapshot = std::make_unique<NodeGraphCheckpoint>();
    if (compact) {
        copyKeptSlots(*snapshot, graph.m_columns, IndexRemap(graph.m_columns.items));
    } else {
        // Slots keep their numbers here, gaps included, so the list through the free ones needs
        // its head. A compact copy has no free slots.
        copyAllSlots(*snapshot, graph.m_columns);
        snapshot->freeHead = graph.m_freeHead;
    }
    snapshot->nextGen_debug.reserve(snapshot->count());
    // Goes through the slots in the same order as the copy, so entry and slot line up in a compact
    // snapshot as well.
    for (uint32_t slot = 0; slot < graph.count(); ++slot)
        if (!compact || graph.nodeAt(slot)) snapshot->nextGen_debug.push_back(nextGeneration(slot));

    // Slots before the first free one keep their numbers when compacted, so this index still names
    // the root as long as it and those before it are in use.
    snapshot->root = kRootIdx;
    snapshot->typeCounters = graph.m_typeCounters;
    snapshot->materials = graph.m_materials;
    if (refArts) snapshot->refArts = refArts->refArts;
    // Comes last, since the rules read the root, the materials and the generations set above.
    if (checkMode != CheckMode::Skip) verify(*snapshot, checkMode);
    return snapshot;
}

void NodeGraphCheckpoint::resize(uint32_t count) {
    // These three need fill values of their own. Should the general pass below meet them again,
    // they already have their full length and it leaves them alone.
    items.resize(count, NodeItem{.genId = 0});
    copyIdx.resize(count, kNoCopy);
    selectIdx.resize(count, kNoCopy);
    forEachValueColumn([&](auto& column) { column.resize(count); }, *this);
    forEachLinkColumn([&](auto& column) { column.resize(count, kNoIdx); }, *this);
}

// Expects a slot in use; otherwise it reports a failure and gives a reference to no node.
NodeRef NodeGraphCheckpoint::nodeRef(uint32_t index) const {
    if (index < count() && !items[index].isFree()) return {index, items[index].genId};
    MORVANE_FAIL("Invalid idx {}", index);
    return {kNoIdx, 0};
}

// Siblings form a ring, so the walk ends where the next one is the first child again. An only
// child is its own next sibling and gives a list of one. A ring that never returns to the first
// child would not end, which checkTreeLinks rules out.
std::vector<uint32_t> NodeGraphCheckpoint::children(uint32_t index) const {
    std::vector<uint32_t> result;
    for (uint32_t child = firstChild[index]; child != kNoIdx;) {
        result.push_back(child);
        child = nextSibling[child] == firstChild[index] ? kNoIdx : nextSibling[child];
    }
    return result;
}

std::unique_ptr<NodeGraphCheckpoint> NodeGraphCheckpoint::densify() const {
    auto dense = std::make_unique<NodeGraphCheckpoint>();
    const IndexRemap remap(items);
    copyKeptSlots(*dense, *this, remap);
    dense->root = remap(root);
    dense->typeCounters = typeCounters;
    dense->refArts = refArts;

    auto [usedMaterials, materialRemap] = materials->densify();
    dense->materials = cow<MaterialList>::make(std::move(usedMaterials));
    // The handles were copied with the values and still refer to the old list, so they have to
    // follow the renumbered materials.
    for (MaterialHandle& handle : dense->material)
        handle = materialRemap.remap(handle);
    return dense;
}

void NodeGraphCheckpoint::regenerate() {
    // Sets the flag and asks for its former value in one go, so a second call changes nothing.
    if (std::exchange(freshGenerations, true)) return;
    // Must precede the loop, which fetches each node's handle anew from the regenerated list.
    materials.write().regenerate();
    // These entries belong to the old generations; with the column empty, checkGeneration has
    // nothing to compare.
    nextGen_debug.clear();
    for (uint32_t slot = 0; slot < count(); ++slot) {
        if (items[slot].isFree()) continue;
        // Takes the slot's next generation and moves the counter on: at 7, the node gets 7 and the
        // counter becomes 8.
        items[slot].genId = nextGeneration(slot)++;
        if (material[slot]) material[slot] = materials->getHandle(material[slot].index());
    }
}

void NodeGraph::applyCheckpoint(const NodeGraphCheckpoint& snapshot, RefArtList* refArts) {
    Columns& c = m_columns;
    resizeColumns(snapshot.count());
    // Values go before links, because the items among them tell the link pass below which slots
    // are free.
    forEachValueColumn([](auto& to, const auto& from) { std::copy(from.begin(), from.end(), to.begin()); }, c,
                       snapshot);
    forEachLinkColumn(
        [&](auto& to, const auto& from) {
            for (uint32_t slot = 0; slot < count(); ++slot) {
                const uint32_t target = c.items[slot].isFree() ? kNoIdx : from[slot];
                if (target != kNoIdx && target >= count()) MORVANE_FAIL("bad index");
                to[slot] = nodeAt(target);
            }
        },
        c, snapshot);

    for (uint32_t slot = 0; slot < count(); ++slot) {
        resetInteraction(slot);
        const NodeItem item = c.items[slot];
        // The slot may have held another kind of node before, so a form or model that its present
        // kind has no use for is dropped.
        if (item.isFree() || !IsFormType(item.type)) c.form[slot].reset();
        if (item.isFree() || item.type != NodeType::Model) c.model[slot].reset();
        // The counter only ever rises. With genId 4 in the snapshot, a counter at 3 becomes 5 and
        // one at 9 stays, so generations already handed out are not used again.
        if (!item.isFree()) nextGeneration(slot) = std::max(nextGeneration(slot), item.genId + 1);
    }
    c.dirty[kWujiIdx] = NodeDirty::None;

    m_freeHead = snapshot.freeHead;
    m_typeCounters = snapshot.typeCounters;
    m_materials = snapshot.materials;
    if (refArts) refArts->assign(snapshot.refArts);
}

bool holdSameDocument(const NodeGraphCheckpoint& a, const NodeGraphCheckpoint& b) {
    // The links of the free list are left out, so two snapshots don't differ merely by the order
    // of their free slots.
    const auto sameItem = [](const NodeItem& x, const NodeItem& y) { return x.genId == y.genId && x.type == y.type; };
    const auto sameImage = [](const RefArt& x, const RefArt& y) {
        return x.id == y.id && x.parentFromLocal == y.parentFromLocal && x.pinToScene == y.pinToScene &&
               x.angleSnap == y.angleSnap && x.lock == y.lock && x.group == y.group && x.size == y.size &&
               x.file == y.file;
    };
    bool same = a.root == b.root && a.materials == b.materials && a.typeCounters == b.typeCounters &&
                std::ranges::equal(a.items, b.items, sameItem) && std::ranges::equal(a.refArts, b.refArts, sameImage);
    // Once a difference is found, the remaining columns are visited but no longer compared.
    const auto compare = [&](const auto& x, const auto& y) { same = same && x == y; };
    forEachLinkColumn(compare, a, b);
    forEachContentColumn(compare, a, b);
    compare(a.linkCount, b.linkCount);
    compare(a.number, b.number);
    return same;
}

// The references carry the snapshot's slots and generations, so they name the graph's nodes only
// if it holds the same ones, as after applyCheckpoint with this snapshot. Free slots are skipped
// because nodeRef reports them as failures.
void NodeGraph::applySelection(const NodeGraphCheckpoint& snapshot) {
    for (uint32_t slot = 0; slot < snapshot.count(); ++slot)
        if (!snapshot.items[slot].isFree())
            setSelected(snapshot.nodeRef(slot), snapshot.selected[slot], snapshot.selectIdx[slot]);
}

} // namespace zq
