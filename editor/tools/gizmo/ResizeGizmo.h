#pragma once

#include "editor/tools/gizmo/GizmoHandles.h"

namespace zq {

/// Of the handle on the face at `index`: 0 and 1 for +x and -x, then y and z.
uint64_t resizeHandleId(int index);
bool isResizeHandle(uint64_t id);
/// The centre of the face of a box with half extents `halfExtents` at `frame`, its local +y pointing outwards.
Pose resizeHandlePose(int index, const Pose& frame, Vec3 halfExtents);

/// Six handles on the faces of a box, one per axis direction. Dragging one moves its face and keeps the opposite face
/// where it was; while the symmetric modifier is held, both faces move and the centre stays. Main thread only.
struct ResizeGizmo {
    /// No half extent shrinks below this, in scene units, however far a face is dragged past the opposite one.
    static constexpr float kMinHalfExtent = 1e-3f;

    struct Input {
        /// The box's frame in the scene; the sign of its scale flips its axes.
        Pose frame;
        /// The x and y half extents change together.
        bool lockXY = false;
    };
    struct Result {
        /// The translation to apply to the box in this frame, in the scene.
        Pose delta;
        Vec3 extents;
        /// A handle was dragged in this frame; `delta` and `extents` mean something only then.
        bool changed = false;
    };

    /// Once a frame while the box is shown: registers the handles' zones, applies the drag of the grabbed one and adds
    /// the handles' visuals.
    Result update(const Input& input, Vec3 halfExtents, const GizmoFrameInput& frame);

    /// The grabbed handle's point on its axis in the frame before, and when the grab began.
    Vec3 lastPoint, startPoint;
    Vec3 startExtents;
    bool symmetricLatch = false;
    /// The translation applied since the grab began, or since the modifier was last pressed.
    Pose appliedOffset;
};

} // namespace zq
