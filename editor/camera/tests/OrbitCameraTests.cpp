/*
 * Drives the desktop orbit camera through scripted mouse and keyboard input, signals and a manual
 * clock, then compares its pose, projection and drawing with values worked out by hand. One
 * fixture runs the Camera interaction from the Alt key, as a user would; the other leaves that
 * interaction out and steps a camera through focus moves with chosen time spans. In both, a frame
 * passes from the clock through the window messages, the input binder, the signals and the arbiter
 * to the camera, so input or a signal queued before a frame can act within it. Later tests add an
 * editor with a scene graph, to follow camera nodes and to count undo steps.
 */
#include <gtest/gtest.h>

#include "editor/camera/OrbitCamera.h"
#include "editor/editing/testing/EditorFixture.h"
#include "editor/feedback/GuideVisuals.h"
#include "editor/input/InputBinder.h"
#include "editor/input/InteractionArbiter.h"
#include "editor/settings/DevTweaks.h"
#include "engine/core/Clock.h"
#include "engine/draw/PrimitiveDraw.h"
#include "engine/draw/text/FontSystem.h"
#include "engine/entity/transaction/TransactionStack.h"
#include "engine/math/Scalar.h"
#include "engine/math/testing/MathAssertions.h"
#include "engine/window/PlatformWindowManager.h"
#include "engine/window/testing/ScriptedUser.h"

namespace zq {
namespace {

constexpr float kTolerance = 1e-4f;
// The height of 1000 pixels keeps the sums short: a drag of 100 pixels is a tenth of the window's
// height. The aspect is 1.6.
constexpr Vec2i kWindow{1600, 1000};
constexpr double kFrameSeconds = 1.0 / 60;

/// The desktop camera in a window in memory, driven as the editor drives it: the Camera interaction runs while Alt is
/// held.
class CameraTest : public testing::Test {
protected:
    // One frame runs before each test, so the camera has already been updated when a test first
    // reads its pose.
    CameraTest() {
        windows.createHeadlessWindow(kWindow);
        frame();
    }

    // The order matters: the binder reads what the messages brought, and the interaction is
    // started or ended before the camera's update, so the camera sees the state of Alt in the same
    // frame. The interaction is activated only when it is not yet running, so holding Alt does not
    // start it again.
    void frame(const OrbitCameraFrame& context = {.aspect = float(kWindow.x) / kWindow.y}) {
        clock.advance(kFrameSeconds);
        windows.pumpMessages();
        binder.update();
        g_signals.publish();
        arbiter.beginFrame();
        arbiter.setAwake(Interaction::Camera);
        if (binder.isDown(NamedInput::CameraModifier) && !arbiter.isRunning(Interaction::Camera))
            arbiter.activate(Interaction::Camera, {Interaction::Scoping});
        if (!binder.isDown(NamedInput::CameraModifier)) arbiter.end(Interaction::Camera);
        camera.update(binder, arbiter, context);
    }

    /// Runs frames until the input has all arrived.
    void settle(const OrbitCameraFrame& context = {.aspect = float(kWindow.x) / kWindow.y}) {
        // A frame counts as idle when the queue is empty after it, so at least two frames run, and
        // the last one finds no input left to read.
        for (int idle = 0; idle < 2; idle += windows.input().empty())
            frame(context);
    }

    // Alt goes down before the button and comes up after it, so the whole drag lies within the
    // Camera interaction.
    void drag(MouseButton button, Vec2i from, Vec2i to, int steps = 4,
              const OrbitCameraFrame& context = {.aspect = float(kWindow.x) / kWindow.y}) {
        user.moveTo(from);
        user.press(KeyCode::LeftAlt);
        user.press(button);
        // Multiplying before dividing makes the last step land exactly on `to`, whatever integer
        // division cuts off on the way. From x = 800 to 900 in four steps the pointer visits 825,
        // 850, 875 and 900.
        for (int step = 1; step <= steps; ++step)
            user.moveTo(from + (to - from) * step / steps);
        user.release(button);
        user.release(KeyCode::LeftAlt);
        settle(context);
    }

    /// Where a point appears in the window, as `PointerPosition` gives it.
    Vec2 pointerAt(Vec3 point) const {
        // Dividing by w gives -1 to 1 across the window. Pointer positions are measured in half
        // window heights, so x is stretched by the aspect, and y changes sign because the two
        // spaces point opposite ways vertically.
        const Vec4 clip = camera.viewCamera().viewProjection * Vec4(point, 1);
        const float aspect = float(kWindow.x) / kWindow.y;
        return {clip.x / clip.w * aspect, -clip.y / clip.w};
    }

