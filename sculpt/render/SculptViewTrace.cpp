#include "sculpt/render/SculptViewTrace.h"

#include <algorithm>
#include <vector>

#include "engine/gpu/Buffer.h"
#include "engine/gpu/RenderCommandContext.h"
#include "engine/gpu/RenderDevice.h"
#include "engine/render/view/SceneView.h"
#include "sculpt/ops/warp/MoveToolState.h"
#include "sculpt/render/RaytraceSceneView.h"
#include "sculpt/render/SculptRaytraceData.h"
#include "sculpt/volume/runtime/SculptLayer.h"

namespace morvane {
namespace {

/// Views that have not traced for this many frames give their targets back.
constexpr uint64_t kIdleFrames = 120;

bool g_buildWhileSculpting = false;

bool hasData(const SculptLayerInstance& instance) {
    return !instance.layer || !instance.layer->publishedState()->surface || instance.layer->publishedState()->raytrace;
}

/// A warp that is being dragged moves the surface only where it is rasterised; the traced data holds it as it was.
bool showsWarp(const SculptLayerInstance& instance) {
    return instance.deformation && !instance.deformation->Deformers.empty();
}

} // namespace

bool buildRaytraceDataWhileSculpting() {
    return g_buildWhileSculpting;
}

void setBuildRaytraceDataWhileSculpting(bool build) {
    g_buildWhileSculpting = build;
}

SculptViewTrace::SculptViewTrace(RenderDevice& device) : m_device(device) {}

SculptViewTrace::~SculptViewTrace() = default;

void SculptViewTrace::beginFrame(const RenderFrameInfo& frame, std::span<const SculptLayerInstance> instances) {
    ++m_frame;
    std::erase_if(m_views, [&](const auto& entry) { return m_frame - entry.second.tracedFrame > kIdleFrames; });
    const bool wanted = frame.renderMode == RenderMode::Trace && raytraceProgramsReady(m_device);
    if (!wanted && !g_buildWhileSculpting) {
        m_tracing = false;
        // A still traces the layers' data until it ends: the data that the view built goes once none is traced.
        if (raytraceStillRunning()) return;
        if (std::exchange(m_holdsData, false)) {
            queueRaytraceDataRelease(instances);
            m_views.clear();
        }
        return;
    }
    m_holdsData = true;
    // A layer whose state changed since its data was built is built again, so that the picture never lags the sculpt.
    const bool building = m_ticket != 0 && raytraceBuildsCompleted() < m_ticket;
    if (!building) m_ticket = buildRaytraceDataOnSculptPipe(m_device, instances);
    m_tracing = wanted && !instances.empty() && std::ranges::all_of(instances, hasData) &&
                std::ranges::none_of(instances, showsWarp);
    if (!wanted) m_views.clear();
}

void SculptViewTrace::prepareView(RenderCommandContext& context, SceneView& view, const RenderFrameInfo& frame,
                                  std::span<const SculptLayerInstance> instances) {
    if (!m_tracing || !view.rayTraced() || view.isShadowView() || view.eyeCount() == 0) return;
    ViewState& state = m_views[&view];
    if (!state.targets.resize(m_device, view.width(), view.height())) {
        m_views.erase(&view);
        return;
    }
    state.scene = buildTopLevelAS(context, instances);
    const bool sceneChanged = state.scene.hash != state.lastSceneHash;
    state.lastSceneHash = state.scene.hash;
    RenderFrameInfo viewFrame = frame;
    viewFrame.camera = view.primaryEye().camera;
    // The eyes of a headset view side by side in its targets, each traced from its own camera.
    std::vector<ViewCamera> eyes;
    if (view.eyeCount() > 1)
        for (const ViewEye& eye : view.eyes())
            eyes.push_back(eye.camera);
    if (rayTrace(context, state.scene, sceneChanged, viewFrame, state.targets, state.accumulation, false, false, {},
                 eyes))
        state.tracedFrame = m_frame;
}

bool SculptViewTrace::blitRayTrace(RenderCommandContext& context, SceneView& view, const RenderFrameInfo& frame) {
    const auto found = m_views.find(&view);
    if (!m_tracing || found == m_views.end() || found->second.tracedFrame != m_frame) return false;
    const ShaderTechnique* blit = raytraceBlitTechnique(m_device);
    if (!blit) return false;
    const ViewState& state = found->second;
    context.setProgram(*blit);
    bindRaytraceTargets(context, state.targets, state.scene, state.accumulation, frame, view.eyeCount());
    // An instance for each eye, each into its viewport.
    context.draw(PrimitiveTopology::TriangleStrip, 4, view.eyeCount());
    view.markTracedPicture();
    return true;
}

const RaytraceAccumulation* SculptViewTrace::accumulationOf(const SceneView& view) const {
    const auto found = m_views.find(&view);
    return found == m_views.end() ? nullptr : &found->second.accumulation;
}

} // namespace morvane
