#include "apps/formwell/VexaApp.h"

#include <algorithm>
#include <functional>

#include <imgui.h>
#include "engine/analytics/AnalyticsSystem.h"
#include "engine/analytics/GpuInfo.h"
#include "engine/crash/SentryCrashReporter.h"

#include "editor/feedback/GuiRenderingSystem.h"
#include "editor/feedback/LogicalScreenRenderer.h"
#include "editor/host/Core.h"
#include "editor/host/DeveloperRenderToggles.h"
#include "editor/host/FormwellSystem.h"
#include "editor/host/RaytraceSettingsWindow.h"
#include "editor/input/InputBinder.h"
#include "editor/panels/camera/RenderOutput.h"
#include "editor/settings/EditingSettings.h"
#include "editor/settings/ViewSettings.h"
#include "editor/settings/VrSettings.h"
#include "editor/shapesearch/AssetCache.h"
#include "editor/shapesearch/ShapeSearchEngine.h"
#include "engine/core/Assert.h"
#include "engine/core/ContentFingerprint.h"
#include "engine/core/Hash.h"
#include "engine/core/Log.h"
#include "engine/core/async/MainThread.h"
#include "engine/devui/ImGuiBackend.h"
#include "engine/draw/PrimitiveDraw.h"
#include "engine/draw/PrimitiveDrawSystem.h"
#include "engine/gpu/GraphicsSettings.h"
#include "engine/gpu/RenderDevice.h"
#include "engine/gpu/RenderTarget.h"
#include "engine/gpu/Texture.h"
#include "engine/gpu/TextureLoading.h"
#include "engine/math/Color.h"
#include "engine/reflect/ShellSettings.h"
#include "engine/render/SceneGraph.h"
#include "engine/render/SceneViews.h"
#include "engine/render/view/DepthPyramid.h"
#include "engine/resource/ResMan.h"
#include "engine/version/BuildInfo.h"
#include "engine/window/PlatformWindowManager.h"
#include "engine/xr/HeadsetUtil.h"
#include "engine/xr/VrUtil.h"
#include "sculpt/kernels/InstructionSet.h"
#include "sculpt/render/SculptLayerDebugGeometry.h"
#include "sculpt/render/SculptLayerInstance.h"
#include "sculpt/render/SculptSurfaceRenderer.h"
#include "sculpt/volume/runtime/SculptLayer.h"
#include "sculpt/volume/runtime/SculptLayerManager.h"
#include "sculpt/volume/runtime/SculptSystem.h"
#include "ui/theme/Theme.h"

