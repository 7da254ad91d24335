#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <numbers>

#include "editor/input/InputBinder.h"
#include "editor/settings/DevTweaks.h"
#include "editor/settings/VrSettings.h"
#include "editor/tools/VisualManager.h"
#include "editor/tools/brush/BrushState.h"
#include "editor/tools/gizmo/GizmoParams.h"
#include "editor/tools/gizmo/ResizeGizmo.h"
#include "editor/tools/gizmo/TransformGizmo.h"
#include "editor/tools/tests/ToolsFixture.h"
#include "engine/audio/SoundEvent.h"
#include "engine/core/Clock.h"
#include "engine/core/File.h"
#include "engine/core/Hash.h"
#include "engine/core/Path.h"
#include "engine/draw/PrimitiveDraw.h"
#include "engine/draw/text/FontSystem.h"
#include "engine/entity/transaction/TransactionStack.h"
#include "sculpt/volume/SculptState.h"

namespace morvane::test {
namespace {

using namespace zq;

constexpr float kHalfExtent = 0.0625f;

TEST(GizmoHandleIds, FollowTheHashOfTheirPaths) {
    EXPECT_EQ(axisTranslateHandleId(0), 0x4AC55CF900597048u);
    EXPECT_EQ(gizmoHandleId("%/AxisTranslate/+x"), 0x4AC55CF900597048u);
    EXPECT_EQ(uniformScaleHandleId(), 0x0002B5CAB583C2EDu);
    // Every handle has an id of its own; an index out of range names the unknown axis.
    std::vector<uint64_t> ids{uniformScaleHandleId()};
    for (int index = 0; index < 6; ++index)
        for (const uint64_t id :
             {axisTranslateHandleId(index), axisRotateHandleId(index), planarTranslateHandleId(index)})
            ids.push_back(id);
    std::ranges::sort(ids);
    EXPECT_EQ(std::ranges::unique(ids).begin(), ids.end());
    EXPECT_EQ(axisRotateHandleId(7), gizmoHandleId("%/AxisRotate/UnknownAxis"));
}

TEST(GizmoParamsFile, KeepsTheReflectedValuesAndResetsTheRestToDefaults) {
    const std::string name = fmt::format("gizmo-test-{}.yaml", ::getpid());
    const Path file = Path(PathRoot::DataDirectory, "vireo").join(name);
    GizmoParams& params = gizmoParams();
    EXPECT_FALSE(loadGizmoParams(name));

    params.kAxisRotateRadius = 0.5f;
    saveGizmoParams(name);
    params.kAxisRotateRadius = 0.25f;
    params.focusScale = 3;
    params.stateColors[0] = 0;
    ASSERT_TRUE(loadGizmoParams(name));
    EXPECT_EQ(params.kAxisRotateRadius, 0.5f);
    // Never stored: back to their defaults.
    EXPECT_EQ(params.focusScale, GizmoParams().focusScale);
    EXPECT_EQ(params.stateColors, GizmoParams().stateColors);

    // A file with some of the values gives the defaults for the others.
    ASSERT_TRUE(file.open(OpenMode::Write)->writeAll("- GizmoParams:\n    kAxisTranslatePos: 0.2\n"));
    params.kAxisRotateRadius = 0.25f;
    ASSERT_TRUE(loadGizmoParams(name));
    EXPECT_EQ(params.kAxisTranslatePos, 0.2f);
    EXPECT_EQ(params.kAxisRotateRadius, GizmoParams().kAxisRotateRadius);

    // Text that is not YAML leaves nothing but the defaults.
    ASSERT_TRUE(file.open(OpenMode::Write)->writeAll("{[: not yaml"));
    loadGizmoParams(name);
    EXPECT_EQ(params.kAxisTranslatePos, GizmoParams().kAxisTranslatePos);
    EXPECT_TRUE(file.deleteFile());
    params = GizmoParams();
}

TEST(GizmoColors, FadeTowardsGreyWhileTheCameraIsHeld) {
    EXPECT_EQ(gizmoHandleColor(0, false, 0, false), 0xFF8877ECu);
    // (236, 119, 136) halfway to its luminance.
    EXPECT_EQ(gizmoHandleColor(0, false, 0, true), 0xFF8D84BFu);
    EXPECT_EQ(gizmoHandleColor(6, true, 2, false), 0xFFEB8026u);
}

TEST(GizmoRotationLabel, ReadsTheSweptDegreesWithTheirSign) {
    constexpr float kPi = std::numbers::pi_v<float>;
    EXPECT_EQ(rotationSweepText(0, 0), "0.0\u00B0");
    EXPECT_EQ(rotationSweepText(kPi / 8, -1), "\u221245.0\u00B0");
    EXPECT_EQ(rotationSweepText(kPi / 12, 1), "+30.0\u00B0");
}

/// The add-material tool of a new document, whose brush sits on the gizmo at the origin.
struct Gizmo : testing::Test, ToolsFixture {
    Gizmo() {
        interactions = [&] { arbitrateGizmoHandles(); };
        // As the editor core does, each undo step keeps where the gizmo stood.
        hooks.captureGizmo = [&] { return coordinator->_computeToolTransforms(editor); };
        hooks.restoreGizmo = [&](const GizmoState& state) { coordinator->_restoreGizmoState(editor, state); };
        // The handles appear, and wait until the mouse may pick them.
        frames(40);
    }
    ~Gizmo() override {
        hooks.captureGizmo = nullptr;
        hooks.restoreGizmo = nullptr;
    }

    Pose gizmo() const { return coordinator->toolShared().sceneFromGizmo; }
    /// Where the brush's box puts each handle.
    Aabb3f box() { return Aabb3f::fromCenter(Vec3(0), toolShared().brushState->shapeParams()->halfExtent); }
    const GizmoHandles& handles() { return toolShared().gizmoHandles; }

    /// Seen from above, with the gizmo in the scene's axes: an eighth of a turn about z with the ring, in two of its
    /// snapped steps, which the brush takes and the gizmo does not.
    void turnAnEighthInTheScenesAxes() {
        camera.pose = {quatFromAxisAngle({1, 0, 0}, -std::numbers::pi_v<float> / 2), {0, 0, 1}, 1};
        g_signals.raise({Signal::ChangeGizmoSpace, GizmoSpace::Global});
        frames(40);
        const Pose ring = axisRotateHandlePose(gizmo(), box(), handles(), 4);
        const float radius = gizmoParams().kAxisRotateRadius * ring.scale;
        user.press(KeyCode::LeftShift);
        dragHandle(ring.transformPoint({gizmoParams().kAxisRotateRadius, 0, 0}),
                   ring.position + Vec3(std::cos(0.8f), std::sin(0.8f), 0) * radius, axisRotateHandleId(4), 10);
        user.release(KeyCode::LeftShift);
        frames(1);
    }

