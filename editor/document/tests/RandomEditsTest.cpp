/*
 * Drives a node graph through long runs of seeded random edits and mirrors each structural one in
 * a plain map of child lists, which serves as the expected result. A checkpoint is captured before
 * each edit, some edits are undone at once, and the remaining history is unwound at the end. After
 * each step the child lists and link counts are compared with the model, and the long-lived
 * instance cache with one built from nothing. Graph and model must change together: an edit
 * applied to only one of them surfaces as a mismatch in the next comparison.
 */
#include "editor/document/checkpoint/NodeGraphCheckpoint.h"
#include "editor/document/stores/ModelBigData.h"
#include "editor/document/testing/TestScene.h"

#include <gtest/gtest.h>
#include <map>
#include <random>

namespace zq {
namespace {

using Slots = std::vector<uint32_t>;
using SlotContents = std::map<uint32_t, std::pair<uint32_t, uint64_t>>;

/// The tree as plain lists of children.
struct NaiveTree {
    // The starting state has two slots, the root being a child of kWujiIdx; the test's final count
    // of 2 is this same pair.
    std::map<uint32_t, Slots> children{{kWujiIdx, {kRootIdx}}, {kRootIdx, {}}};

    // With the default kNoIdx no sibling matches, so find returns end() and the node is appended.
    // The parent must already have an entry, or at() throws.
    void insert(uint32_t node, uint32_t parent, uint32_t before = kNoIdx) {
        // Creates an empty list for a new node, but keeps the existing children of one that is
        // being moved.
        children[node];
        Slots& siblings = children.at(parent);
        siblings.insert(std::find(siblings.begin(), siblings.end(), before), node);
    }
    // The node's own entry is untouched, so its subtree moves with it. `before` must not be the
    // node itself: it has left the list by the time it is looked up, and the node would land at
    // the end.
    void move(uint32_t node, uint32_t parent, uint32_t before = kNoIdx) {
        for (auto& [slot, list] : children)
            std::erase(list, node);
        insert(node, parent, before);
    }
    void erase(uint32_t node) {
        // Iterates over a copy, because each recursive call removes the child from the very list
        // being walked.
        for (const uint32_t child : Slots(children.at(node)))
            erase(child);
        children.erase(node);
        for (auto& [slot, list] : children)
            std::erase(list, node);
    }
};

struct RandomEdits : testing::TestWithParam<unsigned>, TestScene {
    std::mt19937 random{GetParam()};
    NaiveTree model;

    // Gives 0 to limit - 1; a limit of zero would divide by zero.
    uint32_t below(size_t limit) { return random() % limit; }

    // Chooses evenly among the accepted nodes. When none is accepted it returns an empty reference
    // and draws no number.
    NodeRef pick(auto accept) {
        std::vector<NodeRef> candidates;
        graph.forEachNode([&](NodeRef node) {
            if (accept(node)) candidates.push_back(node);
        });
        return candidates.empty() ? NodeRef{} : candidates[below(candidates.size())];
    }
    NodeRef pickContainer() {
        return pick([&](NodeRef node) { return IsContainerType(graph.type(node)); });
    }
    NodeRef pickMovable() {
        return pick([&](NodeRef node) { return node.index > kRootIdx && !graph.isPlatonic(node); });
    }
    Pose randomPose() {
        // The fixed z of 1 keeps the axis from having zero length, which could not be normalized.
        const Vec3 axis = normalize(Vec3(float(below(5)), float(below(5)), 1));
        return {quatFromAxisAngle(axis, float(below(6))), Vec3(float(below(7)), 1, -float(below(7))), 0.5f + below(2)};
    }

    void create() {
        using enum NodeType;
        const NodeRef parent = pickContainer();
        // Group is listed twice, so it comes up in two of six draws.
        const NodeType plainTypes[] = {Layer, Model, Camera, Group, Group, DynamicCsgTree};
        const NodeRef node = graph.isCsgContext(parent) ? addPrimitive(parent, PrimClass::Cuboid, Vec3(1.0f))
                                                        : add(plainTypes[below(std::size(plainTypes))], parent);
        model.insert(node.index, parent.index);
    }

