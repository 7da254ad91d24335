/*
 * Captures a small graph as a snapshot of parallel columns indexed by node slot, then applies,
 * compares, densifies or damages it. GoogleTest builds a fresh fixture for each test, so changes
 * to the graph do not carry over between tests. Within a test, loops start each case from a new
 * capture or copy, so that one case's damage cannot hide another's. Where a failure is reported as
 * an assertion, the object expecting it is created before the check runs.
 */
#include "editor/document/checkpoint/NodeGraphCheckpoint.h"
#include "editor/document/testing/TestScene.h"
#include "engine/core/async/MainThread.h"
#include "tests/support/ExpectAssertion.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>
#include <random>
#include <thread>

namespace zq {
namespace {

using enum NodeType;
using Snapshot = NodeGraphCheckpoint;

/// One node of every kind, and a free slot in the middle.
struct Checkpoint : testing::Test, TestScene {
    // The base TestScene is complete before these initialisers run, and they run in declaration
    // order, so a parent or link target must be declared before the node that uses it. The order
    // also fixes the ring under the root: layer, group, tree, link once `gone` is deleted. Several
    // tests rely on layer being first and link last.
    const NodeRef layer = add(Layer), gone = add(Group), group = add(Group), inner = add(Group, group);
    const NodeRef tree = add(DynamicCsgTree), primitive = add(Primitive, tree), model = add(Model, inner);
    const NodeRef platonic = addPlatonic(), link = addLink(platonic);