    // Pixels count from the top left, pointer positions from the middle with y up: pixel {1100,
    // 300} becomes {0.6, 0.4}. Both axes are divided by the height, so x reaches 1.6 at the right
    // edge.
    Vec2 pointerOf(Vec2i pixel) const {
        return Vec2{2.f * pixel.x - kWindow.x, kWindow.y - 2.f * pixel.y} / float(kWindow.y);
    }

    ManualClock clock;
    PlatformWindowManager windows;
    // Declared after `windows`, whose input queue it is built from.
    test::ScriptedUser user{windows.input()};
    InputBinder binder;
    InteractionArbiter arbiter;
    OrbitCamera camera;
};

// Zero when looking along +Y, and positive for a counterclockwise turn seen from above, because
// such a turn carries +Y towards -X.
float yawOf(const Pose& pose) {
    const Vec3 forward = pose.rotation.yAxis();
    return std::atan2(-forward.x, forward.y);
}

TEST_F(CameraTest, AltDragOrbitsFourRadiansPerWindowHeightAndTheWheelZoomsInCubeRootsOfTwo) {
    // The camera starts two units from the origin, raised by 25 degrees and yawed by 30: x is 2
    // cos 25 sin 30 = 0.9063 and z is 2 sin 25 = 0.8452.
    EXPECT_TRUE(isNear(camera.getPose().position, Vec3{0.9063f, -1.5698f, 0.8452f}, kTolerance));
    const float yaw = yawOf(camera.getPose());
    drag(MouseButton::Left, {800, 500}, {900, 500});
    // 100 of 1000 pixels at four radians per height are 0.4 radians; dragging to the right lowers
    // the yaw.
    EXPECT_NEAR(yawOf(camera.getPose()) - yaw, -0.4f, kTolerance);
    EXPECT_NEAR(camera.distance(), 2, kTolerance);
    // The point two units ahead of the camera is still the origin, so the drag orbited the pivot
    // and did not just turn the camera.
    EXPECT_TRUE(isNear(camera.getPose().transformPoint({0, 2, 0}), Vec3{}, kTolerance));

    // Each notch divides the distance by the cube root of two: 2, 1.587, 1.26, 1. Scrolling back
    // three notches in a single event must undo all three.
    for (int notch = 0; notch < 3; ++notch) {
        user.scroll(1);
        settle();
    }
    EXPECT_NEAR(camera.distance(), 1, kTolerance);
    user.scroll(-3);
    settle();
    EXPECT_NEAR(camera.distance(), 2, kTolerance);
}

TEST_F(CameraTest, TheWheelOverAPanelIsThePanelsButTheKeypadZoomsOnceTheCameraMayMove) {
    const OrbitCameraFrame overPanel{.aspect = float(kWindow.x) / kWindow.y, .pointerOnInterface = true};
    // Three notches would halve the distance to 1 if the camera took them.
    user.scroll(3);
    settle(overPanel);
    EXPECT_NEAR(camera.distance(), 2, kTolerance);

    user.press(KeyCode::KeypadAdd);
    // Ten frames are a sixth of a second. The test asks only for a clear approach, not for a
    // particular zoom speed.
    for (int i = 0; i < 10; ++i)
        frame(overPanel);
    user.release(KeyCode::KeypadAdd);
    settle(overPanel);
    EXPECT_LT(camera.distance(), 1.9f);
}

TEST_F(CameraTest, APanKeepsThePointAtThePivotsDepthUnderThePointer) {
    const Vec2i from{700, 600}, to{1100, 300};
    const Ray ray = camera.pointerRay(pointerOf(from));
    // The depth is measured along the view axis. A ray away from the middle has to travel further
    // to reach it, hence the division by the cosine of its angle to that axis; `grabbed` then lies
    // in the plane through the pivot that faces the camera.
    const float depth = dot(camera.pivot() - ray.origin, camera.getPose().rotation.yAxis());
    const Vec3 grabbed = ray.at(depth / dot(ray.direction, camera.getPose().rotation.yAxis()));
    // Checks the two helpers against each other before the drag, so that a failure afterwards is
    // about the pan.
    EXPECT_TRUE(isNear(pointerAt(grabbed), pointerOf(from), kTolerance));

    drag(MouseButton::Middle, from, to);
    EXPECT_TRUE(isNear(pointerAt(grabbed), pointerOf(to), kTolerance));
    // Panning moves the camera alone; the pivot stays at the origin.
    EXPECT_TRUE(isNear(camera.pivot(), Vec3{}, kTolerance));
}

// The dot keeps the size on the screen that a gizmo handle at the pivot has, whatever the projection or the distance.
TEST_F(CameraTest, WhileTheCameraMovesADotAtThePivotTakesTheGizmosScreenScale) {
    FontSystem fonts;
    PrimitiveDraw primitives(fonts);
    GuideVisuals guides;
    constexpr float kHandleScale = 40;
    // The scale is 40 only at the pivot. Asking for it at another point gives 0, which would
    // shrink the dot and fail the radius check below.
    const auto gizmoScale = [&](Vec3 point) { return isNear(point, camera.pivot(), kTolerance) ? kHandleScale : 0; };
    // Clearing first leaves only this call's vertices, and the lambda returns them by value, so a
    // later clear does not touch them.
    const auto dot = [&] {
        primitives.clear();
        camera.drawPivotMarker(guides, arbiter, gizmoScale, Pose());
        guides.draw({.seconds = 1}, {.primitives = &primitives});
        return primitives.lists().layer(DebugDrawPass::Opaque).vertices;
    };
    EXPECT_TRUE(dot().empty()) << "only while the camera moves";

    // Holding Alt is enough to run the interaction; no mouse button or movement is needed for the
    // dot.
    user.press(KeyCode::LeftAlt);
    settle();
    ASSERT_TRUE(arbiter.isRunning(Interaction::Camera));
    const auto vertices = dot();
    ASSERT_FALSE(vertices.empty());
    // The dot's radius is 0.0025 times the gizmo's scale, here 0.1, and every vertex lies on its
    // surface.
    for (const PrimitiveVertex& vertex : vertices)
        EXPECT_NEAR(distance(vertex.position, camera.pivot()), 0.0025f * kHandleScale, kTolerance);
    user.release(KeyCode::LeftAlt);
    settle();
}

TEST_F(CameraTest, CommandsTurnToAViewAndToggleTheProjection) {
    raise(Signal::CameraSetView, CameraView::Right);
    // Twenty frames are a third of a second, longer than the quarter that the turn takes.
    for (int i = 0; i < 20; ++i)
        frame();
    EXPECT_TRUE(isNear(camera.getPose().rotation.yAxis(), Vec3{1, 0, 0}, kTolerance));
    EXPECT_TRUE(isNear(camera.getPose().position, Vec3{-2, 0, 0}, kTolerance));

    // The orthographic view is as tall as the perspective one was at the pivot, two units away.
    const float slope = std::tan(camera.halfFovRadians());
    raise(Signal::CameraToggleOrthoPerspective);
    frame();
    frame();
    EXPECT_EQ(camera.getCameraConfig().camType, CameraType::Orthographic);
    EXPECT_TRUE(camera.viewCamera().orthographic);
    // At distance d the perspective view shows a height of 2 d tan(half the field of view); d is 2
    // here. Three notches then halve the height, as they would halve a distance.
    EXPECT_NEAR(camera.orthoScale(), 2 * 2 * slope, kTolerance);
    user.scroll(3);
    settle();
    EXPECT_NEAR(camera.orthoScale(), 2 * slope, kTolerance);

    // And back: the perspective view stands where it shows that height.
    raise(Signal::CameraToggleOrthoPerspective);
    frame();
    frame();
    EXPECT_EQ(camera.getCameraConfig().camType, CameraType::Perspective);
    // The perspective view reports a scale of 1. The zoom made in the orthographic view lives on
    // in the distance: a height of 2 `slope` is what is seen from one unit away.
    EXPECT_EQ(camera.orthoScale(), 1);
    EXPECT_NEAR(camera.distance(), 1, kTolerance);
}

TEST_F(CameraTest, TheOrthographicScaleStopsAtATinyOneAndAViewOfNoProjectionKeepsItsMode) {
    raise(Signal::CameraToggleOrthoPerspective);
    frame();
    ASSERT_EQ(camera.getCameraConfig().camType, CameraType::Orthographic);
    // Each notch of the wheel zooms in by a cube root of two: far more notches than it takes to get there.
    for (int i = 0; i < 20; ++i) {
        user.scroll(6);
        settle();
    }
    EXPECT_EQ(camera.orthoScale(), 1e-5f);

    // With no projection there is nothing to switch from, so the toggle must leave the type alone
    // and not fall into either mode.
    CameraConfig none = camera.getCameraConfig();
    none.camType = CameraType::None;
    camera.setCameraConfig(none);
    raise(Signal::CameraToggleOrthoPerspective);
    frame();
    EXPECT_EQ(camera.getCameraConfig().camType, CameraType::None);
}

TEST_F(CameraTest, AFocusWhileTheCameraIsHeldBringsThePointUnderThePointerToTheMiddleAtTheSameDistance) {
    const Vec3 hit{0.3f, 0.2f, 0.1f};
    const OrbitCameraFrame over{.hover = hit, .aspect = float(kWindow.x) / kWindow.y};
    user.press(KeyCode::LeftAlt);
    settle(over);
    ASSERT_TRUE(arbiter.isRunning(Interaction::Camera));
    // Requested while Alt is held and with a hover point in the frame, so the focus goes to that
    // point and keeps the distance of 2.
    OrbitCamera::requestFocus();
    for (int i = 0; i < 20; ++i)
        frame(over);
    user.release(KeyCode::LeftAlt);
    settle(over);
    EXPECT_TRUE(isNear(camera.pivot(), hit, kTolerance));
    EXPECT_NEAR(camera.distance(), 2, kTolerance);
    // Being the pivot is not enough: the point must also lie straight ahead of the camera, two
    // units along its view axis.
    EXPECT_TRUE(isNear(camera.getPose().transformPoint({0, 2, 0}), hit, kTolerance));
}

/// The camera framing a sphere off the origin in an editor in memory, one `step` a frame.
class OrbitCameraFocus : public testing::Test {
protected:
    OrbitCameraFocus() {
        windows.createHeadlessWindow(kWindow);
        fixture.addSphere(Pose::fromPosition({0.5f, 0.25f, 0}), 0.25f);
        fixture.settle();
    }

