#pragma once

#include "editor/document/graph/NodeRef.h"
#include "editor/document/records/Primitive.h"
#include "engine/math/Pose.h"
#include "ui/signals/Payloads.h"

namespace zq {

/// Where the gizmo stood when an undo checkpoint was taken, relative to the space that it worked in, so that undo and
/// redo put it back. Immutable once made.
struct GizmoState {
    /// The layer or scope node; null when the move tool was current.
    NodeRef space;
    GizmoSpace gizmoSpace = GizmoSpace::Local;
    Pose sceneFromSpace;
    Pose spaceFromGizmo;
    Pose gizmoFromCursor;
    ToolName tool = ToolName::Move;
    ShapeParams primitiveParameters;
};

/// Warns of a rotation that is not of unit length, and gives the pose unchanged.
const Pose& checkGizmoPose(const Pose& pose, const char* label);

} // namespace zq
