#include "editor/editing/Editor.h"
#include "editor/editing/EditorHooks.h"
#include "engine/core/Log.h"
#include "engine/core/async/MainThread.h"
#include "sculpt/render/RaytraceSceneView.h"
#include "sculpt/render/SculptRaytraceData.h"
#include "sculpt/render/SculptSurfaceRenderer.h"
#include "sculpt/volume/runtime/SculptLayerManager.h"

#include <thread>

namespace zq {

void Editor::flushSculptUpdates(const Pose& scenePose) {
    updateInstanceCache();
    m_hooks.refreshSculptInstances(scenePose);
    SculptSurfaceRenderer* renderer = SculptSurfaceRenderer::instance();
    SculptLayerManager& manager = sculptLayers();
    const auto deadline = std::chrono::steady_clock::now() + kSculptFlushPatience;
    const auto patient = [&] { return std::chrono::steady_clock::now() < deadline && !manager.isShuttingDown(); };
    if (renderer && renderer->device()) {
        const uint64_t ticket = buildRaytraceDataOnSculptPipe(*renderer->device(), renderer->layerInstances());
        while (ticket != 0 && raytraceBuildsCompleted() < ticket && patient()) {
            manager.processUpdateQueue();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    while (!manager.checkQueuesEmpty() && patient()) {
        manager.processUpdateQueue();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        pollMainThreadWaiters();
    }
    if (!manager.checkQueuesEmpty())
        logWarning("The sculpt thread is still busy; the still shows the layers as they are");
}

Future<Result> Editor::renderRaytraceImage(RaytraceSnapshotRequest request,
                                           std::shared_ptr<RaytraceStillProgress> progress) {
    SculptSurfaceRenderer* renderer = SculptSurfaceRenderer::instance();
    if (request.instances.empty() && renderer) request.instances = renderer->layerInstances();
    std::erase_if(request.instances, [](const SculptLayerInstance& instance) { return !instance.layer; });
    if (request.instances.empty()) return makeFuture<Result>(Result(LocId("Error.RaytraceNothingToRender")));
    if (!renderer || !renderer->device()) return makeFuture<Result>(Result(LocId("Error.RaytraceSetupFail")));
    if (progress) return renderSnapshotInSteps(*renderer->device(), std::move(request), std::move(progress));
    RaytraceSceneView view(*renderer->device());
    return view.renderSnapshot(request);
}

} // namespace zq
