// Long random sessions, side by side with a naive scene of matrices.

#include "editor/document/checkpoint/NodeGraphCheckpoint.h"
#include "editor/document/forms/FormBigData.h"
#include "editor/editing/clipboard/ClipboardEntry.h"
#include "editor/editing/tests/EditorTest.h"
#include "ui/signals/Payloads.h"

#include <algorithm>
#include <random>

namespace zq {
namespace {

struct ShownLayer {
    uint64_t voxels = 0;
    Mat4 pose;
};

/// Nodes are indices, and none is ever freed.
struct NaiveScene {
    static constexpr int kNone = -1;

    struct Node {
        NodeType type = NodeType::Group;
        // Given in the space of the enclosing scope, not relative to the parent group: a group at
        // x = 1 with a child shown at x = 3 stores 1 and 3. Only a link opens a new space for what
        // it shows.
        Mat4 pose;
        // Shows the node a second time, reflected in x about its parent's scene pose.
        bool mirrored = false;
        uint64_t voxels = 0;
        int target = kNone;
        std::vector<int> children;
    };

    /// A node on the way to the scope, with the space of its children's poses and its own pose in the scene.
    struct Level {
        int node = 0;
        Mat4 space;
        Mat4 scenePose;
    };

    // An int does not convert to Node or Level, so these braces pick the size constructor: one
    // default element, the root group at index 0.
    std::vector<Node> nodes{1};
    std::vector<Level> path{1};

    int add(Node node) {
        nodes.push_back(std::move(node));
        return int(nodes.size()) - 1;
    }

    std::vector<int>& siblings() { return nodes[path.back().node].children; }

    int clone(int source) {
        // Taken by value, since the recursive calls grow nodes and would leave a reference
        // dangling. A copied link keeps its target, so both show the same group.
        Node copy = nodes[source];
        for (int& child : copy.children)
            child = clone(child);
        return add(std::move(copy));
    }

    // Children share their parent's space, so a move must reach the whole subtree: a group at x =
    // 1 with a child at x = 3, moved by 1, stores 2 and 4. Link targets are not followed.
    void transform(int node, const Mat4& by) {
        nodes[node].pose = by * nodes[node].pose;
        for (const int child : nodes[node].children)
            transform(child, by);
    }

    bool holdsLink(int node) const {
        return nodes[node].type == NodeType::Link ||
               std::ranges::any_of(nodes[node].children, [&](int child) { return holdsLink(child); });
    }

    // Copy 1 is reflected about the outer node: with that node unrotated at x = 1, a child at x =
    // 3 shows again at x = -1. A group or layer passes the space on unchanged, while a link yields
    // its target as the node and its own pose as the space.
    Level enter(const Level& outer, int node, int copy) const {
        const Mat4 mirror = outer.scenePose * Mat4::fromScale({-1, 1, 1}) * inverse(outer.scenePose);
        const Mat4 space = copy == 0 ? outer.space : mirror * outer.space;
        const Mat4 pose = space * nodes[node].pose;
        const int target = nodes[node].target;
        return target == kNone ? Level{node, space, pose} : Level{target, pose, pose * nodes[target].pose};
    }

    void deleteLinksTo(int target) {
        for (Node& node : nodes)
            std::erase_if(node.children, [&](int child) { return child == target || nodes[child].target == target; });
    }

    std::vector<ShownLayer> layers() const {
        std::vector<ShownLayer> shown;
        collect(path.front(), shown);
        return shown;
    }

    // Goes depth first in child order, copy 0 before copy 1, and expectShows relies on this
    // sequence. Mirrors multiply: a mirrored layer in a mirrored group appears four times.
    void collect(const Level& level, std::vector<ShownLayer>& shown) const {
        const Node& node = nodes[level.node];
        if (node.type == NodeType::Layer) shown.push_back({node.voxels, level.scenePose});
        for (const int child : node.children)
            for (int copy = 0; copy <= int(nodes[child].mirrored); ++copy)
                collect(enter(level, child, copy), shown);
    }
};

// An edit method applies one operation to the editor and its naive equivalent to model;
// expectShows then compares the two. m_picked holds model indices in sibling order and matches the
// editor's selection when an edit starts.
class RandomEditing : public EditorTest, public testing::WithParamInterface<unsigned> {
protected:
    static constexpr size_t kCrowded = 60;

