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

/// Views that have not traced for this many frames let go of what they traced last.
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
    const bool wanted = frame.renderMode == RenderMode::Trace && raytraceProgramsReady(m_device);
    m_wanted = wanted;
    if (!wanted && !g_buildWhileSculpting) {
        m_tracing = false;
        // A still traces the layers' data until it ends: the data that the view built goes once none is traced.
        if (raytraceStillRunning()) return;
        if (std::exchange(m_holdsData, false)) queueRaytraceDataRelease(instances);
        return;
    }
    m_holdsData = true;
    // A layer whose state changed since its data was built is built again, so that the picture never lags the sculpt.
    const bool building = m_ticket != 0 && raytraceBuildsCompleted() < m_ticket;
    if (!building) m_ticket = buildRaytraceDataOnSculptPipe(m_device, instances);
    m_tracing = wanted && !instances.empty() && std::ranges::all_of(instances, hasData) &&
                std::ranges::none_of(instances, showsWarp);
}

void SculptViewTrace::prepareView(RenderCommandContext& context, SceneView& view, const RenderFrameInfo& frame,
                                  std::span<const SculptLayerInstance> instances) {
    if (view.isShadowView() || view.eyeCount() == 0) return;
    // The view makes its targets and drops them as its ray-traced mode changes; a view without them is not traced. The
    // record holds the layers' data that it traced last, which goes with it.
    const RayTraceTextureSet& targets = view.rayTraceTextures;
    const RaytraceViewState* traced = raytraceStateOf(view);
    const bool idle = traced && m_frame - traced->tracedFrame > kIdleFrames;
    if (targets.empty() || !m_wanted || (!m_tracing && idle)) {
        view.rayTraceState.reset();
        return;
    }
    if (!m_tracing || targets.width != view.width() || targets.height != view.height()) return;
    RaytraceViewState& state = ensureRaytraceState(view);
    state.scene = buildTopLevelAS(context, instances);
    const bool sceneChanged = state.scene.hash != state.lastTlasHash;
    state.lastTlasHash = state.scene.hash;
    RenderFrameInfo viewFrame = frame;
    viewFrame.camera = view.primaryEye().camera;
    // The eyes of a headset view side by side in its targets, each traced from its own camera.
    std::vector<ViewCamera> eyes;
    if (view.eyeCount() > 1)
        for (const ViewEye& eye : view.eyes())
            eyes.push_back(eye.camera);
    if (rayTrace(context, state.scene, sceneChanged, viewFrame, targets, state.accumulation, false, false, {}, eyes))
        state.tracedFrame = m_frame;
}

bool SculptViewTrace::blitRayTrace(RenderCommandContext& context, SceneView& view, const RenderFrameInfo& frame) {
    const RaytraceViewState* state = raytraceStateOf(view);
    if (!m_tracing || !state || state->tracedFrame != m_frame || view.rayTraceTextures.empty()) return false;
    const ShaderTechnique* blit = raytraceBlitTechnique(m_device);
    if (!blit) return false;
    context.setProgram(*blit);
    bindRaytraceTargets(context, view.rayTraceTextures, state->scene, state->accumulation, frame, view.eyeCount());
    // An instance for each eye, each into its viewport.
    context.draw(PrimitiveTopology::TriangleStrip, 4, view.eyeCount());
    view.markTracedPicture();
    return true;
}

const RaytraceAccumulation* SculptViewTrace::accumulationOf(const SceneView& view) {
    const RaytraceViewState* state = raytraceStateOf(view);
    return state ? &state->accumulation : nullptr;
}

} // namespace morvane