    void link() {
        const NodeRef parent = pickContainer();
        if (graph.isCsgContext(parent)) return;
        NodeRef target = pick([&](NodeRef node) { return graph.isPlatonic(node); });
        // A new platonic node is made when there is none yet, and otherwise in one of three cases.
        // It stays in graph and model even if the next line then adds no link.
        if (!target || below(3) == 0) model.insert((target = addPlatonic()).index, kWujiIdx);
        if (isInScene(parent)) model.insert(addLink(target, parent).index, parent.index);
    }

    /// Links stay in the root's own subtree, so that the number of instances stays small.
    bool isInScene(NodeRef parent) { return graph.isInSubtree(parent, graph.root()); }

    // Walks both subtrees in step and enters the copy into the model on the way, parent before
    // children, as insert needs. Appending means that the duplicate is expected last among its
    // siblings.
    void expectSameShape(NodeRef original, NodeRef copy) {
        EXPECT_EQ(graph.type(copy), graph.type(original));
        EXPECT_EQ(graph.getLocalPose(copy), graph.getLocalPose(original));
        model.insert(copy.index, graph.parent(copy).index);
        const auto originals = graph.children(original).toVector(), copies = graph.children(copy).toVector();
        // Returns from this call on a mismatch, so the loop can't index past the shorter list.
        ASSERT_EQ(copies.size(), originals.size());
        for (size_t i = 0; i < copies.size(); ++i)
            expectSameShape(originals[i], copies[i]);
    }

    void restructure(NodeRef node) {
        const NodeRef container = pickContainer(), parent = graph.parent(node);
        // Each child of the same parent is a candidate with a chance of one half, so the sibling
        // may be the node itself or empty. An empty one makes the model append.
        const NodeRef sibling = pick([&](NodeRef other) { return graph.parent(other) == parent && below(2); });
        const bool canMove = graph.checkReparent(node, container) && isInScene(container);
        switch (below(5)) {
            case 0: graph.deleteNode(node); return model.erase(node.index);
            case 1: return expectSameShape(node, graph.duplicate(node));
            case 2:
                graph.insertBefore(node, sibling);
                // Inserting a node before itself must change nothing, whereas the model's move
                // would send it to the end.
                return sibling == node ? void() : model.move(node.index, parent.index, sibling.index);
            case 3:
                if (!canMove) return;
                graph.reparent(node, container);
                return model.move(node.index, container.index);
            default:
                if (graph.type(node) != NodeType::Group) return;
                graph.moveChildren(node, parent, sibling);
                // Placing the children one after another before the same sibling keeps their
                // order: a and b before s give a, s and then a, b, s. The list is copied because
                // move shrinks it.
                for (const uint32_t child : Slots(model.children.at(node.index)))
                    model.move(child, parent.index, sibling.index);
        }
    }

    // None of these edits touches the model, which knows only structure. Their effects are checked
    // by the cache comparison and, for voxels, by the fingerprints compared after an undo.
    void changeData(NodeRef node) {
        switch (below(9)) {
            case 0: return graph.setLocalPose(node, randomPose());
            case 1: return graph.setHidden(node, !graph.isHidden(node));
            case 2: return graph.setSelected(node, !graph.isSelected(node), below(2));
            case 3: return graph.setFocused(node, !graph.isFocused(node));
            case 4: return graph.setHovered(node, HoverMode(below(3)));
            case 5: return graph.setBoolean(node, below(2));
            case 6: return graph.setRepetitions(node, {.mirrorEnable = below(2) == 0});
            case 7: return graph.setPrimitive(node, {PrimClass(below(9)), {.halfExtent = Vec3(1.0f + below(3))}});
            default:
                if (graph.type(node) != NodeType::Layer) return;
                graph.getFormAPI(node, nullptr).addMorvane(ballDab(3, randomPose().position * 4));
                graph.getFormAPI(node, nullptr).updateSurface();
        }
    }

    // Out of ten draws, two create, one links, three restructure and four change data. Without a
    // movable node, as at the start, it creates whatever the draw.
    void edit() {
        const NodeRef node = pickMovable();
        const uint32_t choice = below(10);
        if (!node || choice < 2) return create();
        if (choice < 3) return link();
        return choice < 6 ? restructure(node) : changeData(node);
    }

