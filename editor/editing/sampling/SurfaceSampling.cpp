/*
 * Splits a surface measurement between two threads. The calling thread walks the instance cache
 * and copies what the measurement needs from each shown leaf layer; a job on the sculpt queue then
 * turns those copies into sampled instances and fills the result slot.
 */
#include "editor/editing/sampling/SurfaceSampling.h"

#include "editor/document/forms/FormBigData.h"
#include "editor/editing/Editor.h"
#include "sculpt/volume/runtime/SculptLayerManager.h"

namespace zq {

void queueSurfaceDeformation(const Editor& editor, const SurfaceDeformation::AveragePlaneQuery& query, bool activeOnly,
                             bool useQueuedStates, std::shared_ptr<SurfaceDeformation::AveragePlaneSlot> result) {
    struct Sampled {
        /// Null when `state` was taken at once.
        std::shared_ptr<SculptLayer> layer;
        cow<SculptState> state;
        Pose sceneToVoxel;
    };
    const InstanceCache& cache = editor.instanceCache();
    const NodeGraph& graph = editor.graph();
    std::vector<Sampled> sampled;
    for (int32_t instance = 0; instance < cache.count(); ++instance) {
        const NodeRef node = cache.node[instance];
        if (!graph.contains(node) || graph.type(node) != NodeType::Layer) continue;
        const FormBigDataEntry* form = cache.formEntry[instance];
        if (!form || cache.hidden[instance] || !cache.isLeaf(instance)) continue;
        if (activeOnly && !cache.active[instance]) continue;
        // The scale applies before the instance's pose: with getVoxelSize() at 4 it is 0.25, so
        // voxel coordinate 8 lands at 2 in the instance's space. The inverse is what gets stored.
        const Pose sceneFromVoxel = cache.pose[instance] * Pose::fromScale(1 / form->getVoxelSize());
        Sampled each{.sceneToVoxel = sceneFromVoxel.inverse()};
        // Keeping the layer defers reading its state until the job runs, after earlier jobs have
        // edited it; otherwise the state is fixed now.
        if (!useQueuedStates)
            each.layer = form->layer;
        else
            each.state = form->pickState ? form->pickState : form->layer->publishedState();
        sampled.push_back(std::move(each));
    }
    editor.sculptLayers().enqueue([query, sampled = std::move(sampled), result = std::move(result)] {
        std::vector<SurfaceDeformation::SampledInstance> instances;
        instances.reserve(sampled.size());
        for (const Sampled& each : sampled)
            instances.push_back(
                {.state = each.layer ? each.layer->levelSet().state() : each.state, .sceneToVoxel = each.sceneToVoxel});
        result->set(SurfaceDeformation::sampleAveragePlane(query, instances));
    });
}

} // namespace zq