    /// Presses at `from`, moves to `to` in a few frames and lets go.
    void dragHandle(Vec3 from, Vec3 to, uint64_t expected, int steps = 6) {
        user.moveTo(pixelAt(from));
        frames(2);
        ASSERT_EQ(handles().hovered, expected);
        user.press(MouseButton::Left);
        frames(1);
        ASSERT_EQ(handles().active, expected);
        for (int step = 1; step <= steps; ++step) {
            user.moveTo(pixelAt(lerp(from, to, float(step) / steps)));
            frames(1);
        }
        user.release(MouseButton::Left);
        frames(2);
    }
};

TEST_F(Gizmo, AnArrowMovesTheBrushAlongItsAxisOnlyAndTheStampLandsThere) {
    const Vec3 tip = axisTranslateHandlePose(gizmo(), box(), handles(), 0).position;
    dragHandle(tip, tip + Vec3(0.1f, 0, 0.05f), axisTranslateHandleId(0));
    EXPECT_NEAR(gizmo().position.x, 0.1f, 2e-3f);
    EXPECT_NEAR(gizmo().position.y, 0, 1e-5f);
    EXPECT_NEAR(gizmo().position.z, 0, 1e-5f);
    EXPECT_EQ(gizmo().rotation, Quat());

    user.tap({KeyCode::Space});
    runInput();
    const SculptState& state = stateOf(activeLayer());
    EXPECT_NEAR(state.bounds.center().x / state.resolution, gizmo().position.x, 2.0 / 512);
    EXPECT_NEAR(activeVolume(), 8 * kHalfExtent * kHalfExtent * kHalfExtent, 0.02 * 8 * 0.0625 * 0.0625 * 0.0625);
}

TEST_F(Gizmo, ShowHitboxesDrawsWhereEachHandleCanBePickedInPlaceOfTheHandles) {
    const std::vector<GizmoVisual> handlesDrawn = coordinator->visuals().gizmo;
    ASSERT_FALSE(handlesDrawn.empty());
    EXPECT_TRUE(handles().hitZoneVisuals.empty());

    devTweaks().showHitboxes = true;
    frames(2);
    const std::vector<GizmoVisual> zones = coordinator->visuals().gizmo;
    const std::vector<GizmoVisual> picked = handles().hitZoneVisuals;
    devTweaks().showHitboxes = false;
    ASSERT_FALSE(zones.empty());
    ASSERT_EQ(zones.size(), picked.size());
    for (size_t i = 0; i < zones.size(); ++i) {
        EXPECT_EQ(zones[i].id, picked[i].id);
        EXPECT_EQ(zones[i].pose, picked[i].pose) << "each zone stands where the handle registered it";
    }
    // The arrows' and rings' zones are spheres and cylinders, which no handle is drawn as.
    EXPECT_TRUE(std::ranges::any_of(zones, [](const GizmoVisual& zone) {
        return zone.shape.func == SdFuncType::Sphere || zone.shape.func == SdFuncType::RoundedCylinder;
    }));

    frames(2);
    EXPECT_TRUE(handles().hitZoneVisuals.empty());
    EXPECT_EQ(coordinator->visuals().gizmo.size(), handlesDrawn.size());
}

TEST(GizmoHitZoneColours, EachZoneTakesAHueOfItsOwnDimmedAndSeeThroughUntilHovered) {
    // Worked out by hand from the hash of each handle's id: the colour at full brightness and opaque while hovered,
    // four fifths of it otherwise, alpha included.
    struct Case {
        uint64_t id;
        bool highlighted;
        uint32_t colour;
    };
    const Case cases[] = {
        {axisTranslateHandleId(0), true, 0xffd25079},
        {axisTranslateHandleId(0), false, 0xcca84061},
        {uniformScaleHandleId(), true, 0xff3ec399},
        {uniformScaleHandleId(), false, 0xcc319c7a},
    };
    for (const Case& c : cases) {
        const GizmoVisual visual = GizmoHitZone{}.drawDebug(c.id, c.highlighted);
        EXPECT_EQ(visual.mainColor, c.colour) << std::hex << c.id << " highlighted " << c.highlighted;
        EXPECT_EQ(visual.altColor, c.colour);
    }
}

TEST_F(Gizmo, TheHandlesStandAroundTheBrushWhereverItsShapePutsItsFrame) {
    // A capsule's frame starts at its base, and a stamp's frame holds its size.
    BrushState& brush = *toolShared().brushState;
    const auto paletteEntry = [&](PrimClass type) {
        const auto found = std::ranges::find(brush.primitives(), type, &BrushShapeEntry::primClass);
        return int32_t(found - brush.primitives().begin());
    };
    for (const auto& [source, shape] :
         {std::pair{BrushSource::Primitive, PrimClass::Cuboid}, std::pair{BrushSource::Primitive, PrimClass::Capsule},
          std::pair{BrushSource::Stamp, PrimClass::Stamp}}) {
        brush.setSourceKind(source);
        if (source == BrushSource::Primitive) brush.selectPrimitive(paletteEntry(shape));
        ASSERT_EQ(brush.primClass(), shape);
        user.moveTo({4, 4});
        frames(2);
        user.moveTo(pixelAt(axisTranslateHandlePose(gizmo(), box(), handles(), 0).position));
        frames(2);
        EXPECT_EQ(handles().hovered, axisTranslateHandleId(0)) << enumName(shape);
    }
}

TEST_F(Gizmo, AnOrthographicViewShowsTheHandlesAtOneSizeWhateverItsZoom) {
    // Sizes on the screen, as fractions of half the view's height: the perspective view shows tan(fov / 2) of height
    // for each unit of depth, and the gizmo stands a unit deep.
    const float spread = std::tan(camera.halfFieldOfView());
    const float perspective = axisTranslateHandlePose(gizmo(), box(), handles(), 0).scale / spread;
    camera.orthographic = true;
    for (const float halfHeight : {0.2f, spread, 1.5f}) {
        camera.orthographicSize = halfHeight;
        frames(2);
        const float orthographic = axisTranslateHandlePose(gizmo(), box(), handles(), 0).scale / halfHeight;
        // The orthographic view scale is the view's height, the perspective one the depth of a 45 degree view: at
        // the same size of the scene on the screen, the handles come out 2 tan(22.5 degrees) as large.
        EXPECT_NEAR(orthographic / perspective, 2 * std::tan(std::numbers::pi_v<float> / 8), 1e-4f) << halfHeight;
    }
}

TEST_F(Gizmo, WithShiftARingTurnsTheBrushInStepsOfAFraction) {
    // The +z ring faces the camera badly from the front, so the view comes from above.
    camera.pose = {quatFromAxisAngle({1, 0, 0}, -std::numbers::pi_v<float> / 2), {0, 0, 1}, 1};
    frames(40);
    const Pose ring = axisRotateHandlePose(gizmo(), box(), handles(), 4);
    const float radius = gizmoParams().kAxisRotateRadius * ring.scale;
    const Vec3 start = ring.transformPoint({gizmoParams().kAxisRotateRadius, 0, 0});
    user.press(KeyCode::LeftShift);
    const float angle = 0.5f;
    const Vec3 end = ring.position + Vec3(std::cos(angle), std::sin(angle), 0) * radius;
    dragHandle(start, end, axisRotateHandleId(4), 10);
    user.release(KeyCode::LeftShift);
    frames(1);
    const float turned = 2 * std::acos(std::clamp(gizmo().rotation.w, -1.f, 1.f));
    const float step = 2 * std::numbers::pi_v<float> / 16;
    EXPECT_NEAR(turned, std::round(angle / step) * step, 1e-3f);
    EXPECT_NEAR(std::abs(gizmo().rotation.z), std::sin(turned / 2), 1e-4f);
}

TEST_F(Gizmo, WhileARingTurnsItAloneIsDrawnWithTheAngleOnAPlateBesideIt) {
    camera.pose = {quatFromAxisAngle({1, 0, 0}, -std::numbers::pi_v<float> / 2), {0, 0, 1}, 1};
    frames(40);
    const Pose ring = axisRotateHandlePose(gizmo(), box(), handles(), 4);
    const float radius = gizmoParams().kAxisRotateRadius * ring.scale;
    const uint64_t id = axisRotateHandleId(4);
    user.moveTo(pixelAt(ring.transformPoint({gizmoParams().kAxisRotateRadius, 0, 0})));
    frames(2);
    user.press(MouseButton::Left);
    frames(1);
    user.moveTo(pixelAt(ring.position + Vec3(std::cos(0.4f), std::sin(0.4f), 0) * radius));
    frames(2);
    const std::vector<GizmoVisual>& drawn = coordinator->visuals().gizmo;
    const auto named = [&](std::string_view name) {
        const uint64_t item = uint64_t{gizmoColorSeed(id)} << 32 | hashId(name);
        return std::ranges::count(drawn, item, &GizmoVisual::id);
    };
    EXPECT_EQ(named("RotationDeltaMeasurement"), 1);
    EXPECT_EQ(named("RotationPieFill"), 1);
    EXPECT_EQ(std::ranges::count(drawn, id, &GizmoVisual::id), 1);
    EXPECT_EQ(std::ranges::count(drawn, axisTranslateHandleId(0), &GizmoVisual::id), 0) << "only the dragged ring";

    // The pie and the ring's swept arc lie between where the drag began and where the pointer is: the ring has
    // turned with the drag, and both are drawn in its frame.
    const auto visual = [&](uint64_t wanted) { return *std::ranges::find(drawn, wanted, &GizmoVisual::id); };
    const GizmoVisual pie = visual(uint64_t{gizmoColorSeed(id)} << 32 | hashId("RotationPieFill"));
    const GizmoVisual pip = visual(uint64_t{gizmoColorSeed(id)} << 32 | hashId("RotationPip"));
    const GizmoVisual turning = visual(id);
    const Vec3 began = normalize(pip.pose.position - ring.position);
    const Vec3 pointer(std::cos(0.4f), std::sin(0.4f), 0);
    const Vec3 between = normalize(began + pointer);
    EXPECT_GT(dot(pie.pose.rotation.rotate({0, 1, 0}), between), 0.999f);
    const float middle = turning.shape.params[4], halfSweep = turning.shape.params[5];
    EXPECT_GT(dot(turning.pose.rotation.rotate({std::cos(middle), std::sin(middle), 0}), between), 0.999f);
    EXPECT_NEAR(2 * halfSweep, std::acos(dot(began, pointer)), 0.02f);
    user.release(MouseButton::Left);
    frames(2);
    EXPECT_EQ(named("RotationDeltaMeasurement"), 0);
}

TEST_F(Gizmo, WhileAnExportHoldsTheDocumentTheGizmoNeitherShowsNorMoves) {
    const Vec3 tip = axisTranslateHandlePose(gizmo(), box(), handles(), 0).position;
    const Pose before = gizmo();
    const Vec3 brush = toolShared().sceneFromCursor.position;
    {
        std::optional<EditorXaGroup> exporting =
            EditorXaGroup::open(editor, std::string(kExportGroupName), TransactionFlag::Exclusive);
        ASSERT_TRUE(exporting);
        frames(2);
        EXPECT_TRUE(coordinator->visuals().gizmo.empty()) << "no handle is drawn";
        user.moveTo(pixelAt(tip));
        frames(2);
        EXPECT_EQ(handles().hovered, 0u);
        user.press(MouseButton::Left);
        frames(1);
        user.moveTo(pixelAt(tip + Vec3(0.1f, 0, 0)));
        frames(2);
        user.release(MouseButton::Left);
        frames(2);
        EXPECT_EQ(gizmo(), before);
        EXPECT_NEAR(distance(toolShared().sceneFromCursor.position, brush), 0, 1e-6f) << "the brush stays on the gizmo";
    }
    // Once the export is over the handles come back, and wait out their appearance before they can be picked.
    frames(40);
    EXPECT_FALSE(coordinator->visuals().gizmo.empty());
    dragHandle(tip, tip + Vec3(0.1f, 0, 0), axisTranslateHandleId(0));
    EXPECT_NEAR(gizmo().position.x, 0.1f, 2e-3f);
}

TEST_F(Gizmo, WithControlAClickOnAnArrowMirrorsTheBrushAndADragMovesNothing) {
    // Away from the origin, so that the mirror's plane is seen to pass through the gizmo's origin.
    const Vec3 tip = axisTranslateHandlePose(gizmo(), box(), handles(), 0).position;
    dragHandle(tip, tip + Vec3(0.05f, 0, 0), axisTranslateHandleId(0));
    const Pose before = gizmo();
    ASSERT_GT(before.position.x, 0.04f);

    user.press(KeyCode::LeftCtrl);
    const Vec3 arrow = axisTranslateHandlePose(gizmo(), box(), handles(), 0).position;
    dragHandle(arrow, arrow + Vec3(0.05f, 0, 0.05f), axisTranslateHandleId(0));
    EXPECT_EQ(gizmo(), before) << "a drag moves nothing while Control is held";

    const Vec3 upper = axisTranslateHandlePose(gizmo(), box(), handles(), 4).position;
    dragHandle(upper, upper, axisTranslateHandleId(4), 1);
    user.release(KeyCode::LeftCtrl);
    frames(1);
    // The brush is reflected through the plane across +z at the gizmo's origin.
    const Vec3 offset(0.01f, 0.02f, 0.03f);
    const Vec3 mirrored = gizmo().transformPoint(offset) - gizmo().position;
    const Vec3 expected = before.transformPoint(offset * Vec3(1, 1, -1)) - before.position;
    EXPECT_NEAR(distance(gizmo().position, before.position), 0, 1e-5f);
    EXPECT_NEAR(distance(mirrored, expected), 0, 1e-5f);
}

TEST_F(Gizmo, WithControlAClickOnARingTurnsTheBrushAQuarterAboutItsSignedAxisUnlessTheDragMoved) {
    camera.pose = {quatFromAxisAngle({1, 0, 0}, -std::numbers::pi_v<float> / 2), {0, 0, 1}, 1};
    frames(40);
    user.press(KeyCode::LeftCtrl);
    const auto clickRing = [&](int index, Vec3 by) {
        const Pose ring = axisRotateHandlePose(gizmo(), box(), handles(), index);
        const Vec3 on = ring.transformPoint({gizmoParams().kAxisRotateRadius, 0, 0});
        dragHandle(on, on + by, axisRotateHandleId(index), 1);
        frames(1);
    };
    const float quarter = std::numbers::pi_v<float> / 2;
    const auto turnedAboutZ = [&] {
        const Vec3 x = gizmo().rotation.rotate({1, 0, 0});
        return std::atan2(x.y, x.x);
    };
    clickRing(4, Vec3(0));
    EXPECT_NEAR(turnedAboutZ(), quarter, 1e-4f) << "+z turns counter-clockwise seen from above";
    EXPECT_NEAR(std::abs(gizmo().rotation.rotate({0, 0, 1}).z), 1, 1e-5f);
    // The -z ring faces a camera below.
    camera.pose = {quatFromAxisAngle({1, 0, 0}, std::numbers::pi_v<float> / 2), {0, 0, -1}, 1};
    frames(40);
    clickRing(5, Vec3(0));
    EXPECT_NEAR(turnedAboutZ(), 0, 1e-4f) << "-z turns it back";
    clickRing(5, Vec3(0));
    EXPECT_NEAR(turnedAboutZ(), -quarter, 1e-4f);

    // A click whose drag went farther than a step of the ring turns only by the drag.
    const Pose before = gizmo();
    clickRing(5, Vec3(0.01f, 0.01f, 0) * handles().viewScale(gizmo().position));
    const float turned = turnedAboutZ() + quarter;
    EXPECT_GT(std::abs(turned), 1e-4f) << "the drag turned the brush";
    EXPECT_LT(std::abs(turned), quarter / 2) << "and gave no quarter turn";
    EXPECT_NE(gizmo(), before);
    user.release(KeyCode::LeftCtrl);
}

TEST_F(Gizmo, TheKnobResizesTheBrushAndThePadsMoveItInTheirPlane) {
    const Pose knob = uniformScaleHandlePose(gizmo(), box(), handles(), camera.pose, false);
    const Vec3 out = knob.position - gizmo().position;
    dragHandle(knob.position, gizmo().position + out * 1.5f, uniformScaleHandleId());
    const ShapeParams* params = toolShared().brushState->shapeParams();
    ASSERT_NE(params, nullptr);
    EXPECT_NEAR(params->halfExtent.x, 1.5f * kHalfExtent, 0.02f * kHalfExtent);
    EXPECT_EQ(std::abs(gizmo().scale), 1);

    const Pose pad = planarTranslateHandlePose(gizmo(), box(), handles(), 3);
    frames(1);
    dragHandle(pad.position, pad.position + Vec3(0.05f, 0, 0.03f), planarTranslateHandleId(3));
    EXPECT_NEAR(gizmo().position.x, 0.05f, 2e-3f);
    EXPECT_NEAR(gizmo().position.y, 0, 1e-5f);
    EXPECT_NEAR(gizmo().position.z, 0.03f, 2e-3f);
}

TEST_F(Gizmo, AMoveOfTheGizmoKeepsItsRotationOfUnitLengthAndItsScaleAtOneHoweverTheChangeDrifted) {
    ToolShared& shared = toolShared();
    shared.sceneFromGizmo = {quatFromAxisAngle({0, 0, 1}, 0.3f), {0.1f, 0, 0}, 1};
    shared.gizmoChanged = false;
    shared.moveGizmo(Pose{});
    EXPECT_FALSE(shared.gizmoChanged) << "no change, no mark";

    // Rounding over many frames of drags leaves a change whose rotation is a little long, and which scales.
    const Quat turn = quatFromAxisAngle({1, 0, 0}, 0.2f);
    const Pose drifted{Quat(turn.w * 1.001f, turn.x * 1.001f, turn.y * 1.001f, turn.z * 1.001f), {0, 0.2f, 0}, -1.5f};
    const Pose expected = drifted * shared.sceneFromGizmo;
    shared.moveGizmo(drifted);
    const Quat& q = shared.sceneFromGizmo.rotation;
    EXPECT_NEAR(std::sqrt(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z), 1, 1e-6f);
    EXPECT_NEAR(q.w, expected.rotation.w / 1.001f, 1e-5f);
    EXPECT_NEAR(q.x, expected.rotation.x / 1.001f, 1e-5f);
    EXPECT_EQ(shared.sceneFromGizmo.scale, -1) << "the sign of the scale stays, its size does not";
    EXPECT_EQ(shared.sceneFromGizmo.position, expected.position);
    EXPECT_TRUE(shared.gizmoChanged);
}

TEST_F(Gizmo, ChoosingTheGizmoBringsItToTheBrushAndMarksTheFrameThatMovedIt) {
    ToolShared& shared = toolShared();
    g_signals.raise({Signal::SetPlacementMode, PlacementMode::Free});
    frames(2);
    ASSERT_FALSE(shared.isGizmoPlacement());
    user.moveTo(pixelAt({0.1f, 0, 0.05f}));
    frames(2);
    ASSERT_GT(distance(shared.sceneFromCursor.position, shared.sceneFromGizmo.position), 0.01f);

    g_signals.raise({Signal::SetPlacementMode, PlacementMode::Gizmo});
    frames(1);
    ASSERT_TRUE(shared.isGizmoPlacement());
    EXPECT_EQ(shared.sceneFromGizmo.position, shared.sceneFromCursor.position);
    EXPECT_TRUE(shared.gizmoChanged);
    // The mark is the frame's own: the next one starts without it while the gizmo stays.
    frames(1);
    EXPECT_FALSE(shared.gizmoChanged);
}

TEST_F(Gizmo, FromTheSurfaceTheGizmoComesToTheBrushOnlyWhileThePointerMeetsTheSurface) {
    addSphere({}, 0.1f);
    runInput();
    ToolShared& shared = toolShared();
    const auto choose = [&](PlacementMode mode) {
        g_signals.raise({Signal::SetPlacementMode, mode});
        frames(1);
        ASSERT_EQ(shared.placementMode(), mode);
    };
    // The brush rests on the ball where the pointer last met it, then waits there as the pointer leaves the ball.
    const struct {
        Vec3 aim;
        bool meetsBall;
    } cases[] = {{{0.03f, 0, 0.02f}, true}, {{0.4f, 0, 0.3f}, false}};
    for (const auto& [aim, meetsBall] : cases) {
        SCOPED_TRACE(meetsBall ? "on the ball" : "off the ball");
        choose(PlacementMode::Surface);
        user.moveTo(pixelAt({-0.05f, 0, -0.04f}));
        frames(2);
        user.moveTo(pixelAt(aim));
        frames(2);
        shared.sceneFromGizmo = Pose::fromPosition({0.2f, 0.3f, -0.1f});
        const Pose before = shared.sceneFromGizmo, cursor = shared.sceneFromCursor;
        ASSERT_LT(length(cursor.position), 0.11f) << "the brush lies on the ball";
        ASSERT_GT(distance(cursor.position, before.position), 0.1f);
        choose(PlacementMode::Gizmo);
        if (meetsBall) {
            EXPECT_EQ(shared.sceneFromGizmo.position, cursor.position);
            EXPECT_TRUE(shared.gizmoChanged);
        } else {
            EXPECT_EQ(shared.sceneFromGizmo.position, before.position) << "the gizmo stays where it was";
            EXPECT_FALSE(shared.gizmoChanged);
        }
    }
}

TEST_F(Gizmo, FromAfarWhereTheKnobCoversTheOriginItFollowsThePointerWhereverThePressLanded) {
    // So far away that the knob's zone, the same size on the screen wherever it is, reaches over the gizmo's origin,
    // and from above and aside, clear of the pads that face the camera: the press on the origin takes the knob.
    const Vec3 eye{0, -800, 600};
    const Quat aside = quatFromAxisAngle({0, 0, 1}, 0.5f);
    camera.pose = {aside * quatFromAxisAngle({1, 0, 0}, std::atan2(-eye.z, -eye.y)), aside.rotate(eye), 1};
    frames(2);
    const Pose knob = uniformScaleHandlePose(gizmo(), box(), handles(), camera.pose, false);
    const Vec3 out = knob.position - gizmo().position;
    ASSERT_LT(length(out), gizmoParams().kUniformScaleHitzoneRadius * knob.scale);
    // Some forty pixels out along the knob's diagonal.
    const Vec2i far = pixelAt(gizmo().position + out * 100) - pixelAt(gizmo().position);
    const Vec3 to = gizmo().position + out * (100 * 40 / length(Vec2(far)));
    const Vec2i released = pixelAt(to);
    dragHandle(gizmo().position, to, uniformScaleHandleId());
    // The brush grows as far as the pointer went, rather than by the ratio to a press a hair from the origin.
    const Vec2i now = pixelAt(uniformScaleHandlePose(gizmo(), box(), handles(), camera.pose, false).position);
    EXPECT_LE(std::abs(now.x - released.x), 2) << now.x << " for " << released.x;
    EXPECT_LE(std::abs(now.y - released.y), 2) << now.y << " for " << released.y;
}

TEST_F(Gizmo, TheKnobStandsToTheUpperRightOfTheBoxAndToTheUpperLeftForALeftHandedUser) {
    const std::shared_ptr<void> restore(nullptr, [](void*) { settings::isLeftHanded3d.set(false); });
    const Vec2i centre = pixelAt(gizmo().transformPoint(box().center()));
    for (const bool leftHanded : {false, true}) {
        settings::isLeftHanded3d.set(leftHanded);
        const Vec2i knob = pixelAt(uniformScaleHandlePose(gizmo(), box(), handles(), camera.pose, leftHanded).position);
        const Vec2i other =
            pixelAt(uniformScaleHandlePose(gizmo(), box(), handles(), camera.pose, !leftHanded).position);
        EXPECT_EQ(knob.x < centre.x, leftHanded) << leftHanded;
        EXPECT_LT(knob.y, centre.y) << leftHanded << ": above the centre";
        // The knob that is picked is the one that the user's hand asks for.
        user.moveTo(knob);
        frames(2);
        EXPECT_EQ(handles().hovered, uniformScaleHandleId()) << leftHanded;
        user.moveTo(other);
        frames(2);
        EXPECT_NE(handles().hovered, uniformScaleHandleId()) << leftHanded;
    }
}

TEST_F(Gizmo, AFaceHandleMovesOneFaceOfTheBrushAndTheOppositeStaysInOneUndoStep) {
    const size_t steps = editor.undoStack().top();
    constexpr float kPull = 0.04f;
    const Vec3 face = resizeHandlePose(4, gizmo(), box().halfExtents()).position;
    dragHandle(face, face + Vec3(0, 0, kPull), resizeHandleId(4));
    const ShapeParams* params = toolShared().brushState->shapeParams();
    ASSERT_NE(params, nullptr);
    EXPECT_NEAR(params->halfExtent.z, kHalfExtent + kPull / 2, 0.05f * kHalfExtent);
    EXPECT_NEAR(params->halfExtent.x, kHalfExtent, 1e-6f);
    EXPECT_NEAR(gizmo().position.z, kPull / 2, 0.05f * kHalfExtent);
    EXPECT_NEAR(gizmo().position.x, 0, 1e-6f);
    EXPECT_EQ(editor.undoStack().top(), steps + 1);

    user.tap({KeyCode::LeftCtrl, KeyCode::Z});
    runInput();
    EXPECT_NEAR(params->halfExtent.z, kHalfExtent, 1e-6f);
    EXPECT_NEAR(gizmo().position.z, 0, 1e-6f);
}

TEST_F(Gizmo, InTheScenesAxesATurnStaysWithTheBrushWhileTheGizmoReturnsToTheAxes) {
    ASSERT_NO_FATAL_FAILURE(turnAnEighthInTheScenesAxes());
    EXPECT_EQ(gizmo().rotation, Quat());
    // Two steps of 22.5° about z.
    const Quat turned = toolShared().sceneFromCursor.rotation;
    EXPECT_NEAR(2 * std::acos(std::clamp(std::abs(turned.w), 0.f, 1.f)), std::numbers::pi_v<float> / 4, 1e-3f);
    EXPECT_NEAR(std::abs(turned.z), std::sin(std::numbers::pi_v<float> / 8), 1e-3f);
}

TEST_F(Gizmo, ABrushTurnedOnTheGizmoKeepsItsFaceHandlesOnItsFacesAndTheOtherHandlesAroundIt) {
    ASSERT_NO_FATAL_FAILURE(turnAnEighthInTheScenesAxes());
    const Pose cursor = withUnitScale(toolShared().sceneFromCursor);
    ASSERT_GT(std::abs(cursor.rotation.z), 0.3f) << "the brush is turned";
    ASSERT_EQ(gizmo().rotation, Quat()) << "and the gizmo is not";
    // The face handles stand on the turned brush's faces, not on those of a brush that had not turned.
    for (int face = 0; face < 4; ++face) {
        const Vec3 expected = resizeHandlePose(face, cursor, Vec3(kHalfExtent)).position;
        EXPECT_LT(distance(toolShared().gizmoHandles.hitZone(resizeHandleId(face)).pose.position, expected), 1e-5f)
            << face;
    }
    // The arrows stand beyond the box that holds the turned brush in the gizmo's axes.
    const Aabb3f around = transformBounds(relativePose(gizmo(), cursor), box());
    EXPECT_NEAR(around.max.x, kHalfExtent * std::numbers::sqrt2_v<float>, 1e-5f);
    for (int arrow = 0; arrow < 4; ++arrow)
        EXPECT_LT(distance(toolShared().gizmoHandles.hitZone(axisTranslateHandleId(arrow)).pose.position,
                           axisTranslateHandlePose(gizmo(), around, handles(), arrow).position),
                  1e-5f)
            << arrow;

    // Pulled out along the brush's own x, the face follows and the opposite face stays.
    constexpr float kPull = 0.04f;
    const Vec3 face = cursor.transformPoint({kHalfExtent, 0, 0});
    const Vec3 opposite = cursor.transformPoint({-kHalfExtent, 0, 0});
    dragHandle(face, face + cursor.rotation.rotate({kPull, 0, 0}), resizeHandleId(0));
    const ShapeParams& params = *toolShared().brushState->shapeParams();
    EXPECT_NEAR(params.halfExtent.x, kHalfExtent + kPull / 2, 0.05f * kHalfExtent);
    EXPECT_NEAR(params.halfExtent.y, kHalfExtent, 1e-6f);
    const Pose after = withUnitScale(toolShared().sceneFromCursor);
    EXPECT_LT(distance(after.transformPoint({-params.halfExtent.x, 0, 0}), opposite), 0.05f * kHalfExtent);
}

TEST_F(Gizmo, EachDragIsAnUndoStepOfItsOwnAndTheStampsStayWhereTheyLanded) {
    const auto moveBy = [&](float x) {
        const Vec3 tip = axisTranslateHandlePose(gizmo(), box(), handles(), 0).position;
        dragHandle(tip, tip + Vec3(x, 0, 0), axisTranslateHandleId(0));
        frames(40);
    };
    const auto key = [&](std::initializer_list<KeyCode> keys) {
        user.tap(keys);
        runInput();
    };
    const size_t before = editor.undoStack().top();
    key({KeyCode::Space});
    moveBy(0.1f);
    const float first = gizmo().position.x;
    ASSERT_GT(first, 0.05f);
    key({KeyCode::Space});
    moveBy(0.1f);
    const float second = gizmo().position.x;
    ASSERT_GT(second, first + 0.05f);
    EXPECT_EQ(editor.undoStack().top(), before + 4) << "two stamps and two drags";

    // The drag goes first, and the second stamp keeps the place it landed.
    key({KeyCode::LeftCtrl, KeyCode::Z});
    EXPECT_NEAR(gizmo().position.x, first, 1e-5f);
    key({KeyCode::LeftCtrl, KeyCode::Z});
    EXPECT_NEAR(gizmo().position.x, first, 1e-5f);
    key({KeyCode::LeftCtrl, KeyCode::Z});
    EXPECT_NEAR(gizmo().position.x, 0, 1e-5f);
    for (int redo = 0; redo < 3; ++redo)
        key({KeyCode::LeftCtrl, KeyCode::LeftShift, KeyCode::Z});
    EXPECT_NEAR(gizmo().position.x, second, 1e-5f);

    // A press on a handle that does not move it is no step.
    const size_t steps = editor.undoStack().top();
    const Vec3 tip = axisTranslateHandlePose(gizmo(), box(), handles(), 0).position;
    dragHandle(tip, tip, axisTranslateHandleId(0));
    frames(4);
    EXPECT_EQ(editor.undoStack().top(), steps);
}

TEST_F(Gizmo, ADragHoldsItsStepOpenInItsInteractionUntilItIsLetGo) {
    const Vec3 tip = axisTranslateHandlePose(gizmo(), box(), handles(), 0).position;
    user.moveTo(pixelAt(tip));
    frames(2);
    user.press(MouseButton::Left);
    frames(1);
    user.moveTo(pixelAt(tip + Vec3(0.1f, 0, 0)));
    frames(1);
    // The open step is the handles', which a quit need not wait for: the hand may hold it for ever.
    EXPECT_EQ(editor.openGroupCount(), 1);
    EXPECT_EQ(coordinator->groupsHeldWhileRunning(arbiter), 1);
    user.release(MouseButton::Left);
    frames(2);
    EXPECT_EQ(editor.openGroupCount(), 0);
    EXPECT_EQ(coordinator->groupsHeldWhileRunning(arbiter), 0);
}

TEST_F(Gizmo, TheSculptToolsFindTheirGizmoWhereTheyLeftItWhenTheMoveToolIsDone) {
    user.tap({KeyCode::Space});
    runInput();
    const Vec3 tip = axisTranslateHandlePose(gizmo(), box(), handles(), 0).position;
    dragHandle(tip, tip + Vec3(0.1f, 0, 0), axisTranslateHandleId(0));
    frames(40);
    const Vec3 left = gizmo().position;
    ASSERT_GT(left.x, 0.05f);
    // The move tool puts the gizmo round the stamped cube at the origin.
    coordinator->switchTool(editor, ToolName::Move);
    frames(40);
    ASSERT_LT(std::abs(gizmo().position.x), 0.01f);
    coordinator->switchTool(editor, ToolName::Morvane);
    frames(40);
    EXPECT_NEAR(gizmo().position.x, left.x, 1e-5f);
}

TEST_F(Gizmo, AnUndoWhileTheMoveToolIsCurrentLeavesItsGizmoAndGivesTheSculptToolsBackTheirsForTheirReturn) {
    user.tap({KeyCode::Space});
    runInput();
    toolShared().sceneFromGizmo = Pose::fromPosition({0.1f, 0, 0});
    frames(2);
    const std::shared_ptr<const GizmoState> snapshot = coordinator->_computeToolTransforms(editor);
    toolShared().sceneFromGizmo = Pose::fromPosition({0.2f, 0, 0});
    frames(2);
    coordinator->switchTool(editor, ToolName::Move);
    frames(40);
    const Pose moveTools = gizmo();
    ASSERT_LT(std::abs(moveTools.position.x), 0.01f);

    // As the undo of a step taken with the sculpt tool does.
    coordinator->_restoreGizmoState(editor, *snapshot);
    EXPECT_EQ(gizmo(), moveTools);
    coordinator->switchTool(editor, ToolName::Morvane);
    frames(40);
    EXPECT_NEAR(gizmo().position.x, 0.1f, 1e-5f);
}

TEST_F(Gizmo, TheBrushTakesTheGizmosResetInTheFrameThatResetsIt) {
    // The brush sits at the gizmo: a reset that moved the gizmo after the brush was placed would leave the brush a
    // frame behind, drawn where the gizmo no longer is.
    toolShared().sceneFromGizmo = {quatFromAxisAngle({0, 0, 1}, 0.3f), {0.1f, 0, 0}, 1};
    frames(2);
    const Pose turned = gizmo();
    const Quat cursorInGizmo = turned.rotation.inverse() * toolShared().sceneFromCursor.rotation;
    g_signals.raise(Signal::GizmoReset);
    for (int frame = 0; frame < 4 && gizmo() == turned; ++frame)
        frames(1);
    ASSERT_EQ(gizmo().rotation, Quat()) << "the reset turns the gizmo onto the space's axes";
    const Quat now = gizmo().rotation.inverse() * toolShared().sceneFromCursor.rotation;
    EXPECT_NEAR(std::abs(dot(now, cursorInGizmo)), 1, 1e-5f) << "and the brush turned with it in the same frame";
}

TEST_F(Gizmo, TheSpaceCyclesOnlyWithTheBrushOnTheGizmoAndAChosenSpaceTurnsTheGizmoOnlyThere) {
    const Pose turned{quatFromAxisAngle({0, 0, 1}, 0.3f), {0.1f, 0, 0}, 1};
    const auto send = [&](SignalPayload signal) {
        g_signals.raise(signal);
        frames(2);
    };
    ASSERT_EQ(coordinator->gizmoSpace(), GizmoSpace::Local);
    toolShared().sceneFromGizmo = turned;
    send(Signal::CycleGizmoSpace);
    EXPECT_EQ(coordinator->gizmoSpace(), GizmoSpace::Parent);
    EXPECT_EQ(gizmo().rotation, Quat()) << "onto the scope's axes";
    EXPECT_EQ(gizmo().position, turned.position) << "turned, not moved";
    send(Signal::CycleGizmoSpace);
    EXPECT_EQ(coordinator->gizmoSpace(), GizmoSpace::Global);
    send(Signal::CycleGizmoSpace);
    EXPECT_EQ(coordinator->gizmoSpace(), GizmoSpace::Local);

    // With the brush on the surface the cycle does nothing; a chosen space is taken, and the gizmo stays as it is.
    toolShared().brushState->setPlacement(false, PlacementMode::Surface);
    frames(1);
    toolShared().sceneFromGizmo = turned;
    send(Signal::CycleGizmoSpace);
    EXPECT_EQ(coordinator->gizmoSpace(), GizmoSpace::Local);
    send({Signal::ChangeGizmoSpace, GizmoSpace::Global});
    EXPECT_EQ(coordinator->gizmoSpace(), GizmoSpace::Global);
    EXPECT_EQ(gizmo(), turned);
}

TEST_F(Gizmo, ASnapshotPutsTheGizmoBackRelativeToItsLayer) {
    const std::shared_ptr<const GizmoState> snapshot = coordinator->_computeToolTransforms(editor);
    ASSERT_TRUE(snapshot->space);
    const Vec3 tip = axisTranslateHandlePose(gizmo(), box(), handles(), 0).position;
    dragHandle(tip, tip + Vec3(0.1f, 0, 0), axisTranslateHandleId(0));
    ASSERT_GT(gizmo().position.x, 0.05f);
    coordinator->_restoreGizmoState(editor, *snapshot);
    EXPECT_EQ(gizmo().position, Vec3(0));

    // The reset turns the gizmo onto the space's axes first, then moves it onto the space's origin.
    // The button's signal is a press of the reset in the next frame; each click is one press.
    toolShared().sceneFromGizmo = {quatFromAxisAngle({0, 0, 1}, 0.3f), {0.1f, 0, 0}, 1};
    g_signals.raise(Signal::GizmoReset);
    frames(3);
    EXPECT_EQ(gizmo().rotation, Quat());
    EXPECT_EQ(gizmo().position, Vec3(0.1f, 0, 0));
    g_signals.raise(Signal::GizmoReset);
    frames(3);
    EXPECT_EQ(gizmo().position, Vec3(0));
}

} // namespace
} // namespace morvane::test