    // Deleted after the other nodes exist, since a node added later could take the free slot.
    Checkpoint() { graph.deleteNode(gone); }
};

TEST_F(Checkpoint, ApplyingRestoresNodesMaterialsAndImagesButNotInteraction) {
    RefArtList images{.refArts = {{.id = 7}}};
    graph.setSelected(layer, true, 2);
    graph.setFocused(group, true);
    // Taken while layer is selected and group focused, so the snapshot carries the selection that
    // applySelection brings back below.
    const auto snapshot = Snapshot::capture(graph, false, &images, CheckMode::Report);

    const NodeRef later = add(Camera);
    graph.deleteNode(group);
    // The snapshot must keep its own view of the materials: the write goes through makeWritable,
    // and metallic is expected to be 0 again after applying.
    MaterialList::makeWritable(graph.sharedMaterials()).find(graph.getMaterial(layer))->metallic = 1;
    images.refArts.clear();
    graph.applyCheckpoint(*snapshot, &images);

    EXPECT_EQ(graph.parent(model), inner);
    EXPECT_EQ(graph.materials().find(graph.getMaterial(layer))->metallic, 0);
    // The next id follows the highest restored one: 7 + 1 = 8.
    EXPECT_EQ(images.nextId, 8);
    EXPECT_FALSE(graph.isFocused(group) || graph.isSelected(layer));
    graph.applySelection(*snapshot);
    EXPECT_EQ(graph.selectIdx(layer), 2);
    // The free slots are restored too, so a new camera lands in the slot that `later` had. The old
    // handle must still not match it, because a handle is more than its index.
    EXPECT_EQ(add(Camera).index, later.index);
    EXPECT_FALSE(graph.contains(later));
}

TEST_F(Checkpoint, TwoSnapshotsHoldTheSameDocumentWhateverIsSelectedOrFocused) {
    RefArtList images{.refArts = {{.id = 7}}};
    const auto before = Snapshot::capture(graph, false, &images);
    graph.setSelected(layer, true, 2);
    graph.setFocused(group, true);
    EXPECT_TRUE(holdSameDocument(*before, *Snapshot::capture(graph, false, &images)));

    // The pose moves by a millionth to show that the comparison does not round away small
    // differences. Deleting `inner` takes `model` with it.
    const struct {
        const char* what;
        std::function<void()> change;
    } changes[] = {
        {"a pose", [&] { graph.setLocalPose(inner, Pose::fromPosition({0, 1e-6f, 0})); }},
        {"hidden", [&] { graph.setHidden(model, true); }},
        {"a new node", [&] { add(Camera); }},
        {"a removed node", [&] { graph.deleteNode(inner); }},
        {"an image", [&] { images.refArts[0].size = 451; }},
        {"a material",
         [&] { MaterialList::makeWritable(graph.sharedMaterials()).find(graph.getMaterial(layer))->metallic = 1; }},
    };
    for (const auto& [what, change] : changes) {
        const auto kept = Snapshot::capture(graph, false, &images);
        const RefArtList keptImages = images;
        change();
        EXPECT_FALSE(holdSameDocument(*kept, *Snapshot::capture(graph, false, &images))) << what;
        // Undoes the change so that the next one is judged alone. Handles such as `layer` and
        // `inner` must stay valid across this, as the later changes use them again.
        graph.applyCheckpoint(*kept, &images);
        images = keptImages;
    }
}

TEST_F(Checkpoint, ADenseSnapshotLoadsAsTheSameSceneUnderNewHandles) {
    const MaterialHandle unused = MaterialList::makeWritable(graph.sharedMaterials()).addDefaultMaterial();
    graph.setMaterial(layer, MaterialList::makeWritable(graph.sharedMaterials()).addMaterial({.roughness = 0.25f}));
    // Removed after the second material is added, which would otherwise be free to take this slot.
    // That leaves a hole for densify to close, so two slots remain.
    MaterialList::makeWritable(graph.sharedMaterials()).remove(unused);
    const MaterialHandle oldMaterial = graph.getMaterial(tree);

    const auto dense = Snapshot::capture(graph)->densify();
    // The one slot fewer is the free one that `gone` left.
    EXPECT_EQ(dense->count(), graph.count() - 1);
    EXPECT_EQ(dense->materials->slots().size(), 2u);
    // Densifying a plain capture must give the same sibling links as asking capture for a dense
    // one.
    EXPECT_EQ(dense->nextSibling, Snapshot::capture(graph, true, nullptr, CheckMode::Report)->nextSibling);
    dense->freshGenerations = false;
    dense->regenerate();
    graph.applyCheckpoint(*dense);

    // The scene is back, but under new generations, so handles from before must find nothing.
    EXPECT_FALSE(graph.contains(layer) || graph.materials().find(oldMaterial));
    // Nodes are now found by position: the root's first child is the former layer, with the
    // material of roughness 0.25. Its last child is the link, whose target must have been
    // renumbered along with the platonic node.
    EXPECT_EQ(graph.materials().find(graph.getMaterial(graph.firstChild(graph.root())))->roughness, 0.25f);
    EXPECT_TRUE(graph.isPlatonic(graph.linkTarget(graph.getLastChild(graph.root()))));
    EXPECT_TRUE(Snapshot::capture(graph)->check());
}

TEST_F(Checkpoint, ASnapshotMayBeTheLastHolderOnAnotherThread) {
    NodeGraphCheckpointRef snapshot = Snapshot::capture(graph);
    graph.deleteNode(layer);
    // Counted after the deletion, while the snapshot still holds the layer's form.
    const uint32_t liveBefore = FormBigData::instance().liveCount();
    // The assignment drops the original snapshot in favour of its dense copy, and the reset then
    // drops the copy, so the last reference goes on this thread.
    std::thread([held = std::move(snapshot)]() mutable { held = held->densify(), held.reset(); }).join();

    // The drop does not free the form at once: the count falls by one when the main thread is
    // pumped.
    EXPECT_EQ(FormBigData::instance().liveCount(), liveBefore);
    pumpMainThread();
    EXPECT_EQ(FormBigData::instance().liveCount(), liveBefore - 1);
}

TEST_F(Checkpoint, TheCheckNamesWhatIsBroken) {
    // Closes the sibling ring over the node, makes it a ring of one and renames its parent. No
    // firstChild is touched, which suits `group` because the root's first child is layer. Put
    // under `inner`, its own child, it forms a loop that the root no longer reaches.
    const auto makeOnlyChild = [](Snapshot& s, NodeRef node, NodeRef parent) {
        const uint32_t previous = s.prevSibling[node.index], next = s.nextSibling[node.index];
        s.nextSibling[previous] = next;
        s.prevSibling[next] = previous;
        s.prevSibling[node.index] = s.nextSibling[node.index] = node.index;
        s.parent[node.index] = parent.index;
    };
    // Each case pairs one piece of damage with text from the assertion it must trip. For example,
    // clearing freeHead leaves no free slots in the list, while the slot of `gone` is still marked
    // free, so the two counts disagree.
    const std::pair<std::function<void(Snapshot&)>, const char*> cases[] = {
        {[&](Snapshot& s) { s.resize(0), s.nextGen_debug.clear(); }, "NodeType::Wuji"},
        {[&](Snapshot& s) { s.hidden.pop_back(); }, "columnsHaveOneLength"},
        {[&](Snapshot& s) { s.freeHead = kNoIdx; }, "numFreeA == numFreeB"},
        {[&](Snapshot& s) { s.items[gone.index] = NodeItem::makeFree(gone.index); }, "numFreeA == numFreeB"},
        {[&](Snapshot& s) { s.freeHead = layer.index; }, "items[cursor].isFree()"},
        {[&](Snapshot& s) { ++s.items[layer.index].genId; }, "nextGen_debug"},
        {[&](Snapshot& s) { s.material[layer.index] = {}; }, "hasPropMaterial == hasMaterial"},
        {[&](Snapshot& s) { s.material[layer.index].slotNumber = 9; }, "materials.size()"},
        {[&](Snapshot& s) { s.items[inner.index].type = Camera; }, "ni == wuji || IsContainerType"},
        {[&](Snapshot& s) { s.nextSibling[layer.index] = 1000; }, "sib < count"},
        {[&](Snapshot& s) { makeOnlyChild(s, group, {}); }, "noParent.size() == 1"},
        {[&](Snapshot& s) { makeOnlyChild(s, group, inner); }, "numReachable == numUsed"},
        {[&](Snapshot& s) { s.items[platonic.index].type = Camera; }, "IsContainerType(items[ni].type) failed"},
        {[&](Snapshot& s) { s.number[inner.index] = -3; }, "minimum <= actual"},
        {[&](Snapshot& s) { s.linkTarget[link.index] = kNoIdx; }, "targetIsPlatonic"},
        {[&](Snapshot& s) { s.linkTarget[link.index] = link.index; }, "targetIsPlatonic"},
        {[&](Snapshot& s) { s.csgParams[primitive.index] = {}; }, "Non-csg node Primitive Invalid in csg context"},
        {[&](Snapshot& s) { s.csgParams[layer.index].op = CsgOperation::Union; }, "Csg-ish node Layer Union"},
        {[&](Snapshot& s) { s.repetitions[group.index].radialCount = 0; }, "repetitions[i].isValid()"},
        {[&](Snapshot& s) { s.symmetries[layer.index].mirrorAxis = 3; }, "symmetries[i].isValid()"},
    };
    for (const auto& [damage, message] : cases) {
        const auto snapshot = Snapshot::capture(graph);
        damage(*snapshot);
        // Must be in place before check runs, because the failure is reported during that call.
        test::ExpectAssertion reported(message, 1);
        EXPECT_FALSE(snapshot->check()) << message;
    }
}

TEST_F(Checkpoint, AVariantChainOfTwoParentlessSlotsPassesAndOneOfThreeIsWalkedTwice) {
    // Takes the nodes out of their parent's ring and chains them as variants, in this order.
    const auto chain = [](Snapshot& s, std::initializer_list<NodeRef> nodes) {
        uint32_t previous = kNoIdx;
        for (const NodeRef node : nodes) {
            // Both neighbours and the parent are read before the lines below overwrite them. In
            // the chain group, layer, tree, removing group leaves firstChild alone, removing layer
            // moves it to tree, and removing tree moves it to link.
            const uint32_t before = s.prevSibling[node.index], after = s.nextSibling[node.index];
            if (s.firstChild[s.parent[node.index]] == node.index)
                s.firstChild[s.parent[node.index]] = after == node.index ? kNoIdx : after;
            s.nextSibling[before] = after;
            s.prevSibling[after] = before;
            s.prevSibling[node.index] = s.nextSibling[node.index] = node.index;
            s.parent[node.index] = kNoIdx;
            s.prevVariant[node.index] = previous;
            if (previous != kNoIdx) s.nextVariant[previous] = node.index;
            previous = node.index;
        }
    };
    const auto pair = Snapshot::capture(graph);
    chain(*pair, {group, layer});
    EXPECT_TRUE(pair->check());

    // A new capture, as the first one has already been rechained.
    const auto three = Snapshot::capture(graph);
    chain(*three, {group, layer, tree});
    test::ExpectAssertion reported("it != noParent.end()", 1);
    EXPECT_FALSE(three->check());
}

TEST_F(Checkpoint, TheCheckRefusesOddTypesAndPosesQuietlyAndOnlyWarnsOfAMissingForm) {
    // These refusals come back as an error text, with no assertion expected. In the last case
    // infinity stands before NaN in the position, yet NaN is the one named.
    const std::pair<std::function<void(Snapshot&)>, const char*> cases[] = {
        {[&](Snapshot& s) { s.items[model.index].type = MirrorGroup; }, "unexpected node type MirrorGroup"},
        {[&](Snapshot& s) { s.items[model.index].type = NodeType(25); }, "invalid node type INVALID(25)"},
        {[&](Snapshot& s) { s.items[model.index].type = Wuji; }, "unexpected node type Wuji"},
        {[&](Snapshot& s) { s.sceneFromNode[link.index].scale = kInfinity; }, "inf pose"},
        {[&](Snapshot& s) { s.sceneFromNode[link.index].position = {kInfinity, NAN, 0}; }, "nan pose"},
    };
    for (const auto& [damage, message] : cases) {
        const auto snapshot = Snapshot::capture(graph);
        damage(*snapshot);
        EXPECT_TRUE(std::string(snapshot->check().error().text()).ends_with(message)) << message;
    }

    const test::LogCapture log;
    // A layer without a form still passes, so the log is the one place where the mismatch shows.
    graph.setForm(layer, {});
    EXPECT_TRUE(Snapshot::capture(graph)->check());
    EXPECT_TRUE(log.contains("isForm == hasForm failed: 2"));
}

TEST_F(Checkpoint, WhateverPassesTheCheckCanBeShown) {
    const auto intact = Snapshot::capture(graph);
    // The fixed seed makes each run draw the same damage, so a failure can be repeated.
    std::mt19937 random(1);
    // Spans the whole loop and gives no count, since the number of refused snapshots is not known
    // beforehand.
    test::ExpectAssertion failures("ngcp::check");
    for (int attempt = 0; attempt < 3000; ++attempt) {
        Snapshot damaged = *intact;
        forEachLinkColumn(
            [&](auto& column) {
                // About one column in five gets one changed cell. With 11 slots, the new value
                // runs from -1, which wraps round in unsigned arithmetic, through the valid
                // indices 0 to 10, to 11, one past the end.
                if (random() % 5 == 0) column[random() % column.size()] = random() % (column.size() + 2) - 1;
            },
            damaged);
        // Refused snapshots are skipped. The rest, including those that no damage hit, must
        // survive being applied and walked by the instance cache, where a loop or stray index that
        // check missed would show.
        if (!damaged.check()) continue;
        graph.applyCheckpoint(damaged);
        refresh();
        EXPECT_GE(cache.count(), 9);
    }
}

} // namespace
} // namespace zq
