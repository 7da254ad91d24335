/*
 * Checks the cache that flattens the node graph into instances, one for each place where links and
 * repetitions show a node, with columns for pose, bounds and marks. Tests change the graph or the
 * scope and call refresh() before reading, since the columns follow only then. Lookups go from a
 * node to its occurrences and from an instance to its scope path and back. The last tests use the
 * cached bounds to infer a centre, and check the camera that frames such a box.
 */
#include "editor/document/instances/FramingCamera.h"
#include "editor/document/testing/TestScene.h"
#include "engine/core/Timers.h"
#include "engine/math/testing/MathAssertions.h"
#include "tests/support/ExpectAssertion.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <set>

namespace zq {
namespace {

using enum NodeType;

// Rotation, offset and scale all differ from the identity, so a factor that is dropped or applied
// in the wrong order changes the result.
const Pose kTilted{quatFromAxisAngle(normalize(Vec3(1, 2, 3)), 0.7f), {1, -2, 0.5f}, 1.5f};

struct Instances : testing::Test, TestScene {
    // An occurrence is the position among the node's own instances; the result indexes the cache's
    // columns.
    int32_t instanceOf(NodeRef node, size_t occurrence = 0) { return cache.instancesOf(node)[occurrence]; }

    /// For each occurrence of the node, a 0 or a 1.
    std::string marks(const StableArray<uint8_t>& column, NodeRef node) {
        std::string text;
        for (const int32_t instance : cache.instancesOf(node))
            text += column[instance] ? '1' : '0';
        return text;
    }
};

TEST_F(Instances, MirroredRadialCopiesInsideALinkMatchPlainMatrices) {
    const Pose pivot = Pose::fromPosition({0, 1, 0}), placed = Pose::fromPosition({2, 0.5f, 1});
    const NodeRef platonic = addPlatonic(), camera = add(Camera, add(Group, platonic, pivot), placed);
    addLink(platonic, {}, kTilted);
    // A mirror doubles the six radial copies, which gives the twelve instances expected below.
    graph.setRepetitions(camera, {.mirrorEnable = true, .radialEnable = true, .mirrorAxis = 2});
    refresh();

    ASSERT_EQ(cache.instancesOf(camera).size(), 12u);
    for (int copy = 0; copy < 12; ++copy) {
        // Copies 0 to 5 are plain and 6 to 11 mirrored: copy 7 is turned by 60 degrees with x
        // flipped. The flip scales the first column, so it applies before the turn.
        const float angle = kTwoPi * (copy % 6) / 6, flip = copy < 6 ? 1 : -1;
        Mat4 repeat;
        repeat[0] = {flip * std::cos(angle), flip * std::sin(angle), 0, 0};
        repeat[1] = {-std::sin(angle), std::cos(angle), 0, 0};
        // Copies are made around the group's origin, so the camera's pose is first taken into the
        // group's space by the inverse pivot. With no repetition the pivots cancel, leaving
        // kTilted * placed.
        const Mat4 expected =
            kTilted.toMatrix() * pivot.toMatrix() * repeat * inverse(pivot.toMatrix()) * placed.toMatrix();

        const int32_t instance = instanceOf(camera, copy);
        const ScopePath path = fullPathOfInstance(graph, cache, instance);
        EXPECT_TRUE(isNear(cache.pose[instance].toMatrix(), expected, 1e-5f)) << copy;
        EXPECT_TRUE(isNear(path.sceneFromLeaf(graph).toMatrix(), expected, 1e-5f)) << copy;
        EXPECT_TRUE(graph.validatePath(path));
        // The path leads back to the very instance it was made from, so it tells all twelve copies
        // apart.
        EXPECT_EQ(cache.findInstance(path), instance);
    }
}

TEST_F(Instances, AGroupThatShowsItselfShrinksAndEnds) {
    const NodeRef platonic = addPlatonic(), camera = add(Camera, platonic);
    addLink(platonic, platonic);
    addLink(platonic);
    refresh();
    ASSERT_EQ(cache.instancesOf(camera).size(), 8u);
    // The platonic holds a link to itself, so each level nests another. Scale falls by the square
    // root of two per level, from 1 through 0.707 and 0.5 to about 0.088 at the eighth, where the
    // nesting ends.
    for (int level = 0; level < 8; ++level)
        EXPECT_NEAR(cache.pose[instanceOf(camera, level)].scale, std::pow(0.5, level / 2.0), 1e-6);
}

TEST_F(Instances, TooManyAreReportedAndCutOff) {
    NodeRef group = graph.root();
    // Each group goes inside the one before. Six levels of 1000 copies would need 10^18 instances
    // at the bottom, far beyond the limit of 5000.
    for (int level = 0; level < 6; ++level)
        graph.setRepetitions(group = add(Group, group), {.radialEnable = true, .radialCount = 1000});
    InstanceCache small(5000);
    test::ExpectAssertion reported("more than 5000 instances", 1);
    small.refresh(graph, scope);
    EXPECT_EQ(small.count(), 5000);
    // The root's subtree must cover exactly the instances that were stored, not those that were
    // cut off.
    EXPECT_EQ(small.subtreeSize[0], 5000);
}

TEST_F(Instances, ChildrenOfTheScopeStandForAllBelowThem) {
    const NodeRef group = add(Group), shown = add(Layer, group), hidden = add(Layer, group), other = add(Layer);
    graph.setRepetitions(group, {.mirrorEnable = true});
    graph.setHidden(hidden, true);
    refresh();
    EXPECT_EQ(marks(cache.active, other), "1");
    // The mirrored layer counts twice and the other once; the hidden layer is left out.
    EXPECT_EQ(cache.layerInstances(0).size(), 3u);

    graph.setSelected(group, true, 1);
    refresh();
    // Selecting the group marks both occurrences of the visible child and neither of the hidden
    // one. The copy index 1 shows only in selectedCopy.
    EXPECT_EQ(marks(cache.selected, shown) + marks(cache.selected, hidden), "1100");
    EXPECT_EQ(marks(cache.selectedCopy, shown), "01");
    // This was "1" while nothing was selected.
    EXPECT_EQ(marks(cache.active, other), "0");
    EXPECT_EQ(cache.selectedLayerCount, 2);

    // Enters the second copy of the group, so only the child's second occurrence lies in scope and
    // can take the selection.
    scope.push({group, 1});
    graph.setSelected(shown, true);
    refresh();
    EXPECT_EQ(marks(cache.inScope, shown) + marks(cache.selected, shown), "0101");
    ASSERT_EQ(cache.selectedLayerInstances().size(), 1u);
    // The negative scale identifies the mirrored copy.
    EXPECT_EQ(cache.selectedLayerInstances()[0].pose.scale, -1);
    graph.setBoolean(shown, 2);
    refresh();
    // With a boolean set, the layer leaves this list although nothing deselected it.
    EXPECT_TRUE(cache.selectedLayerInstances().empty());
    EXPECT_EQ(cache.layerInstances(2).size(), 1u);
}

TEST_F(Instances, HoverMarksTheOccurrenceAndWhatItIsLinkedWith) {
    const NodeRef platonic = addPlatonic(), camera = add(Camera, platonic);
    addLink(platonic);
    const NodeRef link = addLink(platonic);
    graph.setSelected(link, true);
    // Names one exact occurrence: from the current scope through the second link into the
    // platonic.
    ScopePath hover = scope;
    hover.push({link});
    hover.push({platonic});
    refresh({.hoverPath = &hover});
    EXPECT_TRUE(cache.hasPreciseHover);
    EXPECT_EQ(marks(cache.preciseHovered, camera), "01");
    // The precise hover marks one occurrence, but both are shown by links to the same platonic and
    // so count as linked with it.
    EXPECT_EQ(marks(cache.linkHovered, camera) + marks(cache.linkSelected, camera), "1111");

    const test::LogCapture log;
    // The hover path still names the deleted link. The refresh must log and ignore it, not follow
    // it.
    graph.deleteNode(link);
    refresh({.hoverPath = &hover});
    EXPECT_TRUE(log.contains("Ignore precise hover: ref"));
    EXPECT_FALSE(cache.hasPreciseHover || cache.hoveredPlatonic);
    EXPECT_EQ(marks(cache.linkHovered, camera), "0");
}

TEST_F(Instances, ADragIsSpreadOverItsCopiesAndLeavesNoTrace) {
    const NodeRef source = add(Camera), plain = add(Camera), tree = add(DynamicCsgTree);
    // The second argument is the copy index. With four copies and a drag of 8, index 2 moves by 8
    // * 2 / 4 = 4.
    const NodeRef halfway = graph.duplicate(source, 2), onlyChild = add(Primitive, tree), still = add(Camera);
    graph.setCopyIdx(source, 0);
    for (const NodeRef node : {source, plain, halfway, onlyChild})
        graph.setFocused(node, true);
    refresh({.pendingTransform = Pose::fromPosition({8, 0, 0}), .copies = 4});
    // The source has index 0 and stays put, while a node without an index takes the whole drag.
    // Dragging the only child of a tree moves the tree itself.
    for (const auto& [node, x] : {std::pair{source, 0}, {halfway, 4}, {plain, 8}, {tree, 8}, {still, 0}})
        EXPECT_NEAR(cache.pose[instanceOf(node)].position.x, x, 1e-5);

    // The pending transform is an input of one refresh and not written to the graph, so leaving it
    // out restores the poses.
    refresh();
    EXPECT_EQ(cache.pose[instanceOf(plain)], Pose());
}

TEST_F(Instances, BoundsFollowShapesAndPublishedForms) {
    const NodeRef group = add(Group, {}, kTilted), layer = addBall(0.5f, group, Pose::fromPosition({3, 0, 0}));
    const NodeRef tree = add(DynamicCsgTree), capsule = addPrimitive(tree, PrimClass::Capsule, {1, 1, 2}, kTilted);
    // Sculpts a ball two units from the layer's centre, but does not refresh the surface, so the
    // bounds do not follow yet.
    graph.getFormAPI(layer, nullptr).addMorvane(ballDab(8, {kResolution * 2, 0, 0}));
    refresh();
    // Local bounds ignore the node's tilt. Along z the capsule reaches its half length 2 plus its
    // radius 1.
    EXPECT_TRUE(isNear(cache.localBounds[instanceOf(capsule)].min, Vec3(-1, -1, -3), 1e-5f));
    EXPECT_TRUE(cache.localBounds[instanceOf(tree)].isEmpty());
    EXPECT_LT(cache.sceneBounds[instanceOf(layer)].max.x, 4);

    runtime.run(graph.getForm(layer)->layer, [](SculptLevelSet& levelSet) { levelSet.refreshSurface(); });
    refresh();
    // The new ball is centred at 3 + 2 = 5, so the bounds now pass 5.2.
    EXPECT_GT(cache.sceneBounds[instanceOf(layer)].max.x, 5.2f);
    EXPECT_TRUE(cache.sceneBounds[instanceOf(group)].contains(cache.sceneBounds[instanceOf(layer)]));
}

TEST_F(Instances, AnIdleFrameRewritesNothing) {
    const NodeRef layer = addBall(0.25f);
    refresh();
    const int32_t instance = instanceOf(layer);
    // Plants values that a recomputed pass would overwrite; those that survive the next refresh
    // prove that it skipped the pass.
    cache.pose[instance] = kTilted;
    cache.sceneBounds[instance] = {};
    cache.selected[instance] = cache.hidden[instance] = cache.focused[instance] = true;

    // Reporting no hits where nothing was hovered must not count as a change.
    graph.setHoveredFromHits({});
    refresh();
    EXPECT_EQ(cache.pose[instance], kTilted);
    EXPECT_TRUE(cache.sceneBounds[instance].isEmpty());
    EXPECT_TRUE(cache.selected[instance] && cache.hidden[instance] && cache.focused[instance]);
}

TEST_F(Instances, TheProfilerShowsEachPassOnlyInTheFramesThatRedoIt) {
    const NodeRef group = add(Group, graph.root());
    // The first refresh computes everything, so the frames measured below show only what their
    // change causes.
    refresh();
    const std::set<std::string_view> passes{"Graph",   "Scope",    "Csg",  "Boolean",       "Hidden", "Hovered",
                                            "Focused", "Selected", "Pose", "PrimitiveHash", "AABB",   "LinkImpacted"};
    // The change and the refresh must follow newFrame(), so that the records read afterwards
    // belong to this frame. Zones of other timers are dropped.
    const auto zonesOfAFrame = [&](auto change) {
        Timers::newFrame();
        change();
        refresh();
        std::string zones;
        for (const TimerRecord& record : Timers::records())
            if (passes.contains(record.name)) zones += std::string(zones.empty() ? "" : " ") + record.name;
        return zones;
    };
    // The links' highlight is worked out in every frame; nothing else is, unless its input changed.
    EXPECT_EQ(zonesOfAFrame([] {}), "LinkImpacted");
    // Selection depends on visibility, so hiding a node redoes both passes.
    EXPECT_EQ(zonesOfAFrame([&] { graph.setHidden(group, true); }), "Hidden Selected LinkImpacted");
    EXPECT_EQ(zonesOfAFrame([&] { graph.setCsgParams(group, {.op = CsgOperation::Union}); }), "Csg LinkImpacted");
    EXPECT_EQ(zonesOfAFrame([&] { graph.setBoolean(group, 1); }), "Boolean LinkImpacted");
    // Bounds and primitive hashes are built from poses and are redone with them.
    EXPECT_EQ(zonesOfAFrame([&] { graph.setLocalPose(group, kTilted); }), "Pose PrimitiveHash AABB LinkImpacted");
    EXPECT_EQ(zonesOfAFrame([&] { scope.push({group}); }), "Scope Hovered Focused Selected LinkImpacted");
    EXPECT_EQ(zonesOfAFrame([&] { addBall(0.25f); }),
              "Graph Scope Csg Boolean Hidden Hovered Focused Selected Pose PrimitiveHash AABB LinkImpacted");
}

TEST_F(Instances, TheInferredCentreTurnsWithALoneInstance) {
    const NodeRef tree = add(DynamicCsgTree), box = addPrimitive(tree, PrimClass::Cuboid, {1, 2, 3}, kTilted);
    // This box and the next are far larger than the first, so counting either the subtracted or
    // the hidden one would show at once in the size.
    graph.setCsgParams(addPrimitive(tree, PrimClass::Cuboid, Vec3(50.0f)), {.op = CsgOperation::Subtract});
    graph.setHidden(addPrimitive(tree, PrimClass::Cuboid, Vec3(50.0f)), true);
    scope.push({tree});
    refresh();
    InferredBounds bounds = InferredCenter::compute(graph, cache, scope);
    // For a lone instance the pose carries no scale; the box carries it instead, as (1, 2, 3) *
    // 1.5.
    EXPECT_TRUE(isNear(bounds.pose, Pose{kTilted.rotation, kTilted.position}, 1e-5f));
    EXPECT_TRUE(isNear(bounds.box.max, Vec3(1, 2, 3) * kTilted.scale, 1e-5f));

    graph.setLocalPose(box, Pose::fromPosition({4, 1, 0}));
    graph.setRepetitions(box, {.mirrorEnable = true});
    refresh();
    bounds = InferredCenter::compute(graph, cache, scope);
    // With two copies at x = -4 and 4 the centre lies between them and is not turned. Half the
    // width is 4 + 1 = 5.
    EXPECT_TRUE(isNear(bounds.pose, Pose::fromPosition({0, 1, 0}), 1e-5f));
    EXPECT_TRUE(isNear(bounds.box.max, Vec3(5, 2, 3), 1e-5f));
}

TEST_F(Instances, ALeafScopeIsReportedButCountsItselfAndAStaleScopeHasNoCentre) {
    const NodeRef tree = add(DynamicCsgTree), box = addPrimitive(tree, PrimClass::Cuboid, {1, 2, 3}, kTilted);
    scope.push({tree});
    scope.push({box});
    refresh();
    InferredBounds bounds;
    {
        const test::ExpectAssertion leaf("#NOLEAF impossible", 1);
        bounds = InferredCenter::compute(graph, cache, scope);
    }
    // The leaf has no children: its box is its own instance's.
    ASSERT_FALSE(bounds.box.isEmpty());
    // The half sizes 1, 2 and 3 doubled, in the box's own units: the scale of 1.5 is not applied
    // here.
    EXPECT_TRUE(isNear(bounds.box.max - bounds.box.min, Vec3(2, 4, 6), 1e-4f));

    // No refresh follows, so the scope names nodes that the graph no longer has. The result must
    // be empty with an identity pose.
    graph.deleteNode(tree);
    bounds = InferredCenter::compute(graph, cache, scope);
    EXPECT_TRUE(bounds.box.isEmpty());
    EXPECT_TRUE(isNear(bounds.pose, Pose(), 0));
}

TEST(FramingCamera, LooksDownAtTheCentreWithTheSphereFillingTheView) {
    // The box has half sizes 1, 2 and 2 and so a half diagonal of 3, which the scale of -2 turns
    // into a sphere of radius 6.
    const PosedBox content{{kTilted.rotation, kTilted.position, -2}, {{0, 0, 0}, {2, 4, 4}}};
    const ViewCamera camera = makeFramingCamera(2, content, 1);
    const Vec3 center = camera.eyePose.inverseTransformPoint(content.pose.transformPoint({1, 2, 2}));
    // The camera looks along its y axis. A sphere of radius 6 just touches a cone of half angle pi
    // / 20 at distance 6 / sin(pi / 20).
    EXPECT_TRUE(isNear(center, Vec3(0, 6 / std::sin(kPi / 20), 0), 1e-4f));
    EXPECT_NEAR(camera.eyePose.yAxis().z, -std::sin(kPi / 10), 1e-6);
    // The width-to-height ratio of 2 halves the horizontal factor; the vertical half angle stays
    // at pi / 20.
    EXPECT_NEAR(camera.projection[0][0] * std::tan(kPi / 20), 0.5, 1e-6);
    EXPECT_NEAR(std::abs(camera.projection[1][1]) * std::tan(kPi / 20), 1, 1e-6);

    const test::LogCapture log;
    // Without content the last argument serves as the radius.
    EXPECT_NEAR(length(makeFramingCamera(1, {}, 0.8f).eyePose.position), 0.8 / std::sin(kPi / 20), 1e-5);
    EXPECT_EQ(log.count("Focusing on empty content"), 1);
}

TEST(FramingCamera, ClipsWhatLiesNearerThanATenthOfAUnit) {
    const ViewCamera camera = makeFramingCamera(1, {}, 1);
    EXPECT_FLOAT_EQ(camera.nearPlane, 0.1f);
    EXPECT_FLOAT_EQ(camera.farPlane, 1000);
    // Projects a point straight ahead of the camera and returns its depth after the perspective
    // division.
    const auto depthAt = [&](float distance) {
        const Vec4 clip = camera.viewProjection * Vec4(camera.eyePose.transformPoint({0, distance, 0}), 1);
        return clip.z / clip.w;
    };
    // Depth is reversed: 1 at the near plane, falling towards 0 with distance.
    EXPECT_NEAR(depthAt(0.1f), 1, 1e-4);
    // Anything nearer than the near plane gets a depth above 1 and so falls outside the clip
    // range.
    EXPECT_GT(depthAt(0.05f), 1);
    EXPECT_GT(depthAt(5), 0);
    EXPECT_LT(depthAt(5), 1);
}

} // namespace
} // namespace zq