namespace zq {
namespace {

void sendGpuEvent(const RenderDevice& device) {
    analytics::Event event("HARDWARESOFTWARE", "Hardware", "gpu", "main-gpu");
    event.add("x4r.driver_version", std::optional<std::string>(device.capabilities().driverInfo),
              analytics::kDimensionsScope);
    event.add("x4r.supports_raytracing", std::optional<bool>(device.supportsRayTracing()), analytics::kDimensionsScope);
    std::string dimensions, measures;
    analytics::collectGpuInfo(analytics::GpuInfo::fromRenderDevice(device), dimensions, measures);
    event.setDimensionsJson(std::move(dimensions));
    event.setMeasuresJson(std::move(measures));
    analytics::sendAnalyticsEvent(event);
}

/// The device as crash reports describe it, once it is known.
void setCrashGpuContext(const RenderDevice& device) {
    const analytics::GpuInfo gpu = analytics::GpuInfo::fromRenderDevice(device);
    crash::SentryCrashReporter& reporter = crash::SentryCrashReporter::instance();
    if (!reporter.isInitialized()) return;
    const bool set =
        reporter.setGpuContext({.name = gpu.name,
                                .version = gpu.version,
                                .id = static_cast<int32_t>(gpu.id),
                                .vendorId = gpu.vendorId,
                                .vendorName = gpu.vendorName,
                                .memorySizeMiB = static_cast<uint64_t>(std::max<int64_t>(gpu.memorySizeMb, 0)),
                                .apiType = static_cast<uint64_t>(gpu.apiType)});
    if (!set) MORVANE_FAIL("orvel::sentry::applySentryGpuContext(gpuContextInfo)");
}

} // namespace

/// Which of AVX and AVX2 the processor announces.
void VexaApp::_sendSystemInfoEvent() {
    analytics::Event event("HARDWARESOFTWARE", "Hardware", "info", "instruction-set");
    const AnnouncedVectorExtensions announced = announcedVectorExtensions(readCpuFeatures());
    event.add("x4r.avx", std::optional<bool>(announced.avx), analytics::kDimensionsScope);
    event.add("x4r.avx2", std::optional<bool>(announced.avx2), analytics::kDimensionsScope);
    analytics::sendAnalyticsEvent(event);
}

namespace {

/// The headset that the runtime found, by the name that it gives.
void sendHeadsetEvent(std::string systemName) {
    if (systemName.empty()) {
        logWarning("Not valid to call _logHeadsetSystemName() without a headset or before it is initialized");
        systemName = "undetected";
    }
    analytics::Event event("HARDWARESOFTWARE", "Headset", "info", "type");
    event.add("x4r.system_name", std::optional<std::string>(std::move(systemName)), analytics::kDimensionsScope);
    analytics::sendAnalyticsEvent(event);
}

/// The frame's own camera in the headset: at the head, between the eyes, and as wide as both of them, so that what
/// culls by it, or freezes it, keeps what either eye sees.
ViewCamera headCamera(const VrUtil& vr) {
    const Pose head{vr.m_headPose.rotation, vr.m_headPose.position, 1};
    return makeViewCamera(true, VrUtil::kNearClip, VrUtil::kFarClip, head, vr.m_combinedProjection,
                          vr.m_combinedProjection);
}

} // namespace

VexaApp::~VexaApp() = default;

void VexaApp::_onStart(SystemComposition& composition) {
    const BuildInfo& build = BuildInfo::current();
    logInfo("{} {} {}", build.productName, build.semanticVersion, build.buildId);

    // The other resource types came with the resource manager; textures load onto the render device once that exists.
    registerTextureResources(*ResMan::instance());
    startHeadset();
    // The window's mirror of the headset needs the headset's session; without one the start goes on at the desk.
    if (settings::useMirrorTexture.get()) MORVANE_ASSERT(gVrUtil, "You are trying to use gVrUtil when VR is disabled");
    if (windows().window().nativeHandle() != 0) m_surface = std::make_unique<WindowSurface>(windows());
    _addSystems(composition);
    if (!_composeSystems()) {
        requestExit("Composition failed", ExitCode::CompositionFailed);
        return;
    }
    // A start that turns sculpting off does so before the machine is described, and an observer's as well. The
    // instruction sets come first of the descriptions, before the system and the device.
    if (settings::disableSculpt.get() && SceneGraph::instance())
        SceneGraph::instance()->renderSettings().noSculpt = true;
    // An observer's machine is not described.
    if (!settings::observerMode.get()) _sendSystemInfoEvent();
    App::_onStart(composition);
    // The layer drawn over the finished picture of the desktop window has nothing to go on without one.
    if (PrimitiveDrawSystem* primitives = PrimitiveDrawSystem::instance(); primitives && primitives->primitiveDraw())
        primitives->primitiveDraw()->desktopWindowExists = windows().hasDesktopWindow();
    if (gRenderDevice) {
        sendGpuEvent(*gRenderDevice);
        setCrashGpuContext(*gRenderDevice);
    }
    pumpMainThreadUntil([] { return ResMan::instance()->pendingLoads() == 0; });
    if (gRenderDevice && SceneGraph::instance()) m_views = std::make_unique<SceneViews>();
    startHeadsetSession();
    if (gRenderDevice && settings::debugUIEnabled.get())
        m_developerGui = std::make_unique<ImGuiBackend>(*gRenderDevice, configurationName());
}

void VexaApp::_onStop() {
    // The back-end's textures and its context go before the device, and so do the headset's images.
    m_developerGui.reset();
    m_views.reset();
    m_steadiCamera = {};
    m_steadiTarget.reset();
    m_offscreenWindow.reset();
    m_desktopViewCamera.reset();
    m_desktopViewTexture = {};
    m_desktopViewTarget.reset();
    // Downloads that still run are left to finish; the cache keeps only what its budgets allow.
    zq::shape_search::ShapeSearchEngine::instance();
    zq::shape_search::cleanupCacheFolder();
    if (gVrUtil) {
        if (gRenderDevice) gRenderDevice->flush();
        gVrUtil->destroySession();
    }
    App::_onStop();
    VrUtil::shutdown();
}

void VexaApp::startHeadset() {
    if (!settings::vr.get() || gVrUtil) return;
    gVrUtil = new VrUtil;
    if (gVrUtil->initialize()) gVrUtil->querySystemProperties();
}

void VexaApp::startHeadsetSession() {
    if (!VrUtil::hasSystem()) return;
    sendHeadsetEvent(gVrUtil->m_systemName);
    m_hadHeadset = true;
    if (!gRenderDevice) return;
    if (!gVrUtil->startSession(*gRenderDevice)) requestExit("Failed to configure Rendering", ExitCode::RenderingFailed);
}

void VexaApp::updateHeadset() {
    if (!gVrUtil || !gRenderDevice) return;
    bool recreate = false;
    gVrUtil->pollEvents(recreate);
    // A headset without a session gets one, whoever found it: the poll, or the top bar's button that started VR.
    if (recreate || gVrUtil->m_session == XR_NULL_HANDLE) gVrUtil->startSession(*gRenderDevice);
    // A headset switched on after the start is described as it appears, whoever found it.
    const bool hasHeadset = VrUtil::hasSystem();
    if (hasHeadset && !m_hadHeadset) sendHeadsetEvent(gVrUtil->m_systemName);
    m_hadHeadset = hasHeadset;
    gVrUtil->waitFrame();
    VrUtil& vr = *gVrUtil;
    zq::syncHeadsetInput(vr);
    zq::inputBinder().setSpatialSnapshot(zq::spatialSnapshotOf(vr, vrPaused));
}

bool VexaApp::hasRenderDevice() const {
    return gRenderDevice != nullptr;
}

void VexaApp::flushRenderDevice() {
    gRenderDevice->flush();
}

bool VexaApp::pacedByHeadset() const {
    return VrUtil::hasSystem() && gVrUtil->isSessionVisible() && !settings::fakeHeadless.get();
}

RenderTarget* VexaApp::headsetTarget() const {
    if (!VrUtil::hasSystem()) return nullptr;
    VrUtil& vr = *gVrUtil;
    vr.waitFrame();
    // A paused headset keeps its session's frames going, without a picture: the frame ends with no layer. So does one
    // that the desktop stands in for, whose controllers still work the scene.
    if (vrPaused || settings::fakeHeadless.get()) {
        vr.beginFrame();
        return nullptr;
    }
    vr.prepareFrameViews();
    vr.beginFrame();
    // A frame whose eyes the headset cannot place is drawn from where they were last, and so shows what is there now.
    return vr.m_frameBegun && vr.eyesPlaced() ? vr.frameTarget() : nullptr;
}

void VexaApp::renderHeadset(SceneGraph& graph, RenderFrameInfo& frame, RenderTarget& target,
                            const WindowOverlay& overlay) {
    const VrUtil& vr = *gVrUtil;
    // The headset has an occlusion setting of its own.
    frame.ambientOcclusion = settings::enableAmbientOcclusionInVR.get();
    std::array<ViewEye, 2> eyes;
    for (int eye = 0; eye < 2; ++eye) {
        const auto& rect = vr.m_eyeRects[eye];
        eyes[eye] = {{rect[0], rect[1], rect[2], rect[3]},
                     makeViewCamera(true, VrUtil::kNearClip, VrUtil::kFarClip, vr.m_eyePose[eye],
                                    vr.m_eyeProjection[eye], vr.m_eyeProjection[eye])};
    }
    // The window may show what a camera node sees, or a calm camera that follows the head, rather than the first eye.
    const ViewCamera* mirror = nullptr;
    RenderTarget* mirrorTarget = nullptr;
    std::shared_ptr<SceneView> mirrorView;
    // While the steadied camera is on, the first eye may show in a corner, over whichever camera the window shows.
    HeadsetMirror options{.bothEyes = developerRenderToggles().sideBySide,
                          .letterbox = settings::letterboxVr.get(),
                          .eyeInCorner = m_steadiCamera.isEnabled() && zq::steadiCameraDebugValues().showInBottomLeft};
    // A minimised window shows nothing, so no camera renders for it.
    const bool windowShown = !windows().isMinimised();
    if (windowShown && m_desktopViewCamera && m_desktopViewTarget) {
        mirror = &*m_desktopViewCamera;
        mirrorTarget = m_desktopViewTarget.get();
        options.cameraOcclusion = frame.ambientOcclusion;
    } else if (windowShown && m_steadiCamera.isEnabled()) {
        // The calm camera stands in for the desktop's, and takes the desktop's occlusion setting.
        options.cameraOcclusion = settings::enableAmbientOcclusion.get();
        // Each eye as the headset renders it: its pose, its depth range and its depth convention.
        std::array<zq::SteadiEye, 2> steadiEyes;
        for (size_t eye = 0; eye < steadiEyes.size(); ++eye) {
            const ViewCamera& camera = eyes[eye].camera;
            steadiEyes[eye] = {.pose = vr.m_eyePose[eye],
                               .nearPlane = camera.nearPlane,
                               .farPlane = camera.farPlane,
                               .reversedDepth = camera.reversedDepth};
        }
        // At the first eye's size: the eye that the corner shows beside it.
        const auto& rect = vr.m_eyeRects[0];
        const auto width = uint32_t(rect[2] - rect[0]), height = uint32_t(rect[3] - rect[1]);
        if (!m_steadiTarget || m_steadiTarget->width() != width || m_steadiTarget->height() != height)
            m_steadiTarget = std::make_shared<RenderTarget>(
                *gRenderDevice,
                RenderTargetDesc{.width = width,
                                 .height = height,
                                 .colors = {{.format = PixelFormat::SRGB8A8, .usageFlags = TextureUsage::CopySource}},
                                 .depth = {.format = PixelFormat::D32F}});
        m_steadiCamera.update(float(frame.frameTime), *m_steadiTarget, steadiEyes);
        mirrorView = m_steadiCamera.sceneView();
        if (PrimitiveDrawSystem* primitives = PrimitiveDrawSystem::instance())
            if (primitives->primitiveDraw()) m_steadiCamera.drawFrustum(*primitives->primitiveDraw());
    }
    m_views->renderHeadsetFrame(graph, frame, target, eyes, overlay, m_offscreenWindow.get(), mirror, mirrorTarget,
                                std::move(mirrorView), options);
}

RefCountedResRef<Texture> VexaApp::desktopViewTexture(const std::optional<ViewCamera>& camera) {
    m_desktopViewCamera = camera;
    if (!camera || !gRenderDevice) return {};
    // The camera's picture has the output size while that is on, else the window's; the window shows it whole.
    const zq::CustomRenderSize& output = zq::customRenderSize();
    const Vec2i size = output.use && minComponent(output.size) > 0 ? output.size : windows().clientSize();
    const bool resized = !m_desktopViewTarget || int32_t(m_desktopViewTarget->width()) != size.x ||
                         int32_t(m_desktopViewTarget->height()) != size.y;
    // A window without area keeps the picture that it had, if any.
    if (resized && minComponent(size) > 0) {
        m_desktopViewTarget = std::make_shared<RenderTarget>(
            *gRenderDevice,
            RenderTargetDesc{.width = uint32_t(size.x),
                             .height = uint32_t(size.y),
                             .colors = {{.format = PixelFormat::SRGB8A8, .usageFlags = TextureUsage::CopySource}},
                             .depth = {.format = PixelFormat::D32F}});
        m_desktopViewTexture =
            RefCountedResRef<Texture>(ResMan::instance()->adopt(m_desktopViewTarget->colorTextureRef()));
    }
    return m_desktopViewTexture;
}

void VexaApp::logHeadsetSubmissionState(std::string_view reason) {
    if (gVrUtil) HeadsetUtil::logSubmissionState(reason);
}

void VexaApp::onResize(Vec2i size) {
    if (gRenderDevice && m_surface) {
        gRenderDevice->resize(size.x, size.y);
    } else if (gRenderDevice && minComponent(size) > 0) {
        m_offscreenWindow = std::make_shared<RenderTarget>(
            *gRenderDevice,
            RenderTargetDesc{.width = uint32_t(size.x),
                             .height = uint32_t(size.y),
                             .colors = {{.format = PixelFormat::SRGB8A8, .usageFlags = TextureUsage::CopySource}},
                             .depth = {.format = PixelFormat::D32F}});
    }
    App::onResize(size);
}

void VexaApp::fillRenderFrameInfo(RenderFrameInfo& frame, double seconds) const {
    frame = SceneGraph::instance()->renderSettings();
    frame.camera = m_desktopCamera;
    applyDeveloperRenderToggles(developerRenderToggles(), frame);
    frame.time = now();
    frame.frameTime = seconds;
    frame.contentScale = windows().window().contentScale();
    frame.ambientOcclusion = settings::enableAmbientOcclusion.get();
    frame.ambientOcclusionRadius = settings::ambientOcclusionRadius.get();
    frame.smoothShading = settings::useSmoothShading.get();
    frame.liveBooleanPreview = settings::experimentalLiveBoolPreview.get();
    // Selected and hovered objects are outlined in the theme's outline colour of each state.
    const auto outlineColor = [](ElementState state) {
        return packColorRGBA8(ElementStateColors::fromToken(ThemeColorToken::Outline, state));
    };
    frame.highlightColors = {outlineColor(ElementState::Default), outlineColor(ElementState::Hovered),
                             outlineColor(ElementState::Down), outlineColor(ElementState::Disabled)};
}

float VexaApp::desktopViewScale() const {
    // A software device spends nearly all of a frame on the view's pixels: while the picture moves, a quarter of them
    // keeps it following the hand, and the first frame at rest is drawn at full size.
    constexpr float kMovingScale = 0.5f;
    if (!gRenderDevice || !usesSoftwareProfile(*gRenderDevice)) return 1;
    const bool dragging = std::ranges::any_of(windows().mouse().buttons, std::identity{});
    const bool cameraMoves = m_cameraFingerprint != m_drawnCameraFingerprint;
    return dragging || cameraMoves ? kMovingScale : 1;
}

void VexaApp::debugUi(double seconds) {
    App::debugUi(seconds);
    if (!m_developerGui || !settings::debugUIEnabled.get()) return;
    const Vec2i size = windows().clientSize();
    m_developerGui->beginFrame(static_cast<float>(seconds), size.x, size.y);
}

void VexaApp::drawRenderSettingsPanel() {
    const FormwellSystem* host = FormwellSystem::instance();
    Core* core = host ? host->core() : nullptr;
    if (!core) return;
    raytraceSettingsWindow().draw(core->editor(), core->camera(), [this](RenderFrameInfo& frame, double seconds) {
        fillRenderFrameInfo(frame, seconds);
    });
    ImGui::Checkbox("Auto focus on level load", &core->developerWindows.autoFocusOnLevelLoad);
}

bool VexaApp::pictureMayHaveChanged() {
    // A headset's runtime asks for every frame, shown or not, and the developer windows may animate. Asking for the
    // headset's target here would wait for and begin its frame a second time.
    if (VrUtil::hasSystem()) return true;
    if (m_developerGui && settings::debugUIEnabled.get() && m_developerGui->showedWindows()) return true;
    if (m_views && m_views->hasFrameViews()) return true;
    // The sculpt thread's results reach the GPU over the next frames.
    if (const SculptSystem* sculpt = SculptSystem::instance(); sculpt && sculpt->manager())
        if (!sculpt->manager()->checkQueuesEmpty()) return true;

    ContentFingerprint camera;
    camera.add(m_desktopCamera.viewProjection);
    camera.add(m_desktopCamera.inverseViewPose);
    camera.add(windows().window().contentScale());
    m_cameraFingerprint = camera.digest();
    // The highlights wash over the surfaces for a moment, and each step of their fade is a picture of its own.
    ContentFingerprint highlights;
    if (const SceneGraph* graph = SceneGraph::instance()) {
        const RenderFrameInfo& settings = graph->renderSettings();
        highlights.add(settings.resolutionFlash);
        highlights.add(settings.resolutionFlashPose);
        highlights.add(settings.resolutionFlashKind);
        highlights.add(settings.selectionFlash);
        highlights.add(settings.wallpaperIcon);
        highlights.add(settings.wallpaperOpacity);
    }
    m_frameFingerprint = hashCombine(m_cameraFingerprint, highlights.digest());
    PrimitiveDrawSystem* primitives = PrimitiveDrawSystem::instance();
    if (GuiRenderingSystem* overlays = GuiRenderingSystem::instance();
        overlays && primitives && primitives->primitiveDraw())
        m_frameFingerprint = hashCombine(m_frameFingerprint, overlays->frameFingerprint(*primitives->primitiveDraw()));
    return m_frameFingerprint != m_drawnFingerprint;
}

void VexaApp::skipRender() {
    clearFrameLists();
    // At rest the write costs no frame, and a run that is ended by a signal keeps what it made.
    if (gRenderDevice) gRenderDevice->storeNewPipelines();
}

void VexaApp::clearFrameLists() {
    // What was collected for this frame has been drawn, or would draw what the window shows.
    if (PrimitiveDrawSystem* primitives = PrimitiveDrawSystem::instance())
        if (primitives->primitiveDraw()) primitives->primitiveDraw()->clear();
    if (GuiRenderingSystem* overlays = GuiRenderingSystem::instance()) {
        // Behind a dialog a frame is being built, and what it has registered is its own.
        if (m_behindDialog)
            overlays->clearDrawn();
        else
            overlays->clearFrame();
    }
}

void VexaApp::applyFrozenCamera(RenderFrameInfo& frame) {
    if (!frame.freezeCulling) {
        m_frozenCamera.reset();
        m_views->setEyeCamera({});
        return;
    }
    if (!m_frozenCamera) m_frozenCamera = frame.camera;
    m_views->setEyeCamera(frame.camera);
    frame.camera = *m_frozenCamera;
    const color4 kFrozenFrustumColor{0, 0, 0.5f, 1};
    if (PrimitiveDrawSystem* primitives = PrimitiveDrawSystem::instance(); primitives && primitives->primitiveDraw())
        primitives->primitiveDraw()->addFrustum(m_frozenCamera->worldFrustum, Mat4::identity(), kFrozenFrustumColor);
}

void VexaApp::drawSculptDebugGeometry(const RenderFrameInfo& frame) {
    SculptSurfaceRenderer* renderer = SculptSurfaceRenderer::instance();
    if (!renderer) return;
    const SculptDebugFlags flags = sculptDebugFlags(developerRenderToggles(), frame.noSculpt);
    renderer->debugFlags = flags;
    PrimitiveDrawSystem* primitives = PrimitiveDrawSystem::instance();
    if (flags == SculptDebugFlags::None || !primitives || !primitives->primitiveDraw()) return;
    PrimitiveDraw& draw = *primitives->primitiveDraw();
    renderer->forEachInstance([&](const SculptLayerInstance& instance) {
        if (!instance.layer) return true;
        const cow<SculptState> state = instance.layer->publishedState();
        const ScopedDrawTransform inVoxels(draw, instance.getVoxelPose(*state));
        for (const SculptDebugBox& box : sculptDebugBoxes(*state, flags))
            draw.addWireBox(box.box, Mat4::identity(), box.color);
        return true;
    });
}

bool VexaApp::render(double seconds, bool updated) {
    SceneGraph* graph = SceneGraph::instance();
    if (!m_views || !graph) return true;
    RenderFrameInfo frame;
    fillRenderFrameInfo(frame, seconds);
    drawSculptDebugGeometry(frame);
    if (const std::span<DepthPyramid> pyramids = m_views->mainView()->depthPyramids(); !pyramids.empty())
        developerRenderToggles().depthPyramidLevels = static_cast<int32_t>(pyramids.front().levels.size());
    RenderTarget* headset = headsetTarget();
    if (headset) frame.camera = headCamera(*gVrUtil);
    applyFrozenCamera(frame);
    // The desktop interface goes over the scene, at the window's size, and the developer windows over both.
    const auto drawDeveloperWindows = [this](const RenderTarget& window) {
        if (m_developerGui && settings::debugUIEnabled.get() && !m_behindDialog) m_developerGui->render(window);
    };
    const auto drawInterface = [&](RenderCommandContext&, const RenderTarget& window) {
        if (LogicalScreenRenderer* screen = LogicalScreenRenderer::instance())
            screen->blitLogicalScreenResized(frame, window);
        drawDeveloperWindows(window);
    };
    // Capture mode's custom resolution sizes the desktop picture; the window shows it letterboxed.
    const zq::CustomRenderSize& custom = zq::customRenderSize();
    m_views->setDesktopRenderSize(custom.use ? static_cast<uint32_t>(custom.size.x) : 0,
                                  custom.use ? static_cast<uint32_t>(custom.size.y) : 0);
    // The calm camera lasts while the headset shows the scene, the window has room for it and it is wanted; when it
    // comes back it starts at the head again rather than easing over from where it was left.
    if (!headset || !m_steadiCamera.isEnabled() || windows().isMinimised()) m_steadiCamera = {};
    if (headset) {
        renderHeadset(*graph, frame, *headset, drawInterface);
    } else if (m_offscreenWindow) {
        m_views->renderOffscreenFrame(*graph, frame, *m_offscreenWindow);
        drawDeveloperWindows(*m_offscreenWindow);
    } else {
        m_views->setDesktopViewScale(desktopViewScale());
        m_views->renderDesktopFrame(*graph, frame, drawInterface,
                                    m_behindDialog ? DesktopPicture::Last : DesktopPicture::Rendered);
    }
    if (gVrUtil) {
        // A paused headset shows nothing: its cameras stay as they were until it shows the scene again.
        if (headset) gVrUtil->switchPassthrough(settings::passthrough.get());
        gVrUtil->endFrame();
    }

    m_drawnFingerprint = m_frameFingerprint;
    m_drawnCameraFingerprint = m_cameraFingerprint;
    return true;
}

void VexaApp::afterRender(double) {
    clearFrameLists();
}

void VexaApp::renderBehindDialog() {
    m_behindDialog = true;
    renderFrame(0, false);
    m_behindDialog = false;
}

} // namespace zq