    int below(size_t count) { return int(m_random() % count); }
    float between(float low, float high) { return std::uniform_real_distribution(low, high)(m_random); }
    Vec3 someVector(float reach) { return {between(-reach, reach), between(-reach, reach), between(-reach, reach)}; }
    Pose somePose() {
        return {quatFromAxisAngle(normalize(someVector(1)), between(0, 3)), someVector(0.5f), between(0.8f, 1.25f)};
    }

    Mat4 intoScope(const Pose& scenePose) { return inverse(model.path.back().space) * scenePose.toMatrix(); }
    // Translates by position among the siblings, which holds only while editor and model list the
    // same children in the same order. Look nodes up before changing just one of the lists.
    NodeRef nodeOf(int modelled) {
        return children(editor.scopeNode())[std::ranges::find(model.siblings(), modelled) - model.siblings().begin()];
    }
    std::vector<int>::iterator placeOf(int modelled) { return std::ranges::find(model.siblings(), modelled); }
    bool isPicked(int modelled) const { return std::ranges::count(m_picked, modelled) > 0; }
    void removePicked() {
        std::erase_if(model.siblings(), [&](int child) { return isPicked(child); });
    }

    void pickSome() {
        m_picked.clear();
        Nodes nodes;
        for (const int child : model.siblings()) {
            if (below(5) >= 2) continue;
            m_picked.push_back(child);
            nodes.push_back(nodeOf(child));
        }
        select(nodes);
    }

    void addLayer(XaGroupRef) {
        const Pose pose = somePose();
        const NodeRef layer = addSphere(pose, between(0.04f, 0.08f));
        // The fingerprint is read from the editor, not computed. The model can thus show that
        // later edits leave the voxels alone, but not that the sphere itself is right.
        const int added = model.add(
            {.type = NodeType::Layer, .pose = intoScope(pose), .voxels = test::fingerprint(stateOf(layer).blocks)});
        model.siblings().push_back(added);
    }

    void sculpt(XaGroupRef undoStep) {
        for (const int child : m_picked) {
            if (model.nodes[child].type != NodeType::Layer) continue;
            sculptSphere(undoStep, nodeOf(child), someVector(0.1f), 0.04f);
            model.nodes[child].voxels = test::fingerprint(stateOf(nodeOf(child)).blocks);
        }
    }

    void move(XaGroupRef undoStep) {
        const Pose delta = somePose();
        focusFromSelection(graph);
        editor.transformFocused(undoStep, delta);
        // The delta acts in the scene, but poses are stored in the scope's space S, so it becomes
        // inverse(S) * delta * S. With S scaling by 2, a move by 1 adds 0.5 to the stored x.
        for (const int child : m_picked)
            model.transform(child, intoScope(delta) * model.path.back().space);
    }

    void mirror(XaGroupRef undoStep) {
        const bool enable = below(2);
        editor.setMirrorOnSelection(undoStep, enable);
        for (const int child : m_picked)
            model.nodes[child].mirrored = enable;
    }

    void remove(XaGroupRef undoStep) {
        editor.deleteSelected(undoStep);
        removePicked();
    }

    void bringToFront(XaGroupRef undoStep) {
        editor.reorder(undoStep, ReorderCommand::BringFront);
        removePicked();
        model.siblings().insert(model.siblings().begin(), m_picked.begin(), m_picked.end());
    }

    void duplicate(XaGroupRef undoStep) {
        editor.pasteClipboard(undoStep, *editor.makeClipboardEntry());
        std::vector<int> copies;
        for (const int child : m_picked)
            copies.push_back(model.clone(child));
        model.siblings().insert(placeOf(m_picked.back()) + 1, copies.begin(), copies.end());
    }

    void makeGroup(XaGroupRef undoStep) {
        const Pose pose = somePose();
        editor.groupSelection(undoStep, pose);
        // The children keep their poses, as a group adds no space of its own. The group is
        // inserted before the picks are removed, because its place is found through the first of
        // them.
        const int added = model.add({.pose = intoScope(pose), .children = m_picked});
        model.siblings().insert(placeOf(m_picked.front()), added);
        removePicked();
    }

    void ungroup(XaGroupRef undoStep) {
        editor.ungroupSelection(undoStep);
        for (const int child : m_picked) {
            const auto& node = model.nodes[child];
            // The children already have poses in this scope's space and simply take the group's
            // place. A mirrored group loses its second copy, for the flag goes with it.
            if (node.type == NodeType::Group)
                model.siblings().insert(model.siblings().erase(placeOf(child)), node.children.begin(),
                                        node.children.end());
        }
    }

