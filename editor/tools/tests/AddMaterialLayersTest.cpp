/*
 * Runs the tool that adds material through whole editor frames and checks when layers appear,
 * where they stand and what undo and redo leave of them. A test raises a signal, taps Space or
 * changes the document directly, then lets `runInput` or `frames` carry the effect through before
 * it looks. Results are read from the scene graph, the undo stack, the collected toasts and the
 * coordinator's visuals. Two tests in the middle turn to the look of the cursor and one to the
 * material preview, and the last ones to where new primitives go.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "editor/document/forms/FormBigData.h"
#include "editor/settings/DevTweaks.h"
#include "editor/tools/VisualManager.h"
#include "editor/tools/tests/ToolsFixture.h"
#include "engine/entity/transaction/TransactionStack.h"
#include "engine/reflect/FeatureFlags.h"
#include "sculpt/volume/SculptState.h"
#include "tests/support/ExpectAssertion.h"

namespace morvane::test {
namespace {

using namespace zq;

constexpr float kHalfExtent = 0.0625f;
// The cube's side is 2 * 0.0625 = 0.125, so its volume is 0.125 cubed, or 0.001953125. The tests
// let a measured volume differ from it by 2 %, about 0.00004.
constexpr double kCubeVolume = 8.0 * kHalfExtent * kHalfExtent * kHalfExtent;

struct AddMaterialLayers : testing::Test, ToolsFixture {
    // The search starts at the editor's current scope and not at the root, so the same document
    // can give another answer once the scope moves. The tests that enter a tree ask `children` for
    // the node they mean.
    std::vector<NodeRef> layers() const {
        std::vector<NodeRef> found;
        for (const NodeRef child : children(editor.scopeNode()))
            if (graph.type(child) == NodeType::Layer) found.push_back(child);
        return found;
    }
    /// Where the brush of the gizmo placement stands.
    void moveGizmoTo(Vec3 position) {
        // This replaces the whole pose and not just the position, so a test that needs a turned
        // brush sets `sceneFromGizmo` itself. The frames let the tool take up the move before the
        // caller looks.
        toolShared().sceneFromGizmo = Pose::fromPosition(position);
        frames(2);
    }
};

TEST_F(AddMaterialLayers, WithoutALayerTheToolMakesOneWhenAskedToAddAndNotWhileThePointerRests) {
    const NodeRef first = activeLayer();
    // Clearing the selection leaves no layer active, but the layer stays in the document, which is
    // why the count below is still 1.
    select({});
    frames(3);
    // Resting in the view makes nothing, or undoing a layer's deletion would only be undone again by a new layer.
    EXPECT_EQ(layers().size(), 1u);
    EXPECT_FALSE(activeLayer());

    user.tap({KeyCode::Space});
    runInput();
    const NodeRef made = activeLayer();
    ASSERT_TRUE(made);
    // Space does not take up the unselected layer again. It makes another one beside it, which
    // brings the count to 2.
    EXPECT_FALSE(made.isSameHandle(first));
    EXPECT_EQ(layers().size(), 2u);
}

TEST_F(AddMaterialLayers, UndoAndRedoOfTheLastLayersDeletionLeaveNoOtherLayer) {
    const NodeRef first = activeLayer();
    editor.deleteSelected(step("Delete"));
    frames(3);
    // Read after the deletion, so the Delete step is included. Undo followed by redo has to end at
    // this same height; a layer made by the tool in the frames between would show as a further
    // step.
    const size_t steps = editor.undoStack().top();
    EXPECT_TRUE(layers().empty());

    ASSERT_TRUE(editor.undo());
    frames(3);
    ASSERT_EQ(layers().size(), 1u);
    EXPECT_TRUE(layers().front().isSameHandle(first));
    ASSERT_TRUE(editor.redo());
    frames(3);
    EXPECT_TRUE(layers().empty());
    EXPECT_EQ(editor.undoStack().top(), steps);
    EXPECT_FALSE(editor.undoStack().canRedo());
}

TEST_F(AddMaterialLayers, AnEmptyLayerLeftForAnotherToolTakesTheStepThatMadeItAlong) {
    // Read before the layer is made, so the comparison at the end shows that the step of making it
    // is gone, not that a removal step was put on top of it.
    const size_t steps = editor.undoStack().top();
    g_signals.raise(Signal::NewLayer);
    frames(1);
    ASSERT_EQ(layers().size(), 2u);
    // Drops whatever was announced until now, so that the toast found below comes from the change
    // of tool.
    hooks.infoToasts.clear();
    g_signals.raise({Signal::ChangeTool, ToolName::Flatten});
    frames(2);
    EXPECT_EQ(layers().size(), 1u);
    // The user is told where the layer went.
    EXPECT_THAT(hooks.infoToasts, testing::Contains(LocId("Edit.ToastEmptyLayerRemoved")));
    // No step is left whose redo would bring the layer back.
    EXPECT_EQ(editor.undoStack().top(), steps);
    EXPECT_FALSE(editor.undoStack().canRedo());
}

TEST_F(AddMaterialLayers, AnEmptyLayerEditedAndLeftForAnotherToolComesBackWithUndoAndGoesWithRedo) {
    g_signals.raise(Signal::NewLayer);
    frames(1);
    const NodeRef empty = activeLayer();
    {
        // This edit is what sets the case apart from the one before: the layer now has a change of
        // its own, and leaving it is recorded as a step that can be undone. The step's handle goes
        // out of scope before the tool changes.
        auto mirror = step("Mirror");
        mirror->checkpoint();
        graph.setSymmetries(empty, {.mirrorEnable = true});
    }
    g_signals.raise({Signal::ChangeTool, ToolName::Flatten});
    frames(2);
    ASSERT_EQ(layers().size(), 1u);
    const size_t steps = editor.undoStack().top();

    ASSERT_TRUE(editor.undo());
    frames(2);
    ASSERT_EQ(layers().size(), 2u);
    // A single undo returns the layer with its mirror still on, so the removal is a step apart
    // from the edit.
    EXPECT_TRUE(graph.getSymmetries(layers().back()).mirrorEnable);
    ASSERT_TRUE(editor.redo());
    frames(2);
    EXPECT_EQ(layers().size(), 1u);
    EXPECT_EQ(editor.undoStack().top(), steps);
}

TEST_F(AddMaterialLayers, WithNoLayerLeftOneSpaceMakesALayerAndStampsIntoItAsOneUndoStep) {
    editor.deleteSelected(step("Delete"));
    frames(3);
    ASSERT_TRUE(layers().empty());
    const size_t steps = editor.undoStack().top();

    const Vec3 there{0.2f, 0, -0.1f};
    moveGizmoTo(there);
    user.tap({KeyCode::Space});
    runInput();
    const std::vector<NodeRef> made = layers();
    ASSERT_EQ(made.size(), 1u);
    const NodeRef layer = made.front();
    EXPECT_EQ(activeLayer(), layer);
    EXPECT_FALSE(graph.getForm(layer)->isNew);
    EXPECT_NEAR(volumeOf(layer), kCubeVolume, 0.02 * kCubeVolume);
    // Making the layer and stamping into it have to share one step. With two, the first undo would
    // take away only the material and leave an empty layer behind.
    EXPECT_EQ(editor.undoStack().top(), steps + 1);
    // The brush stayed where it was put, and the layer came there with the material about its origin.
    EXPECT_EQ(toolShared().sceneFromGizmo.position, there);
    EXPECT_LT(distance(graph.getLocalPose(layer).position, there), 1e-5f);
    const SculptState& state = stateOf(layer);
    // The centre may lie off the origin by less than resolution / 512, in the units of `bounds`:
    // less than 1 at a resolution of 512, less than a half at 256.
    EXPECT_LT(length(state.bounds.center() / state.resolution), 1.0f / 512);

    // The one step takes the layer and its material away together, and resting in the view brings neither back.
    ASSERT_TRUE(editor.undo());
    frames(3);
    EXPECT_TRUE(layers().empty());
    EXPECT_EQ(editor.undoStack().top(), steps);
    ASSERT_TRUE(editor.redo());
    frames(1);
    ASSERT_EQ(layers().size(), 1u);
    EXPECT_NEAR(volumeOf(layers().front()), kCubeVolume, 0.02 * kCubeVolume);
}

TEST_F(AddMaterialLayers, ANewEmptyLayerFollowsTheBrushUntilItsFirstMaterial) {
    const NodeRef first = activeLayer();
    g_signals.raise(Signal::NewLayer);
    frames(1);
    const NodeRef empty = activeLayer();
    ASSERT_TRUE(empty);
    EXPECT_FALSE(empty.isSameHandle(first));
    // `isNew` holds while the layer waits for material. It turns false with the stamp below, and
    // from then on the layer no longer follows the brush.
    EXPECT_TRUE(graph.getForm(empty)->isNew);
    EXPECT_EQ(layers().size(), 2u);

    const Vec3 there{0.3f, 0.1f, -0.2f};
    moveGizmoTo(there);
    EXPECT_LT(distance(graph.getLocalPose(empty).position, there), 1e-5f);
    // The brush shows where it is, on the layer that it carries along.
    ASSERT_FALSE(coordinator->visuals().shapes.empty());
    EXPECT_LT(distance(coordinator->visuals().shapes.front().pose.position, there), 1e-5f);
    // No second layer while the first waits.
    EXPECT_EQ(layers().size(), 2u);

    user.tap({KeyCode::Space});
    runInput();
    ASSERT_EQ(activeLayer(), empty);
    // The toasts are not cleared in this test, so the count of 1 spans the making of the layer
    // too: the user is told once over the whole course.
    EXPECT_EQ(std::ranges::count(hooks.infoToasts, LocId("Edit.ToastNewLayerOk")), 1) << "its first material is told";
    EXPECT_FALSE(graph.getForm(empty)->isNew);
    EXPECT_NEAR(volumeOf(empty), kCubeVolume, 0.02 * kCubeVolume);
    // The material came where the brush was, and the layer stays there once it has some.
    moveGizmoTo({-0.4f, 0, 0});
    EXPECT_LT(distance(graph.getLocalPose(empty).position, there), 1e-5f);
    EXPECT_EQ(layers().size(), 2u);
}

TEST_F(AddMaterialLayers, TheCursorTakesTheStyleThatTheDeveloperTweakPicks) {
    moveGizmoTo({0.2f, 0, 0});
    // The tweak is shared by the process, so it is put back before anything is asserted. The
    // deduced return type drops the reference and yields a copy, which lets the styles be compared
    // after later frames have redrawn the coordinator's own visuals.
    const auto drawnWith = [&](MaterialToolVisual visual) {
        devTweaks().materialToolVisual = visual;
        frames(2);
        devTweaks().materialToolVisual = MaterialToolVisual::SolidSweep;
        return coordinator->visuals();
    };
    const VisualManager sweep = drawnWith(MaterialToolVisual::SolidSweep);
    ASSERT_FALSE(sweep.shapes.empty());
    EXPECT_EQ(sweep.mode, ToolVisualMode::Form);
    // The OR is zero only if both colours are zero. One outline is therefore enough here, while
    // the plain solid style below must have neither.
    EXPECT_NE(sweep.outlineColor | sweep.secondOutlineColor, 0u) << "the solid cursor is outlined";
    EXPECT_TRUE(sweep.axes.empty());

    const VisualManager pending = drawnWith(MaterialToolVisual::SolidSweepPending);
    EXPECT_EQ(pending.shapes.size(), 2 * sweep.shapes.size()) << "this frame's sweep and the one on its way";

    const VisualManager solid = drawnWith(MaterialToolVisual::Solid);
    EXPECT_EQ(solid.shapes.size(), sweep.shapes.size());
    EXPECT_EQ(solid.mode, ToolVisualMode::Form);
    EXPECT_EQ(solid.outlineColor | solid.secondOutlineColor, 0u);

    const VisualManager ghost = drawnWith(MaterialToolVisual::Ghost);
    ASSERT_EQ(ghost.shapes.size(), sweep.shapes.size());
    EXPECT_EQ(ghost.mode, ToolVisualMode::Remove);
    EXPECT_FLOAT_EQ(ghost.shapes.front().color.a, 0.125f);

    const VisualManager axis = drawnWith(MaterialToolVisual::Axis);
    EXPECT_TRUE(axis.shapes.empty());
    ASSERT_EQ(axis.axes.size(), 1u);
    EXPECT_LT(distance(axis.axes.front().position, Vec3(0.2f, 0, 0)), 1e-5f);
    // Only the size of the scale is fixed, so -2 passes as well as 2.
    EXPECT_FLOAT_EQ(std::abs(axis.axes.front().scale), 2) << "axes a unit long, whatever the brush's size";

    // Going back to the first style shows that the styles drawn in between leave no shapes behind.
    EXPECT_EQ(drawnWith(MaterialToolVisual::SolidSweep).shapes.size(), sweep.shapes.size());
}

TEST_F(AddMaterialLayers, ShowBrushBoundsOutlinesTheCursorsCopiesOnlyWhereTheGizmoPlacesTheBrush) {
    graph.setSymmetries(activeLayer(), {.mirrorEnable = true});
    moveGizmoTo({0.2f, 0, 0});
    // The tweak is switched off before the result is read, which does not alter it, since the
    // visuals were filled during the frames. The placement mode stays as set, so each call gives
    // its own.
    const auto outlined = [&](bool shown, PlacementMode mode) {
        devTweaks().showBrushBounds = shown;
        toolShared().brushState->setPlacement(false, mode);
        frames(2);
        devTweaks().showBrushBounds = false;
        const VisualManager& visuals = coordinator->visuals();
        EXPECT_EQ(visuals.shapes.size(), 2u) << "the brush and its mirror image";
        return visuals.showShapeBounds;
    };
    EXPECT_TRUE(outlined(true, PlacementMode::Gizmo));
    EXPECT_FALSE(outlined(false, PlacementMode::Gizmo));
    EXPECT_FALSE(outlined(true, PlacementMode::Free));
}

TEST_F(AddMaterialLayers, AMaterialPreviewWithoutALayerReportsThatItShowsTheFirstMaterialInUse) {
    const SculptMaterialParams layerMaterial = [&] {
        VisualManager visuals;
        toolShared().drawCursorPreview(editor, visuals, {}, {}, {.kind = CursorPreviewStyle::Kind::Material});
        return visuals.material;
    }();
    graph.setMaterial(activeLayer(),
                      MaterialList::makeWritable(graph.sharedMaterials()).addMaterial({.roughness = 0.9f}));
    select({});
    ASSERT_FALSE(activeLayer());
    VisualManager visuals;
    {
        // The block confines the expected report to the Material preview. The Shell preview at the
        // end runs outside it, where none is expected.
        const ExpectAssertion standIn("Using bogus material", 1);
        toolShared().drawCursorPreview(editor, visuals, {}, {}, {.kind = CursorPreviewStyle::Kind::Material});
    }
    EXPECT_EQ(visuals.mode, ToolVisualMode::Form);
    // Comparing the bytes of the whole struct covers a field added later without a change here.
    EXPECT_EQ(std::memcmp(&visuals.material, &layerMaterial, sizeof(SculptMaterialParams)), 0);
    // A shell shows no material and reports nothing.
    toolShared().drawCursorPreview(editor, visuals, {}, {}, {.kind = CursorPreviewStyle::Kind::Shell});
}

TEST_F(AddMaterialLayers, AnEmptySymmetricLayerSlidesOnlyAlongItsPlaneOrAxis) {
    // In `follows`, 1 keeps a coordinate and 0 holds it at zero. A mirror blocks the one
    // coordinate across its plane, and the radial case leaves only the one along its axis.
    const struct {
        Repetition symmetry;
        /// Which coordinates of the brush, in the frame of the layer that it came from, the layer follows.
        Vec3 follows;
    } cases[] = {
        {{.mirrorEnable = true}, {0, 1, 1}},
        {{.radialEnable = true, .radialCount = 4}, {0, 0, 1}},
        {{.mirrorEnable = true, .mirrorAxis = 1}, {1, 0, 1}},
    };
    const NodeRef first = activeLayer();
    // The turn makes the layer's axes differ from the scene's, so a layer that slid along the
    // scene's axes would fail.
    const Pose turned{quatFromAxisAngle({0, 0, 1}, 0.7f), {}, 1};
    const Vec3 brush{0.3f, 0.1f, -0.2f};
    for (const auto& [symmetry, follows] : cases) {
        // The new layer takes the active one's symmetry, and its frame to slide in.
        select({first});
        graph.setSymmetries(first, symmetry);
        graph.setLocalPose(first, turned);
        frames(1);
        g_signals.raise(Signal::NewLayer);
        runInput();
        const NodeRef empty = activeLayer();
        ASSERT_FALSE(empty.isSameHandle(first));
        EXPECT_EQ(graph.getSymmetries(empty), symmetry);
        // The brush is turned too, by 0.4 radians about another axis, so a layer that took over
        // its rotation would be far beyond the limit of 1e-4 below.
        toolShared().sceneFromGizmo = Pose{quatFromAxisAngle({1, 0, 0}, 0.4f), brush, 1};
        frames(2);
        const Pose inFirst = turned.inverse() * graph.getLocalPose(empty);
        // With a right-handed turn of 0.7, the brush at (0.3, 0.1, -0.2) lies at about (0.294,
        // -0.117, -0.2) in the first layer's frame. The expected positions are then (0, -0.117,
        // -0.2), (0, 0, -0.2) and (0.294, 0, -0.2) for the three cases.
        EXPECT_LT(distance(inFirst.position, turned.inverse().transformPoint(brush) * follows), 1e-5f);
        // It keeps the frame's turn, whatever the brush's.
        EXPECT_LT(rotationAngle(inFirst.rotation), 1e-4f);
        // Removes the layer of this case, so that the next one again begins from the first layer
        // alone.
        editor.deleteSelected(step("Drop"));
    }
}

TEST_F(AddMaterialLayers, ANewPrimitiveStartsAtTheScopesOriginInsideATreeThatItEnters) {
    const Pose treePose = Pose::fromPosition({0.5f, 0, 0.25f});
    const NodeRef tree = editor.addCsgTree(step("Tree"), editor.scopeNode(), treePose, kResolution);
    ASSERT_TRUE(editor.scopeIn(step("In"), {tree}));
    // With no pointer in the view the primitive starts at the scope's origin. The frame that
    // follows lets the editor notice that the pointer has gone before the signal is raised.
    pointerInView = false;
    frames(1);
    g_signals.raise({Signal::NewPrimitive, int32_t(PrimClass::Ellipsoid)});
    runInput();
    const std::vector<NodeRef> members = children(tree);
    ASSERT_EQ(members.size(), 1u);
    // Poses are kept in the space of the scope: the primitive stands where the tree does.
    EXPECT_EQ(graph.getLocalPose(members.front()).position, treePose.position);
    EXPECT_TRUE(hooks.infoToasts.empty()) << "a tree takes primitives without a new container";
    EXPECT_EQ(toolName(), ToolName::Move);
}

TEST_F(AddMaterialLayers, ANewPrimitiveInALayersScopeComesInATreeBesideTheLayer) {
    // The radius is passed in voxels, so 0.1 of a unit is multiplied by `voxelsPerUnit()`.
    addToActiveLayer("Ball", SdFunction::makeSphere(0.1f * voxelsPerUnit()));
    const NodeRef layer = activeLayer();
    pointerInView = false;
    frames(1);
    // A layer is the scope only where a path is given whole, as a restored checkpoint gives it.
    std::vector<ScopeElement> path = editor.scopePath().elements;
    path.push_back({layer});
    editor.assignScopePath(std::move(path));

    g_signals.raise({Signal::NewPrimitive, int32_t(PrimClass::Ellipsoid)});
    runInput();
    EXPECT_FALSE(graph.firstChild(layer)) << "a layer holds no children";
    // The scope has moved from the layer to the tree made for the primitive, and both hang
    // directly under the root.
    const NodeRef tree = editor.scopeNode();
    ASSERT_EQ(graph.type(tree), NodeType::DynamicCsgTree);
    EXPECT_EQ(graph.parent(tree), graph.root());
    EXPECT_EQ(graph.parent(layer), graph.root());
    EXPECT_EQ(children(tree).size(), 1u);
    // Comparing the whole list demands this one toast and no other.
    EXPECT_EQ(hooks.infoToasts, std::vector<LocId>{"Message.AutoPrimitiveContainer"});
}

TEST_F(AddMaterialLayers, ANewDocumentCanStartWithACuboidInItsOwnTreeWithoutAWordOrAnUndoStep) {
    // The flag covers both the new document and the coordinator made for it. It is cleared before
    // the first assertion, so an early return from a failed ASSERT cannot leave it on.
    feature::startInPrimitives.set(true);
    editor.newDocument();
    // `emplace` replaces the whole coordinator, so nothing obtained from the one before may be
    // used past this line.
    coordinator.emplace(editor, false, sessionState);
    feature::startInPrimitives.set(false);
    frames(1);
    const std::vector<NodeRef> top = children(graph.root());
    ASSERT_EQ(top.size(), 1u);
    EXPECT_EQ(graph.type(top.front()), NodeType::DynamicCsgTree);
    EXPECT_EQ(editor.scopeNode(), top.front());
    const std::vector<NodeRef> members = children(top.front());
    ASSERT_EQ(members.size(), 1u);
    EXPECT_EQ(graph.getPrimitive(members.front()).type, PrimClass::Cuboid);
    EXPECT_TRUE(graph.isSelected(members.front()));
    EXPECT_TRUE(hooks.infoToasts.empty());
    // The cuboid and its tree belong to the starting state, so undo cannot take them away.
    EXPECT_FALSE(editor.undoStack().canUndo());
    EXPECT_EQ(toolName(), ToolName::Move);
}

} // namespace
} // namespace morvane::test
