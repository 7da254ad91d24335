#include "editor/tools/volume/EraseTool.h"

#include "editor/document/forms/FormAPI.h"
#include "editor/document/forms/FormBigData.h"
#include "editor/editing/Editor.h"
#include "editor/input/ToolLog.h"
#include "editor/settings/EditingSettings.h"
#include "editor/tools/ToolFrame.h"
#include "editor/tools/shared/ToolShared.h"
#include "engine/core/Hash.h"
#include "sculpt/volume/runtime/SculptLayer.h"
#include "ui/theme/SvgIcon.h"

namespace zq {

int EraseTool::iconId() const {
    return int(SvgIcon::ToolErase);
}

uint32_t EraseTool::idHash() const {
    return hashId("ToolErase");
}

void EraseTool::deactivate(ToolShared&, Editor&) {
    m_savedStates.clear();
}

void EraseTool::onInteractionBegin(Editor&, ToolShared&) {
    m_savedStates.clear();
}

void EraseTool::onInteractionEnd(Editor&, ToolShared&, bool) {
    // A dab still owed to the stroke erases from where the stroke began, as the stroke's others did.
    if (!m_owedDab) m_savedStates.clear();
}

void EraseTool::update(const Tool::UpdateInput& input) {
    Editor& editor = input.editor;
    ToolShared& shared = input.toolShared;
    // The palette empties the shape source when a primitive is picked for this brush.
    if (shared.brushState) shared.brushState->setUsesStampSource(true);
    const bool triggered = strokeTriggered(input);
    if (input.interactionState != InteractionState::Active && !m_owedDab) m_savedStates.clear();
    if (!triggered && !m_owedDab) {
        m_lastPose.reset();
        return;
    }
    const Pose dab = triggered ? dabPose(shared) : *m_owedDab;
    if (!m_lastPose) m_lastPose = dab;
    // The sculpt thread is not fed faster than it works; the next idle frame sweeps on from the last dab. The stroke's
    // latest dab waits for it, so that a stroke that ends while the thread is busy still reaches where it ended.
    if (waitsForSculptThread(editor)) {
        m_owedDab = dab;
        return;
    }
    m_owedDab.reset();

    const std::vector<Pose> stamps = stampsAlong(shared, *m_lastPose, dab);
    const bool livePreview = settings::experimentalLiveErasePreview.get();
    const color3 color = shared.brushColorRgb();
    std::vector<NodeRef> touched;
    const auto eraseLayer = [&](const LayerBrush& brush) {
        if (livePreview && std::ranges::none_of(touched, [&](NodeRef t) { return t.isSameHandle(brush.layer); })) {
            touched.push_back(brush.layer);
            const auto saved = std::ranges::find_if(
                m_savedStates, [&](const auto& entry) { return entry.first.isSameHandle(brush.layer); });
            if (saved == m_savedStates.end())
                m_savedStates.emplace_back(brush.layer, editor.graph().getForm(brush.layer)->layer->publishedState());
            else
                brush.form.setState(saved->second);
        }
        // A frame that came after others that the sculpt thread kept waiting stamps the whole way since.
        Pose from = *m_lastPose;
        for (const Pose& to : stamps) {
            const PosedSdFunction function =
                shared.makeBrushFunction(brush.voxelFromScene * to, brush.voxelFromScene * from);
            brush.form.erase({.shape = function.function,
                              .pose = function.pose,
                              .symmetry = brushSymmetryOf(brush.symmetry),
                              .color = color});
            from = to;
        }
    };
    if (!shared.applyBrushToLayersSymmetric(editor, interactionGroup, dab, *m_lastPose, eraseLayer,
                                            whenSculptThreadBusy()))
        return;
    m_lastPose = dab;
    ToolLog::instance().markFrame(ToolLog::kVolumeAppliedColor);
    if (!triggered) m_lastPose.reset();

    if (!livePreview) return;
    for (const auto& [layer, state] : m_savedStates) {
        if (!editor.graph().contains(layer) ||
            std::ranges::any_of(touched, [&](NodeRef t) { return t.isSameHandle(layer); }))
            continue;
        const FormAPI form = editor.getFormAPI(interactionGroup, layer, shared.packedBrushColor());
        form.setState(state);
        form.updateSurface();
    }
}

void EraseTool::draw(const Tool::DrawInput& input) {
    drawRemovingCursor(input);
}

} // namespace zq
