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
    : m_mainView(std::make_shared<MainSceneView>()), m_desktopView(std::make_shared<MainSceneView>()) {
    m_mainView->setRayTraced(true);
}

SceneViews::~SceneViews() = default;

void SceneViews::renderMainView(SceneGraph& graph, RenderFrameInfo& frame, RenderTarget& target) {
    frame.passMask = kDesktopPasses;
    m_mainView->setCamera(&target, frame.freezeCulling && m_eyeCamera ? *m_eyeCamera : frame.camera);
    m_mainView->setAmbientOcclusion(frame.ambientOcclusion);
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
    // Work runs in the order of its submission, so this signals once the whole frame has run.
    m_offscreenFrames.push_back(device.submit(device.beginRenderContext("EndOffscreenFrame")));
    while (m_offscreenFrames.size() > kOffscreenFramesInFlight) {
        m_offscreenFrames.front()->wait();
        m_offscreenFrames.pop_front();
    }
    device.endFrame();
}

void SceneViews::renderHeadsetFrame(SceneGraph& graph, RenderFrameInfo frame, RenderTarget& headset,
                                    const std::array<ViewEye, 2>& eyes, const WindowOverlay& overlay,
                                    RenderTarget* memoryWindow, const ViewCamera* mirrorCamera) {
    RenderDevice& device = *gRenderDevice;
    frame.passMask = kHeadsetPasses;
    frame.camera = eyes.front().camera;
    if (!m_secondEyeView) m_secondEyeView = std::make_shared<MainSceneView>();
    const std::array<MainSceneView*, 2> eyeViews{m_mainView.get(), m_secondEyeView.get()};
    SceneViewList views = std::exchange(m_frameViews, {});
    for (size_t eye = 0; eye < eyes.size(); ++eye) {
        const PixelRect& rect = eyes[eye].viewport;
        const auto width = uint32_t(rect.x1 - rect.x0), height = uint32_t(rect.y1 - rect.y0);
        std::shared_ptr<RenderTarget>& target = m_eyeTargets[eye];
        if (!target || target->width() != width || target->height() != height)
            target = std::make_shared<RenderTarget>(
                device,
                RenderTargetDesc{.width = width,
                                 .height = height,
                                 .colors = {{.format = PixelFormat::SRGB8A8, .usageFlags = TextureUsage::CopySource}},
                                 .depth = {.format = PixelFormat::D32F}});
        eyeViews[eye]->setCamera(target.get(), eyes[eye].camera);
        eyeViews[eye]->setAmbientOcclusion(frame.ambientOcclusion);
        views.push_back(eye == 0 ? std::static_pointer_cast<SceneView>(m_mainView) : m_secondEyeView);
    }
    if (mirrorCamera) {
        if (!m_mirrorView) m_mirrorView = std::make_shared<MainSceneView>();
        const Texture& firstEye = *m_eyeTargets[0]->colorTexture();
        if (!m_mirrorTarget || m_mirrorTarget->width() != firstEye.width() ||
            m_mirrorTarget->height() != firstEye.height())
            m_mirrorTarget = std::make_shared<RenderTarget>(
                device,
                RenderTargetDesc{.width = firstEye.width(),
                                 .height = firstEye.height(),
                                 .colors = {{.format = PixelFormat::SRGB8A8, .usageFlags = TextureUsage::CopySource}},
                                 .depth = {.format = PixelFormat::D32F}});
        m_mirrorView->setCamera(m_mirrorTarget.get(), *mirrorCamera);
        m_mirrorView->setAmbientOcclusion(frame.ambientOcclusion);
        views.push_back(m_mirrorView);
    }
    graph.collectDrawItems(views, frame);
    gRenderDevice->submit(graph.renderViews(views, frame));
    for (const auto& view : views)
        view->releaseFrameResources();

    auto copy = device.beginRenderContext("HeadsetImage");
    for (size_t eye = 0; eye < eyes.size(); ++eye)
        copy->blitTexture(*m_eyeTargets[eye]->colorTexture(), *headset.colorTexture(), {}, eyes[eye].viewport);
    // The runtime may place the picture by its depth, which each eye's view left in its own target.
    if (headset.depthTexture()) {
        for (size_t eye = 0; eye < eyes.size(); ++eye)
            m_mainView->postProcessing().copyDepth(*copy, *m_eyeTargets[eye], headset, eyes[eye].viewport);
        copy->transitionTexture(*headset.depthTexture(), TextureState::DepthStencilAttachment);
    }
    copy->transitionTexture(*headset.colorTexture(), TextureState::ColorAttachment);
    device.submit(std::move(copy));

    RenderTarget* window = memoryWindow ? memoryWindow : device.acquireNextImage();
    if (hasArea(window)) {
        auto mirror = device.beginRenderContext("HeadsetMirror");
        mirror->clearTexture(*window->colorTexture(), ClearColor(0, 0, 0, 1));
        const Texture& firstEye = mirrorCamera ? *m_mirrorTarget->colorTexture() : *m_eyeTargets[0]->colorTexture();
        const FittedRects fitted = fitRect({{0, 0}, {int32_t(firstEye.width()), int32_t(firstEye.height())}},
                                           {{0, 0}, {int32_t(window->width()), int32_t(window->height())}}, true);
        mirror->blitTexture(
            firstEye, *window->colorTexture(), {},
            {fitted.destination.min.x, fitted.destination.min.y, fitted.destination.max.x, fitted.destination.max.y});
        device.submit(std::move(mirror));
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
    device.endFrame();
}

bool SceneViews::renderDesktopFrame(SceneGraph& graph, RenderFrameInfo frame, const WindowOverlay& overlay) {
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
