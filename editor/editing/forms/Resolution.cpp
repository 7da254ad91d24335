// Changing how many voxels a layer has to the unit.

#include "editor/document/forms/FormBigData.h"
#include "editor/document/forms/LayerJobs.h"
#include "editor/editing/Editor.h"
#include "engine/core/Log.h"
#include "engine/core/progress/ProgressTracker.h"
#include "sculpt/ops/csg/CsgTreeDiff.h"
#include "sculpt/ops/resolution/ResolutionChange.h"

#include <algorithm>
#include <map>

namespace zq {
namespace {

// Resampling's part of a job's progress; rebuilding the surface gets the remaining 0.2.
constexpr float kResamplingShare = 0.8f;

/// Runs on the sculpt thread. A job that fails or is cancelled leaves the layer as it was.
struct ResolutionJob {
    /// From the resolution that the layer has when the job starts.
    std::function<double(double)> newResolution;
    UpresMethod method = UpresMethod::Legacy;
    std::shared_ptr<ComposedProgressTracker> progress;
    /// Null unless the layer is the form of a CSG tree, which is then evaluated anew.
    std::shared_ptr<const CsgTree> tree;
    // Shared with the form's entry and overwritten only when the job succeeds.
    std::shared_ptr<CsgTreeDiff> diff;
    /// How the tree's evaluation coloured the layer, which stays so.
    CsgColorPolicy colors = CsgColorPolicy::Uniform;

    bool operator()(SculptLevelSet& levelSet) const {
        if (progress->isCancelled()) return false;
        const auto resampling = progress->createChild(kResamplingShare);
        const auto meshing = progress->createChild(1 - kResamplingShare);

        // Taken before resample() touches the level set. Unless commit() is reached, its
        // destructor restores the old state, which is what makes the early return below harmless.
        SculptLevelSet::Rollback rollback(levelSet);
        CsgTreeDiff newDiff;
        if (const Result result = resample(levelSet, newDiff, resampling.get()); !result) {
            if (!result.isAborted()) logWarning("{}", result.error());
            return false;
        }
        levelSet.refreshSurface(meshing.get());
        // Held back in `newDiff` until now, so that a failed evaluation cannot leave a diff that
        // describes voxels which were rolled back.
        if (diff) *diff = std::move(newDiff);
        rollback.commit();
        return true;
    }

    Result resample(SculptLevelSet& levelSet, CsgTreeDiff& newDiff, ComposedProgressTracker* tracker) const {
        // Computed when the job runs, so earlier jobs on the layer count: two queued changes by a
        // factor of 2 take 50 to 100 and then to 200.
        const auto resolution = float(newResolution(levelSet.state()->resolution));
        if (tree) {
            // A tree is evaluated into an emptied level set at the new resolution, so none of the
            // old voxels are resampled and `method` plays no part.
            levelSet.reset(resolution);
            return applyCsgTree(levelSet, newDiff, *tree, tracker, colors);
        }
        // These methods go to upscale2x, which is not given `resolution`; the requested value
        // matters only to trees and to the Legacy method.
        if (method != UpresMethod::Legacy) return upscale2x(levelSet, levelSet.state(), method, tracker);
        return changeResolutionLevelSet(levelSet, levelSet.state(), resolution, tracker);
    }
};

/// `nodes` share a form, which they go on sharing with nobody else.
Future<bool> submit(NodeGraph& graph, std::span<const NodeRef> nodes, ResolutionJob job) {
    const FormBigDataEntry* form = graph.getWritableForm(nodes);
    // A ready `false` keeps the promise of one future for each submission.
    if (!form) return makeFuture(false);
    // Read here, on the calling thread, and carried in the job, which then has no need of the
    // graph.
    job.tree = form->sourceFunction;
    job.diff = form->csgTreeDiff;
    job.colors = form->csgColorPolicy;
    return submitToLayer(form->layer, std::move(job));
}

} // namespace

std::vector<Future<bool>> Editor::changeResolution(XaGroupRef group, std::span<const InstanceCache::Instance> instances,
                                                   UpresMethod method, double factor,
                                                   std::shared_ptr<ComposedProgressTracker> progress) {
    if (!progress) progress = std::make_shared<ComposedProgressTracker>();
    // Nodes that share a form are submitted together, so the form is resampled once and stays
    // shared among them. Nodes A and B on form 7 and C on form 9 make two jobs, which are returned
    // in order of form index.
    std::map<uint32_t, std::vector<NodeRef>> nodesByForm;
    for (const InstanceCache::Instance& instance : instances) {
        if (!instance.getFormEntry(m_graph)) continue;
        std::vector<NodeRef>& nodes = nodesByForm[m_graph.getForm(instance.node).index()];
        // One node can appear in several instances, but must be listed once for its form.
        if (std::ranges::find(nodes, instance.node) == nodes.end()) nodes.push_back(instance.node);
    }

    progress->setChildCount(nodesByForm.size());
    std::vector<Future<bool>> jobs;
    for (const auto& [form, nodes] : nodesByForm) {
        // Inside the loop, so that a call which finds no forms records no checkpoint.
        group.checkpoint();
        jobs.push_back(submit(m_graph, nodes,
                              {.newResolution = [factor](double current) { return current * factor; },
                               .method = method,
                               .progress = progress->createChild(1)}));
    }
    return jobs;
}

// Unlike changeResolution, this submits each instance's node by itself, because nodes that share a
// form may be scaled differently and then need different resolutions. The futures are in the order
// of `instances`.
std::vector<Future<bool>> Editor::setResolution(XaGroupRef group, std::span<const InstanceCache::Instance> instances,
                                                double target, std::shared_ptr<ComposedProgressTracker> progress) {
    if (!progress) progress = std::make_shared<ComposedProgressTracker>();
    group.checkpoint();
    progress->setChildCount(instances.size());
    std::vector<Future<bool>> jobs;
    for (const InstanceCache::Instance& instance : instances) {
        // Converts a target per scene unit to the layer's own units: at a target of 100, a layer
        // scaled by 0.5 needs only 50 voxels to its unit.
        const double resolution = absScale(instance.pose) * target;
        jobs.push_back(submit(
            m_graph, {&instance.node, 1},
            {.newResolution = [resolution](double) { return resolution; }, .progress = progress->createChild(1)}));
    }
    return jobs;
}

} // namespace zq
