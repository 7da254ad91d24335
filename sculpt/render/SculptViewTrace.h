#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "sculpt/render/RaytraceSceneView.h"

namespace morvane {

class RenderCommandContext;
class RenderDevice;
class SceneView;

/// Whether the layers' ray-tracing data is kept built after every change even while no view traces, so that a traced
/// view or a still starts without waiting for it. Off at start. Main thread.
bool buildRaytraceDataWhileSculpting();
void setBuildRaytraceDataWhileSculpting(bool build);

/// Ray-traced sculpt layers in the views that hold ray-trace textures, while the frame's render mode is Trace. The
/// layers' data is built on the sculpt thread whenever a drawn state lacks current data, one build at a time; a view
/// traces one sample a frame once every drawn layer has data, accumulating while nothing changes, and shows it in its
/// opaque pass. While a warp is being dragged, the layers are rasterised, which shows it. Once the render mode has
/// turned back and no still is being traced, the data is released. Main thread.
class SculptViewTrace {
public:
    explicit SculptViewTrace(RenderDevice& device);
    ~SculptViewTrace();

    /// Once a frame, before the views render.
    void beginFrame(const RenderFrameInfo& frame, std::span<const SculptLayerInstance> instances);
    /// Traces the frame's sample for the view, ahead of its passes.
    void prepareView(RenderCommandContext& context, SceneView& view, const RenderFrameInfo& frame,
                     std::span<const SculptLayerInstance> instances);
    /// Draws the view's traced picture in its opaque pass. False when the view did not trace this frame: the layers are
    /// rasterised then.
    bool blitRayTrace(RenderCommandContext& context, SceneView& view, const RenderFrameInfo& frame);

    /// Whether the frame traces: the render mode asks for it, the drawn layers have their data and none shows a warp.
    bool tracing() const { return m_tracing; }
    /// Null before the view's first traced frame, and once it has left the ray-traced mode or not traced for long.
    static const RaytraceAccumulation* accumulationOf(const SceneView& view);

private:
    RenderDevice& m_device;
    uint64_t m_frame = 0;
    uint64_t m_ticket = 0;
    bool m_tracing = false;
    /// Whether the render mode asks for tracing; views let go of their records once it no longer does.
    bool m_wanted = false;
    bool m_holdsData = false;
};

} // namespace morvane