    void expectMatchesModel() {
        std::map<uint32_t, Slots> actual;
        std::map<uint32_t, int32_t> links;
        graph.forEachNode([&](NodeRef node) {
            Slots& forwards = actual[node.index];
            Slots backwards;
            for (NodeRef child = graph.firstChild(node); child; child = graph.getNextSibling(child))
                forwards.push_back(child.index);
            // Prepending the reversed walk restores forward order, so a broken link in either
            // direction makes the two lists differ.
            for (const NodeRef child : graph.childrenReversed(node))
                backwards.insert(backwards.begin(), child.index);
            EXPECT_EQ(backwards, forwards);
            ++links[graph.linkTarget(node).index];
        });
        // Needs a second pass, since a node may be visited before the links that point to it.
        // Nodes without links read as 0.
        graph.forEachNode([&](NodeRef node) { EXPECT_EQ(graph.linkCount(node), links[node.index]); });
        // The maps' keys are compared too, so a surplus or missing node fails even if it has no
        // children.
        ASSERT_EQ(actual, model.children);
    }

    // In one of four calls a random pending transform is applied, so the cache also has to cope
    // with one appearing and vanishing between updates.
    void expectCacheMatchesAFreshOne() {
        const InstanceUpdateOptions options{.pendingTransform = below(4) == 0 ? randomPose() : Pose()};
        refresh(options);
        InstanceCache fresh;
        fresh.update(graph, scope, options);
// The four-iterator form of std::equal also fails when the columns differ in length.
#define EXPECT_SAME(column)                                                                                     \
    EXPECT_TRUE(std::equal(cache.column.begin(), cache.column.end(), fresh.column.begin(), fresh.column.end())) \
        << #column
        EXPECT_SAME(node);
        EXPECT_SAME(subtreeSize);
        EXPECT_SAME(owner);
        EXPECT_SAME(hovered);
        EXPECT_SAME(focused);
        EXPECT_SAME(selected);
        EXPECT_SAME(selectedCopy);
        EXPECT_SAME(active);
        EXPECT_SAME(hidden);
        EXPECT_SAME(boolean);
        EXPECT_SAME(pose);
        EXPECT_SAME(sceneBounds);
        EXPECT_SAME(formEntry);
        EXPECT_SAME(modelEntry);
        EXPECT_SAME(primitiveHash);
#undef EXPECT_SAME
    }

    /// What a restored graph must have again.
    SlotContents generationsAndVoxels() {
        SlotContents result;
        graph.forEachNode([&](NodeRef node) {
            result[node.index] = {node.generation, IsFormType(graph.type(node)) ? test::fingerprint(voxels(node)) : 0};
        });
        return result;
    }
};

TEST_P(RandomEdits, AgreeWithANaiveModelAndUndoToTheStart) {
    const auto liveCounts = [] {
        return std::pair(FormBigData::instance().liveCount(), ModelBigData::instance().liveCount());
    };
    // The stores are shared by the whole process, so the end is compared with this count and not
    // with zero.
    const auto liveAtStart = liveCounts();
    struct Step {
        NodeGraphCheckpointRef snapshot;
        NaiveTree model;
        SlotContents content;
    };
    std::vector<Step> history;
    // Needs a non-empty history, whose last entry is the state before the latest edit. The entry
    // is popped only after its content has been compared.
    const auto undoLast = [&] {
        graph.applyCheckpoint(*history.back().snapshot);
        model = history.back().model;
        EXPECT_EQ(generationsAndVoxels(), history.back().content);
        history.pop_back();
    };

    // An ASSERT inside a helper leaves only that helper, so HasFailure is what ends the run at the
    // first mismatch.
    for (int step = 0; step < 500 && !HasFailure(); ++step) {
        history.push_back({NodeGraphCheckpoint::capture(graph), model, generationsAndVoxels()});
        ASSERT_TRUE(history.back().snapshot->check());
        ASSERT_TRUE(history.back().snapshot->densify()->check());
        edit();
        if (below(12) == 0) undoLast();
        expectMatchesModel();
        expectCacheMatchesAFreshOne();
    }
    // Guards against a run that passes because it hardly built anything.
    EXPECT_GT(cache.count(), 20);
    // Popping the last entry also drops the last snapshot, so that none is alive when the store
    // counts are compared.
    while (!history.empty()) {
        undoLast();
        expectMatchesModel();
    }
    EXPECT_EQ(graph.count(), 2u);
    EXPECT_EQ(liveCounts(), liveAtStart);
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomEdits, testing::Values(1, 2, 3));

} // namespace
} // namespace zq
