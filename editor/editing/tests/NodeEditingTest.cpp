/*
 * Checks the commands that arrange nodes: ordering, grouping, linking, selecting, dragging,
 * repeating, painting, importing and turning groups into assets. Most tests build a small tree
 * with the fixture's helpers, run a command in an undo step of its own, and compare the children,
 * poses and selection that result. Two things run through many of them. Commands act on the
 * selection or on the current scope, so tests set these first. A link shows a node kept outside
 * the root, so a change made through one link appears in the others too.
 */
#include <algorithm>

#include "editor/document/checkpoint/NodeGraphCheckpoint.h"
#include "editor/document/forms/FormBigData.h"
#include "editor/document/records/AssetRecord.h"
#include "editor/document/stores/ModelImport.h"
#include "editor/editing/nodes/Assets.h"
#include "editor/editing/tests/EditorTest.h"
#include "engine/analytics/testing/RecordingAnalytics.h"
#include "tests/support/ExpectAssertion.h"
#include "ui/signals/Payloads.h"

namespace zq {
namespace {

using NodeEditing = EditorTest;

// The layers' names stand for their order among the root's children, so each case can be written
// as one word before and one after. Forward means towards the first child: in "aBcD" both B and D
// pass the letter before them, giving "BaDc". In "ABcd" the neighbours A and B move back together
// past c, giving "cABd".
TEST_F(NodeEditing, ReorderingKeepsRunsTogetherAndStopsAtTheEnds) {
    using enum ReorderCommand;
    // Capitals are selected.
    const struct {
        std::string before;
        ReorderCommand command;
        std::string after;
    } cases[] = {{"aBcD", Forward, "BaDc"},  {"aBcD", BringFront, "BDac"}, {"BDac", Forward, "BDac"},
                 {"AbCd", SendBack, "bdAC"}, {"ABcd", Backward, "cABd"},   {"abcd", SendBack, "abcd"}};
    for (const auto& [before, command, after] : cases) {
        editor.newDocument();
        for (const char letter : before) {
            const NodeRef layer = addEmptyLayer();
            graph.setName(layer, LocId::literal(std::string(1, letter)));
            // The third argument adds the layer to the selection for a capital and takes it out
            // for a small letter.
            editor.selectNode({}, {layer}, std::isupper(letter));
        }
        const size_t steps = stepCount();
        EXPECT_EQ(editor.reorder(step(), command), before != after);
        // A command that changes nothing must leave no undo step, so the difference is 1 or 0,
        // just like the comparison beside it.
        EXPECT_EQ(stepCount() - steps, before != after);
        std::string order;
        for (const NodeRef child : graph.children(graph.root()))
            order += graph.getName(child).text();
        EXPECT_EQ(order, after);
    }
}

TEST_F(NodeEditing, AGroupTakesThePlaceOfItsFirstMemberAndOnlyPlainGroupsAreDissolvedNotTrees) {
    const NodeRef a = addEmptyLayer(), b = addEmptyLayer(), c = addEmptyLayer(), d = addEmptyLayer();
    // The members b and d are not neighbours. The group takes the place of b, and c, which lay
    // between them, follows it.
    const NodeRef made = group({b, d}, at(1));
    EXPECT_EQ(children(graph.root()), (Nodes{a, made, c}));
    EXPECT_EQ(children(made), (Nodes{b, d}));
    EXPECT_EQ(selection(), Nodes{made});
    EXPECT_EQ(graph.getLocalPose(made), at(1));

    NodeRef tree;
    {
        auto undoStep = step();
        undoStep->checkpoint();
        tree = graph.createNode(NodeType::DynamicCsgTree, graph.root());
    }
    const NodeRef primitive = addPrimitive(tree, PrimClass::Cuboid, Vec3(0.1f));
    // Both containers are selected, but ungrouping may open only the plain group.
    select({made, tree});
    editor.ungroupSelection(step());
    // The members b and d return to where the group stood, in their own order, and the tree is
    // left as it was.
    EXPECT_EQ(children(graph.root()), (Nodes{a, b, d, c, tree}));
    EXPECT_EQ(children(tree), Nodes{primitive});
}

TEST_F(NodeEditing, ALinkOfANodeWhoseRotationIsNotUnitSharesAGroupWhoseRotationIs) {
    const NodeRef layer = addEmptyLayer();
    Pose broken = at(1);
    // A rotation of length 2 instead of 1. The new group must not inherit that fault along with
    // the pose.
    broken.rotation = Quat(2, 0, 0, 0);
    graph.setLocalPose(layer, broken);
    select({layer});
    focusFromSelection(graph);
    // One report of the broken pose is expected while the links are made.
    const morvane::test::ExpectAssertion reported("ZqW: NaN Pose Detected", 1);
    const Nodes made = editor.makeLinks(step());
    ASSERT_EQ(made.size(), 1u);
    const Pose shared = graph.getLocalPose(graph.linkTarget(made.front()));
    // The length is corrected, but the position must be carried over unchanged.
    EXPECT_FLOAT_EQ(length(shared.rotation), 1);
    EXPECT_EQ(shared.position, broken.position);
}

TEST_F(NodeEditing, ALinkTakesTheNodesPlaceAndStateAndUnlinkingLeavesTheOriginalToTheOtherLinks) {
    const NodeRef before = addEmptyLayer(), layer = addEmptyLayer(at(1)), after = addEmptyLayer();
    select({layer});
    // The layer is selected, focused and hidden, so that the test can see all three states pass to
    // the link.
    graph.setHidden(layer, true);
    focusFromSelection(graph);
    const Nodes made = editor.makeLinks(step());
    ASSERT_EQ(made.size(), 1u);
    const NodeRef shownBy = made.front(), original = graph.linkTarget(shownBy);
    EXPECT_EQ(children(graph.root()), (Nodes{before, shownBy, after}));
    // A layer is not shared as it stands: a group is put around it, kept outside the root, and the
    // link shows that group.
    EXPECT_EQ(graph.type(original), NodeType::Group);
    EXPECT_EQ(graph.parent(original), graph.wuji());
    EXPECT_EQ(children(original), Nodes{layer});
    EXPECT_TRUE(graph.isSelected(shownBy) && graph.isFocused(shownBy) && graph.isHidden(shownBy));
    // The layer gives these states up. Were it still hidden, it would stay out of sight in every
    // link to it.
    EXPECT_FALSE(graph.isSelected(layer) || graph.isFocused(layer) || graph.isHidden(layer));

    // A group is shared itself.
    const NodeRef held = group({before});
    focusFromSelection(graph);
    const NodeRef groupLink = editor.makeLinks(step()).front();
    // Here the link's target is the very group that was selected, with no second group around it.
    EXPECT_EQ(graph.linkTarget(groupLink), held);
    EXPECT_EQ(graph.parent(held), graph.wuji());
    editor.clearFocusAndCopyIndex();

    // A second link to the same original, so that unlinking the first must copy the content and
    // not take it away.
    const NodeRef other = graph.createNode(NodeType::Link, graph.root(), original);
    graph.setHidden(shownBy, false);
    // The link is moved after it was made, so the copy's place must come from the link's present
    // pose.
    editor.setSceneFromNode(shownBy, at(0, 2));
    select({shownBy});
    editor.unlinkSelection(step());
    EXPECT_FALSE(graph.contains(shownBy));
    EXPECT_TRUE(graph.contains(original)) << "for the other links to it";
    const Nodes now = children(graph.root());
    // The four are the link to the group, the unlinked copy, the layer that came after it and the
    // second link. The copy has the place of the link it replaces.
    ASSERT_EQ(now.size(), 4u);
    EXPECT_EQ(now[0], groupLink);
    EXPECT_EQ(now[2], after);
    EXPECT_EQ(now[3], other);
    const NodeRef copy = now[1];
    EXPECT_EQ(graph.type(copy), NodeType::Group);
    ASSERT_EQ(children(copy).size(), 1u);
    // The layer is at x = 1 within its group and the link at y = 2, which together make (1, 2).
    EXPECT_TRUE(isNear(scenePose(children(copy).front()), at(1, 2), 1e-6f)) << "where the link showed it";
    EXPECT_EQ(selection(), Nodes{copy});
}

TEST_F(NodeEditing, SelectionTakesWholeSubtreesAndRecordsOnlyChanges) {
    const NodeRef layer = addEmptyLayer();
    const NodeRef container = group({layer});
    // With repetition on, the container has several copies, so that copy 3 can be picked below.
    editor.setRadialOnSelection(step(), true);
    editor.selectNode(step(), {container, 3});
    EXPECT_EQ(graph.selectIdx(container), 3);
    // The copy index belongs to the node that was picked. What lies below it is selected too, but
    // with index 0.
    EXPECT_EQ(graph.selectIdx(layer), 0);

    const size_t steps = stepCount();
    // The selection is already so, and a repeated choice must not add an undo step. The same goes
    // for the two calls after it.
    editor.selectNode(step(), {container, 3});
    EXPECT_FALSE(selectHovered(graph, step()));
    const ExpectAssertion refusal{"Target is not atScope"};
    // The layer is inside the container and thus no direct child of the current scope, so it is
    // refused.
    editor.selectNode(step(), {layer});
    EXPECT_EQ(stepCount(), steps);

    editor.selectNode(step(), {container, 1}, false);
    // Deselecting reaches the members as well, though copy 1 was named and copy 3 was the one
    // selected.
    EXPECT_FALSE(graph.isSelected(layer));
}

TEST_F(NodeEditing, HiddenChildrenStayOutOfSelectAllAndComeBackSelected) {
    const NodeRef hidden = addEmptyLayer(), shown = addEmptyLayer();
    select({hidden});
    editor.hideSelection(step());
    editor.selectAllInScope(step());
    EXPECT_EQ(selection(), Nodes{shown});
    // Inverting looks at hidden children too, unlike selecting all: the shown layer drops out and
    // the hidden one comes in.
    editor.invertSelectionInScope(step());
    EXPECT_EQ(selection(), Nodes{hidden});
    // Cleared first, so that the selection found below can only come from unhiding.
    select({});
    editor.unhideAll(step());
    EXPECT_FALSE(graph.isHidden(hidden));
    EXPECT_EQ(selection(), Nodes{hidden});
}

TEST_F(NodeEditing, AFullPathThroughALinkIsSelectedInItsOwnScope) {
    const NodeRef layer = addEmptyLayer(at(1));
    const NodeRef shownBy = link(layer, kOddPose);
    // The path names both the link and the group that it shows, because the same group could be
    // reached through another link.
    const std::vector<ScopeElement> path{
        {graph.wuji()}, {graph.root()}, {shownBy}, {graph.linkTarget(shownBy)}, {layer}};
    ASSERT_TRUE(editor.selectFullPath(step(), path));
    // The scope is the shared group, yet the node that stands for it in the scene is the link
    // through which it was entered.
    EXPECT_EQ(editor.scopeGetInstanceNode().node, shownBy);
    Pose pose;
    EXPECT_EQ(editor.getActiveLayer(&pose), layer);
    // The link's pose comes first and the layer's second. As the odd pose turns and scales, the
    // other order would put the layer elsewhere.
    EXPECT_TRUE(isNear(pose, kOddPose * at(1), 1e-5f));
    EXPECT_TRUE(isNear(computeSceneFromScopePath(graph, path), pose, 1e-5f));

    // Without its last element the path ends at the shared group, and what gets selected is the
    // link that shows it.
    ASSERT_TRUE(editor.selectFullPath(step(), {path.begin(), path.end() - 1}));
    EXPECT_EQ(selection(), Nodes{shownBy});
    EXPECT_FALSE(editor.getActiveLayer());
}

TEST_F(NodeEditing, DragCopiesSpreadAlongTheMoveAndOneOfThemCanChangeScope) {
    const NodeRef target = addEmptyLayer(at(0, 9));
    const NodeRef member = addEmptyLayer();
    const NodeRef source = group({member});
    // One step is held for the whole drag, from the copies to the change of scope.
    auto drag = step();
    focusFromSelection(graph);
    for (const int copy : {0, 1, 2})
        duplicateFocused(graph, copy);
    // A move of 3 shared out over three copies gives steps of 1, so the four nodes stand at x = 0,
    // 1, 2 and 3.
    editor.transformFocused(drag, at(3), 3);
    const Nodes row = children(graph.root());
    ASSERT_EQ(row.size(), 5u);
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(isNear(scenePose(graph.firstChild(row[i + 1])), at(float(i)), 1e-5f));

    // The drag goes into the target and the remaining copies are dropped: one node moves in, and
    // the source stays behind in the root.
    ASSERT_TRUE(editor.scopeIn(drag, {target}, {.dragSelection = true, .dropCopies = true}));
    // No copies are left to delete, since changing scope has removed them already.
    EXPECT_FALSE(deleteCopies(graph));
    EXPECT_EQ(children(graph.root()), (Nodes{target, source}));
    EXPECT_EQ(children(source), Nodes{member});
    // The target was a plain layer. It now has two children: first one with the layer's old pose,
    // then the copy that was dragged in.
    ASSERT_EQ(children(target).size(), 2u);
    EXPECT_EQ(scenePose(graph.firstChild(target)), at(0, 9));
    EXPECT_EQ(graph.getLastChild(target), row[1]);
}

TEST_F(NodeEditing, NothingIsDraggedAcrossTheEdgeOfACsgTree) {
    const NodeRef layer = addEmptyLayer();
    const NodeRef tree = editor.addCsgTree(step(), graph.root(), {}, kResolution);
    const NodeRef primitive = addPrimitive(tree, PrimClass::Cuboid, Vec3(0.1f));
    // Focused as a drag would leave it, so that the change of scope tries to take the layer along.
    editor.focusChild(layer);
    EXPECT_FALSE(editor.scopeIn(step(), {tree}, {.dragSelection = true}));
    editor.clearFocusAndCopyIndex();
    // Entering the tree without dragging anything is allowed, and it sets up the attempt in the
    // other direction.
    editor.scopeIn(step(), {tree});
    editor.focusChild(primitive);
    EXPECT_FALSE(editor.scopeOut(step(), {.dragSelection = true}));
    ASSERT_EQ(hooks.toasts.size(), 2u);
    // The user is told which way was refused, so the two messages must differ.
    EXPECT_STRNE(hooks.toasts[0].text(), hooks.toasts[1].text());

    // With the scope still inside the tree, the camera and the layer are both refused, each with
    // one report.
    const ExpectAssertion refusals{"scope is in csg tree", 2};
    EXPECT_FALSE(editor.addCamera(step(), {}, CameraConfig::perspective()));
    EXPECT_FALSE(addEmptyLayer());
}

TEST_F(NodeEditing, TheSelectedCopyStaysInPlaceWhenItsRepetitionIsTurnedOff) {
    const NodeRef layer = addEmptyLayer(at(1, 2));
    const NodeRef shownBy = link(layer, kOddPose);
    editor.scopeIn(step(), {shownBy});
    // The shared group is moved as well, so that the copy's place depends on the link, the group
    // and the layer together.
    editor.setSceneFromNode(editor.scopeNode(), at(0.5f));
    // The count is set while repetition is still off and is not taken: six copies are found below,
    // not nine.
    editor.setRadialCountOnSelection(step(), 9);
    editor.setRadialOnSelection(step(), true);
    EXPECT_EQ(graph.getRepetitions(layer).copyCount(), 6);

    // Taken before the repetition is turned off, since copy 2 no longer exists afterwards.
    const Pose copyPose = scenePose(layer, 2);
    editor.selectNode(step(), {layer, 2});
    editor.setRadialOnSelection(step(), false);
    // The layer itself moves to where copy 2 was, so what the user had selected does not jump.
    EXPECT_TRUE(isNear(scenePose(layer), copyPose, 1e-5f));
    EXPECT_EQ(graph.selectIdx(layer), 0);
    EXPECT_FALSE(graph.isFocused(layer));
}

TEST_F(NodeEditing, ARadialCountBelowOneIsTakenAsOneSoThatTheDocumentStaysSound) {
    const NodeRef layer = addEmptyLayer();
    // Both kinds of radial symmetry are turned on first, so that the counts set in the loop take
    // effect.
    editor.setRadialOnSelection(step(), true);
    editor.setLayerRadialOnSelection(step(), true);
    for (const int32_t count : {0, -5, -100, 8}) {
        editor.setRadialCountOnSelection(step(), count);
        editor.setLayerRadialCountOnSelection(step(), count);
        // The counts 0, -5 and -100 are all kept as 1, while 8 passes unchanged.
        const int32_t kept = std::max(count, 1);
        EXPECT_EQ(graph.getRepetitions(layer).radialCount, kept) << count;
        EXPECT_EQ(graph.getSymmetries(layer).radialCount, kept) << count;
        // The captured document must pass its own check after every count, including those that
        // had to be raised.
        EXPECT_TRUE(NodeGraphCheckpoint::capture(graph)->check()) << count;
    }
}

TEST_F(NodeEditing, TheSelectedSubtreesAreWalkedFirstChildFirstAndEachLinkedGroupOnce) {
    const NodeRef first = addEmptyLayer();
    const NodeRef inner = addEmptyLayer(), last = addEmptyLayer();
    const NodeRef container = group({inner, last});
    const NodeRef outside = addEmptyLayer();
    const NodeRef shared = addEmptyLayer();
    const NodeRef shownBy = link(shared);
    // A second link to the same group, made on the graph, so that the walk meets the shared
    // content twice.
    const NodeRef alsoShownBy = graph.createNode(NodeType::Link, graph.root(), graph.linkTarget(shownBy));
    ASSERT_EQ(children(graph.root()), (Nodes{first, container, outside, shownBy, alsoShownBy}));
    select({first, container, shownBy, alsoShownBy});

    const auto walk = [&](const std::function<bool(NodeRef)>& enter) {
        Nodes visited;
        editor.walkSelectedSubtrees([&](NodeRef node) {
            visited.push_back(node);
            return enter(node);
        });
        return visited;
    };
    // Below a node the last child comes first. The linked group itself is never visited, and only the first link
    // taken enters it; what is not selected stays out.
    EXPECT_EQ(walk([](NodeRef) { return true; }), (Nodes{first, container, last, inner, shownBy, shared, alsoShownBy}));
    // A visitor that returns false keeps the walk out of that node's children, so `inner` and
    // `last` go missing while the rest is unchanged.
    EXPECT_EQ(walk([&](NodeRef node) { return node != container; }),
              (Nodes{first, container, shownBy, shared, alsoShownBy}));

    select({});
    EXPECT_EQ(walk([](NodeRef) { return true; }), Nodes{});
    // The collection of one type goes through the same walk.
    select({container, alsoShownBy});
    Nodes layers = editor.collectSelectedOfType(NodeType::Layer), expected{inner, last, shared};
    // Both lists are sorted by index, so this check covers which layers are collected and not
    // their order.
    for (Nodes* nodes : {&layers, &expected})
        std::ranges::sort(*nodes, {}, &NodeRef::index);
    EXPECT_EQ(layers, expected);
}

TEST_F(NodeEditing, PaintAndMaterialFollowLinksButSymmetryDoesNot) {
    // One layer sits in the group itself, one is reached only through a link inside it, and one is
    // not in the selection.
    const NodeRef own = addSphere(), shared = addSphere(at(1)), outside = addSphere(at(2));
    group({own, link(shared)});
    const MaterialHandle material = MaterialList::makeWritable(graph.sharedMaterials()).addDefaultMaterial();
    editor.setMaterialOnSelection(step(), material);
    editor.setLayerMirrorOnSelection(step(), true);
    editor.paintBucketSelection(step(), 0x0000FF);
    settle();

    for (const NodeRef layer : {own, shared, outside}) {
        Ray ray{scenePose(layer).position - Vec3::unitY()};
        // The paint has no green in it, so a green value close to zero shows that the layer was
        // painted. The outside layer must keep its colour.
        EXPECT_EQ(editor.raycastSurface(ray, false)->color.g < 0.01f, layer != outside);
        EXPECT_EQ(graph.getMaterial(layer) == material, layer != outside);
        // Mirroring and its lock stay with the layer that is directly in the group. A shared layer
        // is shown elsewhere too, and keeps its own symmetry.
        EXPECT_EQ(graph.getSymmetries(layer).mirrorEnable, layer == own);
        EXPECT_EQ(graph.getLocks(layer).mirror, layer == own);
    }
}

TEST_F(NodeEditing, WithNothingSelectedEveryChildIsPaintedAndMirroredButNoneGetsTheMaterial) {
    const NodeRef first = addSphere(), second = addSphere(at(1));
    const NodeRef container = group({second});
    // Grouping leaves the new group selected, so the selection has to be emptied before the
    // commands run.
    select({});
    const MaterialHandle material = MaterialList::makeWritable(graph.sharedMaterials()).addDefaultMaterial();
    editor.setMaterialOnSelection(step(), material);
    editor.setLayerMirrorOnSelection(step(), true);
    editor.setRadialOnSelection(step(), true);
    editor.setLayerRadialCountOnSelection(step(), 3);
    editor.paintBucketSelection(step(), 0x0000FF);
    settle();

    for (const NodeRef layer : {first, second}) {
        Ray ray{scenePose(layer).position - Vec3::unitY()};
        EXPECT_LT(editor.raycastSurface(ray, false)->color.g, 0.01f);
        // The material is the exception: with an empty selection it goes to no layer at all.
        EXPECT_NE(graph.getMaterial(layer), material);
        EXPECT_TRUE(graph.getSymmetries(layer).mirrorEnable && graph.getLocks(layer).mirror);
        // The radial count waits for radial symmetry to be on.
        EXPECT_EQ(graph.getSymmetries(layer).radialCount, Repetition().radialCount);
    }
    // Repetition is the children's own, not their members'.
    EXPECT_TRUE(graph.getRepetitions(first).radialEnable && graph.getRepetitions(container).radialEnable);
    // The second layer sits inside the container, so the repetition of the container does not show
    // on it.
    EXPECT_FALSE(graph.getRepetitions(second).radialEnable);
}

TEST_F(NodeEditing, LoadedVolumesBecomeAGroupWithALayerForEachPlacement) {
    const NodeRef source = addSphere();
    // One published surface with two placements, which must give two layers.
    const SculptVolumeInstances volume{graph.getForm(source)->layer->publishedState(), {at(1), at(2)}};
    const Nodes layers = children(editor.addGroup(step(), kOddPose, {&volume, 1}, editor.getActiveMaterial()));
    settle();
    ASSERT_EQ(layers.size(), 2u);
    // The placements count within the new group, so the group's odd pose is applied on the
    // outside.
    EXPECT_TRUE(isNear(scenePose(layers[1]), kOddPose * at(2), 1e-5f));
    // Compared exactly and not within a tolerance: loading a volume must not resample it.
    EXPECT_DOUBLE_EQ(volumeOf(layers[1]), volumeOf(source));
    EXPECT_EQ(editor.scopeNode(), graph.root());
}

/// The path to a leaf, which `scopeIn` does not enter.
void enterLeaf(Editor& editor, NodeRef leaf) {
    // Takes the current path and adds the leaf to it, so that the scope is set directly.
    std::vector<ScopeElement> path = editor.scopePath().elements;
    path.push_back({leaf});
    editor.assignScopePath(std::move(path));
}

TEST_F(NodeEditing, ALayerScopeGetsItsNewLayerBesideItOrBecomesAGroupWhenShared) {
    const NodeRef layer = addSphere(kOddPose);
    enterLeaf(editor, layer);
    // A layer cannot hold another one, so the new layer goes into the parent and the scope moves
    // up to it.
    const NodeRef sibling = editor.addLayer(step(), at(1));
    EXPECT_EQ(graph.parent(sibling), graph.root());
    EXPECT_EQ(editor.scopeNode(), graph.root());
    // The given pose counts in the parent's frame; the odd pose of the layer that was the scope
    // has no part in it.
    EXPECT_TRUE(isNear(graph.getLocalPose(sibling), at(1), 1e-6f));

    enterLeaf(editor, layer);
    editor.duplicateScopeLayer(step());
    // After duplicating, the scope is the copy, which is how the test gets hold of it.
    const NodeRef copy = editor.scopeNode();
    EXPECT_NE(copy, layer);
    EXPECT_EQ(graph.type(copy), NodeType::Layer);
    EXPECT_EQ(graph.parent(copy), graph.root());
    settle();
    EXPECT_DOUBLE_EQ(volumeOf(copy), volumeOf(layer));

    // Through a link the shared layer itself turns into a group, keeping its handle, so every link shows both.
    const NodeRef shownBy = link(addSphere(), at(0, 3));
    const NodeRef shared = graph.linkTarget(shownBy);
    // The path must go through the link before the shared node, as it is the link that leads out
    // of the root.
    enterLeaf(editor, shownBy);
    enterLeaf(editor, shared);
    const NodeRef added = editor.addLayer(step(), {});
    EXPECT_EQ(graph.type(shared), NodeType::Group);
    EXPECT_EQ(editor.scopeNode(), shared);
    ASSERT_EQ(children(shared).size(), 2u);
    EXPECT_EQ(graph.type(children(shared)[0]), NodeType::Layer);
    // The content that was there stays first and the new layer follows it.
    EXPECT_EQ(children(shared)[1], added);

    enterLeaf(editor, children(shared)[0]);
    editor.duplicateScopeLayer(step());
    EXPECT_EQ(graph.parent(editor.scopeNode()), shared);
    // The duplicate is added beside the layer inside the shared group, making three children, and
    // does not end up at the root.
    EXPECT_EQ(children(shared).size(), 3u);
}

TEST_F(NodeEditing, ImportedModelsArePlacedOnceOrThroughLinksToOneSharedGroup) {
    // The models are created without a mesh, as only their placement in the graph is looked at.
    const auto record = [](std::string name, std::vector<Pose> instances) {
        return ModelAndInstances{std::move(name), ModelBigData::instance().create(), std::move(instances)};
    };
    const NodeRef scope = editor.scopeNode();
    const size_t steps = stepCount();
    std::vector<ModelAndInstances> single;
    single.push_back(record("chair", {at(1)}));
    // Taken before the vector is moved into the call, after which it can no longer be read.
    const ModelHandle chair = single.front().model;
    const NodeRef model = editor.addModels(step(), kOddPose, std::move(single));
    ASSERT_TRUE(model);
    // One model in one place needs neither a group nor a link: the node returned is the model
    // itself.
    EXPECT_EQ(graph.type(model), NodeType::Model);
    EXPECT_EQ(graph.getModel(model), chair);
    EXPECT_STREQ(graph.getName(model).text(), "chair");
    EXPECT_TRUE(isNear(scenePose(model), kOddPose * at(1), 1e-5f));
    EXPECT_EQ(stepCount(), steps + 1);

    std::vector<ModelAndInstances> several;
    several.push_back(record("bolt", {at(1), at(2), at(3)}));
    several.push_back(record("plate", {at(4)}));
    // A model without any placement adds nothing.
    several.push_back(record("unplaced", {}));
    const NodeRef container = editor.addModels(step(), {}, std::move(several));
    const Nodes placed = children(container);
    // Three links for the bolt, one node for the plate and none for the unplaced model make four.
    ASSERT_EQ(placed.size(), 4u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(graph.type(placed[i]), NodeType::Link);
        // All three bolts show the same group, so the model is held once however many places it
        // has.
        EXPECT_EQ(graph.linkTarget(placed[i]), graph.linkTarget(placed[0]));
        EXPECT_STREQ(graph.getName(placed[i]).text(), "bolt");
        EXPECT_TRUE(isNear(graph.getLocalPose(placed[i]), at(float(i + 1)), 1e-6f));
    }
    const NodeRef shared = graph.linkTarget(placed[0]);
    EXPECT_TRUE(graph.isPlatonic(shared));
    ASSERT_EQ(children(shared).size(), 1u);
    EXPECT_EQ(graph.type(children(shared)[0]), NodeType::Model);
    EXPECT_EQ(graph.type(placed[3]), NodeType::Model);
    EXPECT_STREQ(graph.getName(placed[3]).text(), "plate");
    EXPECT_EQ(graph.parent(container), scope);

    // The whole import was one step, so a single undo removes it and leaves the earlier chair in
    // place.
    EXPECT_TRUE(editor.undo());
    EXPECT_FALSE(graph.contains(container));
    EXPECT_TRUE(graph.contains(model));

    const NodeRef tree = editor.addCsgTree(step(), graph.root(), {}, kResolution);
    editor.scopeIn(step(), {tree});
    const ExpectAssertion refused{"Cannot add NodeType::Model to this scope"};
    std::vector<ModelAndInstances> inside;
    inside.push_back(record("inside", {Pose()}));
    // The refusal gives back an empty node.
    EXPECT_FALSE(editor.addModels(step(), {}, std::move(inside)));
}

TEST_F(NodeEditing, OnlyFilledGroupsBecomeAssetsAndTheyAreListedByName) {
    const NodeRef layer = addEmptyLayer();
    EXPECT_TRUE(assets::canGroupIntoAsset(graph, layer));
    Nodes groups{group({layer}), group({addEmptyLayer()}), group({addEmptyLayer()})};
    // The same layer qualified before it was put into a group, and now it does not.
    EXPECT_FALSE(assets::canGroupIntoAsset(graph, layer));
    EXPECT_FALSE(canBeAsset(graph, layer));
    // A group without members has nothing to export.
    EXPECT_FALSE(canBeAsset(graph, group({})));

    const char* const names[] = {"b", "a", "B"};
    for (size_t i = 0; i < groups.size(); ++i) {
        ASSERT_TRUE(canBeAsset(graph, groups[i]));
        graph.setName(groups[i], LocId::literal(names[i]));
        assets::makeAsset(graph, groups[i]);
    }
    std::string listed;
    for (const assets::AssetEntry& entry : assets::listAssets(graph).entries)
        listed += entry.name;
    // The order follows the character codes, in which capitals come before small letters, so "B"
    // is listed ahead of "a" and "b".
    EXPECT_EQ(listed, "Bab");
}

TEST_F(NodeEditing, AGroupIsAssetContentWhenAllItsChildrenAreAndCsgMembersOnlyWhenAllowed) {
    const NodeRef layers = group({addEmptyLayer(), group({})});
    const NodeRef camera = group({editor.addCamera(step(), {}, CameraConfig::perspective())});
    const NodeRef tree = editor.addCsgTree(step(), graph.root(), {}, kResolution);
    const NodeRef primitive = addPrimitive(tree, PrimClass::Cuboid, Vec3(0.1f));
    const NodeRef member = addPrimitive(tree, PrimClass::Cuboid, Vec3(0.1f));
    // The group below is made in the current scope, which must be the tree for it to count as part
    // of the tree.
    ASSERT_TRUE(editor.scopeIn(step(), {tree}));
    const NodeRef inner = group({member});
    ASSERT_TRUE(graph.getCsgParams(inner).isInCsg());
    const struct {
        const char* what;
        NodeRef node;
        // The first flag is the answer expected when members of a CSG tree are allowed, the second
        // the answer when they are not.
        bool allowed, refused;
    } cases[] = {
        {"a layer beside an empty group", layers, true, true},
        {"a camera", camera, true, true},
        {"a CSG tree", tree, true, true},
        {"a member of a CSG tree", primitive, true, false},
        {"a group inside a CSG tree", inner, true, false},
    };
    for (const auto& [what, node, allowed, refused] : cases) {
        EXPECT_EQ(isAssetContent(graph, node, true), allowed) << what;
        EXPECT_EQ(isAssetContent(graph, node, false), refused) << what;
    }
    EXPECT_FALSE(assets::canGroupIntoAsset(graph, primitive));
}

TEST_F(NodeEditing, MakingAnAssetGivesTheGroupAFreshRecordAndCountsIt) {
    // Set up before the first asset is made, so that it records the events of both calls.
    analytics::test::RecordingAnalytics analytics;
    const NodeRef chair = group({addEmptyLayer()});
    graph.setName(chair, LocId::literal("Chair"));
    const assets::AssetEntry first = assets::makeAsset(graph, chair);
    EXPECT_EQ(first.name, "Chair");
    EXPECT_EQ(first.node, chair);
    EXPECT_EQ(first.record, graph.getAssetRecord(chair));
    EXPECT_FALSE(first.changed);
    // The picture's file name comes from the node's index, so renaming the group does not change
    // it.
    EXPECT_EQ(first.screenshotPath, Path(PathRoot::TempDirectory, fmt::format("screenshots/{}.png", chair.index)));
    EXPECT_EQ(first.screenshotTime, assets::AssetEntry::kNever);
    EXPECT_EQ(first.lastScreenshotCheck, assets::AssetEntry::kNever);
    EXPECT_EQ(first.record->assetDescription, "");
    EXPECT_EQ(first.record->exportOptions, meshio::defaultAssetExportOptions());
    EXPECT_FALSE(first.record->isChosen);

    // Making it again starts over from a new record.
    AssetRecordRef edited = graph.getAssetRecord(chair);
    // Writing goes to a record of this handle's own, which is then given to the node in place of
    // the first one.
    edited.write().assetDescription = "oak";
    edited.write().isChosen = true;
    graph.setAssetRecord(chair, edited);
    const assets::AssetEntry second = assets::makeAsset(graph, chair);
    // Making the asset again replaces the edited record, and the description and the choice return
    // to their defaults.
    EXPECT_NE(second.record, edited);
    EXPECT_EQ(graph.getAssetRecord(chair), second.record);
    EXPECT_EQ(second.record->assetDescription, "");
    EXPECT_FALSE(second.record->isChosen);

    // One event for each call, though both calls were for the same node.
    ASSERT_EQ(analytics.events.size(), 2u);
    for (const analytics::Event& event : analytics.events)
        for (const auto& [key, value] : {std::pair{"event.workflow", "EXPORT"}, {"event.subcategory", "Asset"}}) {
            const std::string* field = event.find(key);
            // A missing field is compared as "(none)", so the test reports it instead of reading
            // through a null pointer.
            EXPECT_EQ(field ? *field : "(none)", value) << key;
        }
    EXPECT_EQ(analytics.types(), (std::vector<std::string>{"success/create-asset", "success/create-asset"}));
}

TEST_F(NodeEditing, ACommittedEntryGivesItsNodeTheTypedNameAndTheEditedRecord) {
    const NodeRef rock = group({addEmptyLayer()});
    graph.setName(rock, LocId::literal("Stone"));
    assets::AssetEntry entry = assets::makeAsset(graph, rock);
    // Kept to show that editing the entry does not reach the record the node had before: it still
    // says usd after the entry has changed to glb.
    const AssetRecordRef before = graph.getAssetRecord(rock);
    entry.name = "Rock {0}";
    entry.nameEdited = 1;
    entry.record.write().exportOptions.fileFormat = meshio::FileFormat::glb;
    // The test sets both marks itself, as an edit would; committing must write the values to the
    // node and then clear the marks.
    entry.changed = true;
    entry.commit(graph);

    // The typed text is the name as it stands: braces are not placeholders.
    EXPECT_STREQ(graph.getDisplayName(rock).text(), "Rock {0}");
    EXPECT_EQ(graph.getAssetRecord(rock), entry.record);
    EXPECT_EQ(graph.getAssetRecord(rock)->exportOptions.fileFormat, meshio::FileFormat::glb);
    EXPECT_EQ(before->exportOptions.fileFormat, meshio::FileFormat::usd);
    EXPECT_FALSE(entry.changed);
    EXPECT_EQ(entry.nameEdited, 0);
    // An entry read afresh from the graph must show the committed name too.
    EXPECT_EQ(assets::getAssetEntry(graph, rock)->name, "Rock {0}");
}

TEST_F(NodeEditing, ACommittedEntryWithOnlyItsRecordEditedKeepsTheNodesName) {
    const NodeRef crate = group({addEmptyLayer()});
    // The name is a key to be translated, unlike the literal names used in the other tests.
    graph.setName(crate, LocId("UnnamedAsset"));
    assets::AssetEntry entry = assets::makeAsset(graph, crate);
    // The name counts as untouched, and it must stay so even though the record is edited next.
    EXPECT_EQ(entry.nameEdited, 0);
    entry.record.write().isChosen = true;
    entry.changed = true;
    entry.commit(graph);

    // An untyped name stays a translated one rather than freezing into the text of the current language.
    EXPECT_TRUE(graph.getName(crate).is("UnnamedAsset"));
    // The edit of the record still has to arrive, with or without a new name.
    EXPECT_TRUE(graph.getAssetRecord(crate)->isChosen);
}

} // namespace
} // namespace zq
