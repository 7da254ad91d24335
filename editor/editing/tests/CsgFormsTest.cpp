/*
 * Builds trees of a box with a ball cut out of it and checks how the editor evaluates, undoes,
 * hovers, recolours and converts them to layers. A tree's shape can be measured only after the
 * sculpt thread has evaluated it, so the tests run settle() or idleFrame() between an edit and a
 * look at its volume, blocks or bounds. Expected volumes come from the exact solids, with a
 * hundredth of the box's volume as tolerance.
 */
#include "editor/editing/tests/EditorTest.h"

namespace zq {
namespace {

struct CsgForms : EditorTest {
    // Vec3(0.25f) holds half extents, so the box has sides of 0.5 and a volume of 0.125. The ball
    // of radius 0.2 takes 0.0335 of that when it lies wholly inside.
    static constexpr double kBoxVolume = 0.5 * 0.5 * 0.5;
    static constexpr double kHoleVolume = 4.0 / 3 * kPi * 0.2 * 0.2 * 0.2;

    NodeRef addTree() {
        const NodeRef tree = editor.addCsgTree(step(), graph.root(), {}, 2 * kResolution);
        addPrimitive(tree, PrimClass::Cuboid, Vec3(0.25f));
        return tree;
    }

    NodeRef addHole(NodeRef tree, const Pose& pose = {}) {
        return addPrimitive(tree, PrimClass::Ellipsoid, Vec3(0.2f), pose, CsgOperation::Subtract);
    }

    /// A frame in which the sculpt thread is free to take an evaluation: a busy one defers them all.
    void idleFrame() {
        runtime.manager().waitUntilIdle();
        frame();
    }

