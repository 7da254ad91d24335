#include "editor/tools/volume/MorvaneTool.h"

#include <algorithm>
#include <cmath>

#include "editor/document/forms/FormAPI.h"
#include "editor/document/forms/FormBigData.h"
#include "editor/editing/Editor.h"
#include "editor/input/ToolLog.h"
#include "editor/settings/DevTweaks.h"
#include "editor/tools/Coordinator.h"
#include "editor/tools/ToolFrame.h"
#include "editor/tools/shared/ToolShared.h"
#include "engine/core/Hash.h"
#include "ui/theme/SvgIcon.h"

namespace zq {

int MorvaneTool::iconId() const {
    return int(SvgIcon::Morvane);
}

uint32_t MorvaneTool::idHash() const {
    return hashId("ToolForm");
}

void MorvaneTool::update(const Tool::UpdateInput& input) {
    Editor& editor = input.editor;
    ToolShared& shared = input.toolShared;
    // The palette empties the shape source when a primitive is picked for this brush.
    if (shared.brushState) shared.brushState->setUsesStampSource(true);
    const bool triggered = strokeTriggered(input);
    // Nothing is stamped, and no layer made, before the picked stamp has been read; a dab of one waits for it. A
    // stamp brush without a stamp, as after a stamp that could not be read, changes nothing.
    if (shared.isPickedStampPending()) {
        if (triggered && shared.isSingleDabStroke()) m_owedDab = dabPose(shared);
        return;
    }
    if (shared.brushState && shared.brushState->sourceKind() == BrushSource::Stamp && !shared.stampCache.activeGrid()) {
        m_owedDab.reset();
        return;
    }
    Pose sceneFromLayer;
    NodeRef layer = editor.getActiveLayer(&sceneFromLayer);
    // A stroke always has a layer to add to: one that starts without makes it, in its own undo step.
    if (!layer && (triggered || m_owedDab) && input.coordinator && input.coordinator->newLayerUnderBrush(editor))
        layer = editor.getActiveLayer(&sceneFromLayer);
    if (!layer) return;

    if (!triggered && !m_owedDab) {
        m_lastPose.reset();
        m_priorPose.reset();
        return;
    }
    const Pose dab = triggered ? dabPose(shared) : *m_owedDab;
    if (!m_lastPose) m_lastPose = m_priorPose = dab;
    // The sculpt thread is not fed faster than it works; the next idle frame sweeps on from the last dab. The stroke's
    // latest dab waits for it, so that a stroke that ends while the thread is busy still reaches where it ended, and a
    // stroke of one dab is not lost.
    if (waitsForSculptThread(editor)) {
        if (triggered) m_owedDab = dab;
        return;
    }
    m_owedDab.reset();

    const FormAPI form = editor.getFormAPI(interactionGroup, layer, shared.packedBrushColor());
    const FormBigDataEntry* entry = editor.graph().getForm(layer).get();
    if (!form.isValid() || !entry) return;
    const float voxelsPerUnit = entry->getVoxelSize();
    const BrushSymmetry symmetry = brushSymmetryOf(editor.graph().getSymmetries(layer));
    Pose from = *m_lastPose;
    for (const Pose& to : stampsAlong(shared, from, dab)) {
        const auto [shape, pose] = shared.makeBrushFunction(toLayerVoxels(sceneFromLayer, voxelsPerUnit, to),
                                                            toLayerVoxels(sceneFromLayer, voxelsPerUnit, from));
        form.addMorvane({.shape = shape, .pose = pose, .symmetry = symmetry, .color = shared.brushColorRgb()});
        from = to;
    }
    form.updateSurface();

    m_priorPose = m_lastPose;
    m_lastPose = dab;
    ToolLog::instance().markFrame(ToolLog::kVolumeAppliedColor);
    if (!triggered) {
        m_lastPose.reset();
        m_priorPose.reset();
    }
}

void MorvaneTool::draw(const Tool::DrawInput& input) {
    Editor& editor = input.editor;
    ToolShared& shared = input.toolShared;
    if (!editor.getActiveLayer()) return;

    const Pose cursor = withUnitScale(shared.cursorFollower.pose);
    Pose grown = cursor;
    grown.scale *= shared.pressureFactor();
    const bool applying = shared.isStrokeTriggered(input.coreContext.arbiter);
    const auto [outline1, outline2] = outlineColors(ThemeColorToken::MorvaneToolOutline, applying);
    const CursorPreviewStyle solid{.kind = CursorPreviewStyle::Kind::Material,
                                   .color1 = color4(shared.brushColorRgb(), 0.75f),
                                   .color2 = {0.25f, 0, 0.25f, 1},
                                   .extraA = outline1,
                                   .extraB = outline2};
    const CursorPreviewStyle ghost{
        .kind = CursorPreviewStyle::Kind::Shell, .color1 = {1, 1, 1, 0.125f}, .color2 = {1, 1, 1, 0.75f}};
    switch (devTweaks().materialToolVisual) {
        case MaterialToolVisual::SolidSweep:
            shared.drawCursorPreview(editor, input.visualManager, grown, m_priorPose.value_or(cursor), solid);
            if (pressureMin(1.0f) < 1) shared.drawCursorPreview(editor, input.visualManager, cursor, cursor, ghost);
            break;
        case MaterialToolVisual::SolidSweepPending:
            // The sweep of this frame, and the one still on its way to the sculpt thread.
            shared.drawCursorPreview(editor, input.visualManager, cursor, m_lastPose.value_or(cursor), solid);
            shared.drawCursorPreview(editor, input.visualManager, m_lastPose.value_or(cursor),
                                     m_priorPose.value_or(cursor), solid);
            break;
        case MaterialToolVisual::Solid: {
            CursorPreviewStyle plain = solid;
            plain.extraA = plain.extraB = 0;
            shared.drawCursorPreview(editor, input.visualManager, cursor, cursor, plain);
            break;
        }
        case MaterialToolVisual::Ghost:
            shared.drawCursorPreview(editor, input.visualManager, cursor, cursor, ghost);
            break;
        case MaterialToolVisual::Axis:
            // The visuals draw a frame's axes half as long as its scale.
            input.visualManager.axes.push_back({cursor.rotation, cursor.position, 2 * cursor.scale});
            break;
    }
}

} // namespace zq
