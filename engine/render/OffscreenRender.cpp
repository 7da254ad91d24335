/*
 * Turns queued requests into pictures in CPU memory, one request at a time over several frames. A
 * call of offscreenCopy moves the front request by one step: render draws it through the main view
 * and blits it to the requested size, a later call submits the copy into a buffer, and further
 * calls poll the fence and then the callback's task until the request leaves the queue. At the
 * earliest, a request rendered in frame 1 starts its copy in frame 2, sees the fence in frame 3
 * and the callback's answer in frame 4. Both render targets are reused while their sizes fit.
 */
#include "engine/render/OffscreenRender.h"

#include <cstring>
#include <new>

#include "engine/core/Log.h"
#include "engine/gpu/Fence.h"
#include "engine/gpu/RenderDevice.h"
#include "engine/gpu/RenderDeviceSystem.h"
#include "engine/gpu/RenderTarget.h"
#include "engine/render/SceneGraph.h"
#include "engine/render/view/MainSceneView.h"

namespace morvane {

namespace {

const DependsOn<OffscreenRender, RenderDeviceSystem> dependsOn;
const Uses<OffscreenRender, SceneGraph> uses;

constexpr uint32_t kBytesPerPixel = 4;
constexpr size_t kPixelAlignment = 16;

// A null target has no size, so the first request creates its targets through the same test that
// replaces them after a change of size.
bool hasSize(const std::shared_ptr<RenderTarget>& target, uint32_t width, uint32_t height) {
    return target && target->width() == width && target->height() == height;
}

/// Stands in the draw list of a request that draws nothing: the view clears, resolves and tones its picture only for a
/// frame that draws something, and the picture is then the background, toned as every other picture's is.
class Background final : public Renderable {
public:
    Background() : Renderable(RenderableFlags::AlwaysVisible, passBits(RenderPass::Opaque)) {}

