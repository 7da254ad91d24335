#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "engine/core/async/Future.h"
#include "engine/core/async/ThreadPoolExecutor.h"
#include "engine/entity/System.h"
#include "engine/gpu/Buffer.h"
#include "engine/math/ViewCamera.h"

namespace morvane {

class Fence;
class MainSceneView;
class RenderDevice;
class RenderTarget;
class Renderable;
class SceneGraph;
struct RenderFrameInfo;

/// Gets sRGB texels, four bytes to a pixel, row after row, on a thread other than the main one; they last for the call.
/// Answers whether it handled them.
using OffscreenImageCallback = std::function<bool(const uint8_t* pixels, Vec2u size)>;

struct OffscreenRenderRequest {
    ViewCamera camera;
    /// Drawn in this order, in the opaque pass. They must live until the request has been rendered.
    std::vector<Renderable*> renderables;
    uint32_t width = 0;
    uint32_t height = 0;
    OffscreenImageCallback callback;
};

/// The copy of a render target into memory that the CPU reads, and the callback that takes it. It never blocks.
class CopyRenderTargetRequest {
public:
    enum class State { Copying, Processing, Done, Failed };

    /// A copy on its way: the buffer that the GPU fills, the fence that tells when it has, and the image's size.
    struct ReadBack {
        std::shared_ptr<Fence> fence;
        std::unique_ptr<Buffer> buffer;
        Vec2u size;
    };

    /// Starts copying the colour texture of `source`. The callback runs on `handOver` once the copy has finished.
    CopyRenderTargetRequest(RenderDevice& device, const std::shared_ptr<RenderTarget>& source,
                            OffscreenImageCallback callback, Executor& handOver);
    CopyRenderTargetRequest(ReadBack readBack, OffscreenImageCallback callback, Executor& handOver);

    /// Moves the copy on, if it can, and tells where it stands. A copy that the GPU will never finish fails, and
    /// its callback is not called.
    State poll();

private:
    std::shared_ptr<RenderTarget> m_source;
    ReadBack m_readBack;
    OffscreenImageCallback m_callback;
    Executor& m_handOver;
    Future<bool> m_task;
    State m_state = State::Copying;
};

/// Renders chosen renderables from a chosen camera into an image of a chosen size, for screenshots and thumbnails.
/// One request at a time, one step each frame, so that no frame waits. Main thread.
class OffscreenRender : public System<OffscreenRender> {
public:
    OffscreenRender();
    ~OffscreenRender() override;

    void _onRemovedFromScene() override;

    /// The system owns it from now on.
    void request(OffscreenRenderRequest request);
    size_t pendingRequests() const { return m_requests.size(); }

    /// Takes the front request one step further, through the main view. After the views and the window are drawn,
    /// before the views release what they hold for the frame.
    void offscreenCopy(const RenderFrameInfo& frame, MainSceneView& view, SceneGraph& graph);

private:
    enum class Step { Render, StartCopy, Copying };

    struct Pending {
        OffscreenRenderRequest request;
        Step step = Step::Render;
        std::unique_ptr<CopyRenderTargetRequest> copy;
    };

    void render(Pending& pending, const RenderFrameInfo& frame, MainSceneView& view, SceneGraph& graph);

    std::deque<Pending> m_requests;
    /// Of the requested size.
    std::shared_ptr<RenderTarget> m_copyTarget;
    /// Of the main view's size, so that rendering through it does not resize it.
    std::shared_ptr<RenderTarget> m_viewTarget;
    /// A thread of its own for the callbacks: behind the background work of the async pool, such as pipelines made
    /// ahead and files loaded, and at its low priority, a picture that someone waits for could wait minutes on a busy
    /// machine. One request is served at a time, so one thread is enough.
    ThreadPoolExecutor m_handOver;
};

} // namespace morvane
