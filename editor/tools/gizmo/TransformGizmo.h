#pragma once

#include <array>
#include <string>

#include "editor/tools/gizmo/GizmoHandles.h"

namespace zq {

/// Of the handles of axis `index / 2`, positive for even indices.
uint64_t axisTranslateHandleId(int index);
uint64_t axisRotateHandleId(int index);
uint64_t planarTranslateHandleId(int index);
uint64_t uniformScaleHandleId();
/// Whether the id is one of the 19 handles of the transform gizmo.
bool isTransformGizmoHandle(uint64_t id);

/// The handles' claim on this frame's primary press, decided from where the coordinator left them in the frame before.
/// A handle under the pointer takes the press and wakes Handles, which keeps the tool and the gizmo away unless the
/// brush sits on the gizmo (`applyInputMode`); one of the transform gizmo's, while the handles were ready, also takes
/// it for Gizmo. Tells whether a press was taken; the caller starts both from it (`startPrimaryPress`).
bool wakeHandles(InteractionArbiter& arbiter, InputBinder& input, const GizmoHandles& handles, bool applyInputMode);

Pose axisTranslateHandlePose(const Pose& gizmo, const Aabb3f& box, const GizmoHandles& handles, int index);
Pose axisRotateHandlePose(const Pose& gizmo, const Aabb3f& box, const GizmoHandles& handles, int index);
Pose planarTranslateHandlePose(const Pose& gizmo, const Aabb3f& box, const GizmoHandles& handles, int index);
Pose uniformScaleHandlePose(const Pose& gizmo, const Aabb3f& box, const GizmoHandles& handles, const Pose& camera,
                            bool leftHanded);
/// The sector of a ring's turn in the ring's plane: `radius` in the ring's own units, centred on `middleAngle` from
/// the ring's local x towards its y, `halfSweep` either side.
GizmoHitZone makePieShape(const Pose& ring, float radius, float middleAngle, float halfSweep, float halfThickness);
/// The swept angle of a ring's drag as its label reads it: the sign, U+2212 for a turn backwards and none for none,
/// then the degrees of the whole sweep to one decimal, as the language writes numbers.
std::string rotationSweepText(float halfSweep, float sign);
bool isHandleFacingViewer(const Pose& gizmo, const Pose& camera, Vec3 axis, bool spatialInput);
/// The colour index of the scale knob, after the axes' 0 to 5.
inline constexpr int kScaleKnobColor = 6;
/// How a handle looks: standard, under the pointer, or focused while it is dragged.
enum GizmoHandleState : int { kStandardHandle, kHoveredHandle, kFocusedHandle };
/// A handle's colour: `index` 0 to 5 for the axes, `kScaleKnobColor` for the knob; `state` a `GizmoHandleState`.
uint32_t gizmoHandleColor(int index, bool alt, int state, bool cameraModifier);

/// The four handle groups. Each frame `apply` registers a group's zones and gives the change of its drag in the scene
/// (Δ, applied as Δ ∘ gizmo), and `draw` adds its visuals.
struct UniformScaleHandle {
    Vec3 startPoint;
    float previousRatio = 1;
    /// How far the knob stood from the gizmo's origin as a drag began, where its zone reached over the origin; 0
    /// otherwise.
    float knobReach = 0;

    Pose apply(const Pose& gizmo, const GizmoFrameInput& frame);
    void draw(const Pose& gizmo, const GizmoFrameInput& frame) const;
};

struct AxisTranslateHandles {
    Pose startPose;
    Vec3 previousPoint;

    Pose apply(const Pose& gizmo, const GizmoFrameInput& frame);
    void draw(const Pose& gizmo, const GizmoFrameInput& frame) const;
};

struct AxisRotateHandles {
    std::array<float, 6> focusTimers{};
    bool moved = false;
    Vec2 previousVector, startVector;
    Pose startPose;
    float startAngle = 0;
    int snapIndex = 0;
    bool outer = false;
    bool snapArmed = false;
    Vec3 planePoint;
    Vec3 labelAnchor;

    Pose apply(const Pose& gizmo, const GizmoFrameInput& frame);
    void draw(const Pose& gizmo, const GizmoFrameInput& frame) const;
    /// The label of a rotation in progress, at `anchor`, turned to face the camera: the swept angle on a plate of its
    /// own.
    static void drawAngleLabel(const GizmoFrameInput& frame, uint64_t handle, int axis, Vec3 anchor, float vc,
                               float halfSweep, float sign);
};

struct PlanarTranslateHandles {
    Vec3 planePoint;
    Vec3 previousPoint;

    Pose apply(const Pose& gizmo, const GizmoFrameInput& frame);
    void draw(const Pose& gizmo, const GizmoFrameInput& frame) const;
};

/// The transform gizmo: its handle groups, applied and drawn in their order.
struct TransformGizmo {
    UniformScaleHandle scale;
    AxisTranslateHandles translate;
    AxisRotateHandles rotate;
    PlanarTranslateHandles planar;

    /// The change of this frame's drags, to be applied as Δ ∘ gizmo.
    Pose apply(const Pose& gizmo, const GizmoFrameInput& frame);
    void draw(const Pose& gizmo, const GizmoFrameInput& frame) const;
};

} // namespace zq
