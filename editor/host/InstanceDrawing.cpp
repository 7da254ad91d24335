#include "editor/host/InstanceDrawing.h"

#include <algorithm>

#include "editor/document/forms/FormBigData.h"
#include "editor/editing/Editor.h"
#include "editor/settings/ViewSettings.h"
#include "editor/tools/MovePreview.h"
#include "engine/render/HighlightFlags.h"

namespace zq {
namespace {

bool isHovered(const InstanceCache& cache, int32_t instance) {
    return cache.hasPreciseHover ? cache.preciseHovered[instance] != 0 : cache.hovered[instance] != HoverMode::None;
}

std::optional<SculptMaterial> materialOf(const NodeGraph& graph, NodeRef node) {
    const MaterialList::Entry* entry = graph.materials().find(graph.getMaterial(node));
    if (!entry) return std::nullopt;
    return SculptMaterial{
        .ior = entry->ior,
        .metallic = entry->metallic,
        .diffuseColor = entry->diffuseColor,
        .vertexColorRole = static_cast<morvane::VertexColorRole>(entry->vertexColorRole),
        .emissiveColor = entry->emissiveColor,
        .roughness = entry->roughness,
    };
}

uint32_t highlightFlagsOf(const InstanceCache& cache, int32_t i, bool moveToolActive, bool anySelected) {
    const bool emphasised = cache.inScope[i] && (!anySelected || cache.selected[i]);
    const bool shown = moveToolActive ? cache.inScope[i] != 0 : emphasised;
    const bool selected = moveToolActive && cache.ownerSelected[i];
    uint32_t flags = 0;
    if (selected) flags |= HighlightFlags::Selected;
    if (cache.hasPreciseHover ? cache.preciseHovered[i] : shown && cache.hovered[i] != HoverMode::None)
        flags |= HighlightFlags::Hovered;
    if (cache.linkHovered[i]) flags |= HighlightFlags::LinkHovered;
    if (selected && !cache.selectedCopy[i]) flags |= HighlightFlags::SelectedElsewhere;
    if (cache.focused[i]) flags |= HighlightFlags::Focused;
    if (shown || !settings::deEmphasizeOutOfScope.get()) flags |= HighlightFlags::InScope;
    if (cache.linkSelected[i] && !selected) flags |= HighlightFlags::LinkSelected;
    return flags;
}

/// The preview's warp of one instance, carried from the scene into the world.
std::shared_ptr<const MoveToolState> deformationOf(const MovePreview& preview, int32_t instance,
                                                   const Pose& scenePose) {
    const std::span<const CoMoveToolStateDeformer> deformers = preview.deformersOf(instance);
    if (deformers.empty()) return nullptr;
    auto state = std::make_shared<MoveToolState>(preview.state);
    state->Deformers.clear();
    for (const CoMoveToolStateDeformer& deformer : deformers)
        state->Deformers.push_back({scenePose * deformer.startPose, scenePose * deformer.endPose});
    state->ToolNumPoses = static_cast<int32_t>(state->Deformers.size());
    state->ToolInnerOuterRadius = state->ToolInnerOuterRadius * std::abs(scenePose.scale);
    return state;
}

} // namespace

void drawInstances(const Editor& editor, const Pose& scenePose, bool moveToolActive, const MovePreview& preview,
                   std::vector<SculptLayerInstance>& layers) {
    layers.clear();
    const InstanceCache& cache = editor.instanceCache();
    const NodeGraph& graph = editor.graph();
    const int32_t count = cache.count();
    bool anySelected = false;
    for (int32_t i = 0; i < count && !anySelected; ++i)
        anySelected = cache.selected[i] != 0;

    for (int32_t i = 0; i < count; ++i) {
        if (cache.hidden[i] || (editor.scopeIsolated && !cache.inScope[i])) continue;
        const FormBigDataEntry* form = cache.formEntry[i];
        if (!form || !form->layer) continue;
        layers.push_back({
            .layer = form->layer,
            .scenePose = scenePose * cache.pose[i],
            .material = materialOf(graph, cache.node[i]),
            .flags = highlightFlagsOf(cache, i, moveToolActive, anySelected),
            .objectIndex = static_cast<uint32_t>(i),
            .deformation = deformationOf(preview, i, scenePose),
        });
        // The occurrence under the pointer stands for all that it holds.
        if (isHovered(cache, i)) i = cache.subtreeEnd(i) - 1;
    }
}

} // namespace zq
