#include "editor/host/InstanceDrawing.h"

#include <algorithm>

#include "editor/document/forms/FormBigData.h"
#include "editor/document/graph/BooleanMark.h"
#include "editor/document/stores/ModelBigData.h"
#include "editor/editing/Editor.h"
#include "editor/settings/DevTweaks.h"
#include "editor/settings/EditingSettings.h"
#include "editor/settings/ViewSettings.h"
#include "editor/tools/MovePreview.h"
#include "editor/tools/shared/MaterialShading.h"
#include "engine/core/Log.h"
#include "engine/draw/PrimitiveDraw.h"
#include "engine/math/OrientedBox3.h"
#include "engine/render/HighlightFlags.h"
#include "engine/render/mesh/MeshRenderer.h"
#include "sculpt/volume/runtime/SculptLayer.h"

namespace zq {
namespace {

bool isHovered(const InstanceCache& cache, int32_t instance) {
    return cache.hasPreciseHover ? cache.preciseHovered[instance] != 0 : cache.hovered[instance] != HoverMode::None;
}

uint32_t highlightFlagsOf(const InstanceCache& cache, int32_t i, bool moveToolActive, bool anySelected,
                          bool liveBooleanPreview) {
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
    if (liveBooleanPreview && cache.boolean[i] == BooleanMark::Subtract) flags |= HighlightFlags::SubtractPreview;
    if (liveBooleanPreview && cache.boolean[i] == BooleanMark::Intersect) flags |= HighlightFlags::IntersectPreview;
    return flags;
}

/// A layer marked for a boolean shows in the colour of its operation.
SculptInstanceTint tintOf(uint8_t booleanMark) {
    switch (booleanMark) {
        case BooleanMark::Union: return SculptInstanceTint::Green;
        case BooleanMark::Subtract: return SculptInstanceTint::Red;
        case BooleanMark::Intersect: return SculptInstanceTint::Magenta;
        case BooleanMark::Split: return SculptInstanceTint::Orange;
        default: return SculptInstanceTint::None;
    }
}

/// What the move tool's selection lays over a model's own colours, and what every other model shows: nothing.
constexpr color4 kSelectedModelTint = {0.15f, 0.5f, 0.92f, 0.5f};
constexpr color4 kUntintedModel = {1, 1, 1, 0};

void drawModel(ZqMeshRenderer* meshes, const ModelBigDataEntry& model, const Pose& worldPose, uint32_t flags) {
    if (!meshes) {
        logWarning("No mesh renderer was passed to drawInstances. Cannot render static meshes");
        return;
    }
    if (!model.mesh) return;
    meshes->add({.meshData = model.mesh,
                 .materials = model.materials,
                 .pose = worldPose,
                 .colors = {flags & HighlightFlags::Selected ? kSelectedModelTint : kUntintedModel},
                 .tintMode = MeshRenderableDesc::TintMode::First,
                 .shadowCaster = false,
                 .tag = flags});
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

/// A record's layer where it stands, in voxels.
struct PlacedBounds {
    Pose voxelPose;
    Aabb3f bounds;
};

bool overlap(const PlacedBounds& marked, const PlacedBounds& other) {
    const OrientedBox3 placed = OrientedBox3::fit(marked.voxelPose.inverse() * other.voxelPose, other.bounds);
    return placed.intersectsAabb(marked.bounds) != Containment::Outside;
}

/// Pairs each marked layer with the layers in scope that it overlaps (the selected ones only, when any is), and with
/// the other marked layers that it overlaps.
void findOverlaps(std::span<const SculptLayerInstance> layers, SculptOverlapPairs& overlaps) {
    std::vector<std::optional<PlacedBounds>> placed;
    for (const SculptLayerInstance& layer : layers) {
        const cow<SculptState>& state = layer.layer->publishedState();
        if (state->bounds.isEmpty()) {
            placed.emplace_back();
            continue;
        }
        placed.push_back(PlacedBounds{voxelPose(layer, *state), state->bounds});
    }
    const auto isMarked = [&](size_t r) {
        return (layers[r].flags & (HighlightFlags::SubtractPreview | HighlightFlags::IntersectPreview)) != 0;
    };
    const auto isTarget = [&](size_t r) { return !isMarked(r) && (layers[r].flags & HighlightFlags::InScope) != 0; };
    bool selectedTargets = false;
    for (size_t r = 0; r < layers.size(); ++r)
        selectedTargets |= isTarget(r) && placed[r] && (layers[r].flags & HighlightFlags::Selected) != 0;

    std::vector<uint32_t> marked;
    for (size_t r = 0; r < layers.size(); ++r)
        if (placed[r] && isMarked(r)) marked.push_back(static_cast<uint32_t>(r));
    for (const uint32_t b : marked) {
        for (size_t t = 0; t < layers.size(); ++t) {
            if (!placed[t] || !isTarget(t)) continue;
            if (selectedTargets && !(layers[t].flags & HighlightFlags::Selected)) continue;
            if (overlap(*placed[b], *placed[t])) overlaps.booleanWithTarget.emplace_back(b, static_cast<uint32_t>(t));
        }
    }
    for (size_t i = 0; i < marked.size(); ++i) {
        for (size_t j = 0; j < i; ++j) {
            if (overlap(*placed[marked[i]], *placed[marked[j]]))
                overlaps.booleanWithBoolean.emplace_back(marked[i], marked[j]);
        }
    }
}

/// The instance's own box and axes, in its frame; nothing for an empty box.
void drawInstanceBounds(PrimitiveDraw& lines, const Pose& instance, const Aabb3f& bounds) {
    if (bounds.isEmpty()) return;
    constexpr float kAxesLength = 0.015f;
    const ScopedDrawTransform frame(lines, instance.toMatrix());
    lines.addWireAabb(bounds.center(), bounds.halfExtents(), Mat4::identity(), {1, 1, 1, 1}, DebugDrawPass::Opaque);
    lines.addAxes(Pose::identity(), kAxesLength, 1);
}

} // namespace

void drawInstances(const Editor& editor, const Pose& scenePose, bool moveToolActive, const MovePreview& preview,
                   std::vector<SculptLayerInstance>& layers, SculptOverlapPairs& overlaps, ZqMeshRenderer* meshes,
                   PrimitiveDraw* lines) {
    layers.clear();
    overlaps.clear();
    const bool liveBooleanPreview = moveToolActive && settings::experimentalLiveBoolPreview.get();
    bool anyMarked = false;
    const InstanceCache& cache = editor.instanceCache();
    const NodeGraph& graph = editor.graph();
    const int32_t count = cache.count();
    bool anySelected = false;
    for (int32_t i = 0; i < count && !anySelected; ++i)
        anySelected = cache.selected[i] != 0;

    for (int32_t i = 0; i < count; ++i) {
        if (cache.hidden[i] || (editor.scopeIsolated && !cache.inScope[i])) continue;
        if (lines && devTweaks().showInstanceBounds)
            drawInstanceBounds(*lines, scenePose * cache.pose[i], cache.localBounds[i]);
        if (const ModelBigDataEntry* model = cache.modelEntry[i]) {
            drawModel(meshes, *model, scenePose * cache.pose[i],
                      highlightFlagsOf(cache, i, moveToolActive, anySelected, liveBooleanPreview));
            continue;
        }
        const FormBigDataEntry* form = cache.formEntry[i];
        if (!form || !form->layer) continue;
        layers.push_back({
            .layer = form->layer,
            .scenePose = scenePose * cache.pose[i],
            .material = sculptMaterialOf(graph.materials(), graph.getMaterial(cache.node[i])),
            .flags = highlightFlagsOf(cache, i, moveToolActive, anySelected, liveBooleanPreview),
            .tint = tintOf(cache.boolean[i]),
            .objectIndex = static_cast<uint32_t>(i),
            .deformation = deformationOf(preview, i, scenePose),
            // What a merge would take in.
            .showsVoxelGrid = cache.selected[i] && cache.inScope[i] && !cache.boolean[i],
        });
        anyMarked |= (layers.back().flags & (HighlightFlags::SubtractPreview | HighlightFlags::IntersectPreview)) != 0;
        // The occurrence under the pointer stands for all that it holds.
        if (isHovered(cache, i)) i = cache.subtreeEnd(i) - 1;
    }
    if (anyMarked) findOverlaps(layers, overlaps);
}

} // namespace zq
