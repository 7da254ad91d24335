/*
 * Moves the editor's scope in and out of groups, links and layers and checks the path, the poses,
 * the sounds and what is discarded on leaving. A path is a list of elements that starts with the
 * graph's wuji and root; scopeIn adds to its end, scopeOut takes from it, and setScopePath goes
 * from one path to another. Edits get a fresh step() each, and a refusal shows as false with the
 * path unchanged.
 */
#include "editor/document/forms/FormAPI.h"
#include "editor/editing/tests/EditorTest.h"
#include "engine/audio/testing/StartedSoundEvents.h"

namespace zq {
namespace {

using morvane::test::StartedSoundEvents;
using Path = std::vector<ScopeElement>;

struct Scoping : EditorTest {
    /// The editor's sounds start only on a device.
    AudioSession audio{AudioDevice::Output::Loopback, ""};

    // A reference to the editor's own elements, so it shows each later change of scope; copy it to
    // compare before and after.
    const Path& path() const { return editor.scopePath().elements; }
    // The shortest path the editor keeps: scopeOut refuses to go above it.
    Path rootPath() const { return {{graph.wuji()}, {graph.root()}}; }
};

TEST_F(Scoping, ALinkIsEnteredThroughItsOriginalAndOneStepOutLeavesBoth) {
    const NodeRef shownBy = link(addSphere(), kOddPose);
    const NodeRef original = graph.linkTarget(shownBy);
    StartedSoundEvents sounds;

    EXPECT_FALSE(editor.scopeOut(step())) << "the root is never left";
    ASSERT_TRUE(editor.scopeIn(step(), {shownBy}));
    // Entering a link adds two elements, the link and the original it shows. That is why the
    // single scopeOut below must remove both to get back to the root.
    EXPECT_EQ(path(), (Path{{graph.wuji()}, {graph.root()}, {shownBy}, {original}}));
    EXPECT_EQ(editor.scopeGetInstanceNode().node, shownBy);
    // The children of the original keep their poses in the link's space.
    EXPECT_TRUE(isNear(editor.sceneFromScope(), kOddPose, 1e-5f));
    EXPECT_FALSE(editor.scopeIn(step(), {original})) << "it is the scope already";

    ASSERT_TRUE(editor.scopeOut(step()));
    EXPECT_EQ(path(), rootPath());
    EXPECT_TRUE(graph.contains(original)) << "what it holds keeps it";
    // Four calls were made but only two succeeded, and the two refusals left no sound.
    EXPECT_EQ(sounds.events(), (std::vector{SoundEvent::MISC_GROUP_ENTER, SoundEvent::MISC_GROUP_EXIT}));
}

TEST_F(Scoping, LayersHiddenNodesAndLinksToALeafAreNotEnteredAndOnlyALayerSaysSo) {
    const NodeRef layer = addSphere();
    const NodeRef hidden = group({addSphere()});
    graph.setHidden(hidden, true);
    // Originals are made under wuji, outside the root, and are seen in the scene only through
    // links.
    const NodeRef leafOriginal = graph.createNode(NodeType::Layer, graph.wuji());
    const NodeRef toLeaf = graph.createNode(NodeType::Link, graph.root(), leafOriginal);
    StartedSoundEvents sounds;

    EXPECT_FALSE(editor.scopeIn(step(), {layer}));
    // The sound plays although the entry is refused. The count stays at 1 below, so the hidden
    // group and the link to a leaf are refused silently.
    EXPECT_EQ(sounds.events(), std::vector{SoundEvent::MISC_LAYER_ENTER});
    EXPECT_FALSE(editor.scopeIn(step(), {hidden}));
    EXPECT_FALSE(editor.scopeIn(step(), {toLeaf}));
    EXPECT_EQ(sounds.events().size(), 1u);
    EXPECT_EQ(path(), rootPath());
}

TEST_F(Scoping, AScopeLeftEmptyIsDiscardedAndAnEmptyOriginalTakesItsLinksAlong) {
    const NodeRef empty = group({});
    ASSERT_TRUE(editor.scopeIn(step(), {empty}));
    ASSERT_TRUE(editor.scopeOut(step()));
    EXPECT_FALSE(graph.contains(empty));

    NodeRef original, first, second;
    {
        auto made = step();
        made->checkpoint();
        original = graph.createNode(NodeType::Group, graph.wuji());
        first = graph.createNode(NodeType::Link, graph.root(), original);
        second = graph.createNode(NodeType::Link, graph.root(), original);
    }
    // Only the first link is entered, yet leaving the empty original also removes the second,
    // which would otherwise show a node that is gone.
    ASSERT_TRUE(editor.scopeIn(step(), {first}));
    ASSERT_TRUE(editor.scopeOut(step()));
    EXPECT_FALSE(graph.contains(original));
    EXPECT_FALSE(graph.contains(first));
    EXPECT_FALSE(graph.contains(second));
    EXPECT_EQ(path(), rootPath());
}

// The layer's surface comes back from the sculpt thread in a later frame: until then it reads as empty, though it is
// not.
TEST_F(Scoping, ALayerLeftWhileItsFirstMaterialIsOnItsWayIsKept) {
    const NodeRef layer = addEmptyLayer();
    // The path is assigned directly because scopeIn refuses a layer when nothing is dragged into
    // it.
    editor.assignScopePath({{graph.wuji()}, {graph.root()}, {layer}});
    {
        auto stroke = step();
        const FormAPI form = editor.getFormAPI(stroke, layer);
        form.addMorvane({.shape = SdFunction::makeSphere(0.25f * kResolution)});
        form.updateSurface();
    }
    // There is deliberately no settle() before this: the surface must still be on its way, or the
    // case is not tested. The settle() after it brings the volume in.
    ASSERT_TRUE(editor.scopeOut(step()));
    ASSERT_TRUE(graph.contains(layer));
    settle();
    EXPECT_GT(volumeOf(layer), 0);

    // Once the sculpt thread is done, an empty layer that is left goes.
    const NodeRef empty = addEmptyLayer();
    editor.assignScopePath({{graph.wuji()}, {graph.root()}, {empty}});
    settle();
    ASSERT_TRUE(editor.scopeOut(step()));
    EXPECT_FALSE(graph.contains(empty));
}

TEST_F(Scoping, NodesDraggedIntoALinkOrALayerKeepTheirScenePosesAndTheLayerBecomesAGroupHoldingItself) {
    const NodeRef shownBy = link(addSphere(), kOddPose);
    const NodeRef dragged = addSphere(at(1, 2, 3));
    const Pose before = scenePose(dragged);
    graph.setFocused(dragged, true);
    ASSERT_TRUE(editor.scopeIn(step(), {shownBy}, {.dragSelection = true}));
    // The node goes under the link's original, not under the link. Its local pose has to be
    // reworked against kOddPose for its scene pose to stay the same.
    EXPECT_EQ(graph.parent(dragged), graph.linkTarget(shownBy));
    EXPECT_TRUE(isNear(scenePose(dragged), before, 1e-4f));

    ASSERT_TRUE(editor.scopeOut(step(), {.dragSelection = true}));
    EXPECT_EQ(graph.parent(dragged), graph.root());
    EXPECT_TRUE(isNear(scenePose(dragged), before, 1e-4f));

    const NodeRef leaf = addSphere(at(-1));
    const Pose leafPose = scenePose(leaf);
    // Without dragSelection this entry would be refused. With it the node keeps its identity but
    // turns into a group, its former content moves to a new layer at the same pose, and the
    // dragged node follows as the second child.
    ASSERT_TRUE(editor.scopeIn(step(), {leaf}, {.dragSelection = true}));
    EXPECT_EQ(graph.type(leaf), NodeType::Group);
    const Nodes held = children(leaf);
    ASSERT_EQ(held.size(), 2u);
    EXPECT_EQ(graph.type(held[0]), NodeType::Layer);
    EXPECT_TRUE(isNear(scenePose(held[0]), leafPose, 1e-5f));
    EXPECT_EQ(held[1], dragged);
    EXPECT_TRUE(isNear(scenePose(dragged), before, 1e-4f));
}

TEST_F(Scoping, AWholePathIsReachedLevelByLevelAndOneThatLeavesTheRootIsRefused) {
    const NodeRef outer = group({addSphere()});
    const NodeRef shownBy = link(addSphere(), kOddPose);
    ASSERT_TRUE(editor.scopeIn(step(), {outer}));
    // Made while the scope is outer, so that the new group lies inside it and the path below has
    // two levels under the root.
    const NodeRef inner = group({children(outer).front()}, at(0, 0, 2));
    ASSERT_TRUE(editor.scopeOut(step()));

    const Path deep{{graph.wuji()}, {graph.root()}, {outer}, {inner}};
    EXPECT_TRUE(editor.setScopePath(step(), deep));
    EXPECT_EQ(path(), deep);
    EXPECT_TRUE(editor.setScopePath(step(), deep)) << "already there";
    const Path throughLink{{graph.wuji()}, {graph.root()}, {shownBy}, {graph.linkTarget(shownBy)}};
    // The current path and this one share only wuji and root, so inner and outer are left before
    // the link is entered.
    EXPECT_TRUE(editor.setScopePath(step(), throughLink));
    EXPECT_EQ(path(), throughLink);
    // The pose is computed from the given path, although the editor's scope is at the link by now.
    EXPECT_TRUE(isNear(computeSceneFromScopePath(graph, deep), scenePose(inner), 1e-5f));

    {
        ExpectAssertion refused("Trying to pop root: 1", 1);
        // The second element is not the root, so only wuji is shared and getting there would mean
        // leaving the root. The whole change is refused and the path stays as it was.
        EXPECT_FALSE(editor.setScopePath(step(), {{graph.wuji()}, {graph.linkTarget(shownBy)}}));
    }
    EXPECT_EQ(path(), throughLink);
}

} // namespace
} // namespace zq
