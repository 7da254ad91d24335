// Where the coordinator keeps the gizmo: its reference space, its orientation space, its default placement and reset,
// and the snapshots that undo checkpoints keep of it.

#include <cmath>

#include "editor/document/forms/FormBigData.h"
#include "editor/editing/Editor.h"
#include "editor/editing/selection/NodeSweeps.h"
#include "editor/editing/selection/SelectionBounds.h"
#include "editor/settings/DevTweaks.h"
#include "editor/settings/VrSettings.h"
#include "editor/tools/Coordinator.h"
#include "editor/tools/ToolFrame.h"
#include "editor/tools/gizmo/GizmoParams.h"
#include "editor/tools/gizmo/GizmoState.h"
#include "engine/core/Log.h"
#include "engine/core/Timers.h"
#include "engine/draw/PrimitiveDraw.h"

namespace zq {
namespace {

/// A rotation whose length is further than this from 1 is reported.
constexpr float kUnitTolerance = 6e-5f;
/// The reset turns the gizmo until no component of its rotation is further than this from the space's, then moves it.
constexpr float kResetTolerance = 1e-4f;

// The largest gap between two components at the same index, 0 for empty spans. `b` must be at
// least as long as `a`, whose size alone bounds the loop.
float maxDifference(std::span<const float> a, std::span<const float> b) {
    float most = 0;
    for (size_t i = 0; i < a.size(); ++i)
        most = std::max(most, std::abs(a[i] - b[i]));
    return most;
}

} // namespace

// Only reports, and hands back the same pose uncorrected, so that a check can wrap an expression.
// The result refers to the argument: bind it only to a pose that outlives its use.
const Pose& checkGizmoPose(const Pose& pose, const char* label) {
    const Quat& q = pose.rotation;
    const float length = std::sqrt(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z);
    if (std::abs(length - 1) > kUnitTolerance) logWarning("Bad gizmo |{}.q|={}", label, length);
    return pose;
}

// The offset is kept per tool and input type; a pair without an entry ignores the call.
void Coordinator::_setGizmoFromCursor(const Pose& pose) {
    if (Pose* entry = gizmoFromCursor.entry(m_currentTool, inputType())) *entry = pose;
}

// The move tool's gizmo belongs to no node: it gets a null node and the identity, so its poses are
// plain scene poses.
NodeRef Coordinator::gizmoReferenceSpace(const Editor& editor, Pose& sceneFromSpace) const {
    sceneFromSpace = Pose{};
    if (m_currentTool == ToolName::Move) return {};
    return sculptGizmoSpace(editor, sceneFromSpace);
}

// The active layer if there is one, else the scope's node. The frame is written in both cases and
// always belongs to the node returned.
NodeRef Coordinator::sculptGizmoSpace(const Editor& editor, Pose& sceneFromSpace) {
    if (const NodeRef layer = editor.getActiveLayer(&sceneFromSpace)) return layer;
    sceneFromSpace = editor.sceneFromScopeNode();
    return editor.scopeGet().node;
}

// Must run while `m_currentTool` is still the tool being left and `m_requestedTool` the one to
// come. On the way to the move tool only the two poses of `m_sculptGizmo` are written; its space
// and that space's frame must already be there.
void Coordinator::carrySculptGizmoAcrossMove(const Editor& editor) {
    const bool toMove = m_currentTool != ToolName::Move && m_requestedTool == ToolName::Move;
    const bool fromMove = m_currentTool == ToolName::Move && m_requestedTool != ToolName::Move;
    const Pose& sceneFromGizmo = m_toolShared.sceneFromGizmo;
    if (toMove) {
        // Kept relative to the space, so that the gizmo follows it: with the space at x = 2 and
        // the gizmo at x = 5 this holds 3, and if the move tool takes the space to x = 4, the
        // gizmo comes back at x = 7.
        m_sculptGizmo.spaceFromGizmo = m_sculptGizmo.sceneFromSpace.inverse() * sceneFromGizmo;
        m_sculptGizmo.gizmoFromCursor = sceneFromGizmo.inverse() * withUnitScale(m_toolShared.sceneFromCursor);
    } else if (fromMove) {
        // The move tool is still the current one: its entry takes what the sculpt tool finds on its return.
        Pose sceneFromSpace;
        const NodeRef space = sculptGizmoSpace(editor, sceneFromSpace);
        // The kept poses mean something only in the space they were taken in. If another layer is
        // active by now, the gizmo stays where the move tool left it.
        if (space && space.isSameHandle(m_sculptGizmo.space)) {
            setSceneFromGizmo(sceneFromSpace * m_sculptGizmo.spaceFromGizmo);
            _setGizmoFromCursor(m_sculptGizmo.gizmoFromCursor);
        } else {
            // The old offset belonged to the other space; the identity puts the cursor on the
            // gizmo.
            _setGizmoFromCursor(Pose{});
        }
    }
}

// The frame whose axes a gizmo space stands for; Global is the identity. For the move tool Local
// means the scope, just as Parent does.
Pose Coordinator::_gizmoSpaceFrame(const Editor& editor, GizmoSpace space) const {
    const Pose scope = editor.sceneFromScopeNode();
    Pose layer;
    editor.getActiveLayer(&layer);
    // An empty active layer overrides whatever was asked for, Global included.
    if (_isActiveLayerEmpty(editor)) space = GizmoSpace::Parent;
    if (m_currentTool == ToolName::Move && space == GizmoSpace::Local) return scope;
    switch (space) {
        case GizmoSpace::Local: return layer;
        case GizmoSpace::Parent: return scope;
        default: return Pose{};
    }
}

// Either output may be null. On false neither has been written, so callers keep what they had.
bool Coordinator::_defaultGizmoPlacement(const Editor& editor, GizmoSpace space, Pose* pose, Aabb3f* box) const {
    Pose placement;
    Aabb3f bounds;
    if (m_currentTool == ToolName::Move) {
        // Without the gizmo the move tool grabs what is hovered, not what is selected.
        const InferredBounds inferred =
            m_toolShared.isGizmoPlacement()
                ? computeInferredBounds(editor.graph(), editor.instanceCache(), editor.scopePath(), true)
                : computeHoverBounds(editor.graph(), editor.instanceCache(), editor.scopePath());
        if (inferred.box.isEmpty()) return false;
        placement = withUnitScale(inferred.pose);
        bounds = inferred.box;
    } else {
        if (!m_toolShared.brushState) return false;
        placement = withUnitScale(m_toolShared.sceneFromCursor);
        // The bound comes in the brush's own frame, while the placement has unit scale, so the
        // brush's scale is worked into the box: a bound of ±1 under a scale of 0.5 becomes ±0.5.
        // An empty box is left unscaled, and here it does not make the placement fail.
        const PosedSdFunction brush = m_toolShared.brushState->makeSdFunction(placement, placement);
        bounds = brush.function.bound();
        if (!bounds.isEmpty()) {
            const float scale = absScale(brush.pose);
            bounds = {bounds.min * scale, bounds.max * scale};
        }
    }
    // Only the rotation comes from the space; the position stays that of the selection or the
    // cursor. Local keeps the rotation found above.
    if (space != GizmoSpace::Local) placement.rotation = _gizmoSpaceFrame(editor, space).rotation;
    if (pose) *pose = placement;
    if (box) *box = bounds;
    return true;
}

// The comparison has to come before the assignment. The flag is only ever raised here, so setting
// the same pose again does not hide an earlier change.
void Coordinator::setSceneFromGizmo(const Pose& pose) {
    if (!(pose == m_toolShared.sceneFromGizmo)) m_toolShared.gizmoChanged = true;
    m_toolShared.sceneFromGizmo = pose;
}

// Puts the gizmo at its default place and drops the cursor's offset from it. Without a default
// placement both stay.
void Coordinator::_resetGizmoPlacement(const Editor& editor) {
    Pose placement;
    if (!_defaultGizmoPlacement(editor, m_gizmoSpace, &placement, nullptr)) return;
    setSceneFromGizmo(placement);
    _setGizmoFromCursor(Pose{});
}

// Turns the gizmo on the spot to the current space's axes.
void Coordinator::_alignGizmoToSpace(const Editor& editor) {
    if (!m_toolShared.isGizmoPlacement()) return;
    Pose placement;
    if (!_defaultGizmoPlacement(editor, m_gizmoSpace, &placement, nullptr)) return;
    Pose aligned = m_toolShared.sceneFromGizmo;
    aligned.rotation = placement.rotation;
    // Taken against the turned gizmo, so that gizmo times offset still gives the cursor's present
    // pose: the gizmo turns and the cursor stays put.
    _setGizmoFromCursor(aligned.inverse() * withUnitScale(m_toolShared.sceneFromCursor));
    setSceneFromGizmo(aligned);
}

// One stage of the reset for each call: the first turns the gizmo to the space, and the next,
// finding the rotation in place, moves it to the space's origin. Returns the change as a scene
// transform, the identity when there was nothing left to do.
Pose Coordinator::_stepGizmoTowardSpace(const Editor& editor) {
    const Pose before = m_toolShared.sceneFromGizmo;
    const Pose frame = _gizmoSpaceFrame(editor, m_gizmoSpace);
    const Quat& f = frame.rotation;
    const double length = std::sqrt(double(f.w) * f.w + double(f.x) * f.x + double(f.y) * f.y + double(f.z) * f.z);
    const Quat target(float(f.w / length), float(f.x / length), float(f.y / length), float(f.z / length));
    Pose after = before;
    // Reads four floats from `w` and, below, three from `x`, so the components must lie next to
    // each other in the order w, x, y, z.
    const float rotationGap = maxDifference({&before.rotation.w, 4}, {&target.w, 4});
    if (rotationGap >= kResetTolerance) {
        after.rotation = target;
    } else if (maxDifference({&before.position.x, 3}, {&frame.position.x, 3}) >= kResetTolerance) {
        after.position = frame.position;
    }
    if (after == before) return Pose{};
    setSceneFromGizmo(after);
    // Multiplied from the left, it carries `before` to `after` and any other scene pose along with
    // it; for the turning stage that is a rotation about the gizmo's own position.
    return after * before.inverse();
}

// Applies a chosen space, then the cycling, then the reset, so a reset in the same frame already
// heads for the new space. Cycling needs the gizmo to be in use; a direct choice does not.
void Coordinator::_handleGizmoCommands(Editor& editor, const ToolFrame& frame) {
    const GizmoSpace before = m_gizmoSpace;
    if (const std::optional<int32_t> space = frame.signals.payload(Signal::ChangeGizmoSpace))
        m_gizmoSpace = GizmoSpace(*space);
    if (m_toolShared.isGizmoPlacement() && frame.signals.isSet(Signal::CycleGizmoSpace)) {
        switch (m_gizmoSpace) {
            case GizmoSpace::Local: m_gizmoSpace = GizmoSpace::Parent; break;
            case GizmoSpace::Parent: m_gizmoSpace = GizmoSpace::Global; break;
            case GizmoSpace::Global: m_gizmoSpace = GizmoSpace::Local; break;
        }
    }
    // Compared once after both signals, so the gizmo is aligned to the final space only.
    if (m_gizmoSpace != before) _alignGizmoToSpace(editor);

    // The reset button's signal reaches here as a press of the input, in the frame after the click: read once, one
    // click is one step.
    const bool reset = frame.input.wasPressed(NamedInput::GizmoReset);
    // A running drag keeps the gizmo to itself: a reset pressed meanwhile is dropped, not put off.
    if (!reset || frame.arbiter.isRunning(Interaction::Handles)) return;
    const Pose delta = _stepGizmoTowardSpace(editor);
    // With the other tools the reset moves the gizmo alone.
    if (delta == Pose{} || m_currentTool != ToolName::Move) return;
    // The selection follows the gizmo.
    if (std::optional<EditorXaGroup> group = EditorXaGroup::open(editor, "ResetByGizmo")) {
        group->checkpoint();
        // Every selected node, not only the scope's children: the nodes that a group holds keep poses of their own.
        focusFromSelection(editor.graph());
        // Baking and transforming both work on the focus set just above, which is cleared last so
        // that it does not outlive this edit.
        editor.bakeFocusedCopies(*group);
        editor.transformFocused(*group, delta);
        editor.clearFocusAndCopyIndex();
    }
}

// The snapshot holds poses relative to the reference space, not to the scene, so that restoring
// can rebuild them on wherever the space stands by then.
std::shared_ptr<const GizmoState> Coordinator::_computeToolTransforms(const Editor& editor) const {
    auto state = std::make_shared<GizmoState>();
    state->tool = m_currentTool;
    state->space = gizmoReferenceSpace(editor, state->sceneFromSpace);
    state->gizmoSpace = m_gizmoSpace;
    const Pose cursor = withUnitScale(m_toolShared.sceneFromCursor);
    const Pose spaceFromScene = state->sceneFromSpace.inverse();
    if (m_toolShared.isGizmoPlacement()) {
        const Pose& gizmo = checkGizmoPose(m_toolShared.sceneFromGizmo, "ts.sceneFromGizmo");
        checkGizmoPose(state->sceneFromSpace, "sceneFromSpace1");
        checkGizmoPose(m_toolShared.sceneFromCursor, "ts.sceneFromCursor1");
        // Chained, sceneFromSpace * spaceFromGizmo * gizmoFromCursor gives the cursor's scene pose
        // again.
        state->spaceFromGizmo = spaceFromScene * gizmo;
        state->gizmoFromCursor = gizmo.inverse() * cursor;
    } else {
        checkGizmoPose(m_toolShared.sceneFromCursor, "ts.sceneFromCursor2");
        checkGizmoPose(state->sceneFromSpace, "sceneFromSpace2");
        // Without the gizmo the cursor takes its place in the snapshot, and the offset between the
        // two keeps its default.
        state->spaceFromGizmo = spaceFromScene * cursor;
    }
    if (const ShapeParams* params = primitiveParameters.entry(m_currentTool, inputType()))
        state->primitiveParameters = *params;
    checkGizmoPose(state->spaceFromGizmo, "spaceFromGizmo");
    checkGizmoPose(state->gizmoFromCursor, "gizmoFromCursor");
    return state;
}

// A snapshot without a space, such as one the move tool took, restores nothing. One of a sculpt
// tool is applied at once if its space is current and the gizmo in use, or is stored for later
// while the move tool is active.
void Coordinator::_restoreGizmoState(const Editor& editor, const GizmoState& state) {
    if (!state.space) return;
    Pose sceneFromSpace;
    const NodeRef space = gizmoReferenceSpace(editor, sceneFromSpace);
    if (space.isSameHandle(state.space) && m_toolShared.isGizmoPlacement()) {
        m_gizmoSpace = state.gizmoSpace;
        // Uses the space's frame of now, not the one in the snapshot: a gizmo kept at x = 3 in a
        // space that now stands at x = 4 lands at x = 7.
        setSceneFromGizmo(sceneFromSpace * state.spaceFromGizmo);
        _setGizmoFromCursor(state.gizmoFromCursor);
    } else if (!editor.graph().contains(state.space) || m_currentTool != ToolName::Move) {
        // Leaves before the primitive's parameters too, so a snapshot that does not fit changes
        // nothing at all.
        return;
    } else {
        // The next switch to a sculpt tool puts the gizmo back.
        m_sculptGizmo = {.space = state.space,
                         .sceneFromSpace = state.sceneFromSpace,
                         .spaceFromGizmo = state.spaceFromGizmo,
                         .gizmoFromCursor = state.gizmoFromCursor};
    }
    // Goes to the tool that the snapshot was taken with, which need not be the current one, but
    // under the present input type.
    if (ShapeParams* params = primitiveParameters.entry(state.tool, inputType())) *params = state.primitiveParameters;
}

} // namespace zq

