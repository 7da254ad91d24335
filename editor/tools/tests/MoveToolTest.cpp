/*
 * Drives the move tool with a simulated mouse and keyboard and checks the poses, selection and
 * undo steps that result. Two plain tests cover the copy count and the symmetry lock; the rest
 * share a fixture with one selected ball, whose constructor also has the hover query and the
 * gizmo's handles updated as frames run. A typical test works out where a handle is from the
 * gizmo's present pose and box, drags from there, and reads the graph after the release. Handle
 * positions go stale when the gizmo moves, and after a change of selection or an undo some frames
 * must pass before the handles are used again.
 */
#include <gtest/gtest.h>

#include <numbers>

#include "editor/document/forms/FormAPI.h"
#include "editor/editing/selection/SelectionBounds.h"
#include "editor/files/DocumentFiles.h"
#include "editor/settings/DevTweaks.h"
#include "editor/tools/VisualManager.h"
#include "editor/tools/gizmo/GizmoParams.h"
#include "editor/tools/gizmo/ResizeGizmo.h"
#include "editor/tools/gizmo/TransformGizmo.h"
#include "editor/tools/move/MoveTool.h"
#include "editor/tools/tests/ToolsFixture.h"
#include "engine/core/async/ProcessExecutors.h"
#include "engine/entity/transaction/TransactionStack.h"
#include "engine/reflect/FeatureFlags.h"
#include "sculpt/volume/SculptState.h"

namespace morvane::test {
namespace {

using namespace zq;

// The ball's radius in scene units; the constructor multiplies it by the voxels per unit for the
// sphere function.
constexpr float kBall = 0.1f;

// The counts run ... -3, -2, 1, 2, 3 ...: from 1 a step down would land on 0 and gives -2, and
// from -2 a step up would land on -1 and gives 1. From 0 a step up gives 1.
TEST(MoveCopyCount, SkipsZeroAndMinusOneOnceCopiesExist) {
    const struct {
        int32_t count, step, next;
    } cases[] = {{1, 1, 2}, {2, 1, 3}, {1, -1, -2}, {-2, -1, -3}, {-2, 1, 1}, {-3, 1, -2}, {3, -1, 2}, {0, 1, 1}};
    for (const auto& [count, step, next] : cases)
        EXPECT_EQ(stepCopyCount(count, step), next) << count << " " << step;
}

TEST(MoveSymmetryLock, KeepsAGrabOnItsMirrorPlaneOrRadialAxis) {
    // Turned, shifted and scaled by 2, so that a lock applied along the scene's axes instead of
    // the frame's would fail the checks below.
    const Pose frame{quatFromAxisAngle({0, 0, 1}, 0.4f), {0.5f, -0.2f, 0.1f}, 2};
    // Built as a pose within the frame, at (0.3, 0.2, 0.1) there. Those are the numbers that the
    // checks on `local` refer to.
    const Pose tool = frame * Pose{quatFromAxisAngle(normalize(Vec3(1, 2, 3)), 0.7f), {0.3f, 0.2f, 0.1f}, 1};
    EXPECT_EQ(constrainToSymmetry(tool, frame, {}), tool);

    // `keptAxis` is the axis whose line the rotation must hold. `zeroed` is a mask: a 1 marks a
    // coordinate that the lock must bring to 0, which is x for the mirror plane, and x and y for
    // the radial axis.
    const struct {
        SymmetryLock lock;
        Vec3 keptAxis;
        Vec3 zeroed;
    } cases[] = {{{.mirror = true}, {1, 0, 0}, {1, 0, 0}},
                 {{.radial = true}, {0, 0, 1}, {1, 1, 0}},
                 {{.mirror = true, .radial = true}, {0, 0, 1}, {1, 1, 0}}};
    for (const auto& [lock, kept, zeroed] : cases) {
        const Pose local = frame.inverse() * constrainToSymmetry(tool, frame, lock);
        const Vec3 axis = local.rotation.rotate(kept);
        // The absolute value lets the axis come out reversed, since only its line has to be kept.
        EXPECT_NEAR(std::abs(dot(axis, kept)), 1, 1e-5f) << lock.mirror << lock.radial;
        EXPECT_NEAR(local.position.x * zeroed.x, 0, 1e-5f);
        EXPECT_NEAR(local.position.y * zeroed.y, 0, 1e-5f);
        // No lock takes away the slide along the frame's z axis, so the 0.1 given to the tool's
        // pose survives each of them.
        EXPECT_NEAR(local.position.z, 0.1f, 1e-5f);
    }
    // With both locks only the slide along the frame's z axis is left.
    const Pose both = frame.inverse() * constrainToSymmetry(tool, frame, {.mirror = true, .radial = true});
    // The checks in the loop would still pass with a turn about z. With both locks even that must
    // be gone.
    EXPECT_EQ(both.rotation, Quat());
}

/// A ball in its own layer at the origin, the move tool current, and the editor told each frame what the pointer is
/// over, as the editor's frame would.
struct MoveTool : testing::Test, ToolsFixture {
    // The ball is made before the tool is chosen, and `interactions` is set before the first frame
    // is run, so that the frames at the end already update the handles around the ball.
    MoveTool() {
        addToActiveLayer("Ball", SdFunction::makeSphere(kBall * voxelsPerUnit()));
        ball = activeLayer();
        // Two tests put their own function in place of this one. They keep a copy and call it
        // first, as without it the hover query and the handles would no longer be updated.
        interactions = [&] {
            editor.hoverQuery = HoverQuery{.ray = toolFrame().pointerRay()};
            arbitrateGizmoHandles();
        };
        g_signals.raise({Signal::ChangeTool, ToolName::Move});
        runInput();
        // The handles appear, and wait until the mouse may pick them.
        frames(40);
    }

    ToolFrame toolFrame() {
        return {.input = binder,
                .arbiter = arbiter,
                .signals = g_signals,
                .camera = camera,
                .aspect = float(kWindowSize.x) / kWindowSize.y};
    }
    // Returns a copy, so a pose that a test stores from it keeps the old value when the gizmo
    // moves on.
    Pose gizmo() { return toolShared().sceneFromGizmo; }
    /// A camera behind the ball, alone in the selection, once its handles may be picked.
    NodeRef addSelectedCamera(const CameraConfig& config) {
        // Hides the fixture's own `camera`, which is the view, for the rest of this method. The
        // tests that store the result under the same name do so too.
        const NodeRef camera = editor.addCamera(step("Camera"), Pose::fromPosition({0, -0.5f, 0}), config);
        {
            auto undoStep = step("Select");
            // The constructor leaves the ball selected. Without the clearing the camera would be
            // dragged together with it, and then no picture is asked for.
            editor.clearSelection(undoStep);
            editor.selectNode(undoStep, {camera});
        }
        frames(40);
        return camera;
    }
    // Falls back to a box without size at the origin, so that the handle functions can be given
    // one at any time. A test that is about the box itself must check `gizmoBox` first.
    Aabb3f box() { return toolShared().gizmoBox.value_or(Aabb3f{Vec3(0), Vec3(0)}); }
    // Reads the pose stored in the graph. It stays unchanged during a grab, when only the instance
    // cache shows the displacement.
    Vec3 positionOf(NodeRef node) const { return graph.getLocalPose(node).position; }
    // Lists the children of the present scope, so the answer changes once a test has entered or
    // left a node.
    std::vector<NodeRef> layers() const { return children(editor.scopeNode()); }
    /// The middle of the node's published surface, in the scene.
    Vec3 geometryCentre(NodeRef node) const {
        // The bounds are in voxels: their middle divided by the resolution is in the node's own
        // units, and the instance's pose takes it into the scene. At a resolution of 128, say, a
        // middle at voxel 64 is 0.5 before the pose is applied. The first instance found for the
        // node is the one measured.
        const InstanceCache& cache = editor.instanceCache();
        const SculptState& state = stateOf(node);
        for (int32_t instance = 0; instance < cache.count(); ++instance)
            if (cache.node[instance] == node)
                return cache.pose[instance].transformPoint((state.bounds.min + state.bounds.max) / 2 /
                                                           state.resolution);
        ADD_FAILURE() << "the node shows nowhere";
        return {};
    }

