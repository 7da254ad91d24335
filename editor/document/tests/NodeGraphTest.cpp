/*
 * Drives a node graph through its public calls and checks what it keeps, refuses and marks as
 * changed: stale references, reused slots, reparenting and sibling order, garbage collection,
 * dirty flags, hover, tree walks and scope paths. The tests share a fixture, and googletest builds
 * it anew for each one, so no nodes carry over between them. Nodes are usually made first, then
 * the scene is brought to a known state with refresh() or clearDirty() where marks matter, and
 * only then comes the call under test. Misuse is expected to be reported through an assertion
 * while the graph stays as it was, so an ExpectAssertion is opened before the faulty call.
 * References are index and generation pairs, and several tests depend on a new node taking the
 * slot freed last.
 */
#include "editor/document/graph/NodeIcon.h"
#include "editor/document/graph/NodeWalk.h"
#include "editor/document/records/PrimitiveDisplay.h"
#include "editor/document/testing/TestScene.h"
#include "engine/core/Timers.h"
#include "engine/math/testing/MathAssertions.h"
#include "tests/support/ExpectAssertion.h"

#include <gtest/gtest.h>

#include <set>

namespace zq {
namespace {

using enum NodeType;
using Nodes = std::vector<NodeRef>;
using test::ExpectAssertion;

// Joins googletest's fixture with the scene helpers, so test bodies can use graph, add(),
// addLink(), refresh() and scope as their own members.
struct Graph : testing::Test, TestScene {};

// Covers the ways a reference can fail to name a live node: null, null with a generation, index
// past the end, freed slot, and slot taken over by a newer node.
TEST_F(Graph, BadReferencesAreReportedAndChangeNothing) {
    const NodeRef reused = add(Group);
    const NodeRef freed = add(Group);
    // The order of deletion matters. The slot freed last is handed out first, so the camera lands
    // in the slot of `reused` with the generation one higher, while the slot of `freed` stays
    // unused. Swapping the two deletes would swap which case each reference stands for.
    graph.deleteNode(freed);
    graph.deleteNode(reused);
    const NodeRef successor = add(Camera);
    EXPECT_TRUE(successor.isSameHandle({reused.index, reused.generation + 1}));

    // Index count() is the first one past the end. The last message carries the generation now
    // living in the slot, in hex, not the one held by the stale reference.
    const std::pair<NodeRef, std::string> cases[] = {
        {{}, "deref null"},
        {{kNoIdx, 0}, "deref null"},
        {{kNoIdx, 5}, "deref weird-looking null (g=5)"},
        {{graph.count(), 0}, "deref dangling (OOB)"},
        {freed, "deref from different ng? (!used)"},
        {reused, fmt::format("deref dangling (g={:x})", successor.generation)},
    };
    for (const auto& [node, message] : cases) {
        // Four calls follow but three reports are expected, so one of them has to turn the bad
        // reference down silently.
        ExpectAssertion reported(message, 3);
        graph.setHidden(node, true);
        graph.deleteNode(node);
        EXPECT_EQ(graph.type(node), NotANode);
        EXPECT_FALSE(graph.resolve(node));
    }
    // The successor shares its slot with `reused`, so this would fail if setHidden() looked at the
    // index alone.
    EXPECT_FALSE(graph.isHidden(successor));
}

TEST_F(Graph, NoReferenceSurvivesAClearOrFitsAnotherGraph) {
    // Taken before the clear, so these include references to the two built-in nodes as well as to
    // an ordinary layer.
    const Nodes before{graph.wuji(), graph.root(), add(Layer)};
    const NodeGraph other(runtime.manager());
    graph.clear();
    // Fills the cleared graph again, so that an old reference isn't rejected merely because its
    // index is out of range.
    add(Layer);
    for (const NodeRef node : before)
        EXPECT_FALSE(graph.contains(node) || other.contains(node));

    // Both built-in nodes are refused with the same message, once each. The count of 3 is those
    // two plus the layer added after the clear.
    ExpectAssertion refused("Do not delete the root", 2);
    graph.deleteNode(graph.wuji());
    graph.deleteNode(graph.root());
    EXPECT_EQ(graph.count(), 3u);
}

TEST_F(Graph, NewNodesGetTheDefaultsOfTheirTypeEvenInAUsedSlot) {
    const NodeRef tree = add(DynamicCsgTree);
    const NodeRef group = add(Group, tree);
    const NodeRef primitive = addPrimitive(group, PrimClass::Torus, Vec3(1.0f));
    // A tree starts out with the first material in the list and with a form, whereas the camera
    // that later takes over its slot must have no material.
    EXPECT_EQ(graph.getMaterial(tree), graph.materials().getHandle(0));
    EXPECT_TRUE(graph.getForm(tree)->isNew);
    // The default operation depends on the type: Mixed for a group inside a tree, Union for a
    // primitive.
    EXPECT_EQ(graph.getCsgParams(group).op, CsgOperation::Mixed);
    EXPECT_EQ(graph.getCsgParams(primitive).op, CsgOperation::Union);

    // Leaves a name and a selected copy index in the slot, so that anything not reset on reuse
    // shows up in the camera.
    graph.setName(tree, LocId::literal("Head"));
    graph.setSelected(tree, true, 3);
    graph.deleteNode(tree);
    const NodeRef camera = add(Camera);
    // Stops the test here if the slot wasn't reused, since the checks below would then prove
    // nothing about leftovers.
    ASSERT_EQ(camera.index, tree.index);
    EXPECT_STREQ(graph.getDisplayName(camera).text(), "Camera 1");
    EXPECT_EQ(graph.selectIdx(camera), kNoCopy);
    EXPECT_FALSE(graph.getMaterial(camera));
    EXPECT_EQ(graph.getCameraConfig(camera), CameraConfig::perspective());
    // New nodes go under the root by default, so this group is outside any tree, unlike the
    // earlier one.
    EXPECT_FALSE(graph.getCsgParams(add(Group)).isInCsg());
    EXPECT_EQ(graph.getPrimitive(add(Group)), PrimitiveParams());
}

TEST_F(Graph, EveryKindHasADisplayName) {
    EXPECT_STREQ(graph.getDisplayName(graph.root()).text(), "Scene");
    EXPECT_STREQ(graph.getDisplayName(addPlatonic()).text(), "Component 2");
    // Compares the id rather than the text, so the check doesn't depend on the wording shown to
    // the user.
    for (const NodeType type : {Layer, Model, Group, Link, Camera, Primitive, DynamicCsgTree})
        EXPECT_TRUE(std::string(graph.getDisplayName(add(type)).id()).starts_with("Display.Layer")) << enumName(type);
    // A type without a name of its own still gets a text, which names the type.
    EXPECT_TRUE(std::string(graph.getDisplayName(add(MirrorGroup)).text()).ends_with("No name for MirrorGroup"));
}

TEST_F(Graph, EveryShownKindHasAnIconAndAShapelessPrimitiveShowsTheFault) {
    EXPECT_EQ(nodeIcon(graph, graph.root()), SvgIcon::GizmoSpaceGlobal);
    // Primitive is left out because its icon comes from its shape. One added without a shape gets
    // the Bug icon instead, as checked below.
    for (const NodeType type : {Layer, Model, Group, Link, Camera, DynamicCsgTree})
        EXPECT_NE(nodeIcon(graph, add(type)), SvgIcon::None) << enumName(type);
    EXPECT_EQ(nodeIcon(graph, add(MirrorGroup)), SvgIcon::None);
    EXPECT_EQ(nodeIcon(graph, add(Primitive)), SvgIcon::Bug);

    const NodeRef torus = addPrimitive(add(DynamicCsgTree), PrimClass::Torus, Vec3(1.0f));
    // If the torus class had no icon, the None expected after the deletion would look the same as
    // the icon before it.
    ASSERT_NE(primClassIcon(PrimClass::Torus), SvgIcon::None);
    EXPECT_EQ(nodeIcon(graph, torus), primClassIcon(PrimClass::Torus));
    graph.deleteNode(torus);
    EXPECT_EQ(nodeIcon(graph, torus), SvgIcon::None);
}

TEST_F(Graph, ReparentingRespectsLeavesCsgAndAncestry) {
    const NodeRef layer = add(Layer), group = add(Group), inner = add(Group, group), tree = add(DynamicCsgTree);
    const NodeRef primitive = add(Primitive, tree), plainLink = addLink(addPlatonic());
    // Each row breaks one rule: a layer can't have children, a node can't go under itself or its
    // descendant, plain nodes can't enter a tree, and a primitive can't leave its tree.
    const struct {
        NodeRef node, parent;
        const char* error;
    } refusals[] = {
        {group, layer, "Reparent into leaf"},        {group, group, "Reparent into own subtree"},
        {group, inner, "Reparent into own subtree"}, {layer, tree, "Error.NoPutInCsg"},
        {primitive, group, "Error.NoRemoveFromCsg"}, {plainLink, tree, "Error.NoPutInCsg"},
    };
    for (const auto& [node, parent, error] : refusals) {
        const LocId refusal = graph.checkReparent(node, parent).error();
        // A refusal may carry a localisation id or a literal text, so the expected string is tried
        // as both.
        EXPECT_TRUE(refusal.is(error) || refusal.rawFormat() == error) << error;
    }
    EXPECT_TRUE(graph.checkReparent(layer, inner));
    // Moving a primitive is fine as long as the new parent is within the same tree.
    EXPECT_TRUE(graph.checkReparent(primitive, add(Group, tree)));
}

TEST_F(Graph, OnlyANodeAndTheSiblingRightAfterItSwap) {
    const NodeRef a = add(Layer), b = add(Layer), c = add(Layer);
    // Turns a, b, c into b, a, c, which sets up the refusals below.
    EXPECT_TRUE(graph.swapWithNextSibling(a, b));
    EXPECT_EQ(graph.children(graph.root()).toVector(), (Nodes{b, a, c}));
    {
        ExpectAssertion refused("precondition", 2);
        // With the order b, a, c, the node a stands between b and c. The second call also names
        // them back to front, so neither pair is a node and its direct next sibling.
        EXPECT_FALSE(graph.swapWithNextSibling(b, c));
        EXPECT_FALSE(graph.swapWithNextSibling(c, b));
    }
    EXPECT_EQ(graph.children(graph.root()).toVector(), (Nodes{b, a, c}));
}

TEST_F(Graph, AskingANodeForDataOfAnotherKindIsReportedAndGivesNone) {
    const NodeRef group = add(Group), layer = add(Layer);
    {
        ExpectAssertion reported("getForm may only be called on nodes of type Layer. node.type = Group", 1);
        EXPECT_FALSE(graph.getForm(group));
    }
    {
        ExpectAssertion reported("getModel may only be called on nodes of type Model. node.type = Layer", 1);
        EXPECT_FALSE(graph.getModel(layer));
    }
    {
        // One call gives two reports: getFormAPI() first asks getForm(), which complains about the
        // type, and then complains itself that there is no form. Both expectations must therefore
        // be open at once.
        ExpectAssertion askedForm("getForm may only be called", 1);
        ExpectAssertion reported("getFormAPI: Node has no CowForm", 1);
        EXPECT_FALSE(graph.getFormAPI(group, nullptr).isValid());
    }
    EXPECT_TRUE(graph.getFormAPI(layer, nullptr).isValid());
    // Asking for the name of a null reference yields a placeholder text, so callers that only
    // display names get something to show.
    EXPECT_TRUE(std::string(graph.getDisplayName({}).text()).ends_with("Dangling ref"));
}

TEST_F(Graph, AMaterialMustExistToBeAssigned) {
    const NodeRef layer = add(Layer);
    const MaterialHandle first = graph.getMaterial(layer);
    // Adding a material and removing it again gives a handle that was once valid but no longer has
    // a material behind it.
    const MaterialHandle deleted = MaterialList::makeWritable(graph.sharedMaterials()).addDefaultMaterial();
    MaterialList::makeWritable(graph.sharedMaterials()).remove(deleted);
    ExpectAssertion refused("Invalid material", 1);
    graph.setMaterial(layer, deleted);
    EXPECT_EQ(graph.getMaterial(layer), first);
}

TEST_F(Graph, UnusedPlatonicsAreCollectedOneLevelAtATime) {
    const NodeRef outer = addPlatonic(), inner = addPlatonic();
    // Builds a chain: links in the scene lead to outer, and outer holds the link that leads to
    // inner.
    addLink(inner, outer);
    const NodeRef link = addLink(outer), copy = graph.duplicate(link);
    // The duplicate still refers to outer, and outer to inner, so nothing is unused yet.
    graph.deleteNode(link);
    EXPECT_FALSE(graph.deleteUnusedPlatonics(false));

    // Turning the last link into a group leaves outer without users. Passing true then only tells
    // whether there is something to collect, which is why outer is still there afterwards.
    graph.changeType(copy, Group);
    EXPECT_TRUE(graph.deleteUnusedPlatonics(true));
    EXPECT_TRUE(graph.contains(outer));
    // Removing outer also removes its link to inner, so inner becomes unused only for a later
    // pass. The loop ends with the pass that finds nothing.
    while (graph.deleteUnusedPlatonics(false)) {
    }
    EXPECT_EQ(graph.children(graph.wuji()).toVector(), Nodes{graph.root()});
}

TEST_F(Graph, EmptyLayersAreCollectedButNotWhileTheirMaterialIsOnItsWay) {
    const NodeRef full = addBall(0.25f), empty = add(Layer), selected = add(Layer), filling = add(Layer);
    graph.setSelected(selected, true);
    // Starts an edit whose result isn't in the layer until refresh(), so for now the layer merely
    // looks empty.
    graph.getFormAPI(filling, nullptr).addMorvane(ballDab(5));
    graph.getFormAPI(filling, nullptr).updateSurface();
    // Nothing is offered for collection while an edit is pending, not even `empty`, which does
    // qualify once refresh() has run.
    EXPECT_FALSE(graph.deleteEmptyLayers(true, false));

    refresh();
    EXPECT_TRUE(graph.deleteEmptyLayers(false, false));
    EXPECT_FALSE(graph.contains(empty));
    // `selected` has no content either, but being selected keeps it. `filling` has received its
    // material by now.
    EXPECT_EQ(graph.children(graph.root()).toVector(), (Nodes{full, selected, filling}));
}

TEST_F(Graph, AReorderThatMovesNothingMarksNothing) {
    const NodeRef tree = add(DynamicCsgTree), only = add(Primitive, tree);
    const NodeRef group = add(Group), first = add(Layer, group), second = add(Layer, group);
    refresh();
    // New nodes carry a rebuild request, which would hide the absence of marks that is checked
    // below.
    graph.forEachNode([&](NodeRef node) { graph.clearCsgRebuild(node); });

    // Each of these leaves the rings as they were, and must not send the tree to be rebuilt.
    graph.insertBefore(only, {});
    graph.insertBefore(only, only);
    graph.insertBefore(first, first);
    // These two have different parents, so `only` is no place to insert before and `first` stays
    // put.
    graph.insertBefore(first, only);
    // Carries marks up to the ancestors, so a stray one on a child would also show in its group or
    // the root.
    graph.propagateDirty();
    for (const NodeRef node : {tree, only, group, first, second, graph.root()})
        EXPECT_EQ(graph.dirty(node), NodeDirty::None) << node.index;
    EXPECT_EQ(graph.children(group).toVector(), (Nodes{first, second}));

    // A real reorder as a counterpart: it must change the order and mark the parent.
    graph.insertBefore(second, first);
    EXPECT_EQ(graph.children(group).toVector(), (Nodes{second, first}));
    EXPECT_TRUE(hasAny(graph.dirty(group), NodeDirty::Structure));
}

TEST_F(Graph, ChangesReachAncestorsAndEveryLinkAndMarkOnlyTheirTrees) {
    const NodeRef platonic = addPlatonic(), tree = add(DynamicCsgTree, platonic), other = add(DynamicCsgTree);
    const NodeRef primitive = add(Primitive, tree), group = add(Group);
    // One link sits at the root and one in a group, so the change has to travel up through both.
    const Nodes links{addLink(platonic), addLink(platonic, group)};
    refresh();
    graph.forEachNode([&](NodeRef node) { graph.clearCsgRebuild(node); });

    // Writing back the pose it already has must not count as a change, so `other` stays unmarked.
    graph.setLocalPose(other, graph.getLocalPose(other));
    graph.setPrimitiveColor(primitive, 0xFF0000FF);
    graph.propagateDirty();
    // The comparison is exact: nodes outside the tree learn that a primitive changed but get no
    // rebuild request.
    for (const NodeRef node : {links[0], links[1], group, graph.root()})
        EXPECT_EQ(graph.dirty(node), NodeDirty::Primitive);
    EXPECT_EQ(graph.dirty(other), NodeDirty::None);
    // clearDirty() leaves the rebuild request standing. It takes clearCsgRebuild() to drop it, so
    // the tree still has it here.
    graph.clearDirty();
    EXPECT_EQ(graph.dirty(tree), NodeDirty::CsgRebuild);
}

TEST_F(Graph, AHitHoversItsSubtreeAndAStaleHitNothing) {
    const NodeRef stale = add(Camera);
    graph.deleteNode(stale);
    const NodeRef successor = add(Camera), group = add(Group), child = add(Camera, group), selected = add(Camera);
    graph.setSelected(selected, true, 4);
    // Hits and copies are indexed by node slot, so the arrays must reach at least the group's
    // index. Unset entries are null references.
    Nodes hits(group.index + 1);
    std::vector<int32_t> copies(hits.size(), 2);
    // The successor now occupies this slot, but the hit holds the older generation and must not
    // pass on to it.
    hits[stale.index] = stale;
    hits[group.index] = group;

    graph.setHoveredFromHits({hits, copies, true});
    EXPECT_FALSE(graph.isHovered(successor));
    EXPECT_EQ(graph.hovered(child), HoverMode::Hit);
    EXPECT_EQ(graph.hoverIdx(group), 2);
    // This node wasn't hit. It is hovered through its selection and takes copy 4 from there, not
    // the 2 given for the hits.
    EXPECT_EQ(graph.hovered(selected), HoverMode::Selected);
    EXPECT_EQ(graph.hoverIdx(selected), 4);
    graph.setHoveredFromHits({});
    graph.forEachNode([&](NodeRef node) { EXPECT_FALSE(graph.isHovered(node)); });
}

TEST_F(Graph, ClearingHoverAndSelectionTouchesOnlyMarkedNodesUnderTheirOwnProfileNames) {
    const NodeRef hovered = add(Camera), selected = add(Camera), untouched = add(Camera);
    graph.setHovered(hovered, HoverMode::Hit, 3);
    graph.setSelected(selected, true, 5);
    // Drops the marks left by hovering and selecting, so those found later come from the two clear
    // calls.
    graph.clearDirty();

    Timers::newFrame();
    graph.clearHovered();
    graph.clearSelected();
    EXPECT_FALSE(graph.isHovered(hovered));
    EXPECT_EQ(graph.hoverIdx(hovered), kNoCopy);
    EXPECT_FALSE(graph.isSelected(selected));
    EXPECT_EQ(graph.selectIdx(selected), kNoCopy);
    // A new node asks for a CSG rebuild until a tree takes it in.
    const auto changed = [&](NodeRef node) { return graph.dirty(node) & ~NodeDirty::CsgRebuild; };
    EXPECT_EQ(changed(hovered), NodeDirty::Hovered);
    EXPECT_EQ(changed(selected), NodeDirty::Selected);
    EXPECT_EQ(changed(untouched), NodeDirty::None);
    // The names are gathered into a set because neither their order nor other zones in the records
    // matter.
    std::set<std::string_view> zones;
    for (const TimerRecord& record : Timers::records())
        zones.insert(record.name);
    EXPECT_TRUE(zones.contains("Clear Hovered"));
    EXPECT_TRUE(zones.contains("Clear Selected"));
}

TEST_F(Graph, WalksEnterLinksAsAsked) {
    const NodeRef platonic = addPlatonic(), shown = add(Camera, platonic), first = addLink(platonic);
    const NodeRef doomed = add(Group), second = addLink(platonic);
    add(Camera, doomed);
    // The visitor deletes `doomed` while the walk is standing on it. Its child must then be
    // skipped, and the siblings still waiting must be reached.
    const auto walk = [&](FollowLinks follow) {
        Nodes visited;
        walkNodeTree(graph, graph.children(graph.root()).toVector(), follow, [&](NodeRef node) {
            visited.push_back(node);
            if (node == doomed) graph.deleteNode(node);
            return true;
        });
        return visited;
    };
    // Siblings come last to first. This walk deletes `doomed`, so the next one can't meet it and
    // the order of the two walks matters.
    EXPECT_EQ(walk(FollowLinks::No), (Nodes{second, doomed, first}));
    // Both links lead to the same platonic, yet its camera is visited once, under the link reached
    // first. The platonic itself isn't reported.
    EXPECT_EQ(walk(FollowLinks::Yes), (Nodes{second, shown, first}));

    // The platonic now contains a link to itself, which would nest without end.
    // visitThroughLinks() reports the camera once per level and stops at the depth limit.
    addLink(platonic, platonic);
    int visits = 0;
    graph.visitThroughLinks(first, [&](NodeRef node) { visits += node == shown; });
    EXPECT_EQ(visits, NodeGraph::kMaxLinkDepth);
}

TEST_F(Graph, AWalkWiderThanTheStacksInlineRoomKeepsItsPreOrder) {
    // More children than the stack keeps in place, one of them with children of its own.
    Nodes children;
    for (size_t i = 0; i < NodeStack::kInline + 9; ++i)
        children.push_back(add(Group));
    // Children 0, 1 and 2 are still waiting when this one is opened, so its kInline grandchildren
    // bring the waiting nodes to kInline + 3, past the inline room once more.
    const NodeRef inner = children[3];
    Nodes grandchildren;
    for (size_t i = 0; i < NodeStack::kInline; ++i)
        grandchildren.push_back(add(Camera, inner));

    Nodes expected{graph.root()};
    // Children are visited last to first, with the grandchildren, also reversed, directly after
    // their parent.
    for (auto child = children.rbegin(); child != children.rend(); ++child) {
        expected.push_back(*child);
        if (*child == inner) expected.insert(expected.end(), grandchildren.rbegin(), grandchildren.rend());
    }
    Nodes visited;
    walkNodeTree(graph, {graph.root()}, FollowLinks::No, [&](NodeRef node) {
        visited.push_back(node);
        return true;
    });
    EXPECT_EQ(visited, expected);
}

TEST_F(Graph, ASoleFocusedChildIsFoundOnlyWhenItIsAlone) {
    const NodeRef a = add(Camera), b = add(Camera);
    // What counts is the number of focused children, not of children: none gives no result, one
    // gives that child, two give no result again.
    EXPECT_FALSE(soleFocusedChild(graph, graph.root()));
    graph.setFocused(b, true);
    EXPECT_EQ(soleFocusedChild(graph, graph.root()), b);
    graph.setFocused(a, true);
    EXPECT_FALSE(soleFocusedChild(graph, graph.root()));
}

TEST_F(Graph, ScopePathsAreValidatedStepByStep) {
    const NodeRef platonic = addPlatonic(), child = add(Group, platonic), group = add(Group), gone = add(Group);
    const NodeRef link = addLink(platonic, {}, Pose::fromPosition({1, 0, 0})), unrelated = addPlatonic();
    graph.setRepetitions(group, {.mirrorEnable = true});
    graph.deleteNode(gone);
    // Puts the scene's own scope in front, so the cases list only the steps that differ.
    const auto pathTo = [&](std::vector<ScopeElement> inner) {
        ScopePath path = scope;
        path.elements.insert(path.elements.end(), inner.begin(), inner.end());
        return path;
    };
    // An empty reason means the path is valid. Entering a link takes the link and then its own
    // platonic, so leaving the platonic out or naming another fails with "parent". Mirroring gives
    // the group copies 0 and 1, so copy 2 is a "mirage".
    const std::pair<std::vector<ScopeElement>, std::string_view> cases[] = {
        {{{link}, {platonic}, {child}}, ""}, {{{group, 1}}, ""},       {{{link}, {child}}, "parent"},
        {{{link}, {unrelated}}, "parent"},   {{{group, 2}}, "mirage"}, {{{gone}}, "ref"},
    };
    for (const auto& [inner, expected] : cases) {
        std::string_view reason;
        EXPECT_EQ(graph.validatePath(pathTo(inner), &reason), expected.empty());
        EXPECT_EQ(reason, expected);
    }

    const ScopePath intoLink = pathTo({{link}, {platonic}});
    // Although the path ends in the platonic, the element returned is the link through which it
    // was entered.
    EXPECT_EQ(graph.checkScopePath(intoLink)->node, link);
    // With 5 the link's pose is included and the platonic adds nothing to it. A negative number
    // takes in no step and gives the identity.
    EXPECT_TRUE(isNear(intoLink.sceneFromScope(graph, 5), graph.getLocalPose(link), 1e-6f));
    EXPECT_TRUE(isNear(intoLink.sceneFromScope(graph, -2), Pose(), 1e-6f));
    // A platonic may only follow a link. Reaching it through a group is reported and yields null.
    ExpectAssertion corrupt("direct path to platonic via Group");
    EXPECT_EQ(graph.checkScopePath(pathTo({{group}, {platonic}})), nullptr);
}

} // namespace
} // namespace zq
