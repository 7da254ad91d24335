// The handles on the faces of a selected primitive, which resize it with the move tool, and of the brush on the gizmo.

#include "editor/editing/Editor.h"
#include "editor/editing/selection/NodeSweeps.h"
#include "editor/tools/Coordinator.h"

namespace zq {
namespace {

/// Curves have no box to resize, and stamps and formulas keep the size they were made at.
bool hasResizableBox(PrimClass type) {
    using enum PrimClass;
    return type != CubicBezier && type != Spline && type != Stamp && type != ParametricStamp && type != kNoPrimClass;
}

/// The new half extents `extents`, each with the sign of the old one: a mirrored axis stays mirrored.
Vec3 withSignsOf(Vec3 old, Vec3 extents) {
    return extents * Vec3(old.x < 0 ? -1 : 1, old.y < 0 ? -1 : 1, old.z < 0 ? -1 : 1);
}

} // namespace

void Coordinator::updateResizeGizmo(Editor& editor, const ToolFrame& frame) {
    if (!isResizeHandle(m_toolShared.gizmoHandles.active)) m_resizeGroup.reset();
    if (!showsShapeGizmo(editor)) return;
    if (m_currentTool != ToolName::Move) {
        resizeBrushOnGizmo(frame);
        return;
    }
    NodeGraph& graph = editor.graph();
    const NodeRef primitive = editor.getSoleSelectedChild();
    if (!primitive || graph.type(primitive) != NodeType::Primitive) return;
    PrimitiveParams record = graph.getPrimitive(primitive);
    if (!hasResizableBox(record.type)) return;

    const Pose sceneFromScope = editor.sceneFromScope();
    const Vec3 extents = abs(record.params.halfExtent);
    const ResizeGizmo::Result result = m_resizeGizmo.update(
        {.frame = sceneFromScope * graph.getLocalPose(primitive), .lockXY = hasEvenFootprint(record.type)}, extents,
        gizmoFrameInput(frame, nullptr));
    if (!result.changed || (result.extents == extents && result.delta == Pose{})) return;
    if (!m_resizeGroup && editor.canOpenXaGroup()) m_resizeGroup = EditorXaGroup::open(editor, "ResizePrimitive");
    if (!m_resizeGroup) return;
    m_resizeGroup->checkpoint();
    record.params.halfExtent = withSignsOf(record.params.halfExtent, result.extents);
    graph.setPrimitive(primitive, record);
    transformNode(graph, primitive, transformInSpace(sceneFromScope, result.delta));
}

void Coordinator::resizeBrushOnGizmo(const ToolFrame& frame) {
    BrushState& brush = *m_toolShared.brushState;
    ShapeParams* params = brush.shapeParams();
    if (!params || brush.sourceKind() != BrushSource::Primitive || !hasResizableBox(brush.primClass())) return;
    const Pose gizmo = withUnitScale(m_toolShared.sceneFromGizmo);
    // The faces stand on the brush where the gizmo holds it, turned on it or not, and where the shape's frame puts it.
    const Pose shapeFrame = withUnitScale(brush.makeSdFunction({}, {}).pose);
    const Pose cursor = withUnitScale(m_toolShared.sceneFromCursor);
    const Vec3 extents = abs(params->halfExtent);
    const ResizeGizmo::Result result = m_resizeGizmo.update(
        {.frame = (cursor.isFinite() ? cursor : gizmo) * shapeFrame, .lockXY = hasEvenFootprint(brush.primClass())},
        extents, gizmoFrameInput(frame, nullptr));
    if (!result.changed || (result.extents == extents && result.delta == Pose{})) return;
    // The step holds the brush as it was before the drag.
    if (m_toolShared.gizmoUndoGroup) m_toolShared.gizmoUndoGroup->checkpoint();
    params->halfExtent = withSignsOf(params->halfExtent, result.extents);
    m_toolShared.moveGizmo(result.delta);
}

} // namespace zq
