/*
 * Runs the GPU drawing of sculpted layers as a scene graph plugin, from joining a scene to leaving
 * it. Each frame the listed instances become one renderable. Each view that draws has its counters
 * zeroed before it and copied to a readback buffer after it. The end of the views clears the
 * requests that last one frame, and the end of the frame empties the renderable. These steps share
 * the culling resources, which exist only between `_onAddedToScene` and `_onRemovedFromScene`, so
 * the callbacks test for them first.
 */
#include "sculpt/render/SculptSurfaceRenderer.h"

#include <algorithm>
#include <cstring>

#include "engine/gpu/RenderDevice.h"
#include "engine/gpu/RenderDeviceSystem.h"
#include "engine/render/SceneGraph.h"
#include "engine/render/view/SceneView.h"
#include "sculpt/mesher/SculptSurfaceGenerator.h"
#include "sculpt/render/RaytraceSceneView.h"
#include "sculpt/render/SculptCullingResources.h"
#include "sculpt/render/SculptSurfaceProcessor.h"
#include "sculpt/render/SculptSurfaceRenderable.h"
#include "sculpt/render/SculptViewTrace.h"
#include "sculpt/render/convert/GpuMeshToSdf.h"
#include "sculpt/volume/runtime/SculptLayerManager.h"
#include "sculpt/volume/runtime/SculptSystem.h"

