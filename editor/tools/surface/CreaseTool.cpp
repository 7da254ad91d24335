/*
 * Turns a stroke into dabs that push the surface through a height texture, using a sphere with a
 * steep falloff. In each update the tool waits for the sculpt thread, toggles polarity, places a
 * dab and may add a closing one. For each dab it queues a plane measurement into `m_averagePlane`
 * and then applies the deformation to the layers. The alpha is loaded once, at construction, and
 * shared by all dabs.
 */
#include "editor/tools/surface/CreaseTool.h"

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

/// The crease's falloff: the steepest of the curves, so that the ridge keeps its edge.
constexpr int32_t kCreaseFalloff = 4;

} // namespace

CreaseTool::CreaseTool()
    : SurfaceTool(DeformationMode::Morvane, {makeShapeOption(int32_t(PrimClass::Ellipsoid), false, kSphereLabel)}),
      m_alpha(loadBrushAlpha(alphaPath())) {}

int CreaseTool::iconId() const {
    return int(SvgIcon::ToolCrease);
}

uint32_t CreaseTool::idHash() const {
    return hashId("ToolCrease");
}

void CreaseTool::prepare(const ToolPrepareInput& input) {
    ToolShared& shared = input.toolShared;
    shared.snapshotLayersAtStroke = true;
    shared.pointerRayKind = PointerRayKind::Aim;
    // Assigned on each call rather than only set, so leaving gizmo placement clears the flag
    // again.
    shared.useShapeGizmo = shared.placementMode() == PlacementMode::Gizmo;
}

SurfaceDeformation::Desc CreaseTool::describeDab(const ToolShared& shared, const Dab& dab) const {
    // The base description has to come first, because the lines below replace some of its fields
    // and keep the rest.
    SurfaceDeformation::Desc desc = SurfaceTool::describeDab(shared, dab);
    const std::optional<PlacementMode> placement = shared.placementMode();
    desc.shape = SurfaceDeformation::Shape::Sphere;
    // With no inner radius the falloff begins at the dab's centre, leaving no flat core.
    desc.innerRadius = 0;
    desc.falloffCurve = kCreaseFalloff;
    // An empty `placement` equals no mode: the dab is then not anchored, yet `alignToPlane` below
    // comes out true.
    desc.anchorDeformerOnClosestPoint = placement == PlacementMode::Free || placement == PlacementMode::Gizmo;
    // Under surface placement the brush's z axis is the surface's normal; elsewhere the plane's normal is.
    desc.heightTexture = SurfaceDeformation::HeightTexture{.tiling = 1,
                                                           .midValue = 0,
                                                           .intensity = 1,
                                                           .alignToPlane = placement != PlacementMode::Surface,
                                                           .projector = m_alpha ? m_alpha->projector : nullptr};
    return desc;
}

void CreaseTool::update(const Tool::UpdateInput& input) {
    Editor& editor = input.editor;
    // A frame spent waiting neither toggles the polarity nor places a dab here.
    if (waitForSculptThread(input)) return;
    togglePolarity(input);
    const std::optional<Dab> dab = placeDab(input);
    if (!dab) return;
    const auto crease = [&](const Dab& at) {
        // Described anew for each dab, since the closing dab has its own pose.
        SurfaceDeformation::Desc desc = describeDab(input.toolShared, at);
        // The plane is that of the surface as it is shown when the dab is placed.
        queueSurfaceDeformation(
            editor, {.brushPose = at.pose, .shape = desc.shape, .centreOnSurface = desc.anchorDeformerOnClosestPoint},
            input.toolShared.frameFeedback.selectedLayerCount > 0, true, m_averagePlane);
        applyToEveryLayer(editor, input.toolShared, interactionGroup, at.pose, desc);
    };
    crease(*dab);
    // One update can therefore apply two dabs, the closing one derived from the first and queued
    // after it.
    if (const std::optional<Dab> closing = closingDab(input, *dab)) crease(*closing);
}

} // namespace zq