    void makeLinks(XaGroupRef undoStep) {
        focusFromSelection(graph);
        editor.makeLinks(undoStep);
        for (const int child : m_picked) {
            const NodeType type = model.nodes[child].type;
            if (type == NodeType::Link) continue;
            // The flag moves to the link. Left on a layer inside its new wrapper group, it would
            // reflect the layer once more.
            const bool mirrored = std::exchange(model.nodes[child].mirrored, false);
            const int target =
                type == NodeType::Group ? child : model.add({.pose = model.nodes[child].pose, .children = {child}});
            const int added = model.add({.type = NodeType::Link, .mirrored = mirrored, .target = target});
            *placeOf(child) = added;
        }
    }

    void unlink(XaGroupRef undoStep) {
        editor.unlinkSelection(undoStep);
        for (const int child : m_picked) {
            if (model.nodes[child].type != NodeType::Link) continue;
            // The target stays for other links, so a copy takes this link's place. Its poses move
            // from the link's space to the scope's: target at x = 1, link at x = 2, copy at x = 3.
            const int copy = model.clone(model.nodes[child].target);
            model.transform(copy, model.nodes[child].pose);
            model.nodes[copy].mirrored = model.nodes[child].mirrored;
            *placeOf(child) = copy;
        }
    }

    void scopeIn(XaGroupRef undoStep) {
        const int child = m_picked.front();
        const bool isLayer = model.nodes[child].type == NodeType::Layer;
        const int copy = model.nodes[child].mirrored ? below(2) : 0;
        EXPECT_EQ(editor.scopeIn(undoStep, {nodeOf(child), copy}), !isLayer);
        if (!isLayer) model.path.push_back(model.enter(model.path.back(), child, copy));
    }

    void scopeOut(XaGroupRef undoStep) {
        EXPECT_EQ(editor.scopeOut(undoStep), model.path.size() > 1);
        if (model.path.size() == 1) return;
        // Leaving an empty group deletes it and the links to it. This must come before pop_back,
        // after which siblings() and path.back() mean the outer scope.
        if (model.siblings().empty()) model.deleteLinksTo(model.path.back().node);
        model.path.pop_back();
    }

    void dropPicked(const Mat4& oldSpace) {
        for (const int child : m_picked) {
            model.nodes[child].mirrored = false;
            // Cancels the change of space so that the pick stays put in the scene: new *
            // inverse(new) * old * pose = old * pose. The path must already be at the new scope.
            model.transform(child, inverse(model.path.back().space) * oldSpace);
            model.siblings().push_back(child);
        }
    }

    void dragIn(XaGroupRef undoStep) {
        const int into = model.siblings()[below(model.siblings().size())];
        if (isPicked(into) || std::ranges::any_of(m_picked, [&](int child) { return model.holdsLink(child); })) return;
        const int copy = model.nodes[into].mirrored ? below(2) : 0;
        focusFromSelection(graph);
        EXPECT_TRUE(editor.scopeIn(undoStep, {nodeOf(into), copy}, {.dragSelection = true}));

        if (model.nodes[into].type == NodeType::Layer) {
            // Dropping onto a layer turns it into a group in place, with the old layer as first
            // child. The clone must be made while the node is still a layer, and the mirror flag
            // stays on the group alone.
            const int leaf = model.clone(into);
            model.nodes[leaf].mirrored = false;
            model.nodes[into].type = NodeType::Group;
            model.nodes[into].children = {leaf};
        }
        const Mat4 oldSpace = model.path.back().space;
        // siblings() follows path.back(), so the picks have to leave the old list before the path
        // grows.
        removePicked();
        model.path.push_back(model.enter(model.path.back(), into, copy));
        dropPicked(oldSpace);
    }

    void dragOut(XaGroupRef undoStep) {
        if (model.path.size() == 1) return;
        focusFromSelection(graph);
        EXPECT_TRUE(editor.scopeOut(undoStep, {.dragSelection = true}));
        const Mat4 oldSpace = model.path.back().space;
        removePicked();
        model.path.pop_back();
        dropPicked(oldSpace);
    }