    void step(double seconds = kFrameSeconds) { step(context, seconds); }
    // Unlike the other fixture, this never activates the Camera interaction, so the tests here
    // move the camera through focus requests alone.
    void step(const OrbitCameraFrame& over, double seconds) {
        clock.advance(seconds);
        windows.pumpMessages();
        binder.update();
        g_signals.publish();
        arbiter.beginFrame();
        camera.update(binder, arbiter, over);
    }
    /// Asks for a focus in this frame context and gives the move a second to end.
    void focus(const OrbitCameraFrame& over) {
        step(over, kFrameSeconds);
        OrbitCamera::requestFocus();
        step(over, 0);
        step(over, 1);
    }

    ManualClock clock;
    PlatformWindowManager windows;
    test::EditorFixture fixture;
    InputBinder binder;
    InteractionArbiter arbiter;
    OrbitCamera camera;
    // Points into `fixture`, and so is declared after it.
    const OrbitCameraFrame context{.editor = &fixture.editor, .aspect = 1.6f};
};

TEST_F(OrbitCameraFocus, FramingTheSceneTakesAQuarterSecondAndShowsTheWholeBox) {
    step(kFrameSeconds);
    const Vec3 start = camera.getPose().position;
    OrbitCamera::requestFocus();
    // Steps of zero seconds let the request be taken up while the camera still stands at `start`.
    // Pivot and distance already describe the goal by then, so `end` can be worked out before the
    // camera gets there.
    step(0);
    step(0);
    const Vec3 end = camera.pivot() - camera.getPose().rotation.yAxis() * camera.distance();
    // A quarter of the move's time already covers half of the way: the motion starts fast and
    // slows down. The next step of 0.1875 s completes the quarter of a second.
    step(0.0625);
    EXPECT_TRUE(isNear(camera.getPose().position, (start + end) * 0.5f, kTolerance));
    step(0.1875);
    EXPECT_TRUE(isNear(camera.getPose().position, end, kTolerance));

    ASSERT_TRUE(camera.lastFraming());
    const auto& [pose, box] = *camera.lastFraming();
    // The distance at which the sphere around the box just touches the cone of the field of view,
    // whose half angle is 22.5 degrees. Half extents of 0.25 on each axis give a radius of 0.433
    // and a distance of 1.13.
    EXPECT_NEAR(camera.distance(), length(box.halfExtents() * pose.scale) / std::sin(toRadians(22.5f)), kTolerance);
    for (int corner = 0; corner < 8; ++corner) {
        // The bits of `corner` choose between minimum and maximum for x, y and z: corner 5, binary
        // 101, takes the largest x, the smallest y and the largest z.
        const Vec3 local{corner & 1 ? box.max.x : box.min.x, corner & 2 ? box.max.y : box.min.y,
                         corner & 4 ? box.max.z : box.min.z};
        const Vec4 clip = camera.viewCamera().viewProjection * Vec4(pose.transformPoint(local), 1);
        EXPECT_LT(std::abs(clip.x / clip.w), 1) << corner;
        EXPECT_LT(std::abs(clip.y / clip.w), 1) << corner;
    }
}

TEST_F(OrbitCameraFocus, FramingKeepsTheWholeBoxInThePartOfTheViewThatTheBarsLeaveOpen) {
    // Bars over the top quarter and the bottom tenth of a wide view: the box stays within half the view's half height
    // of its middle, where the open part is narrowest.
    const OrbitCameraFrame covered{.editor = &fixture.editor, .aspect = 1.6f, .openView = {{0, 0.25f}, {1, 0.9f}}};
    focus(covered);
    ASSERT_TRUE(camera.lastFraming());
    const auto& [pose, box] = *camera.lastFraming();
    for (int corner = 0; corner < 8; ++corner) {
        const Vec3 local{corner & 1 ? box.max.x : box.min.x, corner & 2 ? box.max.y : box.min.y,
                         corner & 4 ? box.max.z : box.min.z};
        const Vec4 clip = camera.viewCamera().viewProjection * Vec4(pose.transformPoint(local), 1);
        EXPECT_LT(std::abs(clip.x / clip.w), 1) << corner;
        // The top bar ends a quarter of the view's height above the middle, which is 0.5 in clip
        // units; the bottom bar would allow 0.8. The nearer edge sets the limit in both
        // directions.
        EXPECT_LT(std::abs(clip.y / clip.w), 0.5f) << corner;
    }
}

TEST_F(OrbitCameraFocus, FramingTheSelectionInsideACsgTreeLeavesOutTheShapesThatCut) {
    const NodeRef tree = fixture.editor.addCsgTree(fixture.step(), fixture.graph.root(), {}, fixture.kResolution);
    const NodeRef block = fixture.addPrimitive(tree, PrimClass::Cuboid, Vec3(0.25f));
    // Placed far from the block, so that counting it would push the framed box out beyond x = 2
    // and fail the check of the maximum.
    const NodeRef hole = fixture.addPrimitive(tree, PrimClass::Ellipsoid, Vec3(0.1f), Pose::fromPosition({2, 0, 0}),
                                              CsgOperation::Subtract);
    fixture.editor.scopeIn(fixture.step(), {tree});
    fixture.select({block, hole});
    fixture.settle();

    const OrbitCameraFrame framing{.editor = &fixture.editor, .framing = true, .aspect = 1.6f};
    focus(framing);
    ASSERT_TRUE(camera.lastFraming());
    const auto& [pose, box] = *camera.lastFraming();
    EXPECT_TRUE(isNear(pose.transformPoint(box.min), Vec3(-0.25f), kTolerance));
    EXPECT_TRUE(isNear(pose.transformPoint(box.max), Vec3(0.25f), kTolerance)) << "the hole at x = 2 is left out";
}

TEST_F(OrbitCameraFocus, TheFocusingMetricsShowTheFramedBoxAndTheSphereTheViewWasFittedTo) {
    FontSystem fonts;
    PrimitiveDraw primitives(fonts);
    // The tweak is global, so it is switched on only for the call and is off again before another
    // test can see it.
    const auto drawn = [&](bool shown) {
        primitives.clear();
        devTweaks().showFocusingMetrics = shown;
        camera.drawFocusingMetrics(primitives);
        devTweaks().showFocusingMetrics = false;
    };
    // References to the layers, not copies: each later check reads what the latest `drawn` call
    // left in them.
    const auto& box = primitives.lists().layer(DebugDrawPass::Opaque);
    const auto& sphere = primitives.lists().layer(DebugDrawPass::Alpha);

    step();
    drawn(true);
    EXPECT_TRUE(box.empty() && sphere.empty()) << "nothing has been framed yet";

    OrbitCamera::requestFocus();
    step();
    step();
    ASSERT_TRUE(camera.lastFraming());
    drawn(false);
    EXPECT_TRUE(box.empty() && sphere.empty());

    drawn(true);
    const auto& [pose, framed] = *camera.lastFraming();
    const Vec3 low = pose.transformPoint(framed.min), high = pose.transformPoint(framed.max);
    // Two opposite corners are enough: the sphere around the box has its centre halfway between
    // them and half their distance as its radius.
    const Vec3 centre = (low + high) * 0.5f;
    const float radius = length(high - low) * 0.5f;
    ASSERT_FALSE(box.empty());
    Aabb3f reach;
    for (const PrimitiveVertex& vertex : box.vertices)
        reach.extend(vertex.position);
    EXPECT_TRUE(isNear(reach.min, low, kTolerance));
    EXPECT_TRUE(isNear(reach.max, high, kTolerance));
    ASSERT_FALSE(sphere.triangleIndices.empty());
    for (const PrimitiveVertex& vertex : sphere.vertices) {
        EXPECT_NEAR(distance(vertex.position, centre), radius, kTolerance);
        // The top byte of a packed colour is its alpha, here 0.15.
        EXPECT_EQ(vertex.color >> 24, packColorChannel(0.15f)) << "a faint green";
    }
    // Only two frames have passed since the request, so the move is still under way; `distance()`
    // already gives the value at its end.
    EXPECT_NEAR(camera.distance(), radius / std::sin(toRadians(22.5f)), kTolerance) << "the view fits that sphere";
}

TEST_F(CameraTest, ACameraThatRollsIsLevelledOnceItMovesAndGoesOnLookingTheSameWay) {
    test::EditorFixture fixture;
    const Quat rolled = quatFromEuler(0.3f, -0.2f, 0.4f);
    const NodeRef node =
        fixture.editor.addCamera(fixture.step(), {rolled, {0, -3, 0.5f}, 1}, CameraConfig::perspective());
    ASSERT_TRUE(node);
    camera.viewThroughCamera(node, fixture.graph);
    const Vec3 forward = camera.getPose().rotation.yAxis();
    settle();
    // The height of the camera's right axis measures its roll: zero when level, and sin 0.4 cos
    // 0.2 = 0.38 for these angles. Looking through the node and running idle frames must leave it
    // alone.
    EXPECT_NEAR(std::abs(camera.getPose().rotation.xAxis().z), std::sin(0.4f) * std::cos(0.2f), kTolerance)
        << "a camera that nothing moves keeps its roll";

    // A single notch is movement enough to start the levelling.
    user.scroll(1);
    // Well past the quarter of a second that the turn takes.
    for (int frames = 0; frames < 60; ++frames)
        frame();
    const Quat levelled = camera.getPose().rotation;
    EXPECT_NEAR(levelled.xAxis().z, 0, kTolerance);
    // A camera hanging upside down also has a level right axis, so the up axis is checked too.
    EXPECT_GT(levelled.zAxis().z, 0) << "upright";
    EXPECT_TRUE(isNear(levelled.yAxis(), forward, kTolerance));
}

TEST_F(CameraTest, ADragMovesThePossessedCameraNodeInOneUndoStep) {
    test::EditorFixture fixture;
    const Pose placed{quatFromAxisAngle(Vec3::unitZ(), 0.3f), {0, -3, 0.5f}, 1};
    const NodeRef node = fixture.editor.addCamera(fixture.step(), placed, CameraConfig::perspective());
    ASSERT_TRUE(node);
    // Counted after the node is added, so that only the drag can add to it.
    const size_t steps = fixture.editor.undoStack().size();

    camera.possess(node, fixture.graph);
    EXPECT_TRUE(isNear(camera.getPose().position, placed.position, kTolerance));
    drag(MouseButton::Left, {800, 500}, {900, 500}, 5,
         {.editor = &fixture.editor, .aspect = float(kWindow.x) / kWindow.y});

    const Pose moved = fixture.graph.getLocalPose(node);
    EXPECT_FALSE(isNear(moved.position, placed.position, 1e-3f));
    EXPECT_TRUE(isNear(moved.position, camera.getPose().position, kTolerance));
    // The pointer moves five times while the button is down, yet the drag adds a single step, and
    // one undo brings the node back to where it was placed.
    EXPECT_EQ(fixture.editor.undoStack().size(), steps + 1);
    ASSERT_TRUE(fixture.editor.undo());
    EXPECT_TRUE(isNear(fixture.graph.getLocalPose(node).position, placed.position, kTolerance));
}

TEST_F(CameraTest, TheViewCarriesTheDepthOfFieldOfTheCameraItLooksThrough) {
    test::EditorFixture fixture;
    const Pose placed = Pose::fromPosition({0, -3, 0.5f});
    CameraConfig lens = CameraConfig::perspective();
    // The camera stands at y = -3 and looks along +Y, so a target at y = 1 has depth 4, and its
    // offset of 0.2 to the side does not count. One at y = -4 would have depth -1 and is held at
    // 0. With a target, the focus distance of 1 plays no part.
    const struct {
        float focusDistance;
        std::optional<Vec3> target;
        /// None for the orbit distance.
        std::optional<float> expected;
    } cases[] = {
        {2.5f, std::nullopt, 2.5f},
        {-2.5f, std::nullopt, -2.5f},
        // +0 focuses at the pivot, which possession puts the orbit distance ahead.
        {0, std::nullopt, std::nullopt},
        // A target focuses at its depth along the view, never behind the camera.
        {1, Vec3{0.2f, 1, 0.5f}, 4},
        {1, Vec3{0, -4, 0}, 0},
    };
    for (const auto& [focusDistance, target, expected] : cases) {
        lens.focusDistance = focusDistance;
        lens.focusBlur = 0.05f;
        lens.hasFocusTarget = target.has_value();
        lens.focusTarget = target.value_or(Vec3());
        // Each case gets a node of its own, since a camera is possessed with the lens that its
        // node has at that moment.
        const NodeRef node = fixture.editor.addCamera(fixture.step(), placed, lens);
        camera.possess(node, fixture.graph);
        camera.updateInHeadset(&fixture.editor, 1);
        const float wanted = expected.value_or(camera.distance());
        EXPECT_NEAR(camera.viewCamera().focusDistance, wanted, kTolerance) << focusDistance;
        // The tolerance cannot tell 0 from -0, so the sign is compared separately. It also shows
        // that the negative distance of -2.5 passes through with its sign.
        EXPECT_EQ(std::signbit(camera.viewCamera().focusDistance), std::signbit(wanted)) << focusDistance;
        EXPECT_FLOAT_EQ(camera.viewCamera().focusBlur, 0.05f);
    }
}

TEST_F(CameraTest, InTheHeadsetAFollowedCameraNodeCarriesTheViewWhereverItGoesAndTheViewTakesThePicturesShape) {
    test::EditorFixture fixture;
    CameraConfig lens = CameraConfig::perspective();
    // Differs from the aspect of 2 passed below, so the later check shows that the picture's shape
    // replaced the node's own.
    lens.aspect = 1;
    const NodeRef node = fixture.editor.addCamera(fixture.step(), Pose::fromPosition({0, -3, 0.5f}), lens);
    camera.possess(node, fixture.graph);
    const size_t steps = fixture.editor.undoStack().size();

    // A tool in the headset moves the node; no pointer runs the camera.
    const Pose moved{quatFromAxisAngle(Vec3::unitZ(), 0.5f), {1, -2, 0}, 1};
    // Set directly on the graph, outside an editing step, so the undo count below shows what the
    // camera itself records.
    fixture.graph.setLocalPose(node, moved);
    camera.updateInHeadset(&fixture.editor, 2);
    EXPECT_TRUE(isNear(camera.getPose().position, moved.position, kTolerance));
    EXPECT_TRUE(isNear(camera.viewCamera().eyePose.position, moved.position, kTolerance));
    EXPECT_FLOAT_EQ(camera.getCameraConfig().aspect, 2);
    // Twice as wide as tall: the horizontal scale of the projection is half the vertical.
    const Mat4& projection = camera.viewCamera().projection;
    EXPECT_NEAR(std::abs(projection[0][0]) * 2, std::abs(projection[1][1]), 1e-4f);
    EXPECT_EQ(fixture.editor.undoStack().size(), steps) << "following records nothing";
    // The view follows the node and not the other way round: the update leaves the node where the
    // tool put it.
    EXPECT_TRUE(isNear(fixture.graph.getLocalPose(node).position, moved.position, kTolerance));
}

} // namespace
} // namespace zq
