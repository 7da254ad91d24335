#include "sculpt/render/SculptSurfaceRenderer.h"

#include "engine/gpu/RenderDevice.h"
#include "engine/gpu/RenderDeviceSystem.h"
#include "engine/render/SceneGraph.h"
#include "sculpt/mesher/SculptSurfaceGenerator.h"
#include "sculpt/render/SculptCullingResources.h"
#include "sculpt/render/SculptSurfaceRenderable.h"
#include "sculpt/render/SculptSurfaceUploader.h"
#include "sculpt/volume/runtime/SculptLayerManager.h"
#include "sculpt/volume/runtime/SculptSystem.h"

namespace morvane {

namespace {
const DependsOn<SculptSurfaceRenderer, RenderDeviceSystem, SceneGraph> kRendererNeeds;
const DependsOn<SculptSystem, SculptSurfaceRenderer> kSculptSystemNeeds;
} // namespace

SculptSurfaceRenderer::SculptSurfaceRenderer() = default;

SculptSurfaceRenderer::~SculptSurfaceRenderer() {
    if (graph()) graph()->removePlugin(*this);
}

std::unique_ptr<SurfaceUpdater> SculptSurfaceRenderer::makeSurfaceUpdater(SculptLayerManager& manager) {
    SculptSurfaceRenderer* renderer = instance();
    RenderDevice* device = renderer ? renderer->device() : nullptr;
    if (!device) return std::make_unique<SculptSurfaceGenerator>();
    return std::make_unique<SculptSurfaceGenerator>(std::make_unique<SculptSurfaceUploader>(
        *device, manager.updateQueue(), SculptGpuHeapSizes::forDevice(*device)));
}

bool SculptSurfaceRenderer::_onAddedToScene() {
    m_device = gRenderDevice;
    if (!m_device) return false;
    m_resources = std::make_unique<SculptCullingResources>(*m_device);
    m_renderable = std::make_unique<SculptSurfaceRenderable>(*this, *m_resources);
    if (SceneGraph* sceneGraph = SceneGraph::instance()) sceneGraph->addPlugin(*this);
    return true;
}

void SculptSurfaceRenderer::_onRemovedFromScene() {
    if (graph()) graph()->removePlugin(*this);
    m_instances.clear();
    m_renderable.reset();
    m_resources.reset();
    m_device = nullptr;
}

void SculptSurfaceRenderer::collectRenderables(const RenderFrameInfo& frame, std::vector<Renderable*>& renderables) {
    if (!m_resources) return;
    m_resources->resolvePrograms();
    m_renderable->rebuild(m_instances);
    if (!m_renderable->empty() && !frame.noSculpt) renderables.push_back(m_renderable.get());
}

void SculptSurfaceRenderer::prepareView(RenderCommandContext&, SceneView&, const RenderFrameInfo&) {}

void SculptSurfaceRenderer::finishView(RenderCommandContext&, SceneView&, const RenderFrameInfo&) {}

void SculptSurfaceRenderer::onViewsRendered(RenderCommandContext& context) {
    if (m_resources) m_resources->growFromReadBack(context);
    debugFlags = SculptDebugFlags::None;
}

void SculptSurfaceRenderer::onFrameEnd(RenderCommandContext&) {
    if (m_renderable) m_renderable->rebuild({});
}

} // namespace morvane
