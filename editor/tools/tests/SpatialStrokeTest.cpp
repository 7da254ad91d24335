#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <numbers>
#include <thread>

#include "editor/document/forms/FormBigData.h"
#include "editor/settings/DevTweaks.h"
#include "editor/settings/EditingSettings.h"
#include "editor/settings/VrSettings.h"
#include "editor/tools/gizmo/TransformGizmo.h"
#include "editor/tools/shared/Applicator3D.h"
#include "editor/tools/shared/ToolShared.h"
#include "editor/tools/surface/FlattenTool.h"
#include "editor/tools/surface/SurfaceTool.h"
#include "editor/tools/tests/ToolsFixture.h"
#include "editor/tools/warp/WarpTool.h"
#include "engine/draw/PrimitiveDraw.h"
#include "engine/draw/text/FontSystem.h"
#include "engine/entity/transaction/TransactionStack.h"
#include "engine/math/Snapping.h"
#include "sculpt/volume/SculptState.h"

namespace morvane::test {
namespace {

using namespace zq;

/// The shared brush's palette holds the sphere second; the default brush is 1/16 in radius.
constexpr int32_t kSpherePaletteEntry = 1;
constexpr float kRadius = 0.0625f;

/// A headset whose support controller rests to the left while the primary one moves, with the trigger as given.
struct SpatialStroke : testing::Test, ToolsFixture {
    void hold(const Pose& primaryGrip, float trigger, XrInputType primaryKind = XrInputType::Touch) {
        SpatialSnapshot headset{.session = true, .live = true, .focused = true};
        const int primary = settings::isLeftHanded3d.get() ? 0 : 1;
        VrHandInput& hand = headset.hands[primary];
        hand.inputType = primaryKind;
        hand.gripPose = primaryGrip;
        hand.gripValid = hand.aimValid = true;
        hand.trigger = trigger;
        hand.buttons = primaryButtons;
        VrHandInput& support = headset.hands[1 - primary];
        support.gripPose = supportGrip;
        support.trigger = supportTrigger;
        support.buttons = supportButtons;
        support.gripValid = support.aimValid = true;
        headset.head = Pose::fromPosition({0, -0.6f, 0.3f});
        binder.setSpatialSnapshot(headset);
    }

    /// Pulls the trigger at `from`, carries the controller to `to` in `steps` frames, rests there and lets go.
    void stroke(Vec3 from, Vec3 to, int steps, XrInputType kind = XrInputType::Touch) {
        hold(Pose::fromPosition(from), 0, kind);
        frames(3);
        for (int step = 0; step <= steps; ++step) {
            hold(Pose::fromPosition(lerp(from, to, float(step) / steps)), 1, kind);
            frames(1);
        }
        frames(10);
        hold(Pose::fromPosition(to), 0, kind);
        runInput();
    }

    Aabb3f surfaceBounds() const {
        const SculptState& state = stateOf(activeLayer());
        return {state.bounds.min / state.resolution, state.bounds.max / state.resolution};
    }

    ~SpatialStroke() override { settings::isLeftHanded3d.set(false); }

    /// The editor core's decision: the primary controller's upper button runs the quick-tune beside the tool.
    void quickTuneOnResize() {
        interactions = [&] {
            arbiter.setAwake(Interaction::ShapeQuickTune);
            if (binder.wasPressed(NamedInput::Resize))
                arbiter.activate(Interaction::ShapeQuickTune, {Interaction::Tool});
            if (binder.wasReleased(NamedInput::Resize)) arbiter.end(Interaction::ShapeQuickTune);
        };
    }