    // Hovers the handle, presses, moves in `steps` equal parts and releases. `during` is called
    // after the frame of each part, with 1 to `steps` and the button still held, so a test can
    // look at the grab or add input in the middle of it. With `steps` at 0 the button is pressed
    // and released without any motion.
    void dragHandle(Vec3 from, Vec3 to, uint64_t expected, int steps = 6, const std::function<void(int)>& during = {}) {
        user.moveTo(pixelAt(from));
        frames(2);
        // The handle must be hovered before the press, or the press would be a click on the scene.
        // On a mismatch only this method returns, before any button is held, and the calling test
        // goes on to its own checks.
        ASSERT_EQ(toolShared().gizmoHandles.hovered, expected);
        user.press(MouseButton::Left);
        frames(2);
        for (int step = 1; step <= steps; ++step) {
            // The fraction ends at exactly 1. Over six steps a drag of 0.3 advances 0.05 a frame,
            // so after step 2 it stands at 0.1.
            user.moveTo(pixelAt(lerp(from, to, float(step) / steps)));
            frames(1);
            if (during) during(step);
        }
        user.release(MouseButton::Left);
        frames(3);
        runInput();
    }
    // Leaves the pointer where it clicked. The frames before the press let the hover catch up with
    // the new position, as the press acts on what is hovered.
    void click(Vec3 at) {
        user.moveTo(pixelAt(at));
        frames(2);
        user.press(MouseButton::Left);
        frames(1);
        user.release(MouseButton::Left);
        frames(2);
    }