    void editAtRandom() {
        using Self = RandomEditing;
        // The order counts. Without a pick the choice is between the first two entries, and a
        // crowded scene gets entry 1 or 2, neither of which adds layers. Later entries run only
        // with a non-empty m_picked, which some of them rely on.
        static constexpr std::array kEdits{&Self::addLayer,  &Self::scopeOut,  &Self::remove,    &Self::sculpt,
                                           &Self::move,      &Self::mirror,    &Self::scopeIn,   &Self::bringToFront,
                                           &Self::duplicate, &Self::makeGroup, &Self::makeLinks, &Self::unlink,
                                           &Self::ungroup,   &Self::dragIn,    &Self::dragOut};
        auto undoStep = step();
        pickSome();
        const bool crowded = model.layers().size() > kCrowded;
        const int choice = m_picked.empty() ? below(2) : crowded ? 1 + below(2) : below(kEdits.size());
        (this->*kEdits[choice])(undoStep);
        editor.clearFocusAndCopyIndex();
    }

    void expectShows(const NaiveScene& expected) {
        settle();
        ASSERT_TRUE(NodeGraphCheckpoint::capture(graph)->check());
        ASSERT_TRUE(graph.validatePath(editor.scopePath()));
        const std::vector<ShownLayer> layers = expected.layers();
        const InstanceCache& cache = editor.instanceCache();
        size_t next = 0;
        for (int32_t instance = 0; instance < cache.count(); ++instance) {
            if (!cache.formEntry[instance]) continue;
            ASSERT_LT(next, layers.size());
            ASSERT_TRUE(isNear(cache.pose[instance].toMatrix(), layers[next].pose, 1e-4f));
            ASSERT_EQ(test::fingerprint(stateOf(cache.node[instance]).blocks), layers[next++].voxels);
        }
        ASSERT_EQ(next, layers.size());
    }

    /// Handles, links between them and poses, bit for bit.
    std::string exactState() const {
        std::string state;
        graph.forEachNode([&](NodeRef node) {
            const Pose pose = graph.getLocalPose(node);
            state += fmt::format("{}.{} {} {} {} ", node.index, node.generation, graph.parent(node).index,
                                 graph.getNextSibling(node).index, graph.linkTarget(node).index);
            state.append(reinterpret_cast<const char*>(&pose), sizeof pose);
        });
        return state;
    }

    NaiveScene model;

private:
    std::mt19937 m_random{GetParam()};
    std::vector<int> m_picked;
};

TEST_P(RandomEditing, AgreesWithANaiveSceneAndUndoesToTheExactStart) {
    constexpr int kEditCount = 400;
    constexpr int kEditsPerUndo = 23;
    const uint32_t formsAtStart = FormBigData::instance().liveCount();
    restartWithUndoBudget(kEditCount);
    // Entry n holds the model and the exact state after n undo steps.
    std::vector history{std::pair(model, exactState())};
    const auto expectAsRecorded = [&] {
        expectShows(history[stepCount()].first);
        ASSERT_TRUE(exactState() == history[stepCount()].second);
    };

    for (int edit = 1; edit <= kEditCount; ++edit) {
        SCOPED_TRACE(edit);
        const size_t stepsBefore = stepCount();
        editAtRandom();
        ASSERT_LE(stepCount(), stepsBefore + 1);
        if (stepCount() > stepsBefore) {
            // An edit after an undo discards what could be redone, and history must follow: with
            // 23 steps undone to 22, a new edit keeps entries 0 to 22 and writes a new 23.
            history.resize(stepCount());
            history.emplace_back(model, exactState());
        }
        ASSERT_NO_FATAL_FAILURE(expectShows(model));

        // Undoes one step after edits 23, 46 and so on up to 368; the last 32 edits run without a
        // break.
        if (edit % kEditsPerUndo == 0 && edit + kEditsPerUndo < kEditCount && editor.undo()) {
            ASSERT_NO_FATAL_FAILURE(expectAsRecorded());
            model = history[stepCount()].first;
            // The recorded scope need not be the one the editor has after an undo, so both sides
            // go back to the root.
            model.path.resize(1);
            editor.scopeOutToDepth(1);
        }
    }

    ASSERT_GT(stepCount(), size_t(kEditCount / 2));
    while (editor.undo())
        ASSERT_NO_FATAL_FAILURE(expectAsRecorded());
    EXPECT_FALSE(editor.hasUnsavedChanges());
    while (editor.redo())
        ASSERT_NO_FATAL_FAILURE(expectAsRecorded());

    editor.newDocument();
    EXPECT_EQ(FormBigData::instance().liveCount(), formsAtStart);
}

// The upper bound is exclusive, so the seeds are 1 to 6.
INSTANTIATE_TEST_SUITE_P(Seeds, RandomEditing, testing::Range(1u, 7u));

} // namespace
} // namespace zq