namespace zq {

// Updating and drawing share this test, so the gizmo reacts to drags under the same conditions as
// it shows.
bool Coordinator::showsShapeGizmo(const Editor& editor) const {
    return m_toolShared.useShapeGizmo && m_toolShared.isGizmoPlacement() && m_toolShared.brushState &&
           !editor.isExportRunning();
}

// The ray for picking only; dragging takes its own in `gizmoFrameInput`. A controller is asked
// first and wins if both inputs are in use.
HandleRay Coordinator::handleRay(const ToolFrame& frame) const {
    if (frame.input.isDown(NamedInput::SpatialInputInUse)) {
        // A controller touches the handles with its tip, where its ray starts.
        const Ray ray = m_toolShared.applicator3D.ray(frame.roomFromScene.inverse());
        // With a length of 0 the trace gets a single step at the tip, so a zone is picked only if
        // the tip is inside it or all but touches its surface.
        return {ray.origin, ray.direction, 0.f};
    }
    if (frame.input.isDown(NamedInput::PointerInputInUse)) {
        const Ray ray = frame.pointerRay();
        return {ray.origin, ray.direction, std::nullopt};
    }
    // Without any pointer the handles are out of reach.
    return {{}, {0, 0, 1}, 0.f};
}

// The result holds references to the handles, the frame's input and the visuals, so it must be
// used up within the frame and not stored.
GizmoFrameInput Coordinator::gizmoFrameInput(const ToolFrame& frame, PrimitiveDraw* lines) {
    // The gizmo is dragged and drawn by the tools' pointer; a controller drags with its tip, where its ray starts.
    const PointerRay ray = m_toolShared.activeApplicator().pointerRay(frame.roomFromScene.inverse());
    // Starts as a point at the origin, which is not the same as an empty box.
    Aabb3f box{Vec3(0), Vec3(0)};
    m_toolShared.computeBrushBounds(box);
    return {.handles = m_toolShared.gizmoHandles,
            .input = frame.input,
            .visualManager = m_visuals,
            .lines = lines,
            .rayOrigin = ray.origin,
            .rayDirection = ray.direction,
            .rayLength = ray.spatial ? std::optional(0.f) : std::nullopt,
            .camera = frame.viewerPose(),
            .orthographic = frame.camera.orthographic,
            .box = box,
            .dt = frame.input.frameDeltaSeconds(),
            .leftHanded = settings::isLeftHanded3d.get(),
            .headsetShown = frame.input.isHeadsetViewShown()};
}

// Should run once a frame: `update` clears the registered zones at its end, so a second call
// before the handles register again would find none and drop the hovered and the active handle.
// The undo group is settled first, so that it is open before a drag's first movement.
void Coordinator::pickGizmoHandles(Editor& editor, const ToolFrame& frame) {
    // The move tool records its drags itself.
    if (m_currentTool == ToolName::Move)
        m_toolShared.gizmoUndoGroup.reset();
    else if (frame.arbiter.wasStarted(Interaction::Handles) && editor.canOpenXaGroup(true))
        m_toolShared.gizmoUndoGroup = EditorXaGroup::open(editor, "SculptGizmo", TransactionFlag::Spammy);
    GizmoHandles& handles = m_toolShared.gizmoHandles;
    {
        const ScopedTimer timer("Handle Manager");
        const HandleRay ray = handleRay(frame);
        // A half field of view of 0 marks the view as orthographic, and `viewScale` then returns
        // the size instead. That size is the full height, hence the doubling: a camera size of 3
        // arrives as 6.
        handles.update({.handlesState = frame.arbiter.stateOf(Interaction::Handles, 0),
                        .rayOrigin = ray.origin,
                        .rayDirection = ray.direction,
                        .rayLength = ray.length,
                        .pressed = frame.input.isDown(NamedInput::PrimaryAction),
                        .camera = frame.viewerPose(),
                        .halfFieldOfView = frame.camera.orthographic ? 0 : frame.camera.halfFieldOfView(),
                        .orthographicSize = 2 * frame.camera.orthographicSize,
                        .pointerInput = frame.input.isDown(NamedInput::PointerInputInUse),
                        .spatialInput = frame.input.isDown(NamedInput::SpatialInputInUse),
                        .doubleClickSeconds = frame.input.doubleClickSeconds(),
                        .rugFromScene = frame.input.pose(NamedInput::RugFromScene)});
    }
}

void Coordinator::updateGizmo(const Editor& editor, const ToolFrame& frame) {
    if (!showsShapeGizmo(editor)) return;
    // No line drawing here: the guides and labels belong to `drawGizmo`.
    m_toolShared.updateShapeGizmo(gizmoFrameInput(frame, nullptr));
}

// `delta` is a transform in the scene, hence applied from the left. The identity returns before
// the flag is raised, so holding a handle still does not count as a change.
void ToolShared::moveGizmo(const Pose& delta) {
    if (delta == Pose{}) return;
    gizmoChanged = true;
    Pose moved = delta * sceneFromGizmo;
    const Quat& q = moved.rotation;
    // A drag multiplies a rotation in each time it moves, and the rounding errors would add up;
    // bringing the length back to 1 each time keeps `checkGizmoPose` quiet.
    const double length = std::sqrt(double(q.w) * q.w + double(q.x) * q.x + double(q.y) * q.y + double(q.z) * q.z);
    moved.rotation = Quat(float(q.w / length), float(q.x / length), float(q.y / length), float(q.z / length));
    sceneFromGizmo = withUnitScale(moved);
}

// Applies one frame of dragging and returns where the gizmo then stands. The order matters: the
// handles give the change, the undo step is taken, and only then does the gizmo move.
Pose ToolShared::updateShapeGizmo(const GizmoFrameInput& input) {
    // The request is cleared before the load, so a file that is missing is tried once and not
    // again each frame.
    if (std::exchange(gizmoParamsPending, false)) loadGizmoParams("gizmo.yaml");
    const Pose gizmo = withUnitScale(sceneFromGizmo);
    const Pose delta = gizmoHandleStates.apply(gizmo, input);
    // Leaving here keeps frames without movement from making undo steps.
    if (delta == Pose{}) return sceneFromGizmo;
    // The step holds where the gizmo stood before the drag.
    if (gizmoUndoGroup) gizmoUndoGroup->checkpoint();
    // The gizmo keeps a unit scale; the knob resizes the brush in its size update, or what the move tool holds.
    if (const float factor = absScale(delta); factor != 1 && std::isfinite(factor) && factor > 0)
        gizmoScaleFactor = factor;
    // Drops the scale that `gizmoScaleFactor` has just taken over: a change scaled by 1.1 leaves
    // the factor at 1.1 and the gizmo at 1.
    moveGizmo(delta);
    return sceneFromGizmo;
}

// Reads the gizmo's pose afresh, so a drag applied earlier in the frame already shows.
void Coordinator::drawGizmo(const Editor& editor, const ToolFrame& frame) {
    if (!showsShapeGizmo(editor)) return;
    // May be null; the bounds are then skipped, while the handles are still drawn.
    PrimitiveDraw* lines = g_primitiveDraw;
    const Pose gizmo = withUnitScale(m_toolShared.sceneFromGizmo);
    const GizmoFrameInput input = gizmoFrameInput(frame, lines);
    // The box that the handles are placed around, in its own colour, apart from the preview's resolution box.
    if (lines && devTweaks().showBrushBounds && !input.box.isEmpty())
        lines->addWireAabb(input.box.center(), input.box.halfExtents(), gizmo.toMatrix(), kBrushBoundsColor,
                           DebugDrawPass::Opaque);
    m_toolShared.gizmoHandleStates.draw(gizmo, input);
}

} // namespace zq
