/*
 * Checks the resize handles of a box by driving ResizeGizmo one frame at a time, with no window
 * and no picking. The tests write the grabbed handle, the press flags and the modifiers straight
 * into GizmoHandles and InputBinder, then call update(). The gizmo keeps no box for its caller: it
 * returns a delta pose and new half extents, which the drag tests apply and pass back in the next
 * frame. What it draws is appended to VisualManager's gizmo list, from which handle counts,
 * positions and colours are read.
 */
#include <gtest/gtest.h>

#include "editor/input/InputBinder.h"
#include "editor/tools/VisualManager.h"
#include "editor/tools/gizmo/GizmoParams.h"
#include "editor/tools/gizmo/ResizeGizmo.h"
#include "editor/tools/gizmo/TransformGizmo.h"

namespace morvane::test {
namespace {

using namespace zq;

TEST(ResizeHandles, HaveTheIdsOfTheirPathsAndSitOnTheFacesLookingOut) {
    // Indices run in pairs, plus before minus, over x, y and z, so 0 is +x and 5 is -z. An index
    // past the six gives the UnknownAxis id.
    EXPECT_EQ(resizeHandleId(0), gizmoHandleId("%/Resize/+x"));
    EXPECT_EQ(resizeHandleId(5), gizmoHandleId("%/Resize/-z"));
    EXPECT_EQ(resizeHandleId(6), gizmoHandleId("%/Resize/UnknownAxis"));
    const Pose frame = Pose::fromPosition({1, 2, 3});
    // Index 3 is the -y face: its centre lies at y = 2 - 0.25 = 1.75, with x and z those of the
    // frame.
    const Pose face = resizeHandlePose(3, frame, {0.5f, 0.25f, 2});
    EXPECT_EQ(face.position, Vec3(1, 1.75f, 3));
    // A handle points along its own +y axis, which the pose must turn to the face's outward
    // normal, here -y.
    const Vec3 out = face.rotation.rotate({0, 1, 0});
    EXPECT_NEAR(out.y, -1, 1e-6f);
}

/// Drags the handle of `index` along a pointer that looks down -y, from the face at `from` to `to` (x, z of the
/// pointer in the scene), one frame each, and gives the sum of the translations and the last extents.
std::pair<Vec3, Vec3> dragFace(const ResizeGizmo::Input& input, int index, Vec3 extents, Vec3 from, Vec3 to) {
    ResizeGizmo gizmo;
    GizmoHandles handles;
    InputBinder binder;
    VisualManager visualManager;
    std::vector<GizmoVisual>& visuals = visualManager.gizmo;
    GizmoFrameInput frame{.handles = handles, .input = binder, .visualManager = visualManager};
    // Marking the handle active by hand takes the place of hovering and picking it.
    handles.handlesState = InteractionState::Active;
    handles.active = handles.hovered = resizeHandleId(index);
    Vec3 moved(0);
    Vec3 last = extents;
    Pose box = input.frame;
    for (const Vec3 at : {from, to}) {
        // False in the first frame and true in the second, which makes a grab and then a hold.
        // This needs `from` and `to` to differ.
        handles.previouslyPressed = at == to;
        handles.pressed = true;
        frame.rayOrigin = at - Vec3(0, 5, 0);
        const ResizeGizmo::Result result = gizmo.update({.frame = box, .lockXY = input.lockXY}, last, frame);
        EXPECT_TRUE(result.changed);
        moved += result.delta.position;
        // The delta multiplies from the left, so it is a motion in the scene and not in the box's
        // own axes.
        box = result.delta * box;
        last = result.extents;
    }
    // While it is dragged, the grabbed handle is the only one drawn.
    EXPECT_EQ(visuals.size(), 2u);
    return {moved, last};
}

TEST(ResizeGizmo, AFaceFollowsThePointerAndTheOppositeFaceStays) {
    const Vec3 unit(1);
    const struct {
        const char* name;
        ResizeGizmo::Input input;
        int index;
        Vec3 from, to;
        Vec3 moved, extents;
    } cases[] = {
        {"+x outwards by 2", {}, 0, {1, 0, 0}, {3, 0, 0}, {1, 0, 0}, {2, 1, 1}},
        {"-x outwards by 2", {}, 1, {-1, 0, 0}, {-3, 0, 0}, {-1, 0, 0}, {2, 1, 1}},
        {"+z inwards by 1", {}, 4, {0, 0, 1}, {0, 0, 0}, {0, 0, -0.5f}, {1, 1, 0.5f}},
        {"mirrored frame, +x outwards",
         {.frame = Pose::fromScale(-1)},
         0,
         {-1, 0, 0},
         {-3, 0, 0},
         {-1, 0, 0},
         {2, 1, 1}},
        {"x and y locked", {.lockXY = true}, 0, {1, 0, 0}, {2, 0, 0}, {0.5f, 0, 0}, {1.5f, 1.5f, 1}},
        {"z is never coupled", {.lockXY = true}, 4, {0, 0, 1}, {0, 0, 2}, {0, 0, 0.5f}, {1, 1, 1.5f}},
        {"past the opposite face", {}, 0, {1, 0, 0}, {-5, 0, 0}, {-3, 0, 0}, {ResizeGizmo::kMinHalfExtent, 1, 1}},
    };
    // For +x outwards by 2, the faces at -1 and 1 become -1 and 3: centre 1, half extent 2. With x
    // and y locked, y takes the new 1.5 too, but its centre stays. Past the opposite face, the
    // centre still goes midway between -1 and -5, to -3, while the half extent stops at
    // kMinHalfExtent.
    for (const auto& [name, input, index, from, to, moved, extents] : cases) {
        const auto [translation, size] = dragFace(input, index, unit, from, to);
        for (int axis = 0; axis < 3; ++axis) {
            EXPECT_NEAR(translation[axis], moved[axis], 1e-5f) << name;
            EXPECT_NEAR(size[axis], extents[axis], 1e-5f) << name;
        }
    }
}

TEST(ResizeGizmo, TheModifierPressedMidDragCentresTheBoxAgainAndReleasedLetsTheOppositeFaceStayPut) {
    ResizeGizmo gizmo;
    GizmoHandles handles;
    InputBinder binder;
    VisualManager visualManager;
    GizmoFrameInput frame{.handles = handles, .input = binder, .visualManager = visualManager};
    handles.handlesState = InteractionState::Active;
    handles.active = handles.hovered = resizeHandleId(0);
    const struct {
        float pointerX;
        bool symmetric;
        /// Of the box's centre and its x half extent after the frame.
        float centre, halfExtent;
    } frames[] = {
        {1, false, 0, 1}, // the grab, on the +x face
        {2, false, 0.5f, 1.5f},
        {2, true, 0, 2}, // pressed: both faces move, about the centre that the box had when grabbed
        {3, true, 0, 3},
        {3, false, 1, 2}, // released: the -x face is back where it was grabbed, the +x face under the pointer
        {4, false, 1.5f, 2.5f},
    };
    Pose box;
    Vec3 extents(1);
    bool first = true;
    // One gizmo serves all the frames, since both modes depend on the box as it was grabbed. At
    // pointer 2 the free drag spans -1 to 2, and the modifier makes that -2 to 2.
    for (const auto& [pointerX, symmetric, centre, halfExtent] : frames) {
        handles.pressed = true;
        handles.previouslyPressed = !first;
        first = false;
        binder.state(NamedInput::CommandModifier).down = symmetric;
        frame.rayOrigin = Vec3(pointerX, -5, 0);
        const ResizeGizmo::Result result = gizmo.update({.frame = box}, extents, frame);
        // Holds even where the pointer rests and only the modifier has changed.
        ASSERT_TRUE(result.changed) << pointerX;
        box = result.delta * box;
        extents = result.extents;
        EXPECT_NEAR(box.position.x, centre, 1e-5f) << pointerX << " " << symmetric;
        EXPECT_NEAR(extents.x, halfExtent, 1e-5f) << pointerX << " " << symmetric;
        EXPECT_NEAR(box.position.y, 0, 1e-5f);
        EXPECT_EQ(extents.y, 1);
    }
}

TEST(ResizeGizmo, WithNoHandleGrabbedNothingChangesAndAllSixAreDrawn) {
    ResizeGizmo gizmo;
    GizmoHandles handles;
    InputBinder binder;
    VisualManager visualManager;
    std::vector<GizmoVisual>& visuals = visualManager.gizmo;
    const ResizeGizmo::Result result =
        gizmo.update({}, {1, 2, 3}, {.handles = handles, .input = binder, .visualManager = visualManager});
    EXPECT_FALSE(result.changed);
    // Must stop the test on failure, as the next check reads index 3, the -y face at half extent
    // 2.
    ASSERT_EQ(visuals.size(), 6u);
    EXPECT_EQ(visuals[3].pose.position, Vec3(0, -2, 0));
}

TEST(ResizeGizmo, TheKnobsTakeTheScaleKnobsColoursAndFadeWhileTheCameraIsHeld) {
    GizmoHandles handles;
    InputBinder binder;
    VisualManager visualManager;
    const std::vector<GizmoVisual>& visuals = visualManager.gizmo;
    const GizmoFrameInput frame{.handles = handles, .input = binder, .visualManager = visualManager};
    // The gizmo's tuning gives the colours: a knob drawn standard, and one dragged.
    GizmoParams& params = gizmoParams();
    // gizmoParams() gives a reference, so the writes below outlast this test unless the copy is
    // put back.
    const GizmoParams tuned = params;
    params.stateColors[GizmoParams::kStateColorsPerFamily * 3] = 0xFF102030;
    params.stateColors[GizmoParams::kStateColorsPerFamily * 3 + 5] = 0xFF405060;
    const struct {
        const char* name;
        bool cameraHeld, dragged;
    } cases[] = {{"standard", false, false},
                 {"standard, camera held", true, false},
                 {"dragged", false, true},
                 {"dragged, camera held", true, true}};
    for (const auto& [name, cameraHeld, dragged] : cases) {
        // A fresh gizmo keeps one case's drag out of the next.
        ResizeGizmo gizmo;
        handles.handlesState = dragged ? InteractionState::Active : InteractionState::Dormant;
        handles.active = handles.hovered = dragged ? resizeHandleId(0) : 0;
        binder.state(NamedInput::CameraModifier).down = cameraHeld;
        // update() only appends, so without this visuals[0] would still be the first case's knob.
        visualManager.gizmo.clear();
        gizmo.update({}, {1, 1, 1}, frame);
        ASSERT_FALSE(visuals.empty()) << name;
        const int state = dragged ? kFocusedHandle : kStandardHandle;
        EXPECT_EQ(visuals[0].mainColor, gizmoHandleColor(kScaleKnobColor, false, state, cameraHeld)) << name;
        EXPECT_EQ(visuals[0].altColor, gizmoHandleColor(kScaleKnobColor, true, state, cameraHeld)) << name;
    }
    // The loop compares with gizmoHandleColor() itself and would pass if holding the camera
    // changed nothing; this shows that it does change the tuned colour.
    EXPECT_NE(gizmoHandleColor(kScaleKnobColor, false, kStandardHandle, true), 0xFF102030u);
    params = tuned;
}

} // namespace
} // namespace morvane::test