namespace morvane {

namespace {
const DependsOn<SculptSurfaceRenderer, RenderDeviceSystem, SceneGraph> kRendererNeeds;
// `makeSurfaceUpdater` looks for a running renderer at the moment a manager asks; started in the
// other order, the sculpt system would get an updater that meshes without uploading.
const DependsOn<SculptSystem, RenderDeviceSystem, SceneGraph, SculptSurfaceRenderer> kSculptSystemNeeds;

} // namespace

SculptSurfaceRenderer::SculptSurfaceRenderer() = default;

SculptSurfaceRenderer::~SculptSurfaceRenderer() {
    if (graph()) graph()->removePlugin(*this);
}

// The choice is made once: an updater made without a device stays without a processor, even if a
// renderer starts later.
std::unique_ptr<SurfaceUpdater> SculptSurfaceRenderer::makeSurfaceUpdater(SculptLayerManager& manager) {
    SculptSurfaceRenderer* renderer = instance();
    RenderDevice* device = renderer ? renderer->device() : nullptr;
    if (!device) return std::make_unique<SculptSurfaceGenerator>();
    return std::make_unique<SculptSurfaceGenerator>(std::make_unique<SculptSurfaceProcessor>(
        *device, manager.updateQueue(), SculptGpuHeapSizes::forDevice(*device)));
}

bool SculptSurfaceRenderer::_onAddedToScene() {
    m_device = gRenderDevice;
    if (!m_device) return false;
    m_resources = std::make_unique<SculptCullingResources>(*m_device);
    m_renderable = std::make_unique<SculptSurfaceRenderable>(*this, *m_resources);
    m_meshToSdfStage = std::make_unique<GpuMeshToSdfStage>(*m_device);
    m_viewTrace = std::make_unique<SculptViewTrace>(*m_device);
    // `onFrameEnd` counts this down: from 2, the first frame end leaves 1 and the second reaches
    // 0, which starts the compilation. Joining a scene again restarts the count.
    m_framesBeforeTracePrograms = kFramesBeforeTracePrograms;
    // Last, so that what the callbacks use exists before the graph can call them.
    if (SceneGraph* sceneGraph = SceneGraph::instance()) sceneGraph->addPlugin(*this);
    return true;
}

void SculptSurfaceRenderer::_onRemovedFromScene() {
    // First, so that the graph no longer calls a plugin whose parts are being released.
    if (graph()) graph()->removePlugin(*this);
    m_instances.clear();
    m_overlapPairs.clear();
    m_viewTrace.reset();
    releaseRaytracePrograms();
    m_meshToSdfStage.reset();
    // Goes before the culling resources, to which it holds a reference.
    m_renderable.reset();
    m_resources.reset();
    m_device = nullptr;
}

void SculptSurfaceRenderer::collectRenderables(const RenderFrameInfo& frame, std::vector<Renderable*>& renderables) {
    if (!m_resources) return;
    m_resources->resolvePrograms();
    m_viewTrace->beginFrame(frame, m_instances);
    // Rebuilt even in a frame without sculpts, which only keeps the renderable off the list.
    m_renderable->rebuild(m_instances, m_overlapPairs);
    if (!m_renderable->empty() && !frame.noSculpt) renderables.push_back(m_renderable.get());
}

void SculptSurfaceRenderer::prepareView(RenderCommandContext& context, SceneView& view, const RenderFrameInfo& frame) {
    // A view that draws nothing leaves the last view's counts as they are.
    if (!m_resources || view.drawsNothing()) return;
    if (!frame.noSculpt && !view.isShadowView()) m_viewTrace->prepareView(context, view, frame, m_instances);
    // Each view counts from zero; otherwise the numbers would add up over the views of a frame.
    // The barrier keeps the fill ahead of the passes that count.
    context.fillBuffer(*m_resources->stats, 0, m_resources->stats->size(), 0);
    context.barrier();
}

void SculptSurfaceRenderer::finishView(RenderCommandContext& context, SceneView& view, const RenderFrameInfo&) {
    if (!m_resources || view.drawsNothing()) return;
    context.barrier();
    // Each view copies over the one before, so the last view that draws is the one that remains.
    context.copyBuffer(*m_resources->stats, *m_resources->statsReadback, 0, 0, m_resources->stats->size());
}

SculptSurfaceStatistics SculptSurfaceRenderer::lastViewStatistics() const {
    if (!m_resources) return {};
    SculptSurfaceStatistics statistics;
    const std::span<const std::byte> counters = m_resources->statsReadback->mappedAs<const std::byte>();
    // Copies no more than the smaller of the two sizes; counters that the buffer lacks stay 0.
    std::memcpy(&statistics, counters.data(), std::min(counters.size(), sizeof(statistics)));
    return statistics;
}

uint64_t SculptSurfaceRenderer::drawListBytes() const {
    if (!m_resources) return 0;
    // Two lists for each index heap and one shared by all: with two heaps and 1 MiB a list, that
    // is 5 MiB.
    uint64_t bytes = 0;
    for (const SculptCullingResources::HeapLists& lists : m_resources->heapLists)
        bytes += lists.drawIndirectCwBuffer->size() + lists.drawIndirectCcwBuffer->size();
    return bytes + m_resources->drawIndirectPotentiallyOccludedBuffer->size();
}

uint64_t SculptSurfaceRenderer::mergedIndexBytes() const {
    if (!m_resources) return 0;
    uint64_t bytes = 0;
    for (const SculptCullingResources::HeapLists& lists : m_resources->heapLists)
        bytes += lists.mergedIndices->size();
    return bytes;
}

void SculptSurfaceRenderer::onViewsRendered(RenderCommandContext& context) {
    _resizeBuffers(context);
    voxelGrid.strength = 0;
    levelSetDebugRequest.layer.reset();
}

void SculptSurfaceRenderer::_resizeBuffers(RenderCommandContext& context) {
    // Until a layer has been drawn there are no counts, and the flags wait for the frame that draws one.
    if (!m_resources || !m_resources->maxCounts) return;
    m_resources->growFromReadBack(context);
    debugFlags = SculptDebugFlags::None;
}

void SculptSurfaceRenderer::onFrameEnd(RenderCommandContext&) {
    // Lets go of the states held for this frame instead of keeping them until the next `rebuild`.
    // The application's instance list stays as it is.
    if (m_renderable) m_renderable->rebuild({}, {});
    // The programs compile in the background from here on, so that the first still need not wait for them. Not
    // sooner: a software device compiles them for seconds on the threads that make the first frames' pipelines.
    if (m_framesBeforeTracePrograms > 0 && --m_framesBeforeTracePrograms == 0 && m_device->offersRayTracing())
        RaytraceSceneView::loadPrograms(*m_device);
}

} // namespace morvane