    void render(RenderCommandContext&, SceneView&, const RenderFrameInfo&, RenderPass) override {}
};

/// Hands the pixels to the callback in a block of their own, which lives for the call.
bool deliver(const Buffer& readBack, Vec2u size, const OffscreenImageCallback& callback) {
    // Widened before the multiplication: 32768 by 32768 pixels take 4294967296 bytes, which would
    // wrap to 0 in 32 bits.
    const size_t bytes = size_t{size.x} * size.y * kBytesPerPixel;
    // Memory from the aligned new must go back through the delete that takes the same alignment.
    // The callback gets only a borrowed pointer and must copy what it wants to keep.
    auto* const block = static_cast<uint8_t*>(::operator new(bytes, std::align_val_t{kPixelAlignment}));
    std::memcpy(block, readBack.mapped(), bytes);
    const bool handled = callback(block, size);
    ::operator delete(block, std::align_val_t{kPixelAlignment});
    return handled;
}

/// Records and submits the copy of the source's colour texture into a buffer that the CPU reads.
CopyRenderTargetRequest::ReadBack startCopy(RenderDevice& device, const RenderTarget& source) {
    const Texture& texture = *source.colorTexture();
    const Vec2u size = {texture.width(), texture.height()};
    auto buffer = std::make_unique<Buffer>(device, BufferDesc{.kind = BufferKind::ShaderStorage,
                                                              .size = uint64_t{size.x} * size.y * kBytesPerPixel,
                                                              .flags = BufferFlags::ReadBack});
    auto context = device.beginRenderContext("RenderTargetStartCopy");
    context->copyTextureToBuffer(texture, *buffer);
    // The buffer object stays where it is on the heap when its unique_ptr moves, so the copy that
    // was just submitted still refers to a live buffer.
    return {.fence = device.submit(std::move(context)), .buffer = std::move(buffer), .size = size};
}

} // namespace

// The source must not be null, since it is dereferenced to start the copy. Holding it afterwards
// keeps its texture alive while the GPU reads it, even if the system drops or replaces its own
// target meanwhile.
CopyRenderTargetRequest::CopyRenderTargetRequest(RenderDevice& device, const std::shared_ptr<RenderTarget>& source,
                                                 OffscreenImageCallback callback, Executor& handOver)
    : CopyRenderTargetRequest(startCopy(device, *source), std::move(callback), handOver) {
    m_source = source;
}

// Takes over a copy that has already been submitted. The executor is kept by reference and used
// only when the fence signals, so it must still exist then.
CopyRenderTargetRequest::CopyRenderTargetRequest(ReadBack readBack, OffscreenImageCallback callback, Executor& handOver)
    : m_readBack(std::move(readBack)), m_callback(std::move(callback)), m_handOver(handOver) {}

// One call makes at most one transition: the call that finds the fence signalled queues the
// callback, and only a later call can collect its answer. Done and Failed are final, and further
// calls just return them.
CopyRenderTargetRequest::State CopyRenderTargetRequest::poll() {
    if (m_state == State::Copying) {
        switch (m_readBack.fence->poll({})) {
            case FenceStatus::Pending: break;
            case FenceStatus::Failed:
                logWarning("Wait failed: screenshot aborted");
                m_readBack.buffer.reset();
                m_state = State::Failed;
                break;
            case FenceStatus::Signaled:
                // The task owns the buffer and a copy of the callback, so it can run after this
                // request is gone. The buffer becomes a shared_ptr because a lambda that captured
                // a unique_ptr could not be copied.
                m_task = via(m_handOver,
                             [buffer = std::shared_ptr<Buffer>(std::move(m_readBack.buffer)), size = m_readBack.size,
                              callback = m_callback] { return deliver(*buffer, size, callback); });
                m_state = State::Processing;
                break;
        }
    } else if (m_state == State::Processing && m_task.isReady()) {
        // An exception from the callback counts as a failure, like an answer of false; it is
        // tested first so that the result is only taken when there is one.
        const bool handled = !m_task.hasException() && std::move(m_task).get();
        m_state = handled ? State::Done : State::Failed;
    }
    return m_state;
}

OffscreenRender::OffscreenRender()
    : m_handOver(std::make_shared<ThreadPool>(1, ThreadPool::kDefaultQueueCapacity, "offscreen images")) {}
OffscreenRender::~OffscreenRender() = default;

// A copy under way still holds its source through its own request, so dropping the targets here
// does not pull the texture from under it.
void OffscreenRender::_onRemovedFromScene() {
    m_copyTarget.reset();
    m_viewTarget.reset();
}

void OffscreenRender::request(OffscreenRenderRequest request) {
    m_requests.push_back({.request = std::move(request)});
}

void OffscreenRender::offscreenCopy(const RenderFrameInfo& frame, MainSceneView& view, SceneGraph& graph) {
    if (m_requests.empty()) return;
    // The reference stays valid while requests are appended, because a deque does not move its
    // elements for that, but pop_front destroys what it refers to: nothing may use it afterwards.
    Pending& front = m_requests.front();
    switch (front.step) {
        case Step::Render: render(front, frame, view, graph); break;
        case Step::StartCopy:
            front.copy = std::make_unique<CopyRenderTargetRequest>(*gRenderDevice, m_copyTarget, front.request.callback,
                                                                   m_handOver);
            front.step = Step::Copying;
            break;
        case Step::Copying: {
            const CopyRenderTargetRequest::State state = front.copy->poll();
            // Failure removes the request just as success does, so a broken one is not retried and
            // does not hold up those behind it.
            if (state == CopyRenderTargetRequest::State::Done || state == CopyRenderTargetRequest::State::Failed) {
                m_requests.pop_front();
            }
            break;
        }
    }
}

void OffscreenRender::render(Pending& pending, const RenderFrameInfo& frame, MainSceneView& view, SceneGraph& graph) {
    RenderDevice& device = *gRenderDevice;
    const OffscreenRenderRequest& request = pending.request;
    if (!hasSize(m_copyTarget, request.width, request.height)) {
        m_copyTarget = std::make_shared<RenderTarget>(
            device,
            RenderTargetDesc{.width = request.width,
                             .height = request.height,
                             .colors = {{.format = PixelFormat::SRGB8A8, .usageFlags = TextureUsage::CopyDest}}});
    }
    // The picture is drawn at the size of the view's output and brought to the requested size by
    // the blit. With an output of 1920 by 1080 and a request of 256 by 256, the view target is
    // 1920 by 1080 and the copy target 256 by 256. Without an output both take the requested size.
    const RenderTarget* output = view.outputTarget();
    const uint32_t width = output ? output->width() : request.width;
    const uint32_t height = output ? output->height() : request.height;
    if (!hasSize(m_viewTarget, width, height)) {
        m_viewTarget = std::make_shared<RenderTarget>(
            device,
            RenderTargetDesc{.width = width,
                             .height = height,
                             .colors = {{.format = PixelFormat::SRGB8A8, .usageFlags = TextureUsage::CopySource}},
                             .depth = {.format = PixelFormat::D32F}});
    }
    view.setCamera(m_viewTarget.get(), request.camera);

    // The changes go into a copy, so the caller's frame keeps its own camera and is not marked as
    // off-screen.
    RenderFrameInfo offscreen = frame;
    offscreen.offscreen = true;
    offscreen.camera = request.camera;
    auto context = device.beginRenderContext("offscreenCopy");
    // Replaces what the view had listed for the window, so only the request's renderables appear
    // in the picture.
    view.drawList.clear();
    for (Renderable* renderable : request.renderables)
        view.drawList.push_back(DrawEntry::make(*renderable, RenderPass::Opaque, request.camera));
    // The draw list keeps its entries until the view releases the frame.
    static Background background;
    if (view.drawList.empty()) view.drawList.push_back(DrawEntry::make(background, RenderPass::Opaque, request.camera));

    view.beginFrame(offscreen);
    view._renderView(*context, graph, offscreen);
    view.endFrame(offscreen);
    // The blit reads what the view has just written within the same context, so those writes must
    // be finished and visible first.
    context->barrier(BarrierFlags::Full);
    context->blitTexture(*m_viewTarget->colorTexture(), *m_copyTarget->colorTexture());
    device.submit(std::move(context));
    pending.step = Step::StartCopy;
}

} // namespace morvane
