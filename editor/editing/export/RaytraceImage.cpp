/*
 * Brings the sculpt layers up to date for a still, renders one still from a request, and turns the
 * document's content or its cameras into a series of stills. A single still takes its layers from
 * the request or, failing that, from the renderer. Both captures first check that something can be
 * traced, then collect bounds or cameras, document name and render settings, and hand the finished
 * requests to renderSeries, which runs them one after another. Failures found before rendering
 * come back as futures that are already complete.
 */
#include "editor/editing/Editor.h"
#include "editor/editing/EditorHooks.h"
#include "editor/editing/export/RaytraceSeries.h"
#include "editor/editing/selection/SelectionBounds.h"
#include "engine/core/Log.h"
#include "engine/core/PendingFile.h"
#include "engine/core/async/MainThread.h"
#include "engine/render/SceneGraph.h"
#include "sculpt/render/RaytraceSceneView.h"
#include "sculpt/render/SculptRaytraceData.h"
#include "sculpt/render/SculptSurfaceRenderer.h"
#include "sculpt/volume/runtime/SculptLayerManager.h"

#include <ctime>
#include <thread>

namespace zq {
namespace {

/// Whether a still taken now would trace anything: a layer with no content gives a still nothing to show.
bool hasTracedLayers(SculptSurfaceRenderer* renderer) {
    if (!renderer) return false;
    std::vector<SculptLayerInstance> instances = renderer->layerInstances();
    // Filters the local list in place, as renderSeries does with its own, so an empty result here
    // foretells that the series would have nothing to trace.
    keepTracedInstances(instances);
    return !instances.empty();
}

/// The file of a document that has one; a series is named after it.
std::optional<Path> titledDocument(const Editor& editor) {
    const EditorDocumentId& document = editor.documentId();
    // An autosave counts as having no file, even one recovered for a titled document, so its
    // series is named as an untitled one.
    if (document.type != EditorDocumentId::Type::Titled) return std::nullopt;
    return document.titledPath;
}

} // namespace

void Editor::flushSculptUpdates(const Pose& scenePose, bool shownOnly) {
    updateInstanceCache();
    m_hooks.refreshSculptInstances(scenePose, shownOnly);
    SculptSurfaceRenderer* renderer = SculptSurfaceRenderer::instance();
    SculptLayerManager& manager = sculptLayers();
    // One deadline covers both waits below: time spent on the raytrace builds is taken from what
    // the queues get, and a manager that is shutting down ends either wait early.
    const auto deadline = std::chrono::steady_clock::now() + kSculptFlushPatience;
    const auto patient = [&] { return std::chrono::steady_clock::now() < deadline && !manager.isShuttingDown(); };
    if (renderer && renderer->device()) {
        const uint64_t ticket = buildRaytraceDataOnSculptPipe(*renderer->device(), renderer->layerInstances());
        // A ticket of 0 leaves nothing to wait for. Otherwise the completed count must reach the
        // ticket, and the update queue is processed meanwhile because this thread is held here.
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
    // Instances supplied by the caller are filtered too. Without a renderer, an empty request
    // therefore ends as nothing to render, and the setup error is left for requests that do have
    // instances.
    keepTracedInstances(request.instances);
    if (request.instances.empty()) return makeFuture<Result>(Result(LocId("Error.RaytraceNothingToRender")));
    if (!renderer || !renderer->device()) return makeFuture<Result>(Result(LocId("Error.RaytraceSetupFail")));
    if (progress) return renderSnapshotInSteps(*renderer->device(), std::move(request), std::move(progress));
    RaytraceSceneView view(*renderer->device());
    return view.renderSnapshot(request);
}

Future<Result> captureRotatingSeries(const Editor& editor, bool frameAllVisible,
                                     std::shared_ptr<RaytraceStillProgress> progress) {
    const InferredBounds bounds =
        frameAllVisible ? computeInferredBounds(editor.graph(), editor.instanceCache(), editor.scopePath(), false)
                        : InferredCenter::compute(editor.graph(), editor.instanceCache(), editor.scopePath());
    // An empty scope is a success and is tested first, so it neither warns nor writes a camera
    // file.
    if (bounds.box.isEmpty()) return makeFuture<Result>(Result::success());
    if (!hasTracedLayers(SculptSurfaceRenderer::instance())) {
        logWarning("Unable to get renderables");
        return makeFuture<Result>(Result(LocId("Error.RaytraceNothingToRender")));
    }
    // Read once, so that the camera file and all stills share one folder; an untitled document at
    // 14:05:09 gets a folder ending in _140509.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const std::optional<Path> document = titledDocument(editor);
    const RenderFrameInfo frame = SceneGraph::instance() ? SceneGraph::instance()->renderSettings() : RenderFrameInfo();
    RaytraceSeries series = rotatingSeries(bounds, local, document, frame);
    // The camera file is written before the first still, so a failure here ends the series with
    // nothing rendered.
    if (const Result written = replaceFile(series.cameraData, series.cameraText); !written.ok()) {
        logWarning("Unable to open file for writing: {}", series.cameraData);
        return makeFuture<Result>(written);
    }
    // Unlike a single still, a series needs a progress object: renderSeries reads its cancel flag
    // after each still.
    return renderSeries(std::move(series.stills), std::move(progress));
}

Future<Result> captureCameraSeries(const Editor& editor, std::shared_ptr<RaytraceStillProgress> progress) {
    if (!hasTracedLayers(SculptSurfaceRenderer::instance())) {
        logWarning("Unable to get renderables");
        return makeFuture<Result>(Result(LocId("Error.RaytraceNothingToRender")));
    }
    std::vector<SeriesCamera> cameras;
    // A scene without cameras leaves the list empty, and the series then succeeds at once with no
    // stills.
    for (const NodeRef node : editor.getCameraNodes())
        cameras.push_back({.slot = node.index,
                           .pose = editor.graph().getLocalPose(node),
                           .config = editor.graph().getCameraConfig(node)});
    const std::optional<Path> document = titledDocument(editor);
    const RenderFrameInfo frame = SceneGraph::instance() ? SceneGraph::instance()->renderSettings() : RenderFrameInfo();
    return renderSeries(cameraSeries(cameras, document, frame), std::move(progress));
}

} // namespace zq
