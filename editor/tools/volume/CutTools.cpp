#include "editor/tools/volume/CutTools.h"

#include "editor/document/forms/FormAPI.h"
#include "editor/editing/Editor.h"
#include "editor/input/ToolLog.h"
#include "editor/tools/ToolFrame.h"
#include "editor/tools/brush/BrushState.h"
#include "editor/tools/shared/ToolShared.h"
#include "engine/core/Hash.h"
#include "ui/theme/SvgIcon.h"

namespace zq {

void CutTool::prepare(const ToolPrepareInput& input) {
    ToolShared& shared = input.toolShared;
    shared.snapshotLayersAtStroke = true;
    shared.pointerRayKind = PointerRayKind::Aim;
    if (single()) shared.strokeMode = kStrokeSingle;
    shared.useShapeGizmo = shared.placementMode() == PlacementMode::Gizmo;
}

namespace {

/// Whether the brush's stamp grid or formula has arrived; a primitive needs nothing.
bool hasBrushSource(const ToolShared& shared) {
    if (!shared.brushState) return false;
    switch (shared.brushState->sourceKind()) {
        case BrushSource::Stamp: return shared.stampCache.activeGrid() != nullptr;
        case BrushSource::ParametricStamp: return shared.shapeSource.getParametricFormula() != nullptr;
        case BrushSource::Primitive: break;
    }
    return true;
}

} // namespace

void CutTool::update(const Tool::UpdateInput& input) {
    ToolShared& shared = input.toolShared;
    // The palette empties the shape source when a primitive is picked for this brush.
    if (shared.brushState) shared.brushState->setUsesStampSource(true);
    // Once a press, in the frame in which it starts: a busy frame drops it. Each press cuts where it is, never swept
    // from the press before.
    if (!shared.isStrokeTriggered(input.coreContext.arbiter) ||
        !input.coreContext.arbiter.wasStarted(Interaction::Tool, shared.owner)) {
        m_lastPose.reset();
        return;
    }
    // Without its stamp the brush would cut nothing, and a split would still make an empty copy of every layer.
    if (!hasBrushSource(shared)) return;
    const Pose dab = dabPose(shared);
    const color3 color = shared.brushColorRgb();
    const bool ran = shared.applyBrushToLayersOnce(input.editor, interactionGroup, dab, m_lastPose.value_or(dab),
                                                   [&](const LayerBrush& brush) {
                                                       cut(input.editor, brush,
                                                           {.shape = brush.function.function,
                                                            .pose = brush.function.pose,
                                                            .symmetry = brushSymmetryOf(brush.symmetry),
                                                            .color = color});
                                                   });
    if (!ran) return;
    m_lastPose = dab;
    ToolLog::instance().markFrame(ToolLog::kVolumeAppliedColor);
}

void CutTool::draw(const Tool::DrawInput& input) {
    drawRemovingCursor(input);
}

int SplitTool::iconId() const {
    return int(SvgIcon::ToolSplit);
}

uint32_t SplitTool::idHash() const {
    return hashId("ToolSplit");
}

void SplitTool::cut(Editor& editor, const LayerBrush& brush, const BrushDab& dab) {
    if (interactionGroup) interactionGroup->checkpoint();
    // The copy shares the layer's voxels until either is written.
    const NodeRef inside = editor.graph().duplicate(brush.layer);
    if (!inside) return;
    brush.form.erase(dab);
    const FormAPI copy = editor.getFormAPI(interactionGroup, inside, packBrushColor(dab.color));
    copy.intersect(dab);
    copy.updateSurface();
}

int CropTool::iconId() const {
    return int(SvgIcon::ToolCrop);
}

uint32_t CropTool::idHash() const {
    return hashId("ToolCrop");
}

void CropTool::cut(Editor&, const LayerBrush& brush, const BrushDab& dab) {
    brush.form.intersect(dab);
}

} // namespace zq
