/*
 * Completes a built payload on an executor: job by job, the state or the finished mesh goes to the
 * leaf that `leafIndices` names, and what stayed empty is pruned.
 */
#include "editor/export/MeshingTask.h"

#include "exchange/export/ExportMeshing.h"

#include "engine/core/async/Executor.h"

namespace zq::exporter {
namespace {

// The order matters: dropping leaves can empty a group, and dropping groups can detach nodes,
// which are erased last.
void pruneNodes(meshio::Payload& payload) {
    payload.removeEmptyLeaves();
    meshio::pruneEmptyChildren(payload.root());
    const meshio::PayloadNode* root = &payload.root();
    std::erase_if(payload.nodes, [&](const std::unique_ptr<meshio::PayloadNode>& node) {
        return node.get() != root && !meshio::containsNode(*root, *node);
    });
}

} // namespace

Future<PayloadResult> launchMeshingTask(Executor& executor, MeshingTask task) {
    // The shared pointer makes the callable copyable although the task is move-only. It can run
    // just once, as it moves the task out.
    return makeFuture().via(executor).thenValue(
        [task = std::make_shared<MeshingTask>(std::move(task))]() mutable { return runMeshingTask(std::move(*task)); });
}

PayloadResult runMeshingTask(MeshingTask task) {
    meshio::Payload& payload = *task.payload;
    if (task.options.fileFormat == meshio::FileFormat::vdb) {
        for (size_t job = 0; job < task.states.size(); ++job)
            if (auto* volume =
                    dynamic_cast<volumeio::LayerMorvanePayload*>(payload.leaves[task.leafIndices[job]].get()))
                volume->state = task.states[job];
    } else {
        TRY_ASSIGN(auto meshes, computeMeshes(task.states, task.poses, task.options, task.tracker));
        if (task.tracker && task.tracker->isCancelled()) return Result::aborted();
        for (size_t job = 0; job < meshes.size(); ++job)
            if (auto* layer = dynamic_cast<meshio::LayerMeshPayload*>(payload.leaves[task.leafIndices[job]].get()))
                layer->mesh = std::move(meshes[job]);
    }
    // Has to follow the last use of `leafIndices`, since removing leaves shifts them.
    pruneNodes(payload);
    return std::move(task.payload);
}

} // namespace zq::exporter
