#include "editor/document/forms/FormAPI.h"
#include "editor/document/forms/FormBigData.h"
#include "editor/document/graph/NodeWalk.h"
#include "editor/editing/Editor.h"
#include "editor/tools/shared/ToolShared.h"
#include "sculpt/volume/runtime/SculptLayerManager.h"

// The walkers that hand a brush to every visible layer under it.
namespace zq {
namespace {

enum class SymmetryHandling { Expanded, Symmetric };

/// The instances that a walk visits: the visible layers of the scope, or while any is selected only those through
/// which a layer was selected, so that a layer that shows twice is not worked where its other copy stands.
std::vector<int32_t> walkedInstances(const Editor& editor, bool selectedOnly) {
    const InstanceCache& cache = editor.instanceCache();
    const NodeGraph& graph = editor.graph();
    std::vector<int32_t> instances;
    for (int32_t instance = 0; instance < cache.count(); ++instance) {
        const NodeRef node = cache.node[instance];
        if (!graph.contains(node) || graph.type(node) != NodeType::Layer) continue;
        if (!cache.inScope[instance] || !cache.formEntry[instance] || !cache.isLeaf(instance) || cache.hidden[instance])
            continue;
        if (selectedOnly && !cache.selectedCopy[instance]) continue;
        instances.push_back(instance);
    }
    return instances;
}

bool walkLayers(ToolShared& shared, Editor& editor, XaGroupRef group, const Pose& pose, const Pose& sweptFrom,
                const std::function<void(const LayerBrush&)>& apply, SymmetryHandling handling,
                WhenSculptThreadBusy whenBusy) {
    const bool busy = whenBusy == WhenSculptThreadBusy::Skip && editor.sculptLayers().pendingJobCount() != 0;
    if (!editor.scopeNode() || busy || !shared.brushState) return false;
    const bool selectedOnly = shared.frameFeedback.selectedLayerCount > 0;
    const InstanceCache& cache = editor.instanceCache();
    const uint32_t color = shared.packedBrushColor();

    std::vector<NodeRef> touched;
    for (const int32_t instance : walkedInstances(editor, selectedOnly)) {
        const NodeRef layer = cache.node[instance];
        const FormAPI form = editor.getFormAPI(group, layer, color);
        if (!form.isValid()) continue;
        const Repetition symmetry = editor.graph().getSymmetries(layer);
        const Pose sceneFromVoxel =
            cache.pose[instance] * Pose::fromScale(1 / cache.formEntry[instance]->getVoxelSize());
        const Pose voxelFromScene = sceneFromVoxel.inverse();
        const Pose atPose = voxelFromScene * pose, fromPose = voxelFromScene * sweptFrom;

        if (handling == SymmetryHandling::Symmetric) {
            apply({.function = shared.makeBrushFunction(atPose, fromPose),
                   .form = form,
                   .layer = layer,
                   .symmetry = symmetry,
                   .voxelFromScene = voxelFromScene});
        } else {
            for (int32_t copy = 0; copy < symmetry.copyCount(); ++copy) {
                const Pose copyPose = symmetry.instancePose(copy);
                apply({.function = shared.makeBrushFunction(copyPose * atPose, copyPose * fromPose),
                       .form = form,
                       .layer = layer,
                       .voxelFromScene = voxelFromScene});
            }
        }
        if (std::ranges::find(touched, layer) == touched.end()) touched.push_back(layer);
    }
    for (const NodeRef layer : touched)
        editor.getFormAPI(group, layer, color).updateSurface();
    return true;
}

/// The instance of a layer through which the brush reaches it once: with a selection the last one that the tools act
/// on, through the very copy that was selected; without one the instance whose box centre lies nearest to `near`, the
/// earlier of a tie. `kNoInstance` when none qualifies.
int32_t chooseInstance(const InstanceCache& cache, NodeRef layer, bool restrict, Vec3 near) {
    int32_t chosen = kNoInstance;
    float nearest = std::numeric_limits<float>::max();
    for (const int32_t instance : cache.instancesOf(layer)) {
        if (cache.hidden[instance]) continue;
        if (restrict) {
            if (cache.active[instance] && (!cache.selected[instance] || cache.selectedCopy[instance]))
                chosen = instance;
            continue;
        }
        const float distance = length(cache.pose[instance].transformPoint(cache.localBounds[instance].center()) - near);
        if (distance < nearest) {
            nearest = distance;
            chosen = instance;
        }
    }
    return chosen;
}

} // namespace

bool ToolShared::applyBrushToLayersOnce(Editor& editor, XaGroupRef group, const Pose& pose, const Pose& previous,
                                        const std::function<void(const LayerBrush&)>& apply) {
    const NodeRef scope = editor.scopeNode();
    const NodeGraph& graph = editor.graph();
    if (!scope || !graph.contains(scope) || editor.sculptLayers().pendingJobCount() != 0 || !brushState) return false;
    const bool restrict = frameFeedback.selectedLayerCount > 0;
    const InstanceCache& cache = editor.instanceCache();
    const uint32_t color = packedBrushColor();
    std::vector<Future<Unit>> surfaces;
    // A layer that only a link below the scope shows is not reached: links are not followed.
    walkNodeTree(graph, {scope}, FollowLinks::No, [&](NodeRef layer) {
        if (graph.type(layer) != NodeType::Layer) return true;
        const int32_t instance = chooseInstance(cache, layer, restrict, pose.position);
        const FormBigDataEntry* entry = instance == kNoInstance ? nullptr : cache.formEntry[instance];
        if (!entry) return true;
        const FormAPI form = editor.getFormAPI(group, layer, color);
        const Pose voxelFromScene = (cache.pose[instance] * Pose::fromScale(1 / entry->getVoxelSize())).inverse();
        apply({.function = makeBrushFunction(voxelFromScene * pose, voxelFromScene * previous),
               .form = form,
               .layer = layer,
               .symmetry = graph.getSymmetries(layer),
               .voxelFromScene = voxelFromScene});
        surfaces.push_back(form.updateSurface());
        return true;
    });
    // The surfaces are updated on the sculpt thread after the cuts; nothing waits for them.
    return true;
}

bool ToolShared::applyBrushToLayersSymmetric(Editor& editor, XaGroupRef group, const Pose& pose, const Pose& sweptFrom,
                                             const std::function<void(const LayerBrush&)>& apply,
                                             WhenSculptThreadBusy whenBusy) {
    return walkLayers(*this, editor, group, pose, sweptFrom, apply, SymmetryHandling::Symmetric, whenBusy);
}

bool ToolShared::applyBrushToLayersExpanded(Editor& editor, XaGroupRef group, const Pose& pose, const Pose& sweptFrom,
                                            const std::function<void(const LayerBrush&)>& apply,
                                            WhenSculptThreadBusy whenBusy) {
    return walkLayers(*this, editor, group, pose, sweptFrom, apply, SymmetryHandling::Expanded, whenBusy);
}

} // namespace zq
