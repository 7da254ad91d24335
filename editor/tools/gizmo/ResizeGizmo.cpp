/*
 * Resizes a box by dragging a knob on one of its faces. update() goes over the faces twice: first
 * it registers the hit zones and turns the grabbed knob's travel into new half extents and a
 * translation, then it submits the knobs where that result puts them. The extents are worked out
 * afresh from those saved at the press, while the translation is a step for this frame alone, so
 * the caller has to apply each frame's delta once.
 */
#include "editor/tools/gizmo/ResizeGizmo.h"

#include <cmath>

#include "editor/input/InputBinder.h"
#include "editor/tools/VisualManager.h"
#include "editor/tools/gizmo/TransformGizmo.h"

namespace zq {
namespace {

using enum NamedInput;

// The order has to match axisOfSide(): update() takes index / 2 as the axis and pairs each id with
// the direction of the same index.
constexpr const char* kResizePaths[] = {"%/Resize/+x", "%/Resize/-x", "%/Resize/+y",
                                        "%/Resize/-y", "%/Resize/+z", "%/Resize/-z"};
constexpr const char* kUnknownResizePath = "%/Resize/UnknownAxis";
constexpr int kFaceCount = int(std::size(kResizePaths));
static_assert(kFaceCount == kAxisSides, "a face on each side of each axis");

/// The knob's drawn radius for a view size of 1, and how much further its zone reaches.
const float kKnobRadius = 0.00625f * std::exp(-0.569f);
const float kZoneReach = std::exp(0.574f);

} // namespace

uint64_t resizeHandleId(int index) {
    return gizmoHandleId(index >= 0 && index < kFaceCount ? kResizePaths[index] : kUnknownResizePath);
}

bool isResizeHandle(uint64_t id) {
    for (int index = 0; index < kFaceCount; ++index)
        if (id == resizeHandleId(index)) return true;
    return false;
}

Pose resizeHandlePose(int index, const Pose& frame, Vec3 halfExtents) {
    // The product picks out one face: for index 3, which is -y, and half extents (1, 2, 3) the
    // centre is (0, -2, 0).
    const Vec3 direction = axisOfSide(index);
    return frame * Pose{quatFromTo({0, 1, 0}, direction), direction * halfExtents, 1};
}

ResizeGizmo::Result ResizeGizmo::update(const Input& input, Vec3 halfExtents, const GizmoFrameInput& frame) {
    GizmoHandles& handles = frame.handles;
    const float radius = kKnobRadius * handles.viewScale(input.frame.position);
    const float reach = kZoneReach * radius;
    const bool symmetric =
        handles.spatialInput ? frame.input.isDown(ShiftModifier) : frame.input.isDown(CommandModifier);
    const float sign = input.frame.scaleSign();
    Pose box = input.frame;
    // With only the sign of the scale left, the half extents count in scene units while a mirrored
    // frame still flips the axes.
    box.scale = sign;

    Result result{.extents = halfExtents};
    for (int index = 0; index < kFaceCount; ++index) {
        const uint64_t id = resizeHandleId(index);
        handles.hitZone(id) = {sphereShape(reach), resizeHandlePose(index, box, halfExtents)};
        if (!handles.isInteracting() || handles.active != id) continue;

        const Vec3 direction = axisOfSide(index);
        Vec3 point = lastPoint;
        pointerOnAxis(frame, box, direction, point);
        // On the press both points become the current one, so the first frame of a drag changes
        // nothing and no travel is left over from the last drag.
        if (handles.hovered == id && handles.pressed && !handles.previouslyPressed) {
            lastPoint = startPoint = point;
            startExtents = halfExtents;
            appliedOffset = Pose{};
            symmetricLatch = symmetric;
        }
        // Without the modifier the face follows the pointer and the box's centre moves half as far.
        const Vec3 moved = (symmetric ? 1.f : 0.5f) * (point - startPoint);
        const Vec3 local = input.frame.rotation.inverse().rotate(sign * moved);
        // Outward travel counts as positive on either side. Dragging +x out by 2 from a half
        // extent of 1 gives a growth of 1: the face goes from 1 to 3 about a centre moved by 1,
        // and the opposite face stays at -1.
        Vec3 growth = local * direction;
        if (input.lockXY && index / 2 == 0) growth.y = growth.x;
        if (input.lockXY && index / 2 == 1) growth.x = growth.y;
        // Adding to the extents at the press, not to the last result, lets a face that was stopped
        // at the minimum follow the pointer again on the way back.
        result.extents = max(startExtents + growth, Vec3(kMinHalfExtent));
        result.changed = true;

        // When the modifier goes down during a drag, the centre returns by the whole offset
        // applied so far, since symmetric growth is about the centre at the press.
        if (symmetric && !symmetricLatch) {
            result.delta = appliedOffset.inverse();
            appliedOffset = Pose{};
        } else if (!symmetric) {
            if (symmetricLatch) result.delta = Pose::fromPosition(0.5f * (point - startPoint));
            result.delta = Pose::fromPosition(0.5f * (point - lastPoint)) * result.delta;
            appliedOffset = result.delta * appliedOffset;
        }
        lastPoint = point;
    }
    symmetricLatch = symmetric;

    // The caller's box takes on the result only after this call, so the knobs are placed on the
    // new box here.
    const Pose drawn = result.changed ? result.delta * box : box;
    const Vec3 drawnExtents = result.changed ? result.extents : halfExtents;
    // The knobs take the colours of the transform gizmo's scale knob, faded as its handles are while the camera is
    // moved.
    const bool camera = frame.input.isDown(CameraModifier);
    for (int index = 0; index < kFaceCount; ++index) {
        const uint64_t id = resizeHandleId(index);
        if (!handles.hasHitZone(id) || (handles.active != 0 && handles.active != id)) continue;
        const GizmoHandleState state = handles.active == id                               ? kFocusedHandle
                                       : handles.isInteracting() && handles.hovered == id ? kHoveredHandle
                                                                                          : kStandardHandle;
        frame.visualManager.submit({.id = id,
                                    .shape = sphereShape(radius),
                                    .pose = resizeHandlePose(index, drawn, drawnExtents),
                                    .mainColor = gizmoHandleColor(kScaleKnobColor, false, state, camera),
                                    .altColor = gizmoHandleColor(kScaleKnobColor, true, state, camera)});
    }
    return result;
}

} // namespace zq