namespace morvane::test {
namespace {

/// The handle is shown and dragged, as the picking context leaves it in the frames of a drag.
void holdHandle(GizmoHandles& handles, uint64_t id) {
    handles.handlesState = InteractionState::Active;
    handles.active = id;
    handles.hitZone(id);
}

TEST(GizmoRingDrawing, AControllerTurningARingShowsARingThroughItsTipAndADotThereAndAMouseShowsNeither) {
    constexpr int kRing = 4;
    const uint64_t id = axisRotateHandleId(kRing);
    const auto item = [&](std::string_view name) { return uint64_t{gizmoColorSeed(id)} << 32 | hashId(name); };
    const Pose gizmo{quatFromAxisAngle({0, 0, 1}, 0.3f), {0.1f, 0.2f, 0.3f}, 1};
    const struct {
        const char* name;
        bool pointerInput;
        std::optional<float> rayLength;
    } cases[] = {{"a controller", false, 0.25f},
                 {"a controller without a reach", false, std::nullopt},
                 {"a mouse", true, std::nullopt}};
    for (const auto& [name, pointerInput, rayLength] : cases) {
        GizmoHandles handles;
        handles.pointerInput = pointerInput;
        handles.spatialInput = !pointerInput;
        holdHandle(handles, id);
        InputBinder input;
        VisualManager visualManager;
        std::vector<GizmoVisual>& visuals = visualManager.gizmo;
        GizmoFrameInput frame{.handles = handles, .input = input, .visualManager = visualManager};
        frame.rayOrigin = {0.5f, -0.4f, 0.6f};
        frame.rayDirection = normalize(Vec3(-1, 2, -1));
        frame.rayLength = rayLength;
        AxisRotateHandles rings;
        rings.startPose = gizmo;
        rings.startVector = {1, 0};
        rings.previousVector = {std::cos(0.4f), std::sin(0.4f)};
        rings.draw(gizmo, frame);

        const auto found = [&](std::string_view wanted) {
            return std::ranges::find(visuals, item(wanted), &GizmoVisual::id);
        };
        if (pointerInput) {
            EXPECT_EQ(found("VRRotationRing"), visuals.end()) << name;
            EXPECT_EQ(found("RotationInputPip"), visuals.end()) << name;
            continue;
        }
        ASSERT_NE(found("VRRotationRing"), visuals.end()) << name;
        ASSERT_NE(found("RotationInputPip"), visuals.end()) << name;
        // The tip, and the ring about the +z axis turned with the gizmo, through the tip.
        const Vec3 tip = frame.rayOrigin + frame.rayDirection * rayLength.value_or(1000);
        const Vec3 axis = gizmo.rotation.rotate({0, 0, 1});
        const GizmoVisual& ring = *found("VRRotationRing");
        const GizmoVisual& pip = *found("RotationInputPip");
        EXPECT_LT(distance(pip.pose.position, tip), 1e-3f) << name;
        EXPECT_EQ(ring.shape.func, SdFuncType::Torus);
        EXPECT_NEAR(length(cross(ring.pose.position - gizmo.position, axis)), 0, 1e-3f) << "centred on the axis";
        EXPECT_GT(dot(ring.pose.rotation.rotate({0, 0, 1}), axis), 0.9999f) << "lying across the axis";
        EXPECT_NEAR(dot(tip - ring.pose.position, axis), 0, 1e-3f) << "in the tip's plane";
        EXPECT_NEAR(ring.shape.params[0], distance(tip, ring.pose.position), 1e-3f) << name;
        EXPECT_EQ(ring.shape.params[1], ring.shape.params[0]) << "round";
        EXPECT_EQ(ring.mainColor, gizmoHandleColor(kRing, false, kStandardHandle, false));
        EXPECT_EQ(ring.altColor, ring.mainColor);
        EXPECT_EQ(pip.mainColor, gizmoHandleColor(kRing, false, kFocusedHandle, false));
    }
}

TEST(GizmoRingDrawing, TheSnapLinePointsAtTheHighlightedTickAlsoOnAMirroredGizmo) {
    constexpr int kRing = 4, kSnapIndex = 2;
    const uint64_t id = axisRotateHandleId(kRing);
    for (const float mirror : {1.f, -1.f}) {
        const Pose gizmo{quatFromAxisAngle({0, 0, 1}, 0.3f), {0.1f, 0.2f, 0.3f}, mirror};
        GizmoHandles handles;
        holdHandle(handles, id);
        InputBinder input;
        VisualManager visualManager;
        AxisRotateHandles rings;
        rings.startPose = Pose{gizmo.rotation, gizmo.position, mirror};
        rings.startVector = {1, 0};
        rings.previousVector = {0, 1};
        rings.startAngle = 0.5f;
        rings.snapArmed = rings.moved = rings.outer = true;
        rings.snapIndex = kSnapIndex;
        rings.draw(gizmo, {.handles = handles, .input = input, .visualManager = visualManager});

        const std::vector<GizmoVisual>& visuals = visualManager.gizmo;
        const uint64_t seed = uint64_t{gizmoColorSeed(id)} << 32;
        const auto line = std::ranges::find(visuals, seed | hashId("SnapLine"), &GizmoVisual::id);
        const auto tick = std::ranges::find(visuals, seed | wangHash(kSnapIndex + 1024), &GizmoVisual::id);
        ASSERT_NE(line, visuals.end()) << mirror;
        ASSERT_NE(tick, visuals.end()) << mirror;
        EXPECT_EQ(tick->mainColor, gizmoHandleColor(kRing, false, kHoveredHandle, false)) << mirror;
        const Vec3 towardsTick = normalize(tick->pose.position - rings.startPose.position);
        EXPECT_GT(dot(line->pose.rotation.rotate({0, 0, 1}), towardsTick), 0.9999f) << mirror;
    }
}

TEST(GizmoRingDrawing, WhileTheHitZonesShowNothingOfARingsTurnIsDrawn) {
    const uint64_t id = axisRotateHandleId(4);
    const std::shared_ptr<void> restore(nullptr, [](void*) { showGizmoHitZones = false; });
    for (const bool zonesShown : {false, true}) {
        showGizmoHitZones = zonesShown;
        GizmoHandles handles;
        holdHandle(handles, id);
        InputBinder input;
        VisualManager visualManager;
        std::vector<GizmoVisual>& visuals = visualManager.gizmo;
        FontSystem fonts;
        PrimitiveDraw lines{fonts};
        TransformGizmo gizmo;
        gizmo.rotate.startVector = {1, 0};
        gizmo.rotate.previousVector = {std::cos(0.4f), std::sin(0.4f)};
        gizmo.draw({}, {.handles = handles, .input = input, .visualManager = visualManager, .lines = &lines});
        size_t drawn = 0;
        for (const PrimitiveList& layer : lines.lists().layers)
            drawn += layer.vertices.size();
        // The circle, the marks of the other axes and the line to the pointer; with the zones shown, none of them.
        EXPECT_EQ(drawn > 0, !zonesShown) << drawn;
        EXPECT_EQ(visuals.empty(), zonesShown) << visuals.size();
    }
}

TEST(GizmoArrows, AnArrowAlongTheLineOfSightHidesOnTheDesktopAndStaysInTheHeadset) {
    // The camera looks along +y at the gizmo: the arrow on -y points straight back at it, the one on +x across.
    constexpr int kAcross = 0, kAlongSight = 3;
    for (const bool headset : {false, true}) {
        GizmoHandles handles;
        handles.pointerInput = true;
        InputBinder input;
        VisualManager visualManager;
        GizmoFrameInput frame{.handles = handles, .input = input, .visualManager = visualManager};
        frame.camera = Pose::fromPosition({0.02f, -5, 0.01f});
        frame.box = {Vec3(-0.1f), Vec3(0.1f)};
        frame.headsetShown = headset;
        AxisTranslateHandles arrows;
        arrows.apply(Pose{}, frame);
        EXPECT_TRUE(handles.hasHitZone(axisTranslateHandleId(kAcross))) << headset;
        EXPECT_EQ(handles.hasHitZone(axisTranslateHandleId(kAlongSight)), headset);
    }
}

TEST(GizmoHandlesFacing, AHandleTurnedHalfAwayHidesFromTheMouseButNotFromAController) {
    ASSERT_TRUE(devTweaks().hideBackFacingHandles);
    // The camera looks along +y; a handle shows while its axis points back at the camera by more than the threshold.
    const Pose camera = Pose::fromPosition({0, -5, 0});
    const struct {
        const char* name;
        Vec3 axis;
        bool toMouse, toController;
    } cases[] = {
        {"towards the camera", {0, -1, 0}, true, true},
        {"across the view", {1, 0, 0}, true, true},
        {"half turned away", {0.8660254f, 0.5f, 0}, false, true},
        {"straight away", {0, 1, 0}, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isHandleFacingViewer(Pose{}, camera, c.axis, false), c.toMouse) << c.name;
        EXPECT_EQ(isHandleFacingViewer(Pose{}, camera, c.axis, true), c.toController) << c.name;
    }
}

TEST(GizmoPicking, AHandleJustShownWaitsOutMostOfADoubleClickForTheMouseButNotForAController) {
    ManualClock clock;
    constexpr double kDoubleClick = 0.5, kFrame = 0.02;
    const uint64_t id = uniformScaleHandleId();
    for (const bool mouse : {true, false}) {
        SCOPED_TRACE(mouse ? "mouse" : "controller");
        GizmoHandles handles;
        double shownFor = 0;
        for (int frame = 0; frame < 100 && handles.hovered == 0; ++frame) {
            handles.hitZone(id) = {sphereShape(0.1f), Pose::fromPosition({1, 0, 0})};
            handles.update({.handlesState = InteractionState::Ready,
                            .rayOrigin = {1, -2, 0},
                            .rayDirection = {0, 1, 0},
                            .rayLength = mouse ? std::nullopt : std::optional(5.f),
                            .pointerInput = mouse,
                            .spatialInput = !mouse,
                            .doubleClickSeconds = kDoubleClick});
            if (handles.hovered == 0) shownFor += kFrame;
            clock.advance(kFrame);
        }
        ASSERT_EQ(handles.hovered, id);
        // The click that showed it does not also grab it; a controller's tip takes it from the next frame on.
        if (mouse)
            EXPECT_NEAR(shownFor, 0.75 * kDoubleClick, kFrame + 1e-9);
        else
            EXPECT_NEAR(shownFor, kFrame, 1e-9);
    }
}

TEST(GizmoSounds, AHandleSoundsInTheRoomWhereThePointerMeetsIt) {
    ManualClock clock;
    const AudioSession session{AudioDevice::Output::Loopback};
    setNoiseMakerDebug(true);
    setSoundRoom({.headsetActive = true});
    // The scene stands turned, moved and at twice its size in the room.
    const Pose rugFromScene{quatFromAxisAngle({0, 0, 1}, 0.5f), {0.3f, 0.1f, 1.2f}, 2};
    const uint64_t id = uniformScaleHandleId();
    GizmoHandles handles;
    const auto frame = [&](bool pressed) {
        handles.hitZone(id) = {sphereShape(0.1f), Pose::fromPosition({1, 0, 0})};
        clock.advance(0.02);
        handles.update({.handlesState = InteractionState::Ready,
                        .rayOrigin = {1, -2, 0},
                        .rayDirection = {0, 1, 0},
                        .rayLength = 5.f,
                        .pressed = pressed,
                        .pointerInput = false,
                        .spatialInput = true,
                        .rugFromScene = rugFromScene});
    };
    const Vec3 heardAt = rugFromScene.transformPoint({1, -0.1f, 0});
    frame(false);
    frame(false);
    ASSERT_EQ(handles.hovered, id);
    ASSERT_NE(soundEventTrace().find("MISC_GIZMO_HANDLE_HIGHLIGHT"), std::string::npos);
    ASSERT_FALSE(tracedSoundPoses().empty());
    EXPECT_LT(distance(tracedSoundPoses().front().position, heardAt), 1e-3f);
    frame(true);
    ASSERT_EQ(handles.active, id);
    ASSERT_NE(soundEventTrace().find("MISC_GIZMO_HANDLE_SELECT"), std::string::npos);
    EXPECT_LT(distance(tracedSoundPoses().front().position, heardAt), 1e-3f);
    setSoundRoom({});
    setNoiseMakerDebug(false);
}

/// The sounds that the handles' updates start.
std::vector<SoundEvent> g_handleSounds;

TEST(GizmoPicking, APressSoundsOnlyTheSelectAHandleReachedFromAnotherItsHighlightOnceAndAGoneHandleIsLetGo) {
    ManualClock clock;
    const AudioSession session{AudioDevice::Output::Loopback};
    setSoundEventObserver([](SoundEvent event) { g_handleSounds.push_back(event); });
    using enum SoundEvent;
    // Two balls side by side, and a controller's ray that comes down onto one or the other.
    const uint64_t left = axisTranslateHandleId(0), right = axisTranslateHandleId(1);
    GizmoHandles handles;
    const auto frame = [&](float x, bool pressed, bool rightShown = true) {
        handles.hitZone(left) = {sphereShape(0.1f), Pose::fromPosition({0, 0, 0})};
        if (rightShown) handles.hitZone(right) = {sphereShape(0.1f), Pose::fromPosition({1, 0, 0})};
        clock.advance(0.02);
        g_handleSounds.clear();
        handles.update({.handlesState = InteractionState::Ready,
                        .rayOrigin = {x, -2, 0},
                        .rayDirection = {0, 1, 0},
                        .rayLength = 5.f,
                        .pressed = pressed,
                        .pointerInput = false,
                        .spatialInput = true});
        return g_handleSounds;
    };
    using Sounds = std::vector<SoundEvent>;
    EXPECT_EQ(frame(0, false), Sounds{}) << "a zone is picked from the update after it first shows";
    EXPECT_EQ(frame(0, false), Sounds{MISC_GIZMO_HANDLE_HIGHLIGHT});
    EXPECT_EQ(frame(0, false), Sounds{});
    EXPECT_EQ(frame(1, false), Sounds{MISC_GIZMO_HANDLE_HIGHLIGHT});
    EXPECT_EQ(handles.hovered, right);
    // Back onto the first with the trigger going down: the select alone.
    EXPECT_EQ(frame(0, true), Sounds{MISC_GIZMO_HANDLE_SELECT});
    EXPECT_EQ(handles.active, left);
    EXPECT_EQ(frame(0, true), Sounds{});
    EXPECT_EQ(handles.active, left);
    frame(0, false);
    EXPECT_EQ(handles.active, 0u);
    EXPECT_EQ(handles.released, left);

    // A held handle that stops showing is dropped without a release.
    frame(1, false);
    frame(1, true);
    ASSERT_EQ(handles.active, right);
    EXPECT_EQ(frame(1, true, false), Sounds{});
    EXPECT_EQ(handles.active, 0u);
    EXPECT_EQ(handles.hovered, 0u);
    EXPECT_EQ(handles.released, 0u) << "dropped, not released";
    setSoundEventObserver(nullptr);
}

TEST(GizmoPointer, FindsTheNearestPointOfALineAndStaysPutWhenTheRayRunsAlongIt) {
    GizmoHandles handles;
    InputBinder input;
    VisualManager visualManager;
    GizmoFrameInput frame{.handles = handles, .input = input, .visualManager = visualManager};
    frame.rayOrigin = {0.3f, -1, 0.2f};
    frame.rayDirection = {0, 1, 0};
    Vec3 point(9);
    pointerOnLine(frame, {}, {1, 0, 0}, point);
    EXPECT_EQ(point, Vec3(0.3f, 0, 0));
    // Along the axis the ray gives no point: a drag does not jump to the line's origin.
    frame.rayDirection = {1, 0, 0};
    pointerOnLine(frame, {}, {1, 0, 0}, point);
    EXPECT_EQ(point, Vec3(0.3f, 0, 0));
    // Nor does a ray along a plane move the point on it.
    pointerOnPlane(frame, {}, {0, 0, 1}, point);
    EXPECT_EQ(point, Vec3(0.3f, 0, 0));
}

} // namespace
} // namespace morvane::test