    /// The support controller, at rest to the left unless a test moves it.
    Pose supportGrip = Pose::fromPosition({-0.3f, 0, 0});
    float supportTrigger = 0;
    uint16_t supportButtons = 0;
    uint16_t primaryButtons = 0;
};

TEST_F(SpatialStroke, TheTriggerSweepsTheBrushAtTheControllersTipAsOneUndoStep) {
    // Where the brush sits from the grip: the hand's offset and the tip's, mirrored across x for the left hand; a
    // stylus draws at its own tip.
    const struct {
        const char* name;
        bool leftHanded;
        XrInputType kind;
        Vec3 tip;
    } cases[] = {
        {"right hand", false, XrInputType::Touch, {-0.0858f, 0.0523f, 0.0128f}},
        {"left hand", true, XrInputType::Touch, {0.0858f, 0.0523f, 0.0128f}},
        {"stylus", false, XrInputType::LogiPen, {0, 0.032f, 0}},
    };
    constexpr float kReach = 0.2f;
    const double expected =
        4.0 / 3 * std::numbers::pi * kRadius * kRadius * kRadius + std::numbers::pi * kRadius * kRadius * kReach;
    for (const auto& [name, leftHanded, kind, tip] : cases) {
        SCOPED_TRACE(name);
        settings::isLeftHanded3d.set(leftHanded);
        toolShared().sharedBrushState.selectPrimitive(kSpherePaletteEntry);
        ASSERT_EQ(toolName(), ToolName::Morvane);
        const size_t steps = editor.undoStack().top();
        stroke({0, 0, 0}, {kReach, 0, 0}, 40, kind);
        ASSERT_TRUE(binder.isDown(NamedInput::SpatialInputInUse));
        EXPECT_EQ(toolShared().placementMode(), PlacementMode::Free);

        EXPECT_NEAR(activeVolume(), expected, 0.02 * expected);
        const Aabb3f bounds = surfaceBounds();
        constexpr float kVoxels = 2.f / 512;
        EXPECT_NEAR(bounds.min.x, tip.x - kRadius, kVoxels);
        EXPECT_NEAR(bounds.max.x, tip.x + kReach + kRadius, kVoxels);
        for (const int axis : {1, 2}) {
            EXPECT_NEAR(bounds.min[axis], tip[axis] - kRadius, kVoxels) << axis;
            EXPECT_NEAR(bounds.max[axis], tip[axis] + kRadius, kVoxels) << axis;
        }
        EXPECT_EQ(editor.undoStack().top(), steps + 1);
        ASSERT_TRUE(editor.undo());
        runInput();
        EXPECT_EQ(activeVolume(), 0);
    }
}

TEST_F(SpatialStroke, AStrokeHeldByTheTriggerHoldsItsStepInItsInteractionUntilTheTriggerIsLetGo) {
    // A quit need not wait for a step that the hand holds in its stroke: the hand may never let go.
    toolShared().sharedBrushState.selectPrimitive(kSpherePaletteEntry);
    for (const XrInputType kind : {XrInputType::Touch, XrInputType::LogiPen}) {
        SCOPED_TRACE(kind == XrInputType::Touch ? "controller" : "stylus");
        hold(Pose::fromPosition({0, 0, 0}), 0, kind);
        frames(3);
        hold(Pose::fromPosition({0.05f, 0, 0}), 1, kind);
        frames(3);
        ASSERT_TRUE(arbiter.isRunning(Interaction::Tool));
        EXPECT_EQ(editor.openGroupCount(), 1);
        EXPECT_EQ(coordinator->groupsHeldWhileRunning(arbiter), 1);
        hold(Pose::fromPosition({0.05f, 0, 0}), 0, kind);
        runInput();
        EXPECT_EQ(editor.openGroupCount(), 0);
        EXPECT_EQ(coordinator->groupsHeldWhileRunning(arbiter), 0);
    }
}

TEST_F(SpatialStroke, AfterAGrabTheBrushGoesWhereTheHandsCarriedTheScene) {
    // The scene shows twice its size, so the controller's 0.2 in the room is 0.1 in the scene.
    roomFromScene = {quatFromAxisAngle(Vec3::unitZ(), kPi / 2), {0.1f, 0, 0}, 2};
    toolShared().sharedBrushState.selectPrimitive(kSpherePaletteEntry);
    constexpr float kReach = 0.2f;
    const Vec3 tip{-0.0858f, 0.0523f, 0.0128f};
    stroke({0, 0, 0}, {kReach, 0, 0}, 40);
    const Pose sceneFromRoom = roomFromScene.inverse();
    const Vec3 from = sceneFromRoom.transformPoint(tip), to = sceneFromRoom.transformPoint(tip + Vec3(kReach, 0, 0));
    const double swept = 4.0 / 3 * std::numbers::pi * kRadius * kRadius * kRadius +
                         std::numbers::pi * kRadius * kRadius * distance(from, to);
    EXPECT_NEAR(activeVolume(), swept, 0.02 * swept);
    const Aabb3f bounds = surfaceBounds();
    const Aabb3f expected = Aabb3f::fromCorners(from, to).expanded(kRadius);
    for (int axis = 0; axis < 3; ++axis) {
        EXPECT_NEAR(bounds.min[axis], expected.min[axis], 2.f / 512) << axis;
        EXPECT_NEAR(bounds.max[axis], expected.max[axis], 2.f / 512) << axis;
    }
}

TEST_F(SpatialStroke, TheBrushFadesInAsTheLazyStringDrawsItAwayFromTheTipInHandSizes) {
    // The scene shows twice its size: the string's length and the fade's reach both go by the hand's size in it.
    roomFromScene = Pose::fromScale(2);
    viewer = roomFromScene.inverse() * Pose::fromPosition({0, -0.6f, 0.3f});
    *coordinator->lazy.entry(ToolName::Morvane, InputType::Spatial) = true;
    *coordinator->lazyRadius.entry(ToolName::Morvane, InputType::Spatial) = 0.2f;
    hold(Pose::identity(), 0);
    frames(3);
    ASSERT_TRUE(binder.isDown(NamedInput::SpatialInputInUse));
    // Hovering, the string is slack and the brush stands at the tip.
    EXPECT_EQ(toolShared().proximityFade, 0);
    for (int step = 0; step <= 20; ++step) {
        hold(Pose::fromPosition({0.5f * float(step) / 20, 0, 0}), 1);
        frames(1);
    }
    frames(5);
    // Trailing at the string's 0.2 hand sizes, half the fade's reach: the smootherstep's middle.
    EXPECT_NEAR(distance(toolShared().pointerScenePose.position, toolShared().snappedStrokePose.position) /
                    std::abs(toolShared().applicator3D.handScenePose.scale),
                0.2f, 1e-4f);
    EXPECT_NEAR(toolShared().proximityFade, 0.5f, 1e-3f);
    hold(Pose::fromPosition({0.5f, 0, 0}), 0);
    runInput();
}

TEST_F(SpatialStroke, AHoveringControllerLaysNothingAndAControllerThatReportsNoPlaceLeavesTheBrushWhereItWas) {
    toolShared().sharedBrushState.selectPrimitive(kSpherePaletteEntry);
    const size_t steps = editor.undoStack().top();
    for (int step = 0; step <= 20; ++step) {
        hold(Pose::fromPosition({0.01f * step, 0, 0}), 0);
        frames(1);
    }
    runInput();
    EXPECT_EQ(activeVolume(), 0);
    EXPECT_EQ(editor.undoStack().top(), steps);

    const Pose before = toolShared().pointerScenePose;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    hold({Quat(nan, 0, 0, 0), {nan, 0, 0}, 1}, 1);
    frames(5);
    EXPECT_TRUE(toolShared().pointerScenePose.isFinite());
    EXPECT_TRUE(toolShared().snappedStrokePose.isFinite());
    EXPECT_EQ(toolShared().pointerScenePose.position, before.position);
}

TEST_F(SpatialStroke, AStrokeThatEndsWhileTheSculptThreadIsBusyStillReachesWhereItEnded) {
    // The grip's way puts the tip's along x from -0.1 to 0.1; the eraser cuts it from a block that holds it all.
    constexpr float kReach = 0.2f;
    const Vec3 tip{-0.0858f, 0.0523f, 0.0128f};
    const Vec3 from = Vec3(-kReach / 2, 0, 0) - tip;
    const double swept =
        4.0 / 3 * std::numbers::pi * kRadius * kRadius * kRadius + std::numbers::pi * kRadius * kRadius * kReach;
    for (const ToolName kind : {ToolName::Morvane, ToolName::Erase}) {
        SCOPED_TRACE(enumName(kind));
        if (kind == ToolName::Erase) {
            addToActiveLayer("Block", SdFunction::makeCuboid(Vec3(0.25f, 0.12f, 0.12f) * voxelsPerUnit()));
            coordinator->switchTool(editor, ToolName::Erase);
            runInput();
        }
        ASSERT_EQ(toolName(), kind);
        toolShared().sharedBrushState.selectPrimitive(kSpherePaletteEntry);
        const double before = activeVolume();
        const size_t steps = editor.undoStack().top();
        hold(Pose::fromPosition(from), 0);
        frames(3);
        hold(Pose::fromPosition(from), 1);
        frames(2);
        // The thread is held for the rest of the stroke and the release.
        std::atomic<bool> released = false;
        runtime.manager().enqueue([&] {
            while (!released)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        for (int step = 1; step <= 20; ++step) {
            hold(Pose::fromPosition(from + Vec3(kReach * step / 20, 0, 0)), 1);
            frame();
        }
        hold(Pose::fromPosition(from + Vec3(kReach, 0, 0)), 0);
        for (int step = 0; step < 5; ++step)
            frame();
        released = true;
        runInput();
        // The frames that waited are swept as one, with no ridges between the stamps that fill the way.
        EXPECT_NEAR(std::abs(activeVolume() - before), swept, 0.02 * swept);
        EXPECT_EQ(editor.undoStack().top(), steps + 1);
        if (kind == ToolName::Morvane) {
            EXPECT_NEAR(surfaceBounds().max.x, kReach / 2 + kRadius, 2.f / 512);
            ASSERT_TRUE(editor.undo());
            runInput();
        }
    }
}

TEST_F(SpatialStroke, OnTheSurfaceTheBrushTurnsWithTheControllerRatherThanWithTheHead) {
    addToActiveLayer("Block", SdFunction::makeCuboid(Vec3(0.25f, 0.12f, 0.12f) * voxelsPerUnit()));
    runInput();
    // The controller points along -x at the block's +x face, and rolls about that way while the head stays.
    hold(Pose::fromPosition({0.5f, 0, 0}), 0);
    frames(3);
    g_signals.raise({Signal::SetPlacementMode, PlacementMode::Surface});
    frames(2);
    for (const float roll : {0.0f, 0.5f, 1.2f}) {
        SCOPED_TRACE(roll);
        const Quat rolled = quatFromAxisAngle(Vec3{1, 0, 0}, roll);
        hold(Pose(rolled, {0.5f, 0, 0}, 1), 0);
        frames(3);
        ASSERT_TRUE(toolShared().rawStrokePose);
        const Pose& brush = *toolShared().rawStrokePose;
        EXPECT_NEAR(brush.position.x, 0.25f, 2.f / 512) << "on the face";
        const Vec3 normal = brush.rotation.rotate({0, 0, 1});
        const Vec3 across = brush.rotation.rotate({1, 0, 0});
        const Vec3 expected = normalize(cross(rolled.rotate({0, 0, 1}), Vec3{1, 0, 0}));
        for (int axis = 0; axis < 3; ++axis) {
            EXPECT_NEAR(normal[axis], axis == 0 ? 1 : 0, 1e-4f) << axis;
            EXPECT_NEAR(across[axis], expected[axis], 1e-4f) << axis;
        }
    }
}

TEST_F(SpatialStroke, TheTailShowsADotForEachOfItsPointsButTheTipAndTheTipItsOwnDot) {
    hold(Pose::fromPosition({0.1f, 0, 0}), 0);
    frames(3);
    ASSERT_TRUE(binder.isDown(NamedInput::SpatialInputInUse));
    FontSystem fonts;
    PrimitiveDraw single{fonts};
    single.addSphere({}, 1, {}, {1, 1, 1, 1}, DebugDrawPass::Gizmo);
    const size_t perSphere = single.lists().layer(DebugDrawPass::Gizmo).triangleIndices.size();
    PrimitiveDraw draw{fonts};
    toolShared().pointerRayKind = PointerRayKind::Tip;
    toolShared().drawPointerVisuals(editor, draw, arbiter, {});
    const size_t points = toolShared().applicator3D.tailPoints.size();
    ASSERT_GE(points, 3u);
    EXPECT_EQ(draw.lists().layer(DebugDrawPass::Gizmo).triangleIndices.size(), points * perSphere);
    // The support controller's marker.
    EXPECT_FALSE(draw.lists().layer(DebugDrawPass::Opaque).triangleIndices.empty());
    // Without the surface projection the tip has no dot of its own.
    PrimitiveDraw unprojected{fonts};
    devTweaks().useSurfaceProjectRay = false;
    toolShared().drawPointerVisuals(editor, unprojected, arbiter, {});
    devTweaks().useSurfaceProjectRay = true;
    EXPECT_EQ(unprojected.lists().layer(DebugDrawPass::Gizmo).triangleIndices.size(), (points - 1) * perSphere);

    // A task that blocks the tools shows only the spinner above the controller.
    PrimitiveDraw busy{fonts};
    toolShared().blockedTime = 1.5f;
    toolShared().pointerRayKind = PointerRayKind::Aim;
    toolShared().drawPointerVisuals(editor, busy, arbiter, {});
    EXPECT_FALSE(busy.lists().layer(DebugDrawPass::Gizmo).triangleIndices.empty());
    EXPECT_TRUE(busy.lists().layer(DebugDrawPass::Opaque).triangleIndices.empty());
    toolShared().blockedTime = 0;
}

TEST_F(SpatialStroke, EverySculptingToolAimsFromTheTipAndShowsOnlyTheBusySpinnerWhileATaskHoldsTheTools) {
    FontSystem fonts;
    for (const ToolName type : {ToolName::Morvane, ToolName::Erase, ToolName::Split, ToolName::Crop, ToolName::Smooth,
                                ToolName::Buildup, ToolName::Raise, ToolName::Inflate, ToolName::Paint,
                                ToolName::Crease, ToolName::Flatten, ToolName::ElasticWarp, ToolName::InelasticWarp}) {
        SCOPED_TRACE(enumName(type));
        coordinator->switchTool(editor, type);
        hold(Pose::fromPosition({0.1f, 0, 0}), 0);
        frames(3);
        ASSERT_TRUE(binder.isDown(NamedInput::SpatialInputInUse));
        ASSERT_EQ(toolName(), type);
        ASSERT_NE(toolShared().placementMode(), PlacementMode::Gizmo);
        EXPECT_EQ(toolShared().pointerRayKind, PointerRayKind::Aim);

        bool done = false;
        arbiter.blockAllUntil([&] { return done; });
        frames(3);
        EXPECT_GT(toolShared().blockedTime, 0);
        PrimitiveDraw busy{fonts};
        toolShared().drawPointerVisuals(editor, busy, arbiter, {});
        // The spinner stands alone: no tail, and no marker on the support controller.
        EXPECT_FALSE(busy.lists().layer(DebugDrawPass::Gizmo).triangleIndices.empty());
        EXPECT_TRUE(busy.lists().layer(DebugDrawPass::Opaque).triangleIndices.empty());
        done = true;
        frames(2);
        EXPECT_EQ(toolShared().blockedTime, 0);
    }
}

TEST_F(SpatialStroke, TheSupportControllersMarkerStandsWhileThePaletteCanOpenOrIsOpenAndGoesOnlyForAPaletteWaker) {
    hold(Pose::fromPosition({0.1f, 0, 0}), 0);
    frames(3);
    ASSERT_TRUE(binder.isDown(NamedInput::SpatialInputInUse));
    FontSystem fonts;
    const auto markerDrawn = [&] {
        PrimitiveDraw draw{fonts};
        toolShared().pointerRayKind = PointerRayKind::None;
        toolShared().drawPointerVisuals(editor, draw, arbiter, {});
        return !draw.lists().layer(DebugDrawPass::Opaque).triangleIndices.empty();
    };
    // The editor's frame marks the palette possible without a block mask; holding its button starts it.
    arbiter.beginFrame();
    arbiter.setAwake(Interaction::Palette);
    EXPECT_TRUE(markerDrawn()) << "the palette can open";
    arbiter.activate(Interaction::Palette, {});
    EXPECT_TRUE(markerDrawn()) << "the palette is open";
    arbiter.end(Interaction::Palette);
    // Woken with a block mask, the palette stands in the list of candidates that hold others back.
    arbiter.beginFrame();
    arbiter.wake(Interaction::Palette, {Interaction::Tool});
    EXPECT_FALSE(markerDrawn());
    arbiter.beginFrame();
}

TEST_F(SpatialStroke, AimingAtTheSurfaceOrAGuideDrawsADashedLineFromTheHandAndAFreeBrushNone) {
    hold(Pose::fromPosition({0.1f, 0, 0}), 0);
    frames(3);
    ASSERT_TRUE(binder.isDown(NamedInput::SpatialInputInUse));
    FontSystem fonts;
    const struct {
        PlacementMode mode;
        bool dashed;
    } cases[] = {{PlacementMode::Free, false}, {PlacementMode::Surface, true}, {PlacementMode::Guide, true}};
    for (const auto& [mode, dashed] : cases) {
        toolShared().brushState->setPlacement(true, mode);
        toolShared().pointerRayKind = PointerRayKind::Aim;
        toolShared().rawStrokePose.reset();
        PrimitiveDraw draw{fonts};
        toolShared().drawPointerVisuals(editor, draw, arbiter, {});
        EXPECT_EQ(draw.lists().layer(DebugDrawPass::Alpha).lineIndices.empty(), !dashed) << int(mode);
    }
}

TEST_F(SpatialStroke, TheSurfaceToolsNameTheirPolarityOnTheControllerAndTheButtonSwitchesIt) {
    const auto label = [&] { return binder.tooltipRequests()[size_t(SpatialTooltipMap::ButtonBottomPrimary)]; };
    for (const ToolName type : {ToolName::Buildup, ToolName::Crease, ToolName::Flatten}) {
        SCOPED_TRACE(enumName(type));
        coordinator->switchTool(editor, type);
        primaryButtons = 0;
        hold(Pose::fromPosition({0.1f, 0, 0}), 0);
        frames(3);
        ASSERT_TRUE(binder.isDown(NamedInput::SpatialInputInUse));
        EXPECT_EQ(label(), NamedInput::SwitchToolPolarity);
    }
    const auto pressLowerButton = [&] {
        primaryButtons = morvane::kVrButtonLower;
        hold(Pose::fromPosition({0.1f, 0, 0}), 0);
        frames(1);
        primaryButtons = 0;
        hold(Pose::fromPosition({0.1f, 0, 0}), 0);
        frames(2);
    };
    // On the buildup tool the lower button inverts the stroke.
    coordinator->switchTool(editor, ToolName::Buildup);
    frames(2);
    const auto& buildup = static_cast<const SurfaceTool&>(*coordinator->tool(ToolName::Buildup));
    const int32_t before = buildup.polarityInverted;
    pressLowerButton();
    EXPECT_EQ(buildup.polarityInverted, 1 - before);
    // On the crease tool it turns the ridge into a groove, and back.
    coordinator->switchTool(editor, ToolName::Crease);
    frames(2);
    const auto& crease = static_cast<const SurfaceTool&>(*coordinator->tool(ToolName::Crease));
    ASSERT_EQ(crease.polarityInverted, 0);
    pressLowerButton();
    EXPECT_EQ(crease.polarityInverted, 1);
    pressLowerButton();
    EXPECT_EQ(crease.polarityInverted, 0);
    // On the flatten tool it turns flattening down into flattening up, and back.
    coordinator->switchTool(editor, ToolName::Flatten);
    frames(2);
    const auto& flatten = static_cast<const FlattenTool&>(*coordinator->tool(ToolName::Flatten));
    ASSERT_EQ(flatten.mode, SurfaceDeformation::DeformationMode::FlattenAbove);
    pressLowerButton();
    EXPECT_EQ(flatten.mode, SurfaceDeformation::DeformationMode::FlattenBelow);
    pressLowerButton();
    EXPECT_EQ(flatten.mode, SurfaceDeformation::DeformationMode::FlattenAbove);
}

TEST_F(SpatialStroke, TheSupportSticksUndoAndRedoAreNamedOnTheControllerOnlyWhileThereIsAStepToTake) {
    const auto named = [&](SpatialTooltipMap place, NamedInput input) {
        return binder.tooltipRequests()[size_t(place)] == input;
    };
    const auto expectLabels = [&](const char* when) {
        SCOPED_TRACE(when);
        EXPECT_EQ(named(SpatialTooltipMap::LeftSecondary, NamedInput::Undo), editor.undoStack().canUndo());
        EXPECT_EQ(named(SpatialTooltipMap::RightSecondary, NamedInput::Redo), editor.undoStack().canRedo());
    };
    toolShared().sharedBrushState.selectPrimitive(kSpherePaletteEntry);
    while (editor.undoStack().canUndo())
        ASSERT_TRUE(editor.undo());
    hold(Pose::fromPosition({0.1f, 0, 0}), 0);
    frames(3);
    ASSERT_TRUE(binder.isDown(NamedInput::SpatialInputInUse));
    ASSERT_FALSE(editor.undoStack().canUndo());
    expectLabels("nothing to undo or redo");

    stroke({0, 0, 0}, {0.1f, 0, 0}, 10);
    frames(1);
    ASSERT_TRUE(editor.undoStack().canUndo());
    expectLabels("after a stroke");

    while (editor.undoStack().canUndo())
        ASSERT_TRUE(editor.undo());
    frames(1);
    ASSERT_TRUE(editor.undoStack().canRedo());
    expectLabels("everything undone");
}

TEST(PointerVisuals, ADashedLineDrawsDashesWithGapsAsLongAndFadesAlongIt) {
    FontSystem fonts;
    PrimitiveDraw draw{fonts};
    drawDashedLine(draw, {0, 0, 0}, {0.05f, 0, 0}, 0.01f, {1, 1, 1, 1}, {1, 1, 1, 0});
    const PrimitiveList& lines = draw.lists().layer(DebugDrawPass::Alpha);
    ASSERT_EQ(lines.lineIndices.size(), 6u);
    const float starts[] = {0, 0.02f, 0.04f};
    for (size_t dash = 0; dash < 3; ++dash) {
        EXPECT_NEAR(lines.vertices[lines.lineIndices[2 * dash]].position.x, starts[dash], 1e-6) << dash;
        EXPECT_NEAR(lines.vertices[lines.lineIndices[2 * dash + 1]].position.x, starts[dash] + 0.01f, 1e-6) << dash;
    }
    // Alpha falls from the start to the end: the last dash's far end is transparent.
    EXPECT_EQ(lines.vertices[lines.lineIndices[5]].color >> 24, 0u);
    EXPECT_EQ(lines.vertices[lines.lineIndices[0]].color >> 24, 255u);

    PrimitiveDraw none{fonts};
    drawDashedLine(none, {1, 1, 1}, {1, 1, 1}, 0.01f, {1, 1, 1, 1}, {1, 1, 1, 1});
    EXPECT_TRUE(none.lists().layer(DebugDrawPass::Alpha).lineIndices.empty());
}

TEST(ControllerTail, DotsStandAtEqualLengthsFromTheControllerToTheTip) {
    std::vector<Vec3> points;
    // A straight curve 0.1 long: spacing 0.03 gives three steps of 0.1 / 3.
    sampleTailCurve(points, {0, 0, 0}, {0.1f / 3, 0, 0}, {0.2f / 3, 0, 0}, {0.1f, 0, 0}, 0.03f);
    ASSERT_EQ(points.size(), 4u);
    for (size_t index = 0; index < points.size(); ++index)
        EXPECT_NEAR(points[index].x, 0.1f * index / 3, 1e-5) << index;

    points.clear();
    sampleTailCurve(points, {}, {0.001f, 0, 0}, {0.002f, 0, 0}, {0.003f, 0, 0}, 0.03f);
    EXPECT_EQ(points, std::vector<Vec3>{Vec3()});
    points.clear();
    sampleTailCurve(points, {}, {0.001f, 0, 0}, {0.002f, 0, 0}, {0.003f, 0, 0}, 0);
    EXPECT_EQ(points.size(), 1u);
}

TEST(ControllerTail, TheTailRunsFromTheControllerToTheTipAndItsBoxHoldsIt) {
    ToolShared::Applicator3D applicator;
    const Pose grip{quatFromAxisAngle(normalize(Vec3(1, 2, 3)), 0.7f), {0.1f, 0.2f, 0.3f}, 1};
    applicator.updateHand(kToolOffsetMaterial, {.primaryDevice = grip});
    const ToolTail& tail = applicator.tail;
    ASSERT_GE(tail.points.size(), 2u);
    EXPECT_EQ(tail.points.data(), applicator.tailPoints.data()) << "the description reads the applicator's dots";
    const Pose elbow = applicator.handScenePose * Pose::fromPosition({0, 0.0458f, 0});
    EXPECT_NEAR(distance(tail.points.front(), elbow.position), 0, 1e-6);
    EXPECT_NEAR(distance(tail.controls[3], applicator.pointerPose().position), 0, 1e-6);
    for (const Vec3 point : tail.points)
        EXPECT_TRUE(tail.box.expanded(1e-5f).contains(tail.frame.inverseTransformPoint(point)));
    // The tip is 0.085 from the elbow, so the bends lie between their least and greatest.
    const ToolSharedTuning& tuning = toolSharedTuning();
    EXPECT_GT(tail.elbowBend, tuning.tailElbowBendMin);
    EXPECT_LT(tail.elbowBend, tuning.tailElbowBendMax);
    EXPECT_NEAR(tail.elbowBend, tuning.tailElbowBendMax * 0.085f / 0.2f, 1e-4);
}

TEST(ControllerAim, TheInterfacesAimStandsAtTheTipOfItsGroupAndRunsAlongTheRayRigidWithTheHandForEitherHand) {
    const Pose grip{quatFromAxisAngle(normalize(Vec3(1, 2, 3)), 0.7f), {0.1f, 0.2f, 0.3f}, 1};
    for (const bool stylus : {false, true})
        for (const bool leftHanded : {false, true}) {
            SCOPED_TRACE(std::string(stylus ? "stylus" : "controller") + (leftHanded ? ", left hand" : ", right hand"));
            ToolShared::Applicator3D applicator;
            applicator.updateHand(kToolOffsetPalette,
                                  {.primaryDevice = grip, .stylus = stylus, .leftHanded = leftHanded});
            const Ray ray = applicator.ray();
            // Asked for the palette's group while the hand holds another, it still aims from the palette's tip.
            applicator.toolGroup = kToolOffsetMaterial;
            const Pose aim = applicator.aimPose(applicator.handAt(grip), kToolOffsetPalette);
            EXPECT_LT(distance(aim.position, ray.origin), 1e-6f);
            EXPECT_GT(dot(aim.yAxis(), ray.direction), 1 - 1e-6f);
            EXPECT_EQ(aim.scale, 1) << "no mirror: what the aim carries keeps its handedness";
            // It stands to the hand as the hand holds it, wherever the hand is held.
            const Pose elsewhere = Pose{quatFromAxisAngle(Vec3::unitZ(), 1.1f), {0.4f, 0, 0}, 1} * grip;
            const Pose held = applicator.handAt(grip).inverse() * aim;
            const Pose heldElsewhere = applicator.handAt(elsewhere).inverse() *
                                       applicator.aimPose(applicator.handAt(elsewhere), kToolOffsetPalette);
            EXPECT_LT(distance(held.position, heldElsewhere.position), 1e-5f);
            EXPECT_GT(std::abs(dot(held.rotation, heldElsewhere.rotation)), 1 - 1e-5f);
        }
}

TEST_F(SpatialStroke, TheSupportTriggerTakesHoldOfTheTipOnlyWithinTheGripMarkerAndLetsGoWithTheTrigger) {
    interactions = [&] { arbitrateGripAdjust(arbiter, binder, toolShared()); };
    const Pose primary = Pose::fromPosition({0.1f, 0, 0});
    hold(primary, 0);
    frames(3);
    ASSERT_TRUE(binder.isDown(NamedInput::SpatialInputInUse));
    const Vec3 tip = toolShared().pointerScenePose.position;
    // Its own tip is where the support controller reaches from; the grip marker stands 3 cm around the tool's tip.
    const Vec3 reach = toolShared().supportPointerScenePose.position - supportGrip.position;
    const auto supportTipAt = [&](Vec3 point) { supportGrip = Pose::fromPosition(point - reach); };

    const auto triggerLabel = [&] { return binder.tooltipRequests()[size_t(SpatialTooltipMap::TriggerSecondary)]; };

    // Just outside the marker the trigger takes nothing, and the tip stays.
    supportTipAt(tip + Vec3(0, 0, 0.031f));
    hold(primary, 0);
    frames(2);
    EXPECT_FALSE(arbiter.isActive(Interaction::GripAdjust));
    EXPECT_NE(triggerLabel(), NamedInput::GripAdjust);
    supportTrigger = 1;
    hold(primary, 0);
    frames(2);
    EXPECT_FALSE(arbiter.isRunning(Interaction::GripAdjust));
    EXPECT_NEAR(distance(toolShared().pointerScenePose.position, tip), 0, 1e-6);

    // Within it the trigger takes hold, and the tip follows the support hand 2 cm to the right.
    supportTrigger = 0;
    supportTipAt(tip + Vec3(0, 0, 0.02f));
    hold(primary, 0);
    frames(2);
    EXPECT_TRUE(arbiter.isActive(Interaction::GripAdjust));
    EXPECT_EQ(triggerLabel(), NamedInput::GripAdjust) << "the support trigger's label";
    supportTrigger = 1;
    hold(primary, 0);
    frames(1);
    ASSERT_TRUE(arbiter.isRunning(Interaction::GripAdjust));
    for (int step = 1; step <= 4; ++step) {
        supportTipAt(tip + Vec3(0.005f * step, 0, 0.02f));
        hold(primary, 0);
        frames(1);
    }
    const Vec3 moved = toolShared().pointerScenePose.position;
    EXPECT_NEAR(moved.x - tip.x, 0.02f, 1e-4);
    EXPECT_NEAR(moved.y - tip.y, 0, 1e-4);
    EXPECT_NEAR(moved.z - tip.z, 0, 1e-4);

    // Let go, the support hand moves on alone.
    supportTrigger = 0;
    hold(primary, 0);
    frames(1);
    EXPECT_FALSE(arbiter.isRunning(Interaction::GripAdjust));
    supportTipAt(tip + Vec3(0.05f, 0, 0.02f));
    hold(primary, 0);
    frames(2);
    EXPECT_NEAR(distance(toolShared().pointerScenePose.position, moved), 0, 1e-6);
    EXPECT_FALSE(toolShared().applicator3D.hasResetOffset(toolName()));
}

TEST_F(SpatialStroke, TheFirstSupportTriggerAfterTheMouseTakesHoldOfTheTipItReaches) {
    // As the editor's frame decides: the input in use is taken before the grip is.
    interactions = [&] {
        coordinator->takeInputInUse(binder);
        arbitrateGripAdjust(arbiter, binder, toolShared());
    };
    const Pose primary = Pose::fromPosition({0.1f, 0, 0});
    hold(primary, 0);
    frames(3);
    const Vec3 tip = toolShared().pointerScenePose.position;
    const Vec3 reach = toolShared().supportPointerScenePose.position - supportGrip.position;
    supportGrip = Pose::fromPosition(tip + Vec3(0, 0, 0.02f) - reach);
    hold(primary, 0);
    frames(2);
    ASSERT_TRUE(arbiter.isActive(Interaction::GripAdjust));

    // The mouse takes the work, and the tool's tip goes to the pointer; the controllers stay where they were.
    user.moveTo({100, 100});
    frames(1);
    user.moveTo({300, 200});
    frames(1);
    ASSERT_TRUE(binder.isDown(NamedInput::PointerInputInUse));
    ASSERT_GT(distance(toolShared().pointerScenePose.position, tip), 0.1f);
    supportTrigger = 1;
    hold(primary, 0);
    frames(1);
    ASSERT_TRUE(binder.isDown(NamedInput::SpatialInputInUse));
    EXPECT_TRUE(arbiter.isRunning(Interaction::GripAdjust));
}

TEST_F(SpatialStroke, TheToolsPointerIsTheControllersWithItsPickReachInTheHeadsetAndTheMousesWithNoneOnTheDesktop) {
    // The tools read the pointer of whichever input is in use through one applicator, not knowing which it is.
    interactions = [&] { coordinator->takeInputInUse(binder); };
    roomFromScene = Pose::fromScale(2);
    const Pose sceneFromRoom = roomFromScene.inverse();
    const Pose grip{quatFromAxisAngle(Vec3::unitZ(), 0.4f), {0.1f, 0, 0}, 1};
    hold(grip, 0);
    frames(3);
    ASSERT_TRUE(binder.isDown(NamedInput::SpatialInputInUse));
    const ToolShared& shared = toolShared();
    const ToolShared::Applicator& controller = shared.activeApplicator();
    EXPECT_EQ(&controller, &shared.applicator3D);
    PointerRay ray = controller.pointerRay(sceneFromRoom);
    EXPECT_TRUE(ray.spatial);
    // The tip picks 3.5 cm of the room around it, half that in the scene that the hands have made twice as large.
    EXPECT_FLOAT_EQ(ray.radius, 0.035f / 2);
    EXPECT_LT(distance(ray.origin, shared.pointerScenePose.position), 1e-6f);
    // A controller points along its hand's -x.
    EXPECT_LT(distance(ray.direction, grip.rotation.rotate(Vec3(-1, 0, 0))), 1e-6f);
    EXPECT_EQ(controller.ray(sceneFromRoom).origin, ray.origin);
    EXPECT_EQ(controller.inputState().tail, &shared.applicator3D.tail);

    // The mouse takes the work: carried back into the scene, its ray runs from the camera through the pixel under
    // it, and it picks no wider than the ray.
    const Vec3 target{0.2f, 0, 0.1f};
    user.moveTo({100, 100});
    frames(1);
    user.moveTo(pixelAt(target));
    frames(1);
    ASSERT_TRUE(binder.isDown(NamedInput::PointerInputInUse));
    const ToolShared::Applicator& mouse = shared.activeApplicator();
    EXPECT_EQ(&mouse, &shared.applicator2D);
    ray = mouse.pointerRay(sceneFromRoom);
    EXPECT_FALSE(ray.spatial);
    EXPECT_EQ(ray.radius, 0);
    EXPECT_LT(distance(ray.origin, camera.pose.position), 1e-6f);
    const Vec3 along = target - ray.origin;
    EXPECT_LT(length(along - ray.direction * dot(along, ray.direction)), 0.005f) << "within a pixel of the target";
    EXPECT_EQ(mouse.inputState().tail, nullptr);
    EXPECT_EQ(shared.pointerState().pointerPose, shared.applicator2D.pointerPose);
}

TEST_F(SpatialStroke, BeforeEitherInputIsInUseTheToolsFollowTheControllerAndReadAnIdlePointer) {
    // A state that no frame has fed yet: the binder has not said which input is in use.
    const ToolShared fresh;
    EXPECT_EQ(&fresh.activeApplicator(), &fresh.applicator3D);
    const PointerInputState idle = fresh.pointerState();
    EXPECT_EQ(idle.pointerPose, Pose());
    EXPECT_EQ(idle.direction, Vec3(0, 1, 0));
    EXPECT_EQ(idle.tail, nullptr);
}

TEST_F(SpatialStroke, TheFlipGestureMirrorsTheBrushAcrossTheAxisThatTheSupportHandMovedAlongWhenLetGo) {
    const Pose primary = Pose::fromPosition({0.1f, 0, 0});
    const Pose rest = supportGrip;
    const auto gesture = [&](Vec3 move) {
        supportButtons = morvane::kVrButtonLower;
        hold(primary, 0);
        frames(1);
        for (int step = 1; step <= 4; ++step) {
            supportGrip = rest * Pose::fromPosition(move * (step / 4.f));
            hold(primary, 0);
            frames(1);
        }
        supportButtons = 0;
        hold(primary, 0);
        frames(1);
        supportGrip = rest;
        hold(primary, 0);
        frames(1);
    };
    hold(primary, 0);
    frames(3);
    ASSERT_EQ(toolName(), ToolName::Morvane);
    const Pose unflipped = toolShared().sceneFromCursor;

    // Held still there is no plane to mirror across, and the brush stays as it was.
    gesture({});
    EXPECT_EQ(toolShared().flipOffset, Pose());
    EXPECT_FALSE(toolShared().flipState.active);

    // Halfway through the fade the label shows and the other axes' arrows are half as long.
    supportButtons = morvane::kVrButtonLower;
    hold(primary, 0);
    frames(1);
    supportGrip = rest * Pose::fromPosition({0.0375f, 0, 0});
    hold(primary, 0);
    frames(1);
    EXPECT_TRUE(toolShared().flipState.active);
    EXPECT_EQ(toolShared().flipState.axis, 0);
    EXPECT_NEAR(toolShared().flipState.fade, 0.5f, 1e-4);
    FontSystem fonts;
    const auto flipDrawn = [&] {
        PrimitiveDraw draw{fonts};
        toolShared().drawPointerVisuals(editor, draw, arbiter, {});
        return !draw.lists().layer(DebugDrawPass::Alpha).triangleIndices.empty();
    };
    EXPECT_TRUE(flipDrawn());
    // With the pointer away from the tool the gesture's step does not run, and it leaves no arrows standing where the
    // hand last was; back at the tool, the gesture still held shows again.
    pointerInView = false;
    hold(primary, 0);
    frames(1);
    EXPECT_TRUE(toolShared().flipState.active);
    EXPECT_FALSE(flipDrawn());
    pointerInView = true;
    hold(primary, 0);
    frames(1);
    EXPECT_TRUE(flipDrawn());
    // The frame of the release, here back where the gesture began so that nothing is mirrored, still shows the
    // arrows; the next shows none.
    supportButtons = 0;
    supportGrip = rest;
    hold(primary, 0);
    frames(1);
    EXPECT_FALSE(toolShared().flipState.active);
    EXPECT_TRUE(flipDrawn());
    hold(primary, 0);
    frames(1);
    EXPECT_FALSE(flipDrawn());
    EXPECT_EQ(toolShared().flipOffset, Pose());

    // Along x: the brush is mirrored, and the same gesture again gives it back.
    gesture({0.05f, 0, 0});
    EXPECT_EQ(toolShared().flipOffset.scale, -1);
    EXPECT_NEAR(dot(toolShared().flipOffset.rotation, toolShared().flipOffset.rotation), 1, 1e-6);
    EXPECT_EQ(toolShared().sceneFromCursor.scaleSign(), -unflipped.scaleSign());
    gesture({0.05f, 0, 0});
    EXPECT_EQ(toolShared().flipOffset.scale, 1);
    const Quat back = toolShared().sceneFromCursor.rotation;
    EXPECT_NEAR(std::abs(dot(back, unflipped.rotation)), 1, 1e-5);

    // The palette opens on the same button, and while it holds the tool back the gesture does not start.
    interactions = [&] {
        arbiter.setAwake(Interaction::Palette);
        if (!arbiter.isRunning(Interaction::Palette) && binder.wasPressed(NamedInput::OpenPalette))
            arbiter.activate(Interaction::Palette, {Interaction::Interface});
        if (arbiter.isRunning(Interaction::Palette) && !binder.isDown(NamedInput::OpenPalette))
            arbiter.end(Interaction::Palette);
    };
    gesture({0.05f, 0, 0});
    EXPECT_EQ(toolShared().flipOffset.scale, 1);
    interactions = nullptr;

    // A stroke starts unmirrored.
    gesture({0, 0.05f, 0});
    EXPECT_EQ(toolShared().flipOffset.scale, -1);
    hold(primary, 1);
    frames(2);
    EXPECT_EQ(toolShared().flipOffset, Pose());
    hold(primary, 0);
    runInput();
}

TEST_F(SpatialStroke, InGizmoPlacementTheFlipGestureMirrorsTheBrushWhereTheGizmoHoldsIt) {
    const Pose rest = supportGrip;
    Pose primary = Pose::fromPosition({0.1f, 0, 0});
    hold(primary, 0);
    frames(3);
    g_signals.raise({Signal::SetPlacementMode, PlacementMode::Gizmo});
    frames(2);
    ASSERT_TRUE(toolShared().isGizmoPlacement());
    const Pose gizmo = toolShared().sceneFromGizmo;
    const Pose unflipped = toolShared().sceneFromCursor;
    // The brush stays at the gizmo wherever the hand goes.
    primary = Pose::fromPosition({0.2f, 0.1f, 0});
    hold(primary, 0);
    frames(2);
    ASSERT_EQ(toolShared().sceneFromCursor, unflipped);

    supportButtons = morvane::kVrButtonLower;
    hold(primary, 0);
    frames(1);
    supportGrip = rest * Pose::fromPosition({0, 0, 0.05f});
    hold(primary, 0);
    frames(1);
    EXPECT_TRUE(toolShared().flipState.active);
    EXPECT_EQ(toolShared().flipState.axis, 2);
    supportButtons = 0;
    hold(primary, 0);
    frames(2);

    const Pose flipped = toolShared().sceneFromCursor;
    EXPECT_EQ(toolShared().flipOffset.scale, -1);
    EXPECT_EQ(flipped.scaleSign(), -unflipped.scaleSign());
    EXPECT_NEAR(distance(flipped.position, unflipped.position), 0, 1e-6);
    EXPECT_EQ(toolShared().sceneFromGizmo, gizmo);
    // Mirrored and turned by a half turn, the brush keeps one axis of the gizmo's frame and reverses the other two.
    const Quat turn = unflipped.rotation.inverse() * flipped.rotation;
    EXPECT_NEAR(std::abs(turn.w), 0, 1e-5);

    // The same gesture again gives the brush back.
    supportGrip = rest;
    supportButtons = morvane::kVrButtonLower;
    hold(primary, 0);
    frames(1);
    supportGrip = rest * Pose::fromPosition({0, 0, 0.05f});
    hold(primary, 0);
    frames(1);
    supportButtons = 0;
    hold(primary, 0);
    frames(2);
    EXPECT_EQ(toolShared().flipOffset.scale, 1);
    EXPECT_NEAR(std::abs(dot(toolShared().sceneFromCursor.rotation, unflipped.rotation)), 1, 1e-5);
    EXPECT_NEAR(distance(toolShared().sceneFromCursor.position, unflipped.position), 0, 1e-6);
}

TEST(GripAdjustment, TheSupportHandDragsTheTipMirroredForTheLeftHandAndDeleteResetsOnlyItsGroup) {
    for (const bool leftHanded : {false, true}) {
        SCOPED_TRACE(leftHanded ? "left hand" : "right hand");
        ToolShared::Applicator3D applicator;
        HandInput hand{.supportScene = Pose::fromPosition({-0.2f, 0, 0}), .leftHanded = leftHanded};
        hand.gripStarted = hand.gripRunning = true;
        applicator.updateHand(kToolOffsetMaterial, hand);
        const Vec3 before = applicator.pointerPose().position;
        // The support hand moves 2 cm towards the user's left.
        hand.gripStarted = false;
        hand.supportScene = Pose::fromPosition({-0.22f, 0, 0});
        applicator.updateHand(kToolOffsetMaterial, hand);
        EXPECT_NEAR(applicator.gripDistance, 0.02f, 1e-6);
        EXPECT_NEAR(applicator.pointerPose().position.x - before.x, -0.02f, 1e-6);
        EXPECT_FALSE(applicator.hasResetOffset(ToolName::Morvane));
        EXPECT_TRUE(applicator.hasResetOffset(ToolName::Raise));

        // The palette's group never moves.
        hand.supportScene = Pose::fromPosition({-0.3f, 0, 0});
        applicator.updateHand(kToolOffsetPalette, hand);
        EXPECT_EQ(applicator.toolOffsets[0][kToolOffsetPalette], Pose::fromPosition({-0.085f, 0.0458f, 0}));

        hand.resetPressed = true;
        EXPECT_TRUE(applicator.updateHand(kToolOffsetMaterial, hand));
        EXPECT_TRUE(applicator.hasResetOffset(ToolName::Morvane));
    }
}

TEST_F(SpatialStroke, ThePrimaryStickPressedInTurnsTheGizmoOntoItsSpaceThenMovesItThere) {
    const Pose primary = Pose::fromPosition({0.1f, 0, 0});
    hold(primary, 0);
    frames(3);
    g_signals.raise({Signal::SetPlacementMode, PlacementMode::Gizmo});
    frames(2);
    ASSERT_TRUE(toolShared().isGizmoPlacement());
    // The layer stands at the scene's origin, unturned.
    toolShared().sceneFromGizmo = {quatFromAxisAngle({0, 0, 1}, 0.3f), {0.1f, 0.05f, 0}, 1};
    const auto click = [&] {
        primaryButtons = morvane::kVrButtonStick;
        hold(primary, 0);
        frames(1);
        primaryButtons = 0;
        hold(primary, 0);
        frames(2);
    };
    click();
    EXPECT_NEAR(std::abs(dot(toolShared().sceneFromGizmo.rotation, Quat())), 1, 1e-6f);
    EXPECT_EQ(toolShared().sceneFromGizmo.position, Vec3(0.1f, 0.05f, 0)) << "the first press only turns it";
    click();
    EXPECT_NEAR(length(toolShared().sceneFromGizmo.position), 0, 1e-6f);
    const Pose reset = toolShared().sceneFromGizmo;
    click();
    EXPECT_EQ(toolShared().sceneFromGizmo, reset);
}

TEST_F(SpatialStroke, TheSupportsUpperButtonSnapsTheTurnOfARingThatTheTipHolds) {
    interactions = [&] { arbitrateGizmoHandles(); };
    const Pose rest = Pose::fromPosition({0.1f, 0, 0});
    hold(rest, 0);
    frames(3);
    g_signals.raise({Signal::SetPlacementMode, PlacementMode::Gizmo});
    frames(2);
    ASSERT_TRUE(toolShared().isGizmoPlacement());
    toolShared().sceneFromGizmo = Pose{};
    frames(2);
    // The grips stay unturned, so the tip keeps one offset from the grip wherever the hand goes.
    const Vec3 tipFromGrip = toolShared().pointerScenePose.position - rest.position;
    const Aabb3f box = Aabb3f::fromCenter(Vec3(0), toolShared().brushState->shapeParams()->halfExtent);
    const GizmoHandles& handles = toolShared().gizmoHandles;
    const uint64_t ring = axisRotateHandleId(4);
    const Pose ringPose = axisRotateHandlePose(Pose{}, box, handles, 4);
    // Within the ring's disc but off the pad at its centre, and well inside the radius of the finer snap.
    constexpr float kReach = 0.03f;
    const auto gripAt = [&](float angle) {
        return Pose::fromPosition(ringPose.transformPoint(Vec3(std::cos(angle), std::sin(angle), 0) * kReach) -
                                  tipFromGrip);
    };

    constexpr float kAngle = 0.5f;
    const struct {
        const char* name;
        bool snapping;
        float turned;
    } cases[] = {
        {"free", false, kAngle},
        {"snapped", true, std::round(kAngle / (std::numbers::pi_v<float> / 8)) * std::numbers::pi_v<float> / 8},
    };
    for (const auto& [name, snapping, turned] : cases) {
        SCOPED_TRACE(name);
        toolShared().sceneFromGizmo = Pose{};
        hold(gripAt(0), 0);
        frames(2);
        ASSERT_EQ(handles.hovered, ring);
        hold(gripAt(0), 1);
        frames(1);
        ASSERT_EQ(handles.active, ring);
        supportButtons = snapping ? morvane::kVrButtonUpper : 0;
        for (int step = 0; step <= 10; ++step) {
            hold(gripAt(kAngle * float(step) / 10), 1);
            frames(1);
        }
        hold(gripAt(kAngle), 0);
        frames(2);
        supportButtons = 0;
        hold(gripAt(kAngle), 0);
        frames(2);
        const Quat rotation = toolShared().sceneFromGizmo.rotation;
        EXPECT_NEAR(2 * std::acos(std::clamp(std::abs(rotation.w), 0.f, 1.f)), turned, 2e-3f);
        EXPECT_NEAR(std::abs(rotation.z), std::sin(turned / 2), 1e-3f);
        EXPECT_TRUE(toolShared().isGizmoPlacement()) << "the button's press went to the ring alone";
    }
}

TEST_F(SpatialStroke, HoldingResizeTheBrushsCornerFollowsTheSupportTipAndTheOutlineShows) {
    quickTuneOnResize();
    constexpr int32_t kCuboidPaletteEntry = 2, kNgonPaletteEntry = 5;
    const Pose primary = Pose::fromPosition({0.1f, 0, 0});
    const Pose rest = supportGrip;
    BrushState& brush = toolShared().sharedBrushState;
    const auto reshape = [&](Vec3 move, int steps) {
        primaryButtons = morvane::kVrButtonUpper;
        hold(primary, 0);
        frames(1);
        for (int step = 1; step <= steps; ++step) {
            supportGrip = rest * Pose::fromPosition(move * (float(step) / steps));
            hold(primary, 0);
            frames(1);
        }
    };
    const auto release = [&] {
        primaryButtons = 0;
        supportGrip = rest;
        hold(primary, 0);
        frames(2);
    };
    hold(primary, 0);
    frames(3);
    ASSERT_EQ(toolName(), ToolName::Morvane);
    brush.selectPrimitive(kCuboidPaletteEntry);
    ShapeParams& shape = *brush.shapeParams();
    const Vec3 before = shape.halfExtent;

    // Resting hands change nothing, but the outline shows.
    reshape({}, 3);
    ASSERT_TRUE(arbiter.isRunning(Interaction::ShapeQuickTune));
    EXPECT_NEAR(distance(shape.halfExtent, before), 0, 1e-6);
    ASSERT_TRUE(brush.reshapePreview());
    FontSystem fonts;
    PrimitiveDraw draw{fonts};
    toolShared().drawPointerVisuals(editor, draw, arbiter, {});
    EXPECT_FALSE(draw.lists().layer(DebugDrawPass::Alpha).lineIndices.empty());
    release();
    EXPECT_FALSE(brush.reshapePreview());

    // The support hand draws 5 cm further away from the brush and 2 cm up: the corner that faces it follows, along the
    // brush's own axes.
    const Vec3 move{-0.05f, 0, 0.02f};
    reshape(move, 5);
    const Pose& brushPose = toolShared().sceneFromCursor;
    const Vec3 along = brushPose.inverseTransformVector(move);
    const Vec3 signs = brush.quickTune().cornerSigns;
    for (int axis = 0; axis < 3; ++axis)
        EXPECT_NEAR(shape.halfExtent[axis], before[axis] + along[axis] * signs[axis], 1e-4) << axis;
    EXPECT_GT(shape.halfExtent.x * shape.halfExtent.y * shape.halfExtent.z, before.x * before.y * before.z)
        << "drawing the hands apart makes the brush larger";
    EXPECT_TRUE(isFinite(shape.halfExtent));
    // Once let go the brush keeps its new size, and the hands go on without it.
    const Vec3 reshaped = shape.halfExtent;
    release();
    EXPECT_EQ(shape.halfExtent, reshaped);

    // A round footprint keeps its width and depth equal.
    brush.selectPrimitive(kNgonPaletteEntry);
    reshape({-0.03f, 0, 0}, 3);
    EXPECT_NEAR(shape.halfExtent.x, shape.halfExtent.y, 1e-6);
    release();

    // A support controller that reports no place leaves the brush as it was.
    const Vec3 held = shape.halfExtent;
    primaryButtons = morvane::kVrButtonUpper;
    hold(primary, 0);
    frames(1);
    supportGrip = Pose::fromPosition({std::nanf(""), 0, 0});
    hold(primary, 0);
    frames(2);
    EXPECT_NEAR(distance(shape.halfExtent, held), 0, 1e-6);
    release();
}

TEST_F(SpatialStroke, DuringTheQuickTuneTheSidesKeysStepAnNgonsSideCountWithinItsRange) {
    quickTuneOnResize();
    constexpr int32_t kCuboidPaletteEntry = 2, kNgonPaletteEntry = 5;
    const Pose primary = Pose::fromPosition({0.1f, 0, 0});
    BrushState& brush = toolShared().sharedBrushState;
    const auto holdResize = [&](bool held) {
        primaryButtons = held ? morvane::kVrButtonUpper : 0;
        hold(primary, 0);
        frames(2);
    };
    const auto tap = [&](KeyCode key) {
        user.tap({key});
        frames(2);
    };
    holdResize(false);
    ASSERT_EQ(toolName(), ToolName::Morvane);
    brush.selectPrimitive(kNgonPaletteEntry);
    ASSERT_EQ(brush.primClass(), PrimClass::Ngon);
    ShapeParams& shape = *brush.shapeParams();
    shape.sideCount = 6;

    tap(KeyCode::Up);
    EXPECT_EQ(shape.sideCount, 6u) << "the keys belong to the quick-tune";

    holdResize(true);
    ASSERT_TRUE(arbiter.isRunning(Interaction::ShapeQuickTune));
    const struct {
        KeyCode key;
        uint32_t from, to;
    } steps[] = {
        {KeyCode::Up, 6, 7},
        {KeyCode::Up, 7, 8},
        {KeyCode::Down, 8, 7},
        {KeyCode::Up, ShapeParams::kMostSides, ShapeParams::kMostSides},
        {KeyCode::Down, ShapeParams::kLeastSides, ShapeParams::kLeastSides},
        {KeyCode::Up, ShapeParams::kLeastSides, ShapeParams::kLeastSides + 1},
    };
    for (const auto& [key, from, to] : steps) {
        SCOPED_TRACE(testing::Message() << from << (key == KeyCode::Up ? " up" : " down"));
        shape.sideCount = from;
        tap(key);
        EXPECT_EQ(shape.sideCount, to);
        EXPECT_EQ(brush.quickTune().sidesDelta, 0) << "each press counts in one frame";
    }
    holdResize(false);

    // A shape without sides keeps the count that it does not use.
    brush.selectPrimitive(kCuboidPaletteEntry);
    shape.sideCount = 6;
    holdResize(true);
    ASSERT_TRUE(arbiter.isRunning(Interaction::ShapeQuickTune));
    tap(KeyCode::Up);
    EXPECT_EQ(shape.sideCount, 6u);
    holdResize(false);
}

TEST_F(SpatialStroke, ThePaletteConstraintsPutTheStrokeOnTheGridAndHoldItToALineThroughWhereItStarted) {
    Coordinator::SnapOptions& constraints = coordinator->snapOptions();
    const auto reset = [&constraints] { constraints = {}; };
    hold(Pose::fromPosition({0, 0, 0}), 0);
    frames(3);
    ASSERT_EQ(toolShared().placementMode(), PlacementMode::Free);

    // On the grid: every coordinate in the gizmo's frame is a whole number of steps, once the tip has moved on.
    constraints.gridSnapOn = true;
    for (int step = 0; step <= 10; ++step) {
        hold(Pose::fromPosition({0.013f * step, 0.007f * step, 0}), 0);
        frames(1);
    }
    const float cell = toolShared().gridSnap.cellSize;
    EXPECT_FLOAT_EQ(cell, 1.f / 32);
    const Vec3 snapped = toolShared().snappedStrokePose.position;
    for (int axis = 0; axis < 3; ++axis)
        EXPECT_NEAR(snapped[axis] / cell, std::round(snapped[axis] / cell), 1e-4) << axis;
    EXPECT_NE(snapped, toolShared().pointerScenePose.position);
    // The cursor is drawn gliding to the cell that the brush jumps to, and stands on it a moment later.
    const Vec3 cellBefore = toolShared().sceneFromCursor.position;
    hold(Pose::fromPosition({0.013f * 10 + 3 * cell, 0.07f, 0}), 0);
    frames(1);
    const Vec3 jumped = toolShared().sceneFromCursor.position;
    const float jump = distance(jumped, cellBefore);
    ASSERT_GT(jump, 2 * cell);
    const Vec3 drawn = toolShared().cursorFollower.pose.position;
    EXPECT_GT(distance(drawn, cellBefore), 0.1f * jump);
    EXPECT_GT(distance(drawn, jumped), 0.1f * jump);
    ASSERT_FALSE(coordinator->visuals().shapes.empty());
    EXPECT_LT(distance(coordinator->visuals().shapes.front().pose.position, drawn), 1e-5f);
    EXPECT_LT(distance(toolShared().snappedFollower.pose.position, toolShared().snappedStrokePose.position), jump);
    frames(30);
    EXPECT_LT(distance(toolShared().cursorFollower.pose.position, jumped), 1e-3f * cell);
    // Turned in steps of the angle constraint; off the grid the cursor is drawn where it is.
    constraints.gridSnapOn = false;
    constraints.rotationSnapOn = true;
    constraints.rotationSnapSteps = 4;
    hold({normalize(quatFromAxisAngle({0, 0, 1}, 0.3f)), {0.1f, 0, 0}, 1}, 0);
    frames(2);
    const Quat turned = toolShared().snappedStrokePose.rotation;
    EXPECT_NEAR(std::abs(dot(snapRotation(turned, 4), turned)), 1, 1e-6);
    EXPECT_TRUE(toolShared().cursorFollower.pose == toolShared().sceneFromCursor);
    constraints.rotationSnapOn = false;

    // The line lock: while the trigger holds, the stroke slides along the axis of where it started, turned as it was.
    constraints.lineLockOn = true;
    hold(Pose::fromPosition({0, 0, 0}), 0);
    frames(2);
    const Pose anchor = toolShared().snappedStrokePose;
    const Vec3 axis = anchor.rotation.rotate({0, 0, anchor.scaleSign()});
    for (int step = 0; step <= 8; ++step) {
        hold(Pose::fromPosition({0.02f * step, 0.01f * step, 0.015f * step}), 1);
        frames(1);
        const Pose& locked = toolShared().snappedStrokePose;
        const Vec3 off = locked.position - anchor.position;
        EXPECT_NEAR(length(off - dot(off, axis) * axis), 0, 1e-5) << step;
        EXPECT_NEAR(std::abs(dot(locked.rotation, anchor.rotation)), 1, 1e-6) << step;
    }
    hold(Pose::fromPosition({0.2f, 0, 0}), 0);
    runInput();
    // Let go, it follows the controller again.
    EXPECT_GT(distance(toolShared().snappedStrokePose.position, anchor.position), 0.1f);

    // The plane lock keeps the stroke in the plane across that axis instead.
    constraints.lineLockOn = false;
    constraints.planeLockOn = true;
    const Vec3 planeStart{0.05f, 0, 0};
    hold(Pose::fromPosition(planeStart), 0);
    frames(2);
    const Pose planeAnchor = toolShared().snappedStrokePose;
    const Vec3 normal = planeAnchor.rotation.rotate({0, 0, planeAnchor.scaleSign()});
    for (int step = 0; step <= 8; ++step) {
        const Vec3 moved = Vec3(0.02f, 0.01f, 0.015f) * float(step);
        hold(Pose::fromPosition(planeStart + moved), 1);
        frames(1);
        const Pose& locked = toolShared().snappedStrokePose;
        EXPECT_NEAR(dot(locked.position - planeAnchor.position, normal), 0, 1e-5) << step;
        // Within the plane it goes with the hand.
        const Vec3 inPlane = planeAnchor.position + moved - dot(moved, normal) * normal;
        EXPECT_NEAR(distance(locked.position, inPlane), 0, 0.01f) << step;
        EXPECT_NEAR(std::abs(dot(locked.rotation, planeAnchor.rotation)), 1, 1e-6) << step;
    }
    hold(Pose::fromPosition({0.2f, 0, 0}), 0);
    runInput();

    // The desktop's strokes take none of the palette's constraints, which only the headset shows: on a ball's surface
    // the brush follows the mouse pixel by pixel, where a grid's cells span many pixels.
    reset();
    addToActiveLayer("Ball", SdFunction::makeSphere(0.2f * voxelsPerUnit()));
    constraints.gridSnapOn = constraints.rotationSnapOn = true;
    zq::BrushState* brush = toolShared().brushState;
    ASSERT_NE(brush, nullptr);
    brush->setPlacement(false, PlacementMode::Surface);
    const Vec2i start = pixelAt({0.0137f, -0.2f, 0.0291f});
    std::vector<Vec3> followed;
    for (int step = 0; step <= 5; ++step) {
        user.moveTo(start + Vec2i{step, step});
        frames(2);
        ASSERT_TRUE(binder.isDown(NamedInput::PointerInputInUse));
        followed.push_back(toolShared().snappedStrokePose.position);
    }
    for (size_t step = 1; step < followed.size(); ++step)
        EXPECT_GT(distance(followed[step], followed[step - 1]), 1e-4f) << step;
}

TEST_F(SpatialStroke, ALocksGuideRunsAlongTheAnchorOfItsOwnFrameWhileTheControllerTurnsFreely) {
    Coordinator::SnapOptions& constraints = coordinator->snapOptions();
    FontSystem fonts;
    // The segments centred on `centre`, each from one end to the other.
    const auto guidesThrough = [](const PrimitiveDraw& draw, Vec3 centre) {
        const PrimitiveList& list = draw.lists().layer(DebugDrawPass::Opaque);
        std::vector<Vec3> directions;
        for (size_t index = 0; index + 1 < list.lineIndices.size(); index += 2) {
            const Vec3 a = list.vertices[list.lineIndices[index]].position;
            const Vec3 b = list.vertices[list.lineIndices[index + 1]].position;
            if (distance(0.5f * (a + b), centre) < 1e-5f && distance(a, b) > 0) directions.push_back(normalize(a - b));
        }
        return directions;
    };
    const Quat turns[] = {Quat(), normalize(quatFromAxisAngle({1, 0, 0}, 0.6f)),
                          normalize(quatFromAxisAngle({0, 1, 0}, -0.9f))};
    for (const bool line : {true, false}) {
        SCOPED_TRACE(line ? "line" : "plane");
        constraints = {.lineLockOn = line, .planeLockOn = !line};
        hold({turns[0], {0.05f, 0, 0}, 1}, 0);
        frames(3);
        for (const Quat& turn : turns) {
            PrimitiveDraw draw{fonts};
            g_primitiveDraw = &draw;
            hold({turn, {0.05f, 0, 0}, 1}, 0);
            frames(1);
            g_primitiveDraw = nullptr;
            // Released, the anchor is this frame's pose, and so are the axes that its guide shows.
            const Pose anchor = toolShared().snappedStrokePose;
            const float sign = anchor.scaleSign();
            const std::vector<Vec3> expected =
                line ? std::vector<Vec3>{anchor.rotation.rotate({0, 0, sign})}
                     : std::vector<Vec3>{anchor.rotation.rotate({sign, 0, 0}), anchor.rotation.rotate({0, sign, 0})};
            const std::vector<Vec3> drawn = guidesThrough(draw, anchor.position);
            ASSERT_EQ(drawn.size(), expected.size());
            for (size_t axis = 0; axis < expected.size(); ++axis)
                EXPECT_NEAR(std::abs(dot(drawn[axis], expected[axis])), 1, 1e-5f) << axis;
        }
    }
    constraints = {};
}

TEST_F(SpatialStroke, TheSmoothBrushIsSmallerTheNearerTheControllersTipIsToTheSurface) {
    // A block whose +x face the controller points at along -x from the tip, an edge of it running along z.
    constexpr float kHalf = 0.125f;
    addToActiveLayer("Block", SdFunction::makeCuboid(Vec3(kHalf, kHalf, 2 * kHalf) * voxelsPerUnit()));
    g_signals.raise({Signal::ChangeTool, ToolName::Smooth});
    frames(2);
    ASSERT_EQ(toolName(), ToolName::Smooth);
    coordinator->strength.setForTool(ToolName::Smooth, 1.0f);
    coordinator->pressureMin.setForTool(ToolName::Smooth, 1.0f);
    const Vec3 tipFromGrip{-0.0858f, 0.0523f, 0.0128f};
    // The brush lands on the face just above the edge, `away` from the tip.
    const auto gripAt = [&](float away, float z) { return Vec3(kHalf + away, -kHalf + 0.003f, z) - tipFromGrip; };

    // Its size is 0.08 of the brush's at the tip, all of it from 0.4 away, and between them a smootherstep.
    const struct {
        float away;
        float size;
    } reaches[] = {{0.5f, 1}, {0.4f, 1}, {0.2f, 0.54f}, {0.02f, 0.0811f}};
    const auto cursorWidth = [&](float away) {
        hold(Pose::fromPosition(gripAt(away, 0)), 0);
        frames(3);
        const std::vector<ToolVisualInstance>& shapes = coordinator->visuals().shapes;
        EXPECT_EQ(shapes.size(), 1u);
        if (shapes.empty()) return 0.f;
        EXPECT_NEAR(shapes.front().pose.position.x, kHalf, 2.f / 512) << "on the face";
        return absScale(shapes.front().pose) * (shapes.front().boundMax.x - shapes.front().boundMin.x);
    };
    const float full = cursorWidth(1);
    for (const auto& [away, size] : reaches)
        EXPECT_NEAR(cursorWidth(away) / full, size, 1e-3f) << away;

    // A short stroke along the edge rounds it under the brush either way, but only the full brush reaches on along it.
    const float voxels = voxelsPerUnit();
    const Vec3i underStroke(int(kHalf * voxels), -int(kHalf * voxels), 0), alongEdge = underStroke + Vec3i(0, 0, 15);
    const auto distanceAt = [&](Vec3i voxel) {
        return graph.getForm(activeLayer())->layer->levelSet().getDistance(voxel);
    };
    const float under = distanceAt(underStroke), along = distanceAt(alongEdge);
    const size_t steps = editor.undoStack().top();
    for (const bool newSmooth : {true, false}) {
        for (const float away : {0.5f, 0.02f}) {
            SCOPED_TRACE(testing::Message() << (newSmooth ? "new smooth " : "direct smoothing ") << away);
            settings::enableNewSmooth.set(newSmooth);
            hold(Pose::fromPosition(gripAt(away, -0.01f)), 0);
            frames(3);
            for (int step = 0; step <= 20; ++step) {
                hold(Pose::fromPosition(gripAt(away, -0.01f + 0.001f * step)), 1);
                frames(1);
            }
            hold(Pose::fromPosition(gripAt(away, 0.01f)), 0);
            runInput();
            EXPECT_GT(distanceAt(underStroke), under + 0.3f);
            if (away > 0.4f)
                EXPECT_GT(distanceAt(alongEdge), along + 0.3f);
            else
                EXPECT_NEAR(distanceAt(alongEdge), along, 0.05f);
            while (editor.undoStack().top() > steps)
                ASSERT_TRUE(editor.undo());
            runInput();
            EXPECT_EQ(distanceAt(alongEdge), along);
        }
    }
    settings::enableNewSmooth.set(true);
}

TEST_F(SpatialStroke, AWarpBegunOnTheSurfaceDragsTheBrushFreeAndTurnedHalfAboutItsAxisAndPutsItBackAfter) {
    // The controller points along -x at the block's +x face, which holds a brush placed on the surface.
    addToActiveLayer("Block", SdFunction::makeCuboid(Vec3(0.25f, 0.12f, 0.12f) * voxelsPerUnit()));
    coordinator->switchTool(editor, ToolName::ElasticWarp);
    runInput();
    ASSERT_EQ(toolName(), ToolName::ElasticWarp);
    const auto& warp = dynamic_cast<const WarpTool&>(tool());
    const BrushState& brush = **tool().brushState();
    bool cancel = false;
    interactions = [&] {
        if (cancel) arbiter.deactivate(Interaction::Tool);
    };
    const Quat halfTurn = quatFromAxisAngle({0, 0, 1}, kPi);
    // A drag ends at the eighth step when it is cancelled, or when the headset is paused with its trigger let go and
    // the desk has the work.
    const struct {
        const char* name;
        PlacementMode placement;
        bool canceled;
        bool paused;
    } cases[] = {{"on the surface", PlacementMode::Surface, false, false},
                 {"on the surface, cancelled", PlacementMode::Surface, true, false},
                 {"on the surface, the headset paused", PlacementMode::Surface, false, true},
                 {"free", PlacementMode::Free, false, false}};
    for (const auto& [name, placement, canceled, paused] : cases) {
        SCOPED_TRACE(name);
        hold(Pose::fromPosition({0.5f, 0, 0}), 0);
        frames(3);
        g_signals.raise({Signal::SetPlacementMode, placement});
        frames(2);
        ASSERT_EQ(brush.placementMode(true), placement);
        int dragged = 0;
        for (int step = 0; step <= 12; ++step) {
            const bool away = paused && step >= 8;
            hold(Pose::fromPosition({0.5f, 0.004f * step, 0}), away ? 0.f : 1.f);
            if (away) {
                SpatialSnapshot headset = binder.spatialSnapshot();
                headset.paused = true;
                binder.setSpatialSnapshot(headset);
            }
            cancel = canceled && step == 8;
            frames(1);
            cancel = false;
            if (!arbiter.isRunning(Interaction::Tool, int(ToolName::ElasticWarp))) continue;
            ++dragged;
            EXPECT_EQ(brush.placementMode(true), PlacementMode::Free) << step;
            // Each pose of the drag is the brush's, turned half about its own z axis when the drag began on the
            // surface.
            const Quat held = toolShared().sceneFromCursor.rotation;
            const Quat expected = placement == PlacementMode::Surface ? held * halfTurn : held;
            ASSERT_FALSE(warp.strokePoses().empty());
            EXPECT_NEAR(std::abs(dot(warp.strokePoses().back().rotation, expected)), 1, 1e-5f) << step;
        }
        EXPECT_EQ(dragged, canceled || paused ? 8 : 13);
        hold(Pose::fromPosition({0.5f, 0.048f, 0}), 0);
        runInput();
        EXPECT_FALSE(arbiter.isBlockingAll());
        EXPECT_EQ(brush.placementMode(true), placement);
    }
}

TEST_F(SpatialStroke, AStylusBarrelHeldLongSizesTheBrushByHowFarTheStylusIsCarriedAndShowsItsLabel) {
    // Carried x metres to the right, the right hand's brush grows by e^(5 x) and the left hand's shrinks by as much.
    const struct {
        const char* name;
        bool leftHanded;
        float carried;
    } cases[] = {{"right hand, to the right", false, 0.08f},
                 {"right hand, to the left", false, -0.08f},
                 {"left hand, to the right", true, 0.08f}};
    const auto label = [&] { return binder.tooltipRequests()[size_t(SpatialTooltipMap::ButtonTopPrimary)]; };
    for (const auto& [name, leftHanded, carried] : cases) {
        SCOPED_TRACE(name);
        settings::isLeftHanded3d.set(leftHanded);
        const Vec3 start{0.1f, 0, 0};
        hold(Pose::fromPosition(start), 0, XrInputType::LogiPen);
        frames(3);
        ASSERT_TRUE(binder.isDown(NamedInput::SpatialInputInUse));
        ASSERT_TRUE(toolShared().brushState && toolShared().brushState->shapeParams());
        const ShapeParams& shape = *toolShared().brushState->shapeParams();
        const Vec3 before = shape.halfExtent;
        EXPECT_EQ(label(), NamedInput::ResizeUniform);

        // Until the press has lasted a quarter second it is no resize, and the stylus moves the brush alone.
        primaryButtons = morvane::kVrButtonUpper;
        Vec3 at = start;
        for (int frame = 0; frame < 60 && !binder.isDown(NamedInput::ResizeUniform); ++frame) {
            at.x += 0.002f;
            hold(Pose::fromPosition(at), 0, XrInputType::LogiPen);
            frames(1);
        }
        ASSERT_TRUE(binder.isDown(NamedInput::ResizeUniform));
        EXPECT_EQ(shape.halfExtent, before);
        for (int step = 1; step <= 10; ++step) {
            hold(Pose::fromPosition(at + Vec3(carried * step / 10, 0, 0)), 0, XrInputType::LogiPen);
            frames(1);
            EXPECT_EQ(label(), NamedInput::ResizeUniform) << step;
        }
        primaryButtons = 0;
        hold(Pose::fromPosition(at + Vec3(carried, 0, 0)), 0, XrInputType::LogiPen);
        frames(2);
        const float factor = std::exp((leftHanded ? -5 : 5) * carried);
        for (int axis = 0; axis < 3; ++axis)
            EXPECT_NEAR(shape.halfExtent[axis] / before[axis], factor, 1e-4f) << axis;
        toolShared().brushState->scaleShape(before.x / shape.halfExtent.x);
    }
}

} // namespace
} // namespace morvane::test
