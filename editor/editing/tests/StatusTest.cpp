/*
 * Checks what the editor derives from the selection and the scope: feedback summaries, available
 * actions, bounds and placements, and the work that a frame does. Tests change the graph or the
 * selection and then call updateInstanceCache, which refreshes the instance cache and returns the
 * feedback; the bounds functions read that cache, so the call has to come first. The last tests
 * read the names in Timers to see which passes ran.
 */
#include "editor/editing/selection/SelectionBounds.h"
#include "editor/editing/status/ActionAvailability.h"
#include "editor/editing/tests/EditorTest.h"
#include "engine/core/Timers.h"

#include <set>

namespace zq {
namespace {

struct Status : EditorTest {
    // The bounds come from the instance cache, so it is refreshed on each call and a test can
    // change the graph just before.
    SelectionPlacement placement() {
        editor.updateInstanceCache();
        return computeSelectionBounds(graph, editor.instanceCache(), editor.scopePath());
    }

    // newFrame comes first so that the records belong to this frame. The set drops order and
    // repeats, leaving only which timers ran.
    std::set<std::string> timersOfFrame() {
        Timers::newFrame();
        frame();
        std::set<std::string> names;
        for (const TimerRecord& record : Timers::records())
            names.insert(record.name);
        return names;
    }
};

TEST_F(Status, FeedbackAndActionsFollowTheSelection) {
    const NodeRef plain = addEmptyLayer(), mirrored = addEmptyLayer();
    select({mirrored});
    editor.setLayerMirrorOnSelection(step(), true);
    const EditorFeedback& feedback = editor.updateInstanceCache();
    EXPECT_TRUE(feedback.selectionChanged);
    EXPECT_TRUE(feedback.layerSymmetryTri.mirrorEnable.isUniform());
    EXPECT_EQ(feedback.selectedMirrorLocked, 1);
    ActionAvailability actions = getActionAvailability(editor, false);
    EXPECT_TRUE(actions.canMakeStamp && actions.showResolution && actions.canMakeLink && !actions.canMerge &&
                !actions.showConvertToMorvane);
    // The change is reported by one update only: a second one with the same selection says false.
    EXPECT_FALSE(editor.updateInstanceCache().selectionChanged);

    select({plain, mirrored});
    // One layer is mirrored and the other is not, so the value is neither on nor off.
    EXPECT_TRUE(editor.updateInstanceCache().layerSymmetryTri.mirrorEnable.isMixed());

    group({plain, mirrored});
    // The new group is what is selected now, and the two layers inside it are what is counted.
    EXPECT_EQ(editor.updateInstanceCache().selectedLayerCount, 2);
    actions = getActionAvailability(editor, false);
    EXPECT_TRUE(actions.canMerge && actions.canUngroup && !actions.canMakeStamp && !actions.canUnlink);
}

// Two summaries of brush symmetry: over the chosen layers at or below the scope (the selected ones or, with nothing
// selected, all of them) and over the selected layers alone. A selected group brings the layers inside it.
TEST_F(Status, TheLayerSymmetryIsThatOfTheChosenLayersAndTheSelectedOnesThatOfTheSelectionAlone) {
    const NodeRef loose = addEmptyLayer(), first = addEmptyLayer(), second = addEmptyLayer();
    // Symmetry is set through the selection, so each set of layers is selected in turn: first and
    // second get the mirror, loose gets eight radial copies. They are grouped only afterwards.
    select({first, second});
    editor.setLayerMirrorOnSelection(step(), true);
    select({loose});
    editor.setLayerRadialOnSelection(step(), true);
    editor.setLayerRadialCountOnSelection(step(), 8);
    const NodeRef holder = group({first, second});

    const LayerSymmetry mirrored{.mirrorEnable = true}, spun{.radialEnable = true, .radialCount = 8};
    const LayerSymmetry both{.mirrorEnable = true, .radialEnable = true, .radialCount = 8};
    const LayerSymmetry none = EditorFeedback::kEmptySummary;
    // At the root with nothing selected, all three layers are summarised. A feature that any of
    // them has shows as on, giving mirror and radial together, and since the layers disagree the
    // tri-state values are mixed. The selection's own summary is empty in that case.
    const struct {
        const char* what;
        bool inHolder;
        Nodes selected;
        LayerSymmetry chosen, alone;
        bool chosenDisagree;
    } cases[] = {
        {"the selected group", false, {holder}, mirrored, mirrored, false},
        {"one selected layer", false, {loose}, spun, spun, false},
        {"nothing selected", false, {}, both, none, true},
        {"nothing selected inside the group", true, {}, mirrored, none, false},
    };
    for (const auto& [what, inHolder, selected, chosen, alone, chosenDisagree] : cases) {
        // The scope is not left again, so the row that enters the group has to be the last, and
        // the code after the loop still runs inside the group.
        if (inHolder) editor.scopeIn(step(), {holder});
        select(selected);
        const EditorFeedback& feedback = editor.updateInstanceCache();
        EXPECT_EQ(feedback.layerSymmetry, chosen) << what;
        EXPECT_EQ(feedback.layerSymmetryTri.mirrorEnable.isMixed(), chosenDisagree) << what;
        EXPECT_EQ(feedback.layerSymmetryTri.radialCount.isMixed(), chosenDisagree) << what;
        EXPECT_EQ(feedback.selectedLayerSymmetry, alone) << what;
        // No selected layer gives the empty state, which is distinct from mixed.
        EXPECT_EQ(feedback.selectedLayerSymmetryTri.mirrorEnable.isEmpty(), selected.empty()) << what;
        EXPECT_FALSE(feedback.selectedLayerSymmetryTri.mirrorEnable.isMixed()) << what;
    }

    // Inside the group with nothing selected, what the summary shows turns off on both of its layers.
    select({});
    // The summary shows the mirror as on, so its negation is false. With nothing selected the edit
    // reaches the scope's layers, the same ones that the summary covers.
    editor.setLayerMirrorOnSelection(step(), !editor.updateInstanceCache().layerSymmetry.mirrorEnable);
    EXPECT_FALSE(graph.getSymmetries(first).mirrorEnable);
    EXPECT_FALSE(graph.getSymmetries(second).mirrorEnable);
}

// A selected CSG tree counts as a layer until a primitive gives it instances below its own.
TEST_F(Status, SelectedInstancesInTheScopeCountByKind) {
    const NodeRef holder = group({addEmptyLayer()});
    const NodeRef inside = children(holder).front();
    editor.scopeIn(step(), {holder});
    const NodeRef bareTree = editor.addCsgTree(step(), holder, {}, kResolution);
    const NodeRef tree = editor.addCsgTree(step(), holder, {}, kResolution);
    addPrimitive(tree, PrimClass::Cuboid, Vec3(0.1f));
    // The tree with a primitive has two instances, its own and the primitive's. It then counts as
    // a tree and no longer as a layer, so the last two numbers swap from 1, 0 to 0, 1.
    const struct {
        const char* what;
        NodeRef selected;
        int32_t instances, inScope, layers, csgTrees;
    } cases[] = {
        {"a layer in the scope", inside, 1, 1, 1, 0},
        {"a tree without primitives", bareTree, 1, 1, 1, 0},
        {"a tree with a primitive", tree, 2, 2, 0, 1},
    };
    for (const auto& [what, selected, instances, inScope, layers, csgTrees] : cases) {
        select({});
        graph.setSelected(selected, true);
        const EditorFeedback& feedback = editor.updateInstanceCache();
        EXPECT_EQ(feedback.selectedInstances, instances) << what;
        EXPECT_EQ(feedback.selectedInstanceCount, inScope) << what;
        EXPECT_EQ(feedback.selectedLayerCount, layers) << what;
        EXPECT_EQ(feedback.selectedMultiItemCount, csgTrees) << what;
        EXPECT_EQ(feedback.selectedModelInstances, 0) << what;
    }
}

TEST_F(Status, AStampIsMadeOfTheSelectedLayerItselfAndNotOfAGroupThatHoldsOne) {
    const NodeRef layer = addEmptyLayer();
    select({layer});
    editor.updateInstanceCache();
    EXPECT_TRUE(getActionAvailability(editor, false).canMakeStamp);

    const NodeRef holder = group({layer});
    select({holder});
    // The count is 1 just as it was for the layer itself, so the count alone cannot decide whether
    // a stamp can be made.
    EXPECT_EQ(editor.updateInstanceCache().selectedLayerCount, 1);
    EXPECT_FALSE(getActionAvailability(editor, false).canMakeStamp);
}

TEST_F(Status, ALiveMoveShowsWhatCommittingItGives) {
    const NodeRef layer = addEmptyLayer(at(1));
    editor.scopeIn(step(), {link(layer, kOddPose)});
    editor.focusChild(layer);
    editor.liveMove.transform = {quatFromAxisAngle(Vec3::unitZ(), 1), {0, 1, 0}};
    // Poses apply from right to left: the layer's own place, then the link's pose, then the move.
    // The live move therefore acts in scene space, outside the link.
    const Pose expected = editor.liveMove.transform * kOddPose * at(1);
    EXPECT_TRUE(isNear(scenePose(layer), expected, 1e-5f));
    // The exchange empties liveMove before transformFocused runs. If it stayed set, the pose would
    // contain the move twice, once committed and once live.
    editor.transformFocused(step(), std::exchange(editor.liveMove, {}).transform);
    EXPECT_TRUE(isNear(scenePose(layer), expected, 1e-5f));
}

TEST_F(Status, ThePlacementOfASelectionKeepsItsSymmetry) {
    const Quat turn = quatFromAxisAngle(Vec3::unitZ(), 0.4f);
    const NodeRef a = addSphere({turn, {1, 0, 0}, 2}), b = addSphere({turn, {3, 2, 0}, -2});
    select({a, b});
    // Without symmetry the placement is the middle of both spheres, (1, 0, 0) and (3, 2, 0), which
    // is (2, 1, 0), and it is not turned.
    EXPECT_TRUE(isNear(placement().pose, at(2, 1), 0.05f));

    graph.setSymmetries(b, {.mirrorEnable = true});
    // Only b has a symmetry, so the placement takes b's position and turn, without its scale, to
    // keep the mirror plane in place.
    EXPECT_TRUE(isNear(placement().pose, Pose{turn, {3, 2, 0}}, 1e-5f));
    graph.setSymmetries(a, {.mirrorEnable = true});
    // Both now mirror and share the same turn, so that turn is kept and the position is the mean
    // of the two.
    EXPECT_TRUE(isNear(placement().pose, Pose{turn, {2, 1, 0}}, 1e-5f));
    graph.setSymmetries(a, {.radialEnable = true});
    // One is radial and the other mirrored. With no symmetry in common, none is reported.
    EXPECT_EQ(placement().symmetry, LayerSymmetry());

    graph.setRepetitions(a, {.mirrorEnable = true});
    // The repeated mirror puts a copy of a across x = 0, so the placement moves onto that plane.
    EXPECT_EQ(placement().pose.position.x, 0);
    EXPECT_TRUE(placement().symmetry.mirrorEnable);

    select({});
    // Selects copy 1 alone. It is the mirror image of the sphere at (1, 0, 0), so the bounds are
    // centred at (-1, 0, 0).
    editor.selectNode(step(), {a, 1});
    editor.updateInstanceCache();
    const InferredBounds bounds = computeInferredBounds(graph, editor.instanceCache(), editor.scopePath(), true);
    EXPECT_TRUE(isNear(bounds.pose.position, Vec3(-1, 0, 0), 0.05f));
    EXPECT_TRUE(isNear(bounds.box.max, Vec3(0.5f), 0.05f));
}

TEST_F(Status, BoundsLeaveOutCutsWhenAskedAndTheHoverBoundsOnlyItsCopy) {
    // The tree is turned a quarter about z, so that boxes joined in its frame differ from boxes joined in the scene's.
    const Quat quarter = quatFromAxisAngle(Vec3::unitZ(), kPi / 2);
    const NodeRef tree = editor.addCsgTree(step(), graph.root(), {quarter, {0, 0, 2}}, kResolution);
    const NodeRef kept = addPrimitive(tree, PrimClass::Cuboid, Vec3(0.5f), at(1));
    const NodeRef cut = addPrimitive(tree, PrimClass::Cuboid, Vec3(0.5f), at(-3), CsgOperation::Subtract);
    editor.scopeIn(step(), {tree});
    select({kept, cut});
    editor.updateInstanceCache();
    // A reference, so the later calls of updateInstanceCache show through it.
    const InstanceCache& cache = editor.instanceCache();
    // The bounds are in the primitive's own space and centred on its origin, which lets half serve
    // below as the expected extent of a single box.
    const Aabb3f box = cache.localBounds[cache.instancesOf(kept)[0]];
    ASSERT_FALSE(box.isEmpty());
    ASSERT_TRUE(isNear(box.center(), Vec3(), 1e-4f));
    const Vec3 half = box.halfExtents();
    const auto inferred = [&](bool includeSubtract) {
        return computeInferredBounds(graph, cache, editor.scopePath(), includeSubtract);
    };

    // Both boxes as one, centred between them and lying along the tree, whose y axis runs from one to the other.
    const InferredBounds both = inferred(true);
    // Positions are in the space of the scope, which is the tree: the middle of x = 1 and x = -3
    // is -1.
    EXPECT_TRUE(isNear(both.pose.position, Vec3(-1, 0, 0), 1e-4f));
    EXPECT_TRUE(isNear(both.pose.rotation, quarter, 1e-4f));
    // The centres are 4 apart, so each is 2 from the middle, and the joined box reaches 2 plus
    // half a box along y.
    EXPECT_TRUE(isNear(both.box.max, Vec3(0, 2, 0) + half, 1e-4f));
    // Without the cut, the kept box alone, turned as it is.
    const InferredBounds alone = inferred(false);
    EXPECT_TRUE(isNear(alone.pose.position, Vec3(1, 0, 0), 1e-4f));
    EXPECT_TRUE(isNear(alone.pose.rotation, Quat(), 1e-4f));
    EXPECT_TRUE(isNear(alone.box.max, half, 1e-4f));

    // Of two radial copies, only the hovered one is bounded: the second, half a turn about the tree's axis.
    graph.setRepetitions(kept, {.radialEnable = true, .radialCount = 2});
    // Copy index 1 is the second copy. Half a turn takes (1, 0, 0) to (-1, 0, 0), and a box no
    // larger than half shows that the first copy was left out.
    graph.setHovered(kept, HoverMode::Hit, 1);
    editor.updateInstanceCache();
    ASSERT_EQ(cache.instancesOf(kept).size(), 2u);
    const InferredBounds hovered = computeHoverBounds(graph, cache, editor.scopePath());
    EXPECT_TRUE(isNear(hovered.pose.position, Vec3(-1, 0, 0), 1e-4f));
    EXPECT_TRUE(isNear(hovered.pose.rotation, quatFromAxisAngle(Vec3::unitZ(), kPi), 1e-4f));
    EXPECT_TRUE(isNear(hovered.box.max, half, 1e-4f));

    // A scope whose node is gone places nothing, not even at the scope.
    ScopePath stale = editor.scopePath();
    // This path is a copy, so it keeps naming cut. Both primitives are still selected from above,
    // and deleteSelected removes the very node the path ends in.
    stale.elements.push_back({cut});
    editor.deleteSelected(step());
    editor.updateInstanceCache();
    EXPECT_EQ(computeInferredBounds(graph, cache, stale, true).pose, Pose());
    EXPECT_TRUE(computeInferredBounds(graph, cache, stale, true).box.isEmpty());
    const SelectionPlacement placed = computeSelectionBounds(graph, cache, stale);
    EXPECT_EQ(placed.pose, Pose());
    EXPECT_EQ(placed.symmetry, LayerSymmetry());
}

TEST_F(Status, AnIdleFrameOfALargeSceneOnlyPollsAndHovers) {
    const NodeRef layer = addSphere();
    // The first sphere and 9999 duplicates make 10000 layers, set apart along x so that only the
    // first stands at the origin.
    for (int i = 1; i < 10'000; ++i)
        graph.setLocalPose(graph.duplicate(layer), at(float(i)));
    const auto hoverFrame = [&] {
        // The query is set anew for each frame, with the same ray both times, so the second frame
        // finds nothing changed.
        editor.hoverQuery = {Ray{{0, -2, 0}}};
        return timersOfFrame();
    };
    frame();
    const std::set<std::string> busy = hoverFrame();
    const std::set<std::string> idle = hoverFrame();
    EXPECT_TRUE(graph.isHovered(layer));
    // The first hover changes the hovered state, so the feedback is worked out again. The second
    // does not, and "Feedback" is absent from the idle set.
    EXPECT_TRUE(busy.contains("Feedback"));
    // The comparison is exact, so a new timed pass that runs in idle frames fails here and has to
    // be added knowingly.
    EXPECT_EQ(idle,
              (std::set<std::string>{"Clear", "Detect", "Set Hovered From Hits", "zq::Editor::updateInstanceCache",
                                     "Propagate Dirty", "zq::InstanceCache::update", "LinkImpacted", "Clear Dirty",
                                     "Update CSG forms"}));
}

TEST_F(Status, ClearingFocusAndCopyIndicesShowsAsTwoSweepsInTheTimers) {
    Timers::newFrame();
    editor.clearFocusAndCopyIndex();
    // A list rather than a set, since the order and the number of sweeps matter here: one sweep
    // per flag, with focus first.
    std::vector<std::string> names;
    for (const TimerRecord& record : Timers::records())
        names.emplace_back(record.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Clear Focused", "Clear Copy Idx"}));
}

} // namespace
} // namespace zq
