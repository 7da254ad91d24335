#include "engine/render/SceneViews.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/gpu/RenderDevice.h"
#include "engine/gpu/RenderTarget.h"
#include "engine/render/OffscreenRender.h"
#include "engine/render/SceneGraph.h"

namespace morvane {
namespace {

/// The desktop has no place for the overlays that float in a headset.
constexpr PassMask kDesktopPasses = kAllPasses & ~passBits(RenderPass::Overlay);
/// The headset shows neither the desktop's overlays nor what is drawn over the tone-mapped picture.
constexpr PassMask kHeadsetPasses = kAllPasses & ~passBits(RenderPass::Overlay, RenderPass::Screen);
/// A window in memory has no swapchain to pace it: without a limit its frames would queue on the GPU without end,
/// with all that they keep alive.
constexpr size_t kOffscreenFramesInFlight = 2;

bool hasArea(const RenderTarget* target) {
    return target && target->colorTexture() && target->width() > 0 && target->height() > 0;
}

} // namespace

SceneViews::SceneViews()
    : m_mainView(std::make_shared<MainSceneView>()), m_desktopView(std::make_shared<MainSceneView>()) {}

SceneViews::~SceneViews() = default;

void SceneViews::renderMainView(SceneGraph& graph, RenderFrameInfo& frame, RenderTarget& target) {
    frame.passMask = kDesktopPasses;
    m_mainView->setCamera(&target, frame.freezeCulling && m_eyeCamera ? *m_eyeCamera : frame.camera);
    followFrameModes(frame);
    // The main view comes last, so that the interface over it can show what the others rendered.
    SceneViewList views = std::exchange(m_frameViews, {});
    views.push_back(m_mainView);
    graph.collectDrawItems(views, frame);
    gRenderDevice->submit(graph.renderViews(views, frame));
    for (const auto& view : views)
        view->releaseFrameResources();

    if (OffscreenRender* offscreen = OffscreenRender::instance()) {
        offscreen->offscreenCopy(frame, *m_mainView, graph);
        m_mainView->releaseFrameResources();
    }
}

void SceneViews::followFrameModes(const RenderFrameInfo& frame) {
    m_mainView->setAmbientOcclusion(frame.ambientOcclusion);
    // Only the user's view is ray-traced, and only on a device that traces.
    m_mainView->setRayTraced(frame.renderMode == RenderMode::Trace && gRenderDevice->offersRayTracing());
}

void SceneViews::addFrameView(std::shared_ptr<SceneView> view) {
    if (view) m_frameViews.push_back(std::move(view));
}

void SceneViews::setDesktopRenderSize(uint32_t width, uint32_t height) {
    m_desktopWidth = width;
    m_desktopHeight = height;
}

RenderTarget& SceneViews::desktopTarget(RenderTarget& window) {
    const bool customSize = m_desktopWidth != 0 && m_desktopHeight != 0;
    const auto scaled = [scale = m_desktopViewScale](uint32_t size) {
        return scale >= 1 ? size : std::max(1u, uint32_t(std::lround(float(size) * scale)));
    };
    const uint32_t width = scaled(customSize ? m_desktopWidth : window.width());
    const uint32_t height = scaled(customSize ? m_desktopHeight : window.height());
    if (width == window.width() && height == window.height()) {
        m_desktopTarget.reset();
        return window;
    }
    if (!m_desktopTarget || m_desktopTarget->width() != width || m_desktopTarget->height() != height)
        m_desktopTarget = std::make_shared<RenderTarget>(
            *gRenderDevice,
            RenderTargetDesc{.width = width,
                             .height = height,
                             .colors = {{.format = PixelFormat::SRGB8A8, .usageFlags = TextureUsage::CopySource}},
                             .depth = {.format = PixelFormat::D32F}});
    return hasArea(m_desktopTarget.get()) ? *m_desktopTarget : window;
}

void SceneViews::showDesktopTarget(const RenderTarget& rendered, RenderTarget& window) {
    if (&rendered == &window) return;
    auto context = gRenderDevice->beginRenderContext("DesktopRenderSize");
    context->clearTexture(*window.colorTexture(), ClearColor(0, 0, 0, 1));
    const FittedRects fitted = fitRect({{0, 0}, {int32_t(rendered.width()), int32_t(rendered.height())}},
                                       {{0, 0}, {int32_t(window.width()), int32_t(window.height())}}, true);
    context->blitTexture(
        *rendered.colorTexture(), *window.colorTexture(), {},
        {fitted.destination.min.x, fitted.destination.min.y, fitted.destination.max.x, fitted.destination.max.y});
    gRenderDevice->submit(std::move(context));
}

void SceneViews::renderOffscreenFrame(SceneGraph& graph, RenderFrameInfo frame, RenderTarget& target) {
    RenderDevice& device = *gRenderDevice;
    RenderTarget& rendered = desktopTarget(target);
    renderMainView(graph, frame, rendered);
    showDesktopTarget(rendered, target);
    graph.endFrame();
    keepFewFramesInFlight();
    device.endFrame();
}

void SceneViews::keepFewFramesInFlight() {
    RenderDevice& device = *gRenderDevice;
    // Work runs in the order of its submission, so this signals once the whole frame has run.
    m_offscreenFrames.push_back(device.submit(device.beginRenderContext("EndOffscreenFrame")));
    while (m_offscreenFrames.size() > kOffscreenFramesInFlight) {
        m_offscreenFrames.front()->wait();
        m_offscreenFrames.pop_front();
    }
}

void SceneViews::renderHeadsetFrame(SceneGraph& graph, RenderFrameInfo frame, RenderTarget& headset,
                                    const std::array<ViewEye, 2>& eyes, const WindowOverlay& overlay,
                                    RenderTarget* memoryWindow, const ViewCamera* mirrorCamera,
                                    RenderTarget* mirrorTarget, std::shared_ptr<SceneView> mirrorView,
                                    HeadsetMirror mirrorOptions) {
    RenderDevice& device = *gRenderDevice;
    frame.passMask = kHeadsetPasses;
    // Both eyes in one view: each pass draws every item once for each eye, into the eye's half of the image, and the
    // view leaves its depth beside the colour, where the runtime may place the picture by it.
    m_mainView->setCameras(&headset, {eyes.begin(), eyes.end()}, makeCullCameraOfEyes(eyes[0].camera, eyes[1].camera),
                           eyes.front());
    followFrameModes(frame);
    // The eyes come last, so that the interface in the room can show what the others rendered.
    SceneViewList views = std::exchange(m_frameViews, {});
    const PixelRect& firstEye = eyes.front().viewport;
    // The window's own camera renders through the desktop view, at the window's size; a steadied camera through a
    // view of its own, so that neither rebuilds its targets when the window turns to the other.
    if (mirrorCamera && mirrorTarget) {
        m_desktopView->setCamera(mirrorTarget, *mirrorCamera);
        mirrorView = m_desktopView;
    }
    RenderTarget* const mirrorPicture = mirrorView ? mirrorView->outputTarget() : nullptr;
    if (mirrorPicture) {
        mirrorView->setAmbientOcclusion(mirrorOptions.cameraOcclusion);
        views.push_back(mirrorView);
    }
    views.push_back(m_mainView);
    graph.collectDrawItems(views, frame);
    gRenderDevice->submit(graph.renderViews(views, frame));
    for (const auto& view : views)
        view->releaseFrameResources();

    RenderTarget* window = memoryWindow ? memoryWindow : device.acquireNextImage();
    const bool mirrored = hasArea(window);
    if (mirrored) {
        auto mirror = device.beginRenderContext("HeadsetMirror");
        mirror->clearTexture(*window->colorTexture(), ClearColor(0, 0, 0, 1));
        const Texture& shown = mirrorPicture ? *mirrorPicture->colorTexture() : *headset.colorTexture();
        PixelRect source = mirrorPicture ? PixelRect::ofSize(shown.width(), shown.height()) : firstEye;
        // The first eye's rectangle, twice as wide, takes in the second eye beside it.
        if (!mirrorPicture && mirrorOptions.bothEyes)
            source.x1 = std::min(source.x1 * 2, static_cast<int32_t>(headset.width()));
        // The window's chosen camera is always shown whole; the eyes as the user asks.
        const bool letterbox = mirrorPicture || mirrorOptions.letterbox;
        const FittedRects fitted = fitRect({{0, 0}, {int32_t(source.width()), int32_t(source.height())}},
                                           {{0, 0}, {int32_t(window->width()), int32_t(window->height())}}, letterbox);
        const PixelRect shownPart = {source.x0 + fitted.source.min.x, source.y0 + fitted.source.min.y,
                                     source.x0 + fitted.source.max.x, source.y0 + fitted.source.max.y};
        mirror->blitTexture(
            shown, *window->colorTexture(), shownPart,
            {fitted.destination.min.x, fitted.destination.min.y, fitted.destination.max.x, fitted.destination.max.y});
        if (mirrorPicture && mirrorOptions.eyeInCorner) {
            const auto windowHeight = static_cast<int32_t>(window->height());
            const int32_t height = windowHeight / 4;
            const auto width = static_cast<int32_t>(static_cast<float>(height) * static_cast<float>(firstEye.width()) /
                                                    static_cast<float>(std::max(firstEye.height(), 1u)));
            mirror->blitTexture(*headset.colorTexture(), *window->colorTexture(), firstEye,
                                {0, windowHeight - height, width, windowHeight});
        }
        device.submit(std::move(mirror));
    }
    // The runtime takes the images back as attachments.
    auto handBack = device.beginRenderContext("HeadsetImage");
    handBack->transitionTexture(*headset.colorTexture(), TextureState::ColorAttachment);
    if (headset.depthTextureRaw())
        handBack->transitionTexture(*headset.depthTextureRaw(), TextureState::DepthStencilAttachment);
    device.submit(std::move(handBack));
    // The screenshots and thumbnails waiting go on while the headset shows the scene, through the same view.
    if (OffscreenRender* offscreen = OffscreenRender::instance()) {
        offscreen->offscreenCopy(frame, *m_mainView, graph);
        m_mainView->releaseFrameResources();
    }

    if (mirrored) {
        // The interface's own submissions follow the copy, so that they land over it.
        auto over = device.beginRenderContext("HeadsetMirrorOverlay");
        if (overlay) overlay(*over, *window);
        if (!memoryWindow) {
            over->transitionTexture(*window->colorTexture(), TextureState::Present);
            over->barrier(BarrierFlags::Full);
        }
        device.submit(std::move(over));
        graph.endFrame();
        if (!memoryWindow) device.present();
    } else {
        graph.endFrame();
    }
    // Presenting paces the frames; without it, the frames are kept to as few as a window in memory keeps.
    if (!mirrored || memoryWindow) keepFewFramesInFlight();
    device.endFrame();
}

void SceneViews::keepOrShowLastPicture(RenderTarget& window, DesktopPicture picture) {
    const Texture& shown = *window.colorTexture();
    // A window whose images cannot be copied from keeps nothing, and shows what was rendered.
    if (!hasAny(shown.desc().usage, TextureUsage::CopySource)) return;
    const bool kept = m_lastPicture && m_lastPicture->width() == window.width() &&
                      m_lastPicture->height() == window.height() &&
                      m_lastPicture->colorTexture()->format() == shown.format();
    if (picture == DesktopPicture::Last) {
        if (!kept) return;
        auto context = gRenderDevice->beginRenderContext("ShowLastPicture");
        context->blitTexture(*m_lastPicture->colorTexture(), shown);
        gRenderDevice->submit(std::move(context));
        return;
    }
    // A frame drawn at less than full size while the pointer drags is only a glimpse: the click that opens a dialog
    // draws one as its button goes down, and the picture of the frame before it, at rest, is the one to show.
    if (m_desktopViewScale < 1) return;
    if (!kept)
        m_lastPicture = std::make_shared<RenderTarget>(
            *gRenderDevice,
            RenderTargetDesc{.width = window.width(),
                             .height = window.height(),
                             .colors = {{.format = shown.format(),
                                         .usageFlags = TextureUsage::CopySource | TextureUsage::CopyDest}}});
    auto context = gRenderDevice->beginRenderContext("KeepLastPicture");
    context->blitTexture(shown, *m_lastPicture->colorTexture());
    gRenderDevice->submit(std::move(context));
}

bool SceneViews::renderDesktopFrame(SceneGraph& graph, RenderFrameInfo frame, const WindowOverlay& overlay,
                                    DesktopPicture picture) {
    RenderDevice& device = *gRenderDevice;
    RenderTarget* window = device.acquireNextImage();
    if (!hasArea(window)) {
        m_frameViews.clear();
        graph.endFrame();
        device.endFrame();
        return false;
    }

    auto clear = device.beginRenderContext("clearBackbuffer");
    clear->beginRenderPass(*window, {.clear = ClearFlags::Color, .clearColors = {ClearColor(0, 0, 0, 1)}});
    clear->endRenderPass();
    device.submit(std::move(clear));

    RenderTarget& rendered = desktopTarget(*window);
    renderMainView(graph, frame, rendered);
    showDesktopTarget(rendered, *window);
    keepOrShowLastPicture(*window, picture);
    if (overlay) {
        auto context = device.beginRenderContext("DesktopWindow");
        overlay(*context, *window);
        device.submit(std::move(context));
    }

    graph.endFrame();
    auto present = device.beginRenderContext("EndFrame");
    present->transitionTexture(*window->colorTexture(), TextureState::Present);
    present->barrier(BarrierFlags::Full);
    device.submit(std::move(present));
    device.present();
    device.endFrame();
    return true;
}

} // namespace morvane
