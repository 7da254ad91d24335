#include "editor/tools/surface/FlattenTool.h"

#include <utility>

#include "editor/editing/Editor.h"
#include "editor/editing/sampling/SurfaceSampling.h"
#include "editor/tools/ToolFrame.h"
#include "editor/tools/shared/ToolShared.h"
#include "engine/core/Hash.h"
#include "sculpt/volume/runtime/SculptLayerManager.h"
#include "ui/theme/SvgIcon.h"

namespace zq {

using SurfaceDeformation::DeformationMode;

namespace {

/// The plane's disc: grey while the stroke takes away, red while it fills up.
const color4 kLoweringDisc{0.25f, 0.25f, 0.25f, 0.25f}, kRaisingDisc{0.25f, 0, 0, 0.25f};

} // namespace

FlattenTool::FlattenTool() : SurfaceTool(DeformationMode::FlattenAbove) {}

int FlattenTool::iconId() const {
    return int(SvgIcon::ToolFlatten);
}

uint32_t FlattenTool::idHash() const {
    return hashId("ToolFlatten");
}

void FlattenTool::onInteractionBegin(Editor& editor, ToolShared& shared) {
    SurfaceTool::onInteractionBegin(editor, shared);
    m_lastDabPose.reset();
    m_firstDabOwed = false;
}

void FlattenTool::prepare(const ToolPrepareInput& input) {
    ToolShared& shared = input.toolShared;
    shared.snapshotLayersAtStroke = true;
    shared.pointerRayKind = PointerRayKind::Aim;
    shared.useShapeGizmo = shared.placementMode() == PlacementMode::Gizmo;
    if (lockPlane) shared.guideKind = GuideKind::SurfacePlane;
}

SurfaceDeformation::Desc FlattenTool::describeDab(const ToolShared& shared, const Dab& dab) const {
    SurfaceDeformation::Desc desc = SurfaceTool::describeDab(shared, dab);
    desc.deformationMode = mode;
    desc.flattenDesc = {.heightScale = 1};
    return desc;
}

void FlattenTool::showPlane(const Tool::UpdateInput& input) {
    if (!visualizePlane || !strokeTriggered(input)) return;
    const std::optional<SurfaceDeformation::AveragePlane> plane = m_averagePlane->get();
    if (!plane) return;
    const color4 color = mode == DeformationMode::FlattenAbove ? kLoweringDisc : kRaisingDisc;
    input.visualManager.discs.push_back({.center = plane->origin,
                                         .normal = plane->normal,
                                         .radius = measureBrush(input.toolShared).radius,
                                         .color = color});
}

void FlattenTool::update(const Tool::UpdateInput& input) {
    Editor& editor = input.editor;
    ToolShared& shared = input.toolShared;
    // Busy frames show the plane too.
    showPlane(input);
    if (waitForSculptThread(input)) {
        // The stroke's first dab lands where it was pressed, also when the thread was busy then.
        if (m_owedDab && !m_lastDabPose) {
            m_lastDabPose = m_owedDab->pose;
            m_firstDabOwed = true;
        }
        return;
    }
    // An update that only makes an owed end leaves the frame's toggle to the stroke that it belongs to.
    if (!makesOnlyOwedEnd() && (input.coreContext.input.wasPressed(NamedInput::SwitchToolPolarity, true) ||
                                input.coreContext.signals.isSet(Signal::SwitchToolPolarity)))
        mode = mode == DeformationMode::FlattenAbove ? DeformationMode::FlattenBelow : DeformationMode::FlattenAbove;

    const std::optional<Dab> stroke = strokeBrush(input);
    if (!stroke) {
        m_lastDabPose.reset();
        m_firstDabOwed = false;
        return;
    }
    const Dab& brush = *stroke;
    // Each dab keeps the brush's turn and lands where the one before ended.
    const bool first = !m_lastDabPose || std::exchange(m_firstDabOwed, false);
    if (!m_lastDabPose) m_lastDabPose = brush.pose;
    const bool placed =
        first || length(m_lastDabPose->position - brush.pose.position) > 2 * brush.radius * spacing(1.0f);
    Dab dab = brush;
    if (placed) {
        dab.pose.position = m_lastDabPose->position;
        m_lastDabPose = brush.pose;
    }
    const auto flattenAt = [&](const Dab& at, bool place) {
        if (!lockPlane || !m_averagePlane->get())
            queueSurfaceDeformation(editor,
                                    {.brushPose = at.pose,
                                     .shape = at.shape,
                                     .positionRadiusFactor = planeAreaRadius,
                                     .normalRadiusFactor = planeNormalRadius},
                                    shared.frameFeedback.selectedLayerCount > 0, false, m_averagePlane);
        if (lockPlane) {
            editor.sculptLayers().enqueue([slot = m_averagePlane, to = at.pose.position] {
                std::optional<SurfaceDeformation::AveragePlane> plane = slot->get();
                if (!plane) return;
                plane->origin = to - plane->normal * dot(to - plane->origin, plane->normal);
                slot->set(plane);
            });
        }
        if (!place) return;
        SurfaceDeformation::Desc desc = describeDab(shared, at);
        applyToEveryLayer(editor, shared, interactionGroup, at.pose, desc);
    };
    flattenAt(dab, placed);
    // A stroke that has been let go has no later frame to place its dab where it was let go.
    if (placed && !strokeTriggered(input) && brush.pose.position != dab.pose.position) flattenAt(brush, true);
}

} // namespace zq
