// The move tool's handles on the faces of a selected primitive, which resize it.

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

} // namespace

void Coordinator::updateResizeGizmo(Editor& editor, const ToolFrame& frame) {
    if (!isResizeHandle(m_toolShared.gizmoHandles.active)) m_resizeGroup.reset();
    if (m_currentTool != ToolType::Move || !showsShapeGizmo()) return;
    NodeGraph& graph = editor.graph();
    const NodeRef primitive = editor.getSoleSelectedChild();
    if (!primitive || graph.type(primitive) != NodeType::Primitive) return;
    PrimitiveRecord record = graph.getPrimitive(primitive);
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
    // A mirrored axis stays mirrored.
    const Vec3 signs = record.params.halfExtent / max(extents, Vec3(ResizeGizmo::kMinHalfExtent));
    record.params.halfExtent = result.extents * Vec3(signs.x < 0 ? -1 : 1, signs.y < 0 ? -1 : 1, signs.z < 0 ? -1 : 1);
    graph.setPrimitive(primitive, record);
    transformNode(graph, primitive, transformInSpace(sceneFromScope, result.delta));
}

} // namespace zq