    // A tree that was not evaluated yet has empty bounds. The wait lets a running evaluation
    // finish first, but draws no frame of its own.
    bool isEvaluated(NodeRef tree) {
        runtime.manager().waitUntilIdle();
        return !stateOf(tree).bounds.isEmpty();
    }
};

TEST_F(CsgForms, AnEditAfterAnUndoLeavesNothingOfTheUndoneOne) {
    const NodeRef tree = addTree();
    addHole(tree);
    settle();
    EXPECT_NEAR(volumeOf(tree), kBoxVolume - kHoleVolume, 0.01 * kBoxVolume);

    editor.undo();
    // The ball's centre now lies on the face at x = 0.25, so only half of it cuts: 0.125 - 0.0168
    // = 0.108. Comparing blocks with a tree that was never undone also finds remains too small for
    // the volume's tolerance.
    addHole(tree, at(0.25f));
    const NodeRef fresh = addTree();
    addHole(fresh, at(0.25f));
    settle();
    EXPECT_NEAR(volumeOf(tree), kBoxVolume - kHoleVolume / 2, 0.01 * kBoxVolume);
    EXPECT_TRUE(test::sameDistances(stateOf(tree).blocks, stateOf(fresh).blocks));
}

TEST_F(CsgForms, OneTreeIsEvaluatedEachFrameTheScopesFirstAndAMovingOneLast) {
    // The tree to be entered is made last, so its being evaluated first cannot come from the order
    // of creation.
    const NodeRef moving = addTree(), other = addTree(), entered = addTree();
    editor.scopeIn(step(), {entered});
    idleFrame();
    EXPECT_TRUE(isEvaluated(entered));
    EXPECT_FALSE(isEvaluated(moving) || isEvaluated(other));

    editor.scopeOut(step());
    editor.focusChild(moving);
    // The live move stays set throughout settle(), which leaves the moving tree waiting. Once the
    // move is cleared, one frame is enough to evaluate it.
    editor.liveMove.transform = at(1);
    settle();
    EXPECT_TRUE(isEvaluated(other));
    EXPECT_FALSE(isEvaluated(moving));
    editor.liveMove = {};
    idleFrame();
    EXPECT_TRUE(isEvaluated(moving));
}

TEST_F(CsgForms, AHitNamesThePrimitiveWhoseSurfaceItIs) {
    const NodeRef tree = addTree();
    const NodeRef box = graph.firstChild(tree), hole = addHole(tree, at(0, -0.25f));
    editor.scopeIn(step(), {tree});
    settle();
    const auto hover = [&](float x) {
        // The ball is centred on the face at y = -0.25. At x = 0 the ray enters the opening and
        // meets the hollow at y = -0.05, a surface the hole made; x = 0.23 is beyond the radius of
        // 0.2, so there it meets the box's own face.
        editor.hoverQuery = {Ray{{x, -2, 0}}};
        frame();
        return editor.hoverState().inScopeHit.node;
    };
    EXPECT_EQ(hover(0), hole);
    EXPECT_EQ(editor.hoverState().hoveredNodes, (Nodes{box, hole}));
    EXPECT_EQ(hover(0.23f), box);
    EXPECT_EQ(editor.hoverState().hoveredNodes, Nodes{box});
}

TEST_F(CsgForms, AHitOnATreeWhoseShownPrimitivesAreGoneNamesTheTree) {
    const NodeRef tree = addTree();
    settle();
    // Until it is evaluated again, the form keeps the surface of the hidden box.
    graph.setHidden(graph.firstChild(tree), true);
    // The cache update and hit test are called directly, since a whole frame could evaluate the
    // tree again and remove the outdated surface.
    editor.updateInstanceCache();
    editor.hoverQuery = {Ray{{0, -2, 0}}};
    {
        const ExpectAssertion noPrimitive("find _any_ primitive", 1);
        editor.detectHits(false);
    }
    EXPECT_EQ(editor.hoverState().inScopeHit.node, tree);
    EXPECT_TRUE(editor.hoverState().hoveredNodes.empty());
}

TEST_F(CsgForms, ConversionKeepsTheLatestShapeTheNameAndThePlaceInOneStep) {
    const NodeRef tree = addTree(), after = addEmptyLayer();
    graph.setName(tree, LocId::literal("cube"));
    graph.setMaterial(tree, MaterialList::makeWritable(graph.sharedMaterials()).addDefaultMaterial());
    const MaterialHandle material = graph.getMaterial(tree);
    settle();
    // The hole comes after settle(), so the last evaluated form is still the full box. Converting
    // that form would give 0.125 instead of 0.0915.
    addHole(tree);
    editor.scopeIn(step(), {tree});

    editor.convertCsgTreesToLayers(step());
    settle();
    const NodeRef layer = editor.getActiveLayer();
    // The layer has to stand where the tree stood, before its sibling, and not at the end.
    ASSERT_EQ(children(graph.root()), (Nodes{layer, after}));
    EXPECT_NEAR(volumeOf(layer), kBoxVolume - kHoleVolume, 0.01 * kBoxVolume);
    EXPECT_STREQ(graph.getName(layer).text(), "cube");
    EXPECT_EQ(graph.getMaterial(layer), material);

    editor.undo();
    settle();
    EXPECT_EQ(children(graph.root()), (Nodes{tree, after}));
    EXPECT_NEAR(volumeOf(tree), kBoxVolume - kHoleVolume, 0.01 * kBoxVolume);
}

TEST_F(CsgForms, AConvertedTreesLayerTakesItsPoseWithItsRotationMadeAUnitOne) {
    const NodeRef tree = addTree();
    settle();
    // Of length 2, it would draw the layer four times as large.
    graph.setLocalPose(tree, {Quat(0, 0, 2, 0), Vec3(1, 0, 2), 1});
    select({tree});
    const ExpectAssertion warned{"NaN Pose"};
    editor.convertCsgTreesToLayers(step());
    const NodeRef layer = children(graph.root()).front();
    ASSERT_EQ(graph.type(layer), NodeType::Layer);
    EXPECT_EQ(graph.getLocalPose(layer), (Pose{Quat(0, 0, 1, 0), Vec3(1, 0, 2), 1}));
}

TEST_F(CsgForms, AMaterialChosenAmongTheShapesOfATreeIsTheOutermostTreesAndNeedsAChosenShape) {
    const NodeRef outside = addTree();
    const NodeRef tree = addTree();
    const NodeRef container = group({tree});
    const NodeRef shape = graph.firstChild(tree), hole = addHole(tree);
    const MaterialHandle before = graph.getMaterial(tree);
    const MaterialHandle material = MaterialList::makeWritable(graph.sharedMaterials()).addDefaultMaterial();
    editor.scopeIn(step(), {container});
    editor.scopeIn(step(), {tree});

    // With no shape chosen nothing changes, not even the tree.
    select({});
    editor.setMaterialOnSelection(step(), material);
    EXPECT_EQ(graph.getMaterial(tree), before);

    select({hole});
    // Counted after selecting, so that the one added step is the change of material alone.
    const size_t steps = stepCount();
    editor.setMaterialOnSelection(step(), material);
    EXPECT_EQ(stepCount(), steps + 1);
    EXPECT_EQ(graph.getMaterial(tree), material);
    for (const NodeRef unchanged : {outside, shape, hole})
        EXPECT_NE(graph.getMaterial(unchanged), material);
}

TEST_F(CsgForms, AHiddenTreeInAConvertedGroupKeepsItsShape) {
    const NodeRef tree = addTree();
    select({tree});
    editor.hideSelection(step());
    const NodeRef container = group({tree});
    // Nothing settles before this, so the layer's volume cannot rest on an evaluation the test
    // waited for while the tree was visible.
    editor.convertCsgTreesToLayers(step());
    settle();
    EXPECT_NEAR(volumeOf(graph.firstChild(container)), kBoxVolume, 0.01 * kBoxVolume);
}

} // namespace
} // namespace zq