    // The layer that the constructor sculpts into. It starts at position 0, which many tests take
    // as the place to return to.
    NodeRef ball;
};

TEST_F(MoveTool, TheOriginSwitchesDrawTheScopesAxesAndTheCrossOfALayerThatIsTheScopeOnlyWhileTheyAreOn) {
    struct Drawn {
        std::vector<Pose> axes, crosses;
    };
    // The switches are shared by the whole process, so they are turned off again before any check
    // can end the test. The visuals are read after that but still belong to the frame drawn with
    // the switches set, as no other frame has run.
    const auto drawnWith = [&](bool groupOrigin, bool layerOrigin) {
        devTweaks().showGroupOrigin = groupOrigin;
        devTweaks().showLayerOrigin = layerOrigin;
        frames(1);
        devTweaks().showGroupOrigin = devTweaks().showLayerOrigin = false;
        return Drawn{coordinator->visuals().axes, coordinator->visuals().originCrosses};
    };
    // The axes follow `groupOrigin` alone. A cross needs both `layerOrigin` and the ball as the
    // scope, so the layer switch by itself draws nothing in the outer scope.
    const struct {
        bool groupOrigin, layerOrigin, inLayer;
        size_t axes, crosses;
    } cases[] = {{false, false, false, 0, 0}, {true, false, false, 1, 0}, {false, true, false, 0, 0},
                 {true, true, false, 1, 0},   {false, false, true, 0, 0}, {false, true, true, 0, 1},
                 {true, true, true, 1, 1}};
    {
        auto undoStep = step("Turn");
        // Turned and shifted, so that a cross drawn at the scene's origin could not pass for one
        // drawn at the ball.
        graph.setLocalPose(ball, {quatFromAxisAngle({0, 0, 1}, 0.3f), {0.1f, 0.05f, 0}, 1});
    }
    // Worked out while the scope is still the ball's parent. Once the ball is the scope,
    // `sceneFromScope` no longer stands for the parent's frame.
    const Pose ballInScene = editor.sceneFromScope() * graph.getLocalPose(ball);
    for (const auto& [groupOrigin, layerOrigin, inLayer, axes, crosses] : cases) {
        // Leaves the layer that the case before may have entered. The move tool is then chosen
        // anew, as it does not last in a layer's scope.
        if (editor.scopeNode() == ball) editor.doScopeOut();
        frames(1);
        coordinator->setTool(ToolName::Move);
        frames(1);
        ASSERT_EQ(toolName(), ToolName::Move);
        if (inLayer) {
            // A layer is the scope where a path is given whole, as a restored checkpoint gives it. The move tool is
            // not for a layer's scope, and draws in it only until the next tool takes over.
            std::vector<ScopeElement> path = editor.scopePath().elements;
            path.push_back({ball});
            editor.assignScopePath(std::move(path));
        }
        const Drawn drawn = drawnWith(groupOrigin, layerOrigin);
        ASSERT_EQ(drawn.axes.size(), axes) << groupOrigin << layerOrigin << inLayer;
        ASSERT_EQ(drawn.crosses.size(), crosses) << groupOrigin << layerOrigin << inLayer;
        // The frame is read with the case's scope still in place: the scope above the ball, or the
        // ball itself when `inLayer` is set.
        for (const Pose& frame : drawn.axes)
            EXPECT_EQ(frame, editor.sceneFromScopeNode());
        for (const Pose& frame : drawn.crosses)
            EXPECT_EQ(frame, ballInScene);
    }
}

TEST_F(MoveTool, AnArrowCarriesTheSelectionAlongItsAxisAndUndoesInOneStep) {
    ASSERT_EQ(toolName(), ToolName::Move);
    ASSERT_TRUE(graph.isSelected(ball));
    const double volume = volumeOf(ball);
    const size_t steps = editor.undoStack().top();
    // Index 0 is the arrow along +x, which is why the drags that use it are measured in x.
    const Vec3 tip = axisTranslateHandlePose(gizmo(), box(), toolShared().gizmoHandles, 0).position;
    bool previewed = false;
    // The pointer also goes 0.04 up in z. The arrow must drop that part, so y and z are expected
    // to stay at 0.
    dragHandle(tip, tip + Vec3(0.1f, 0, 0.04f), axisTranslateHandleId(0), 6, [&](int) {
        // Until the grab ends the ball stays put and the editor shows it displaced.
        const InstanceCache& cache = editor.instanceCache();
        for (int32_t instance = 0; instance < cache.count(); ++instance)
            if (cache.node[instance] == ball)
                previewed |= cache.pose[instance].position.x > 0.01f && positionOf(ball) == Vec3(0);
    });
    // One frame of the drag is enough to set the flag, since the first frames may not yet have
    // carried the ball further than 0.01.
    EXPECT_TRUE(previewed);
    // The displacement shown during the grab has to be cleared when the pose is written, or the
    // ball would appear moved twice.
    EXPECT_EQ(editor.liveMove.transform, Pose{});
    EXPECT_NEAR(positionOf(ball).x, 0.1f, 3e-3f);
    EXPECT_NEAR(positionOf(ball).y, 0, 1e-5f);
    EXPECT_NEAR(positionOf(ball).z, 0, 1e-5f);
    EXPECT_NEAR(positionOf(ball).x, gizmo().position.x, 1e-5f);
    // The move is expected to change the pose alone. A relative tolerance of 1e-9 leaves no room
    // for voxels that were written again at the new place.
    EXPECT_NEAR(volumeOf(ball), volume, 1e-9 * volume);
    EXPECT_EQ(editor.undoStack().top(), steps + 1);
    EXPECT_FALSE(graph.isFocused(ball));

    // The gizmo comes back with the ball.
    user.tap({KeyCode::LeftCtrl, KeyCode::Z});
    runInput();
    EXPECT_EQ(positionOf(ball), Vec3(0));
    EXPECT_NEAR(gizmo().position.x, 0, 1e-5f);
}

TEST_F(MoveTool, AQuickTweakLetGoOverAPanelEndsItsGrabAndItsUndoStepAsItIsLetGo) {
    // The editor's frame starts the tweak at a press with Ctrl held, and ends it at the release wherever it is.
    const auto handles = interactions;
    interactions = [&] {
        handles();
        // The interaction is woken while the input is down, activated in the frame of the press,
        // and ended as soon as the input is up. The ending does not look at `pointerInView`, so it
        // also takes place with the pointer over a panel.
        if (binder.isDown(NamedInput::QuickTweakNode)) arbiter.setAwake(Interaction::QuickTweakNode);
        if (arbiter.isActive(Interaction::QuickTweakNode) && binder.wasPressed(NamedInput::QuickTweakNode, true))
            arbiter.activate(Interaction::QuickTweakNode, {Interaction::Tool, Interaction::Scoping});
        if (arbiter.isRunning(Interaction::QuickTweakNode) && !binder.isDown(NamedInput::QuickTweakNode))
            arbiter.end(Interaction::QuickTweakNode);
    };
    ASSERT_TRUE(graph.isSelected(ball));
    const size_t steps = editor.undoStack().top();
    const Pose before = graph.getLocalPose(ball);
    // Beside the ball and not on it: the tweak works on the selection, wherever the pointer is
    // pressed.
    const Vec3 away{0.3f, 0, 0.3f};
    user.press(KeyCode::LeftCtrl);
    user.moveTo(pixelAt(away));
    frames(2);
    user.press(MouseButton::Left);
    frames(1);
    ASSERT_TRUE(arbiter.isRunning(Interaction::QuickTweakNode));
    ASSERT_TRUE(graph.isFocused(ball));
    // Up the view the selection grows; then the pointer goes on over a panel, where the tool is not updated, and the
    // button is let go there.
    for (int step = 1; step <= 4; ++step) {
        // Four moves of 0.05 bring the pointer 0.2 above the press while the tool is still
        // updated. The last move, to 0.3, is made with the pointer out of the view.
        user.moveTo(pixelAt(away + Vec3(0, 0, 0.05f * float(step))));
        frames(1);
    }
    pointerInView = false;
    user.moveTo(pixelAt(away + Vec3(0, 0, 0.3f)));
    frames(1);
    // Ctrl is still held here and is let go two frames later, so the button's release alone must
    // end the tweak.
    user.release(MouseButton::Left);
    frames(2);
    user.release(KeyCode::LeftCtrl);
    frames(2);

    EXPECT_FALSE(arbiter.isRunning(Interaction::QuickTweakNode));
    // The group is checked apart from the interaction, as the arbiter may have ended the tweak
    // while the tool still holds its step open.
    EXPECT_FALSE(editor.undoStack().isGroupOpen()) << "the tweak's step outlived it";
    EXPECT_FALSE(graph.isFocused(ball));
    EXPECT_EQ(editor.liveMove.transform, Pose{});
    EXPECT_NE(graph.getLocalPose(ball), before) << "the grab was not applied";
    EXPECT_EQ(editor.undoStack().top(), steps + 1);
    ASSERT_TRUE(editor.undo());
    EXPECT_EQ(graph.getLocalPose(ball), before);
}

TEST_F(MoveTool, ASelectedSubtractingLayerKeepsItsGizmoAroundIt) {
    {
        auto undoStep = step("Subtract");
        graph.setCsgParams(ball, {.op = CsgOperation::Subtract});
        graph.setLocalPose(ball, Pose::fromPosition({0.3f, 0, 0}));
    }
    runInput();
    frames(2);
    ASSERT_TRUE(graph.isSelected(ball));
    ASSERT_TRUE(toolShared().gizmoBox);
    // The ball's own radius of 0.1 is asked for, give or take 0.01.
    EXPECT_NEAR(toolShared().gizmoBox->halfExtents().x, kBall, 0.1f * kBall);
}

TEST_F(MoveTool, WithoutTheGizmoAFlipPlacesItAroundTheHoveredChildAndWithItAroundTheSelection) {
    // A second ball in the same place at first; each round moves the two apart before anything is
    // hovered.
    const NodeRef hoveredBall = graph.duplicate(ball);
    const auto flipWithPlacement = [&](PlacementMode mode) {
        {
            auto undoStep = step("Apart");
            // Both poses are set again in each round, because the flip of the round before has
            // carried the selected ball from x = -0.3 to 0.3.
            graph.setLocalPose(hoveredBall, Pose::fromPosition({0, 0, 0.3f}));
            graph.setLocalPose(ball, Pose::fromPosition({-0.3f, 0, 0}));
            editor.clearSelection(undoStep);
            editor.selectNode(undoStep, {ball});
        }
        // The first argument tells whether the headset's placement is meant; false sets the
        // desktop's.
        toolShared().brushState->setPlacement(false, mode);
        user.moveTo(pixelAt({0, 0, 0.3f}));
        frames(3);
        EXPECT_TRUE(graph.isHovered(hoveredBall));
        g_signals.raise(Signal::Flip);
        frames(1);
        // The flip carries the selected ball across the scope's YZ plane.
        EXPECT_LT(distance(positionOf(ball), Vec3(0.3f, 0, 0)), 1e-5f);
        return gizmo().position;
    };
    // The flip moves the selected ball in the same way in both modes. What differs is where the
    // gizmo stands afterwards: at the hovered ball on +z without the gizmo's placement, at the
    // selected ball's new place on +x with it.
    EXPECT_LT(distance(flipWithPlacement(PlacementMode::Free), Vec3(0, 0, 0.3f)), 0.1f * kBall);
    EXPECT_LT(distance(flipWithPlacement(PlacementMode::Gizmo), Vec3(0.3f, 0, 0)), 0.1f * kBall);

    // In the headset the placement of the controllers decides, whatever the desktop's: a thumb on a controller
    // hands the work to the headset while the pointer still hovers the ball.
    toolShared().brushState->setPlacement(false, PlacementMode::Gizmo);
    // The two placements are set to opposite modes, so the gizmo's position tells which of them
    // was used.
    toolShared().brushState->setPlacement(true, PlacementMode::Free);
    {
        auto undoStep = step("Apart again");
        graph.setLocalPose(hoveredBall, Pose::fromPosition({0, 0, 0.3f}));
        graph.setLocalPose(ball, Pose::fromPosition({-0.3f, 0, 0}));
    }
    frames(3);
    ASSERT_TRUE(graph.isHovered(hoveredBall));
    SpatialSnapshot headset{.session = true, .live = true, .focused = true};
    for (VrHandInput& hand : headset.hands) {
        hand.gripValid = hand.aimValid = true;
        // Both hands are given valid poses well away from the balls, so that they do not reach
        // either of them.
        hand.gripPose = Pose::fromPosition({0, -2, 0});
    }
    // The touch is what makes `SpatialInputInUse` read as down, which is asserted before the flip.
    headset.hands[1].touches = kVrTouchThumbRest;
    binder.setSpatialSnapshot(headset);
    frames(2);
    ASSERT_TRUE(binder.isDown(NamedInput::SpatialInputInUse));
    ASSERT_TRUE(graph.isHovered(hoveredBall));
    g_signals.raise(Signal::Flip);
    frames(1);
    EXPECT_LT(distance(gizmo().position, Vec3(0, 0, 0.3f)), 0.1f * kBall);
    // Takes the headset away again before the fixture is torn down.
    binder.setSpatialSnapshot({});
}

TEST_F(MoveTool, ACameraDraggedAloneAsksForThePictureFromWhereTheDragTakesIt) {
    CameraConfig config = CameraConfig::perspective();
    // Given a value of its own so that the check on the preview's aspect can tell that it came
    // from this camera's config.
    config.aspect = 1.5f;
    const NodeRef camera = addSelectedCamera(config);
    const Vec3 tip = axisTranslateHandlePose(gizmo(), box(), toolShared().gizmoHandles, 0).position;
    std::vector<float> seenFrom;
    dragHandle(tip, tip + Vec3(0.1f, 0, 0), axisTranslateHandleId(0), 6, [&](int) {
        // Clearing the flag as it is read makes every frame ask for its picture anew. Six steps
        // must therefore give six entries.
        if (std::exchange(cameraPreview.active, false)) seenFrom.push_back(cameraPreview.camera().eyePose.position.x);
    });
    ASSERT_EQ(seenFrom.size(), 6u) << "a picture in every frame of the drag";
    EXPECT_NEAR(seenFrom.back(), 0.1f, 3e-3f);
    EXPECT_FLOAT_EQ(cameraPreview.aspect(), 1.5f);
    EXPECT_NEAR(positionOf(camera).x, 0.1f, 3e-3f);
    // The callback cleared the flag in the last step of the drag, so a true here could only come
    // from the frames after the release.
    EXPECT_FALSE(cameraPreview.active) << "none once the drag has ended";

    // Dragged with the ball, the camera shows nothing.
    {
        auto undoStep = step("Select both");
        editor.selectNode(undoStep, {ball});
    }
    frames(40);
    // Looked up again, as the gizmo now belongs to a selection of two nodes and no longer stands
    // where the camera alone had it.
    const Vec3 both = axisTranslateHandlePose(gizmo(), box(), toolShared().gizmoHandles, 0).position;
    dragHandle(both, both + Vec3(0.1f, 0, 0), axisTranslateHandleId(0), 6,
               [&](int) { EXPECT_FALSE(std::exchange(cameraPreview.active, false)); });
}

TEST_F(MoveTool, WhileTheHeadsetHasTheUserADraggedCamerasPictureFollowsTheGrabSteadied) {
    const NodeRef camera = addSelectedCamera(CameraConfig::perspective());
    // The picture of each frame of a drag, and where the drag took the camera.
    const auto drag = [&](bool headsetFocused, bool paused = false) {
        // The snapshot is set before the handle is looked up and stays the same for the whole
        // drag, so one drag is made entirely under one of the two regimes.
        binder.setSpatialSnapshot({.session = headsetFocused, .focused = headsetFocused, .paused = paused});
        const Vec3 tip = axisTranslateHandlePose(gizmo(), box(), toolShared().gizmoHandles, 0).position;
        // Each drag begins where the one before left the camera. Taking the start away makes the
        // three series comparable frame by frame.
        const float start = positionOf(camera).x;
        std::vector<float> seenFrom;
        dragHandle(tip, tip + Vec3(0.1f, 0, 0), axisTranslateHandleId(0), 6, [&](int) {
            if (std::exchange(cameraPreview.active, false))
                seenFrom.push_back(cameraPreview.camera().eyePose.position.x - start);
        });
        binder.setSpatialSnapshot({});
        return std::pair{seenFrom, positionOf(camera).x - start};
    };
    // Without a headset the picture keeps up with the grab. This series is the measure for the two
    // that follow.
    const auto [direct, directMoved] = drag(false);
    ASSERT_EQ(direct.size(), 6u);
    EXPECT_NEAR(direct.back(), directMoved, 3e-3f);
    const auto [steadied, steadiedMoved] = drag(true);
    ASSERT_EQ(steadied.size(), 6u);
    EXPECT_NEAR(steadiedMoved, directMoved, 3e-3f) << "the camera itself goes where the hand put it";
    // The picture trails the grab, never passing it.
    EXPECT_LE(steadied.front(), direct.front() + 1e-6f);
    // From the second frame on the steadied picture must lie at least 0.001 behind the direct one,
    // and it may not move backwards. The first frame is only required not to be ahead.
    for (size_t frame = 1; frame < steadied.size(); ++frame) {
        EXPECT_GE(steadied[frame], steadied[frame - 1] - 1e-6f) << frame;
        EXPECT_LT(steadied[frame], direct[frame] - 1e-3f) << frame;
    }
    // A headset that the user paused leaves the work to the desk, where the picture follows the drag at once.
    const auto [whilePaused, pausedMoved] = drag(true, true);
    ASSERT_EQ(whilePaused.size(), 6u);
    for (size_t frame = 0; frame < whilePaused.size(); ++frame)
        EXPECT_NEAR(whilePaused[frame], direct[frame], 1e-4f) << frame;
}

TEST_F(MoveTool, InTheHeadsetADraggedCameraLooksFromWhereTheHandsHaveCarriedTheScene) {
    const NodeRef camera = addSelectedCamera(CameraConfig::perspective());
    // The scene turned a quarter about +z, lifted and made twice as large.
    roomFromScene = {quatFromAxisAngle(Vec3::unitZ(), kPi / 2), {0.1f, 0.2f, 0.3f}, 2};
    const Vec3 tip = axisTranslateHandlePose(gizmo(), box(), toolShared().gizmoHandles, 0).position;
    Vec3 seenFrom;
    dragHandle(tip, tip + Vec3(0.1f, 0, 0), axisTranslateHandleId(0), 6, [&](int) {
        // Overwritten in each frame, so what remains is the eye's position at the end of the drag.
        if (std::exchange(cameraPreview.active, false)) seenFrom = cameraPreview.camera().eyePose.position;
    });
    // The drag leaves the camera at about (0.1, -0.5, 0). Doubled that is (0.2, -1, 0), a quarter
    // turn about +z makes it (1, 0.2, 0), and the shift gives (1.1, 0.4, 0.3).
    const Vec3 expected = roomFromScene.transformPoint(positionOf(camera));
    EXPECT_LT(distance(seenFrom, expected), 1e-2f)
        << seenFrom.x << ", " << seenFrom.y << ", " << seenFrom.z << " against " << expected.x << ", " << expected.y
        << ", " << expected.z;
}

TEST_F(MoveTool, HoldingTheCopyKeyAtTheGrabLeavesACopyBehind) {
    const Vec3 tip = axisTranslateHandlePose(gizmo(), box(), toolShared().gizmoHandles, 0).position;
    // The key is down before the button is pressed, so the copy belongs to the start of the grab.
    // It is let go in the first step, and the copy must stay all the same.
    user.press(KeyCode::D);
    frames(1);
    dragHandle(tip, tip + Vec3(0.2f, 0, 0), axisTranslateHandleId(0), 6, [&](int step) {
        if (step == 1) user.release(KeyCode::D);
    });
    const std::vector<NodeRef> after = layers();
    ASSERT_EQ(after.size(), 2u);
    std::vector<float> xs{positionOf(after[0]).x, positionOf(after[1]).x};
    // Sorted so that the test does not depend on whether the copy or the original comes first
    // among the children.
    std::ranges::sort(xs);
    EXPECT_NEAR(xs[0], 0, 1e-5f);
    EXPECT_NEAR(xs[1], 0.2f, 4e-3f);
    EXPECT_NEAR(volumeOf(after[0]), volumeOf(after[1]), 1e-6);
    // The copy index marks a layer only while the grab lays copies out; once it has ended both are
    // ordinary layers.
    for (const NodeRef layer : after)
        EXPECT_EQ(graph.copyIdx(layer), kNoCopy);

    // Copy and move form one step: a single undo removes the second layer and leaves the other at
    // 0.
    ASSERT_TRUE(editor.undo());
    runInput();
    ASSERT_EQ(layers().size(), 1u);
    EXPECT_EQ(positionOf(layers().front()), Vec3(0));
}

TEST_F(MoveTool, TheWheelLaysCopiesOutBetweenTheStartAndTheGrabOrRepeatsTheMotionBeyondIt) {
    // Down the wheel adds a copy between; up, from one copy, gives -2: the motion once more beyond the grab.
    const struct {
        // The copy key has made the count 1. A notch down raises it to 2, which divides the way of
        // 0.2 into halves; a notch up takes it past 0 and -1 to -2, which puts a layer at 0.4.
        int notches;
        std::vector<float> xs;
    } cases[] = {{-1, {0, 0.1f, 0.2f}}, {1, {0, 0.2f, 0.4f}}};
    for (const auto& [notches, xs] : cases) {
        const size_t steps = editor.undoStack().top();
        const Vec3 tip = axisTranslateHandlePose(gizmo(), box(), toolShared().gizmoHandles, 0).position;
        user.press(KeyCode::D);
        frames(1);
        dragHandle(tip, tip + Vec3(0.2f, 0, 0), axisTranslateHandleId(0), 6, [&](int step) {
            if (step == 1) user.release(KeyCode::D);
            // Scrolled half way along, yet the expected places belong to the full 0.2: the layout
            // follows the grab to its end.
            if (step == 3) user.scroll(notches);
        });
        std::vector<float> found;
        for (const NodeRef layer : layers()) {
            found.push_back(positionOf(layer).x);
            EXPECT_TRUE(graph.isSelected(layer)) << notches;
        }
        std::ranges::sort(found);
        ASSERT_EQ(found.size(), xs.size()) << notches;
        for (size_t i = 0; i < xs.size(); ++i)
            EXPECT_NEAR(found[i], xs[i], 8e-3f) << notches << " " << i;
        EXPECT_EQ(editor.undoStack().top(), steps + 1);
        ASSERT_TRUE(editor.undo());
        runInput();
        ASSERT_EQ(layers().size(), 1u);
        // The undo brings the gizmo back, and its handles need these frames before the next case
        // can hover one.
        frames(40);
    }
}

TEST_F(MoveTool, ClicksPaintTheSelectionAndShiftKeepsIt) {
    ASSERT_TRUE(graph.isSelected(ball));
    const size_t steps = editor.undoStack().top();
    // On nothing: the selection goes, as one step.
    click({0.3f, 0, 0.3f});
    // An empty click does count as a change of selection, and so it gets an undo step of its own.
    EXPECT_FALSE(graph.isSelected(ball));
    EXPECT_EQ(editor.undoStack().top(), steps + 1);

    // On the ball: it is selected again; with Shift on nothing it stays.
    click({0, 0, 0});
    EXPECT_TRUE(graph.isSelected(ball));
    user.press(KeyCode::LeftShift);
    click({0.3f, 0, 0.3f});
    user.release(KeyCode::LeftShift);
    frames(1);
    EXPECT_TRUE(graph.isSelected(ball));

    // The step undone is the click that selected the ball. Had the click with Shift added a step,
    // the undo would have taken that one and the ball would still be selected.
    ASSERT_TRUE(editor.undo());
    EXPECT_FALSE(graph.isSelected(ball));
}

TEST_F(MoveTool, AClickPressedWhileALongOperationHoldsTheSceneIsSpentAndLeavesTheSelection) {
    ASSERT_TRUE(graph.isSelected(ball));
    const size_t steps = editor.undoStack().top();
    user.moveTo(pixelAt({0.3f, 0, 0.3f}));
    frames(2);
    {
        // The step is held only for the press and ends with these braces, so the press meets a
        // scene that is taken while the release meets a free one.
        auto operation = step("Export", TransactionFlag::Exclusive);
        user.press(MouseButton::Left);
        frames(2);
    }
    // The operation ended before the release, which finds no click of the move tool to finish.
    user.release(MouseButton::Left);
    frames(2);
    EXPECT_TRUE(graph.isSelected(ball));
    // Neither the spent press nor the lone release may leave a step behind.
    EXPECT_EQ(editor.undoStack().top(), steps);

    // The same click after it clears the selection.
    click({0.3f, 0, 0.3f});
    EXPECT_FALSE(graph.isSelected(ball));
}

TEST_F(MoveTool, ADoubleClickEntersTheGroupUnderThePointerWhileTheClicksSelectionStepIsOpen) {
    const NodeRef holder = group({ball});
    // With nothing selected, the first click below is the one that selects the group.
    editor.clearSelection({});
    const auto scoping = interactions;
    interactions = [&] {
        scoping();
        // The fixture's function does not wake this interaction, and the double-click needs it to
        // enter the group.
        arbiter.setAwake(Interaction::Scoping);
    };
    frames(40);
    ASSERT_EQ(editor.scopeNode(), graph.root());
    // The second press is the double-click, and the selection stroke that it starts holds its step until the release.
    click({0, 0, 0});
    // One click only selects: the scope is still the root, and the selected node is the group
    // around the ball and not the ball itself.
    ASSERT_EQ(editor.scopeNode(), graph.root());
    ASSERT_TRUE(graph.isSelected(holder));
    click({0, 0, 0});
    EXPECT_EQ(editor.scopeNode(), holder);
}

TEST_F(MoveTool, ClicksThatSelectOrGrabWithoutMotionLeaveASavedDocumentAsItWas) {
    const DocumentServices services{.layers = runtime.manager(), .jobs = asyncExecutor()};
    ASSERT_TRUE(editor.saveDocument(Path{PathRoot::TempDirectory, "MoveTool/Clicked.zelt"}, services));
    click({0.3f, 0, 0.3f});
    ASSERT_FALSE(graph.isSelected(ball));
    // Clicks on the selection add undo steps, but they do not make the document differ from its
    // saved file.
    EXPECT_FALSE(editor.hasUnsavedChanges());
    click({0, 0, 0});
    ASSERT_TRUE(graph.isSelected(ball));
    EXPECT_FALSE(editor.hasUnsavedChanges());
    frames(40);

    // A press and release on a handle is a grab that ends where it started.
    const Vec3 tip = axisTranslateHandlePose(gizmo(), box(), toolShared().gizmoHandles, 0).position;
    // With no steps the drag presses and releases on the spot. The grab starts and ends, yet it
    // must neither move the ball nor mark the document as changed.
    dragHandle(tip, tip, axisTranslateHandleId(0), 0);
    EXPECT_EQ(positionOf(ball), Vec3(0));
    EXPECT_FALSE(editor.hasUnsavedChanges());

    // A real drag with the same handle, to show that the check on unsaved changes does respond to
    // a move.
    dragHandle(tip, tip + Vec3(0.1f, 0, 0), axisTranslateHandleId(0));
    EXPECT_NEAR(positionOf(ball).x, 0.1f, 3e-3f);
    EXPECT_TRUE(editor.hasUnsavedChanges());
}

TEST_F(MoveTool, AStrokeSelectsEveryChildItPassesAndOneFromASelectedChildDeselects) {
    auto undoStep = step("Second ball");
    const NodeRef second = editor.addLayer(undoStep, Pose::fromPosition({0.25f, 0, 0}), kResolution);
    undoStep.reset();
    // Half the ball's radius: it spans x from 0.2 to 0.3, clear of the first ball, which ends at
    // 0.1.
    sculptSphere(step("Sculpt"), second, {}, kBall / 2);
    // The child under the press decides what a stroke does, so it has to start out unselected for
    // the stroke to select.
    select({});
    runInput();
    ASSERT_FALSE(graph.isSelected(ball));

    const auto stroke = [&](Vec3 from, Vec3 to) {
        user.moveTo(pixelAt(from));
        frames(2);
        user.press(MouseButton::Left);
        frames(1);
        // Eight steps over 0.25 move about 0.03 a frame, short against both balls, so the stroke
        // cannot jump over one.
        for (int step = 1; step <= 8; ++step) {
            user.moveTo(pixelAt(lerp(from, to, step / 8.f)));
            frames(1);
        }
        user.release(MouseButton::Left);
        frames(2);
    };
    const size_t steps = editor.undoStack().top();
    stroke({0, 0, 0}, {0.25f, 0, 0});
    EXPECT_TRUE(graph.isSelected(ball));
    EXPECT_TRUE(graph.isSelected(second));
    EXPECT_EQ(editor.undoStack().top(), steps + 1);

    // The gizmo follows the new selection to the middle of both balls.
    frames(2);
    // Together the balls reach from -0.1 to 0.3, with the middle at 0.1. The bound of 0.05 only
    // has to rule out a gizmo that stayed at the first ball.
    EXPECT_GT(gizmo().position.x, 0.05f);

    // Away from the handles, a stroke from the selected second ball deselects both.
    user.moveTo(pixelAt({0.25f, 0, -0.03f}));
    frames(2);
    // A press on a handle would start a grab instead of a stroke. The point lies 0.03 below the
    // small ball's centre, still within its radius of 0.05.
    ASSERT_EQ(toolShared().gizmoHandles.hovered, 0u);
    stroke({0.25f, 0, -0.03f}, {0, 0, -0.05f});
    EXPECT_FALSE(graph.isSelected(ball));
    EXPECT_FALSE(graph.isSelected(second));
}

TEST_F(MoveTool, DeleteRemovesTheHoveredChildWhenNothingIsSelected) {
    select({});
    runInput();
    // With the selection empty, this hover is all that tells the command which child to delete.
    user.moveTo(pixelAt({0, 0, 0}));
    frames(2);
    const size_t steps = editor.undoStack().top();
    user.tap({KeyCode::Delete});
    frames(2);
    EXPECT_TRUE(layers().empty());
    // The removal is one step, and the undo below must bring the layer back.
    EXPECT_EQ(editor.undoStack().top(), steps + 1);
    ASSERT_TRUE(editor.undo());
    EXPECT_EQ(layers().size(), 1u);
}

TEST_F(MoveTool, TheHandleOnAFaceOfAPrimitiveResizesItAndKeepsTheOppositeFace) {
    auto undoStep = step("Tree");
    const NodeRef tree = editor.addCsgTree(undoStep, editor.scopeNode(), {}, kResolution);
    undoStep.reset();
    constexpr Vec3 kHalf{0.1f, 0.08f, 0.06f};
    const NodeRef box = addPrimitive(tree, PrimClass::Cuboid, kHalf);
    // A primitive is edited from within its tree, so the tree has to be the scope before its child
    // is selected.
    ASSERT_TRUE(editor.scopeIn(step("Enter"), {tree}));
    select({box});
    runInput();
    frames(40);
    ASSERT_EQ(toolName(), ToolName::Move);

    // Index 0 is the handle on the +x face. The pose and half extents are passed in, as the handle
    // sits on the primitive's own box.
    const Vec3 face = resizeHandlePose(0, graph.getLocalPose(box), kHalf).position;
    const size_t steps = editor.undoStack().top();
    constexpr float kPull = 0.06f;
    dragHandle(face, face + Vec3(kPull, 0, 0), resizeHandleId(0));
    const Vec3 half = graph.getPrimitive(box).params.halfExtent;
    // Only one face moves. Pulled by 0.06, the half extent grows by 0.03 to 0.13 and the centre
    // shifts by 0.03, which leaves the other face at 0.03 - 0.13 = -0.1.
    EXPECT_NEAR(half.x, kHalf.x + kPull / 2, 2e-3f);
    EXPECT_EQ(half.y, kHalf.y);
    EXPECT_EQ(half.z, kHalf.z);
    // The -x face stays where it was.
    EXPECT_NEAR(graph.getLocalPose(box).position.x - half.x, -kHalf.x, 1e-5f);
    EXPECT_EQ(editor.undoStack().top(), steps + 1);

    ASSERT_TRUE(editor.undo());
    EXPECT_EQ(graph.getPrimitive(box).params.halfExtent, kHalf);
    EXPECT_EQ(graph.getLocalPose(box).position, Vec3(0));
}

TEST_F(MoveTool, TheKnobScalesAPrimitiveInItsOwnSizesAndLeavesItsPoseAndTheGizmoAtUnitScale) {
    constexpr Vec3 kHalf{0.05f, 0.04f, 0.03f};
    // The two types keep their size in different parameters: the cuboid in its half extents, the
    // curve in its radius and endpoint. The checks below branch on this.
    for (const PrimClass type : {PrimClass::Cuboid, PrimClass::CubicBezier}) {
        auto undoStep = step("Tree");
        const NodeRef tree = editor.addCsgTree(undoStep, editor.scopeNode(), {}, kResolution);
        undoStep.reset();
        const NodeRef primitive = addPrimitive(tree, type, kHalf);
        ASSERT_TRUE(editor.scopeIn(step("Enter"), {tree}));
        select({primitive});
        runInput();
        frames(40);
        const ShapeParams before = graph.getPrimitive(primitive).params;
        const size_t steps = editor.undoStack().top();

        const Pose knob = uniformScaleHandlePose(gizmo(), box(), toolShared().gizmoHandles, camera.pose, false);
        // The knob is pulled straight away from the gizmo's centre to 1.5 times its distance. The
        // factor need not be exactly 1.5, so the test takes the one that came out and holds the
        // other sizes against it.
        dragHandle(knob.position, gizmo().position + (knob.position - gizmo().position) * 1.5f, uniformScaleHandleId());
        const ShapeParams after = graph.getPrimitive(primitive).params;
        const float factor =
            type == PrimClass::CubicBezier ? after.radius / before.radius : after.halfExtent.x / before.halfExtent.x;
        EXPECT_GT(factor, 1.2f) << int(type);
        EXPECT_LT(factor, 1.8f) << int(type);
        if (type == PrimClass::CubicBezier) {
            EXPECT_LT(distance(after.endpoint.position, before.endpoint.position * factor), 1e-5f);
            // The half extents play no part in the curve's size, so scaling must not touch them.
            EXPECT_EQ(after.halfExtent, before.halfExtent);
        } else {
            EXPECT_LT(distance(after.halfExtent, before.halfExtent * factor), 1e-5f);
        }
        // The size goes into the parameters. A scale left in the pose as well would apply the
        // factor twice.
        EXPECT_NEAR(graph.getLocalPose(primitive).scale, 1, 1e-5f) << int(type);
        EXPECT_EQ(std::abs(gizmo().scale), 1) << int(type);
        // The tree that holds only the primitive is scaled with it, so that it keeps as many voxels across.
        EXPECT_NEAR(graph.getLocalPose(tree).scale, factor, 1e-4f) << int(type);
        EXPECT_EQ(editor.undoStack().top(), steps + 1) << int(type);

        ASSERT_TRUE(editor.undo());
        EXPECT_EQ(graph.getPrimitive(primitive).params, before) << int(type);
        EXPECT_EQ(graph.getLocalPose(primitive).scale, 1) << int(type);
        EXPECT_EQ(graph.getLocalPose(tree).scale, 1) << int(type);
        // The next round adds its tree to the outer scope, so this tree must be left first.
        editor.doScopeOut();
        runInput();
    }
}

TEST_F(MoveTool, AGrabOfACsgTreesOnlyChildTakesTheTreeAlongAndAGrabOfOneOfTwoDoesNot) {
    constexpr Vec3 kHalf{0.05f, 0.04f, 0.03f};
    constexpr float kShift = 0.1f;
    for (const bool sole : {true, false}) {
        auto undoStep = step("Tree");
        const NodeRef tree = editor.addCsgTree(undoStep, editor.scopeNode(), {}, kResolution);
        undoStep.reset();
        const NodeRef primitive = addPrimitive(tree, PrimClass::Cuboid, kHalf);
        // The second cuboid lies 0.15 below the first. With half extents of 0.03 in z the two do
        // not touch.
        if (!sole) addPrimitive(tree, PrimClass::Cuboid, kHalf, Pose::fromPosition({0, 0, -0.15f}));
        ASSERT_TRUE(editor.scopeIn(step("Enter"), {tree}));
        select({primitive});
        runInput();
        frames(40);
        // Measured before the grab: whether or not the tree moves along, its shape has to keep
        // this volume.
        const double volume = volumeOf(tree);

        const Vec3 tip = axisTranslateHandlePose(gizmo(), box(), toolShared().gizmoHandles, 0).position;
        dragHandle(tip, tip + Vec3(kShift, 0, 0), axisTranslateHandleId(0));
        EXPECT_NEAR(positionOf(primitive).x, kShift, 3e-3f) << sole;
        // The tree moves as far, so that the child keeps its place within the tree's own volume.
        EXPECT_NEAR(positionOf(tree).x, sole ? positionOf(primitive).x : 0, 1e-5f) << sole;
        EXPECT_EQ(positionOf(tree).y, 0) << sole;
        runInput();
        EXPECT_NEAR(volumeOf(tree), volume, 0.02 * volume) << sole;
        // The tree's geometry lies where the grab put the child: the tree's move did not carry the child twice.
        const Vec3 children = sole ? positionOf(primitive) : (positionOf(primitive) + Vec3(0, 0, -0.15f)) / 2;
        // The bounds are made of whole voxels, so the middle is only asked for to within one of
        // them.
        EXPECT_NEAR(geometryCentre(tree).x, children.x, 1 / kResolution) << sole;
        EXPECT_NEAR(geometryCentre(tree).z, children.z, 1 / kResolution) << sole;
        ASSERT_TRUE(editor.undo());
        // The tree's move belongs to the same step as its child's, so one undo puts both back.
        EXPECT_EQ(positionOf(tree), Vec3(0)) << sole;
        EXPECT_EQ(positionOf(primitive), Vec3(0)) << sole;
        editor.doScopeOut();
        runInput();
    }
}

TEST_F(MoveTool, ACsgTreeTakesTheShapeOfItsCarriedChildDuringTheGrabUnlessTheSwitchForItIsOff) {
    constexpr Vec3 kHalf{0.05f, 0.04f, 0.03f};
    constexpr float kShift = 0.1f;
    auto undoStep = step("Tree");
    const NodeRef tree = editor.addCsgTree(undoStep, editor.scopeNode(), {}, kResolution);
    undoStep.reset();
    const NodeRef carried = addPrimitive(tree, PrimClass::Cuboid, kHalf);
    addPrimitive(tree, PrimClass::Cuboid, kHalf, Pose::fromPosition({0, 0, -0.15f}));
    ASSERT_TRUE(editor.scopeIn(step("Enter"), {tree}));
    select({carried});
    runInput();
    frames(40);
    const Vec3 before = geometryCentre(tree);

    for (const bool reshapes : {true, false}) {
        feature::fixZQ2443.set(reshapes);
        // Stays empty if the callback does not get to its end, and the assertion after the drag
        // then stops the test before the value is read.
        std::optional<Vec3> during;
        const Vec3 tip = axisTranslateHandlePose(gizmo(), box(), toolShared().gizmoHandles, 0).position;
        dragHandle(tip, tip + Vec3(kShift, 0, 0), axisTranslateHandleId(0), 6, [&](int step) {
            if (step < 6) return;
            // Held still at the end of the drag, for as long as the sculpt thread takes.
            runInput();
            // Shows that the grab is still live, so that the centre read next is the one during
            // the drag and not the one after it.
            ASSERT_NE(editor.liveMove.transform, Pose{});
            during = geometryCentre(tree);
        });
        // The switch is shared by the whole process. It is turned back on before the first
        // assertion that could end the test.
        feature::fixZQ2443.set(true);
        ASSERT_TRUE(during);
        // The tree's middle lies halfway between its two children.
        EXPECT_NEAR(during->x, reshapes ? before.x + kShift / 2 : before.x, 1.5f / kResolution) << reshapes;
        runInput();
        // After the release both settings must agree: the switch affects only what is shown during
        // the grab.
        EXPECT_NEAR(geometryCentre(tree).x, before.x + kShift / 2, 1.5f / kResolution) << reshapes;
        ASSERT_TRUE(editor.undo());
        runInput();
        frames(40);
    }
}

TEST_F(MoveTool, WithControlAClickOnAnArrowMirrorsTheSelectionAndOnARingTurnsItAQuarterAndUndoBringsItBack) {
    // As the editor core does, each undo step keeps where the gizmo stood.
    hooks.captureGizmo = [&] { return coordinator->_computeToolTransforms(editor); };
    hooks.restoreGizmo = [&](const GizmoState& state) { coordinator->_restoreGizmoState(editor, state); };
    // A destructor clears the hooks so that this also happens when an assertion returns from the
    // test early.
    const struct Forget {
        RecordingHooks& hooks;
        ~Forget() {
            hooks.captureGizmo = nullptr;
            hooks.restoreGizmo = nullptr;
        }
    } forget{hooks};
    ASSERT_TRUE(graph.isSelected(ball));
    // Off the centre along all three axes and by different amounts. The centre lies at the gizmo's
    // origin, where neither a mirror nor a turn would move it.
    const Vec3 offset(0.01f, 0.02f, 0.03f);
    const auto ballPoint = [&] { return graph.getLocalPose(ball).transformPoint(offset); };
    const float quarter = std::numbers::pi_v<float> / 2;
    const GizmoHandles& handles = toolShared().gizmoHandles;
    const struct {
        const char* handle;
        uint64_t id;
        std::function<Vec3()> at;
        /// Where the click sends the ball's point, about the gizmo's origin.
        std::function<Vec3(Vec3)> expected;
    } cases[] = {
        // Through the plane across +z.
        {"arrow +z", axisTranslateHandleId(4),
         [&] { return axisTranslateHandlePose(gizmo(), box(), handles, 4).position; },
         [](Vec3 p) { return Vec3(p.x, p.y, -p.z); }},
        // A quarter turn about -y, the ring's signed axis.
        {"ring -y", axisRotateHandleId(3),
         [&] {
             // The handle's pose gives the ring's frame; a point one ring radius along that
             // frame's x axis lies on the ring itself, where it can be clicked.
             return axisRotateHandlePose(gizmo(), box(), handles, 3)
                 .transformPoint({gizmoParams().kAxisRotateRadius, 0, 0});
         },
         [&](Vec3 p) { return quatFromAxisAngle({0, -1, 0}, quarter).rotate(p); }},
    };
    // For the point (0.01, 0.02, 0.03) from the gizmo's origin, the arrow must give (0.01, 0.02,
    // -0.03) and the ring (-0.03, 0.02, 0.01).
    for (const auto& [handle, id, pickAt, expected] : cases) {
        const Pose before = graph.getLocalPose(ball), gizmoBefore = gizmo();
        const size_t steps = editor.undoStack().top();
        const Vec3 origin = gizmo().position;
        const Vec3 point = ballPoint();
        const Vec3 at = pickAt();
        user.press(KeyCode::LeftCtrl);
        // One step that ends where it started: the handle is held for a frame without moving, so
        // this counts as a click.
        dragHandle(at, at, id, 1);
        user.release(KeyCode::LeftCtrl);
        frames(2);
        EXPECT_LT(distance(ballPoint(), origin + expected(point - origin)), 1e-4f) << handle;
        // The mirror and the turn are made about the gizmo's origin, which therefore stays in
        // place.
        EXPECT_LT(distance(gizmo().position, origin), 1e-4f) << handle;
        EXPECT_EQ(editor.undoStack().top(), steps + 1) << handle;
        // One undo takes the turn or the mirror back, of the gizmo too.
        user.tap({KeyCode::LeftCtrl, KeyCode::Z});
        runInput();
        EXPECT_EQ(graph.getLocalPose(ball), before) << handle;
        EXPECT_EQ(gizmo(), gizmoBefore) << handle;
        frames(40);
    }
}

TEST_F(MoveTool, DeleteDuringADragWithCopiesRemovesTheCopiesAndKeepsWhatWasGrabbedWhereItStarted) {
    // On the gizmo the grab holds the selection, which the scene's own Delete would take as well.
    ASSERT_TRUE(graph.isSelected(ball));
    ASSERT_EQ(toolShared().brushState->placementMode(false), PlacementMode::Gizmo);
    const size_t steps = editor.undoStack().top();
    const Vec3 tip = axisTranslateHandlePose(gizmo(), box(), toolShared().gizmoHandles, 0).position;
    user.press(KeyCode::D);
    frames(1);
    size_t laidOut = 0;
    dragHandle(tip, tip + Vec3(0.2f, 0, 0), axisTranslateHandleId(0), 6, [&](int step) {
        if (step == 1) user.release(KeyCode::D);
        // The copy key has laid out one copy; this notch makes it two, so three layers stand in
        // the scope when they are counted at step 4.
        if (step == 2) user.scroll(-1);
        if (step == 4) {
            laidOut = layers().size();
            user.tap({KeyCode::Delete});
        }
    });
    EXPECT_EQ(laidOut, 3u) << "the grab laid out two copies";
    const std::vector<NodeRef> left = layers();
    ASSERT_EQ(left.size(), 1u);
    // The layer left must be the original node, not a copy that happens to stand in its place.
    EXPECT_EQ(left.front(), ball);
    EXPECT_EQ(positionOf(ball), Vec3(0));
    EXPECT_EQ(graph.copyIdx(ball), kNoCopy);
    EXPECT_FALSE(graph.isFocused(ball));
    // The drag went on for two more steps after the key and then ended as usual. All of it still
    // counts as a single step.
    EXPECT_EQ(editor.undoStack().top(), steps + 1);
}

TEST_F(MoveTool, EachPressOfTheCopyKeyDuringADragStampsTheLayoutSoFarAndTheDragGoesOnFromThere) {
    const size_t steps = editor.undoStack().top();
    const Vec3 tip = axisTranslateHandlePose(gizmo(), box(), toolShared().gizmoHandles, 0).position;
    // Two presses, a third and two thirds of the way along: each leaves what was carried where it then stood.
    dragHandle(tip, tip + Vec3(0.3f, 0, 0), axisTranslateHandleId(0), 6, [&](int step) {
        // Tapped, not held as in the tests above, and only after the grab has begun. At 0.05 a
        // step the presses come at 0.1 and 0.2.
        if (step == 2 || step == 4) user.tap({KeyCode::D});
    });
    std::vector<float> xs;
    for (const NodeRef layer : layers()) {
        xs.push_back(positionOf(layer).x);
        EXPECT_EQ(graph.copyIdx(layer), kNoCopy);
        EXPECT_FALSE(graph.isFocused(layer));
    }
    std::ranges::sort(xs);
    ASSERT_EQ(xs.size(), 3u);
    for (size_t i = 0; i < xs.size(); ++i)
        EXPECT_NEAR(xs[i], 0.1f * float(i + 1), 8e-3f) << i;
    EXPECT_EQ(editor.undoStack().top(), steps + 1) << "the drag and its stamps are one step";

    ASSERT_TRUE(editor.undo());
    runInput();
    ASSERT_EQ(layers().size(), 1u);
    EXPECT_EQ(positionOf(layers().front()), Vec3(0));
}

} // namespace
} // namespace morvane::test
