#include "editor/host/Core.h"

#include <limits>

#include "editor/host/BooleanOpStatsPanel.h"
#include "editor/host/ColorPickerTest.h"
#include "editor/host/CsgDebugPanel.h"
#include "editor/host/FalloffCurvesWindow.h"
#include "editor/host/LevelSetDebugger.h"
#include "editor/host/PatchDemoWindows.h"
#include "editor/host/SculptMeshDebuggerWindow.h"
#include "editor/host/StampSlicePreview.h"
#include "engine/core/Timers.h"
#include "engine/devui/profiling/TimerPanel.h"

#include "editor/host/DevTweaksWindow.h"
#include "editor/host/Diagnostics.h"
#include "editor/host/GizmoTuningWindow.h"
#include "editor/host/InstanceDrawing.h"
#include "editor/host/RaytraceSettingsWindow.h"
#include "editor/host/StudioLighting.h"

#include "editor/document/forms/FormBigData.h"
#include "editor/editing/nodes/RefArtManager.h"
#include "editor/feedback/ControllerModels.h"
#include "editor/feedback/GizmoRenderer.h"
#include "editor/feedback/GuiRenderingSystem.h"
#include "editor/feedback/HapticProfiles.h"
#include "editor/feedback/ToolVisual.h"
#include "editor/host/FormwellSystem.h"
#include "editor/input/InputBinder.h"
#include "editor/input/InteractionArbiter.h"
#include "editor/input/ShortcutManager.h"
#include "editor/input/ToolLog.h"
#include "editor/panels/GuiCore.h"
#include "editor/panels/camera/RenderOutput.h"
#include "editor/panels/spatial/SpatialPlacement.h"
#include "editor/settings/DevTweaks.h"
#include "editor/settings/InterfaceSettings.h"
#include "editor/settings/LegacyPreferences.h"
#include "editor/settings/ViewSettings.h"
#include "editor/settings/VrSettings.h"
#include "engine/app/App.h"
#include "engine/core/Log.h"
#include "engine/core/async/ConcurrencyLimitedExecutor.h"
#include "engine/core/async/PolledExecutor.h"
#include "engine/devui/EditorUISystem.h"
#include "engine/draw/PrimitiveDraw.h"
#include "engine/entity/transaction/TransactionStack.h"
#include "engine/gpu/RenderDevice.h"
#include "engine/gpu/RenderDeviceSystem.h"
#include "engine/reflect/FeatureFlags.h"
#include "engine/reflect/ShellSettings.h"
#include "engine/render/SceneGraph.h"
#include "engine/render/lights/DebugSpotLight.h"
#include "engine/render/mesh/MeshRenderer.h"
#include "engine/window/PlatformWindowManager.h"
#include "engine/xr/VrUtil.h"
#include "sculpt/render/SculptSurfaceRenderer.h"
#include "sculpt/volume/runtime/SculptSystem.h"
#include "ui/theme/Theme.h"
#include "ui/units/NumberText.h"
#include "ui/widgets/notices/Feedback.h"

namespace zq {
namespace {

const DependsOn<Core, EditorUISystem, GuiRenderingSystem, RenderDeviceSystem, SceneGraph, SculptSystem> dependencies;
const Uses<Core, FormwellSystem, SculptSurfaceRenderer> uses;

using enum NamedInput;

constexpr int kGridDisplayCount = 3;
/// A press starts a highlight for this long; hovering keeps one for as long as it lasts.
constexpr float kFlashSeconds = 0.125f;
constexpr float kWhileHovered = std::numeric_limits<float>::epsilon();
/// Packed sRGB, red in the lowest byte: the accent blue of resolutions.
constexpr uint32_t kResolutionColour = 0xffeb8025;
/// What the resolution highlight concerns: the surface under the resolution picker, the layer of a change or of a scope
/// in a group, or the layer that is the scope.
constexpr int32_t kResolutionUnderPointer = 1, kResolutionOfLayer = 2, kResolutionOfScopeLayer = 3;
/// The picker's cells take no colour of their own.
constexpr uint32_t kPickedResolutionColour = 0;
/// The interface scales that the scale commands accept, in percent.
constexpr int32_t kLeastUiScalePercent = 25, kGreatestUiScalePercent = 400;
/// The headless reminder shows again after this long.
constexpr std::chrono::seconds kHeadlessReminderPeriod{300};

/// The user's interface scale, kept within what the scale commands accept: a stored 0 would divide the interface's
/// sizes by nothing.
float userInterfaceScale() {
    return std::clamp(settings::uiScale2d.get(), kLeastUiScalePercent / 100.f, kGreatestUiScalePercent / 100.f);
}

bool isVrPaused() {
    const App* app = App::instance();
    return app && app->vrPaused;
}

/// What keeps a gizmo handle at a point of the scene the same size on the screen, as the coordinator's handles last saw
/// the view; 1 without a coordinator.
std::function<float(Vec3)> gizmoScaleOf(const std::optional<Coordinator>& coordinator) {
    const GizmoHandles* handles = coordinator ? &coordinator->toolShared().gizmoHandles : nullptr;
    return [handles](Vec3 point) { return handles ? handles->viewScale(point) : 1; };
}

/// Around every instance that the scene shows, in the scene.
Aabb3f shownBounds(const InstanceCache& cache) {
    Aabb3f bounds = Aabb3f::empty();
    for (int32_t instance = 0; instance < cache.count(); ++instance)
        if (!cache.hidden[instance]) bounds.extend(cache.sceneBounds[instance]);
    return bounds;
}

} // namespace

bool isVrActive() {
    return gVrUtil && VrUtil::hasSystem() && gVrUtil->isSessionVisible() && !settings::fakeHeadless.get() &&
           !isVrPaused();
}

Core::Core(CoreServices services)
    : m_services(std::move(services)),
      m_noise(m_services.audio, settings::volume2d.get()),
      m_graph(m_services.layers),
      m_editor(m_graph, this) {
    m_services.windows.closeHandler = [this] { quitRequested = true; };
    ShortcutManager::instance().reloadShortcuts();
    // The sounds exist now; each also buzzes the controllers.
    buildHapticProfiles();
    connectSoundEventHaptics();
    _registerDebugWindows();
    if (m_services.sceneGraph) {
        m_meshRenderer = std::make_shared<ZqMeshRenderer>(*m_services.sceneGraph);
        m_meshRenderer->_onAddedToScene();
    }
}

Core::~Core() {
    m_services.windows.closeHandler = nullptr;
    m_coordinator.reset();
}

void Core::reset() {
    const ScopedTimer timer("zq::Core::reset");
    m_coordinator.reset();
    m_editor.newDocument();
    m_coordinator.emplace(m_editor, false);
    m_editor.updateInstanceCache();
}

ToolCamera Core::toolCamera() const {
    const CameraConfig& config = m_camera.getCameraConfig();
    return {.pose = m_camera.getPose(),
            .fovDegrees = config.fov,
            .orthographic = config.camType == CameraType::Orthographic,
            .orthographicSize = m_camera.orthoScale() * 0.5f,
            .nearDistance = config.near()};
}

Pose Core::viewerPose() const {
    if (isVrActive()) {
        const Pose head = m_services.input.pose(RugFromScene).inverse() * m_services.input.pose(RugFromHeadset);
        if (head.isFinite()) return head;
    }
    return toolCamera().pose;
}

bool Core::isMinimised() const {
    return m_services.windows.isMinimised() && !isVrActive();
}

float Core::averageFrameSeconds() const {
    const size_t count = std::min(m_framesTimed, m_frameSeconds.size());
    if (count == 0) return 0;
    float sum = 0;
    for (size_t index = 0; index < count; ++index)
        sum += m_frameSeconds[index];
    return sum / float(count);
}

bool Core::update(float seconds) {
    beginProfilingFrame();
    const ScopedTimer coreTimer("Core");
    // Frames are timed by the clock: the step that they are given stops growing at a tenth of a second.
    const Clock::time_point now = Clock::now();
    if (m_lastFrameStart)
        m_frameSeconds[m_framesTimed++ % m_frameSeconds.size()] =
            static_cast<float>(std::chrono::duration<double>(now - *m_lastFrameStart).count());
    m_lastFrameStart = now;
    {
        const ScopedTimer messages("New Message Frame");
        if (!m_firstFrameTick) m_firstFrameTick = static_cast<uint64_t>(Clock::ticks());
        m_statusLines.clear();
    }
    if (EditorUISystem::isFrameOpen()) {
        showWarningsAndErrorsWindow(AssertionLog::instance(), *m_firstFrameTick);
        // The flags keep their last value while the host is hidden.
        const EditorUISystem* host = EditorUISystem::instance();
        if (host && host->isShown() && developerWindows.showGizmoTuning) guiGizmoTuning();
    }
    importLegacyPreferences();
    zgui::setForceUSPunctuation(settings::forceUSPunctuation.get());
    // While a text field or a shortcut capture has the keys, they are no shortcuts.
    m_services.windows.keyboard().setTakenByGui(m_services.gui && m_services.gui->isTakingKeys());
    // The log switches at the start of the frame after the one in which it was asked for.
    if (std::exchange(m_toggleToolLog, false)) ToolLog::instance().setLogging(!ToolLog::instance().isLogging());
    m_services.input.update();
    if (isMinimised()) return false;
    updateDebugToolBar();
    updateVrPause();
    placeSoundAnchors();
    m_toggleToolLog = m_services.input.wasPressed(ToggleToolLog);

    // A document that is still loading would land in the new one, and a change that is still being made, such as a
    // stroke, would be cut off in the middle: the new document waits for the end of both.
    const bool changeUnderWay = m_editor.undoStack().isGroupOpen();
    // A save that waited for a scene to come in is of the document that it was asked for in, before any other.
    if (m_saveRequest && !m_services.arbiter.isBlockingAll() && !changeUnderWay)
        saveDocumentThen(*std::exchange(m_saveRequest, std::nullopt), std::exchange(m_afterSave, nullptr));
    if (resetRequested && !m_services.arbiter.isBlockingAll() && !changeUnderWay) {
        resetRequested = false;
        reset();
    }
    if (g_signals.isSet(Signal::QuickSave)) saveDocument({});
    // A document named on the command line or by a later start is opened as one chosen from the recent list.
    if (std::optional<Path> named = App::instance() ? App::instance()->takePendingDocument() : std::nullopt) {
        chosenDocumentPath() = std::move(named);
        raise(Signal::Scene, SceneEvent::OpenDirect);
    }
    if (m_openRequest && !m_services.arbiter.isBlockingAll() && !changeUnderWay)
        openScene(*std::exchange(m_openRequest, std::nullopt));
    updateCamera();

    if (g_signals.isSet(Signal::ToggleViewGrid)) {
        const int next = (static_cast<int>(settings::gridDisplayType.get()) + 1) % kGridDisplayCount;
        settings::gridDisplayType.set(static_cast<GridDisplay>(next));
    }
    m_overlay.gridShown = settings::gridDisplayType.get() != GridDisplay::None;
    if (m_overlay.gridShown) m_guides.request(GuideVisuals::Guide::Grid);

    updateAppMode();
    // The output size is that of the stills in Capture, and in the headset that of the picture of the scene camera
    // that the window follows: there the picture takes it while its option is on, whether or not the panel that sets
    // it is open. Everywhere else the window's picture has the window's size.
    const bool showsOutput =
        m_appMode == AppMode::Capture || (isVrActive() && m_graph.contains(m_camera.possessedNode()));
    publishCustomRenderSize(
        showsOutput ? CustomRenderSize{.size = clampedOutputResolution(settings::renderOutputResolution.get()),
                                       .use = settings::useCustomRenderResolution.get()}
                    : CustomRenderSize{});
    updateLiveImage();
    updateInterface();
    applyUiScale(Signal::SetUiScale2d, settings::uiScale2d);
    applyUiScale(Signal::SetUiScale3d, settings::uiScale3d);
    // The interface publishes what it and the shortcuts raised; without one, that happens here.
    if (IGuiCore* gui = m_services.gui) {
        const Vec2 window(m_services.windows.clientSize());
        // A window smaller than the interface shows all of it smaller, rather than a part of it.
        const float contentScale = m_services.input.vector(WindowContentScale).y;
        m_interfaceScale = scaleToFit(contentScale * userInterfaceScale(), window, gui->neededSize(),
                                      contentScale * kLeastUiScalePercent / 100.f);
        gui->update({.input = interfaceInput(m_interfaceScale),
                     .windowSize = window,
                     .scale = m_interfaceScale,
                     .pointerInUse = m_services.input.isDown(PointerInputInUse),
                     .developerWindowHasInput = developerWindowHasInput(),
                     .poses = interfacePoses()},
                    {.feedback = &m_editor.feedback(),
                     .editor = &m_editor,
                     .coordinator = coordinator(),
                     .camera = &m_camera,
                     .cameraPreview = &m_cameraPreview,
                     .core = this,
                     .rendering = GuiRenderingSystem::instance(),
                     .arbiter = &m_services.arbiter,
                     .mode = m_appMode,
                     .averageFrameSeconds = averageFrameSeconds(),
                     .frameSeconds = seconds,
                     .frameStartSeconds = App::instance() ? App::instance()->now() : 0,
                     .headsetViewLive = isVrActive(),
                     .headsetFocused = VrUtil::hasFocusedSession() && !isVrPaused(),
                     .worldFromScene = worldFromScene()});
        // A press on the interface is the interface's alone, and so is the Esc that closes a dialog or a menu.
        if (!gui->isOutOfReach()) m_services.input.wasPressed(PrimaryAction, true);
        if (gui->isShowingDialog() || gui->tookCancel()) {
            m_services.input.wasPressed(Cancel);
            m_services.input.wasPressed(ScopeOut);
        }
    } else {
        g_signals.publish();
    }
    if (const auto command = g_signals.payload<SceneEvent>(Signal::Scene)) runSceneCommand(*command);
    if (g_signals.isSet(Signal::ImportScene)) importScene();
    toggleSymmetries();

    updateDocument();
    {
        const ScopedTimer noise("Noisemaker");
        const bool headsetLive = isVrActive();
        if (headsetLive != m_vrVisible) selectAudioDevice(headsetLive);
        updateSound(seconds, headsetLive);
    }
    drawScene(seconds);
    remindOfHeadlessMode();
    updateLighting();
    drawDeveloperViews();
    if (ToolLog::instance().isLogging()) ToolLog::instance().advance();
    return true;
}

void Core::updateAppMode() {
    // While the headset shows the scene the editor models: the stills and the exports are the desktop's.
    const std::optional<AppMode> mode =
        isVrActive() ? std::optional(AppMode::Model) : g_signals.payload<AppMode>(Signal::ChangeMode);
    if (!mode || *mode == m_appMode) return;
    m_appMode = *mode;
}

void Core::remindOfHeadlessMode() {
    if (!settings::fakeHeadless.get() || !m_services.input.isDown(SpatialInputInUse)) return;
    const Clock::time_point now = Clock::now();
    if (m_lastHeadlessReminder && now - *m_lastHeadlessReminder <= kHeadlessReminderPeriod) return;
    m_lastHeadlessReminder = now;
    showInfoToast("Toast.VR.HeadlessReminder");
}

void Core::updateDebugToolBar() {
    if (g_signals.isSet(Signal::ToggleDebugToolBar) || g_signals.isSet(Signal::ToggleDebugToolBarViaKeyPad))
        showDebugToolBar = !showDebugToolBar;
    if (EditorUISystem::mode() == EditorUISystem::Mode::Off) showDebugToolBar = false;
    if (EditorUISystem* host = EditorUISystem::instance()) host->setShown(showDebugToolBar);
}

void Core::updateVrPause() {
    App* app = App::instance();
    if (!app || !(g_signals.isSet(Signal::TogglePauseVR) || g_signals.isSet(Signal::TogglePauseVRWithFKey))) return;
    // Only a session that has the headset's focus can be paused; a pause is lifted in any state.
    if (app->vrPaused)
        app->vrPaused = false;
    else if (VrUtil::hasFocusedSession())
        app->vrPaused = true;
}

GuiUpdateContext Core::interfacePoses() const {
    const InputBinder& input = m_services.input;
    // Without the headset's view the viewer is the desktop camera, which looks at the scene where it stands.
    const bool live = isVrActive();
    return {.sceneFromRug = input.pose(RugFromScene),
            .head = live ? input.pose(RugFromHeadset) : worldFromScene() * m_camera.getPose(),
            .pointer = m_coordinator ? m_coordinator->toolShared().interfacePointerPose(input) : Pose::identity(),
            .primaryDevice = input.pose(RugFromPrimaryDevice) * primaryHandPanelOffset(),
            .paletteAnchor = input.pose(RugFromSupportDevice) * paletteAnchorOffset(settings::isLeftHanded3d.get())};
}

bool Core::developerWindowHasInput() const {
    const App* app = App::instance();
    return app && app->guiWantsInput() && m_services.input.isDown(WindowHovered);
}

zgui::ZoneInput Core::interfaceInput(float scale) const {
    // The developer windows that have the mouse or the keyboard take both: the interface sees neither.
    const bool developer = developerWindowHasInput();
    zgui::ZoneInput input = _makeInputForZq(m_services.input, m_services.arbiter, scale, developer);
    if (developer) return input;
    const std::span<const uint32_t> typed = m_services.windows.keyboard().editCodes();
    input.typed.assign(typed.begin(), typed.end());
    Window& window = m_services.windows.window();
    input.getClipboard = [&window] { return window.clipboardText(); };
    input.setClipboard = [&window](std::string_view text) { window.setClipboardText(std::string(text)); };
    return input;
}

void Core::updateCamera() {
    InputBinder& input = m_services.input;
    m_pointerRay.reset();
    if (input.isDown(SpatialInputInUse)) {
        m_grabCamera.update(input);
        if (m_services.publishDesktopCamera) m_services.publishDesktopCamera(m_grabCamera.mirrorCamera());
        // The picture of a scene camera has the shape that it is rendered at.
        const CustomRenderSize& output = customRenderSize();
        const Vec2 window =
            output.use && minComponent(output.size) > 0 ? Vec2(output.size) : input.vector(WindowExtent);
        m_camera.updateInHeadset(&m_editor, window.y > 0 ? window.x / window.y : 1);
    }
    // The tools place their work in the scene through the pose that the frame draws it with, and the desktop's view
    // looks into the scene where the frame draws it.
    input.state(RugFromScene).pose = worldFromScene();
    m_camera.viewOrigin = worldFromScene();
    if (!input.isDown(PointerInputInUse)) return;

    const Vec2 extent = input.vector(WindowExtent);
    m_aspect = extent.y > 0 ? extent.x / extent.y : 1;
    const CustomRenderSize& custom = customRenderSize();
    if (custom.use && minComponent(custom.size) > 0 && extent.y > 0) {
        // The scene is rendered at the custom size and shown letterboxed, centred in the window: the camera takes the
        // picture's aspect, and the pointer is measured in the picture's heights, as the tools read it.
        const FittedRects shown = fitRect(
            {{0, 0}, custom.size}, {{0, 0}, {static_cast<int32_t>(extent.x), static_cast<int32_t>(extent.y)}}, true);
        m_aspect = static_cast<float>(custom.size.x) / static_cast<float>(custom.size.y);
        if (shown.destination.height() > 0) {
            const float heights = extent.y / static_cast<float>(shown.destination.height());
            input.state(PointerPosition).vector *= heights;
            input.state(PointerDelta).vector *= heights;
        }
    }
    const Ray ray = m_camera.pointerRay(input.vector(PointerPosition));
    m_pointerRay = ray;
    Ray probe = ray;
    const std::optional<SurfaceHit> hit = m_editor.raycastSurface(probe, m_editor.scopeIsolated);
    // The interface found where the pointer rests in the frame before.
    const bool pointerOnInterface = m_services.gui && !m_services.gui->isOutOfReach();
    // The arbiter learns of the developer windows after the camera has moved, and so the camera asks them itself.
    const bool wheelOnWindow = developerWindowHasInput();
    // The camera stands in the scene, which the hands may have carried: what it draws stands there too.
    std::optional<ScopedDrawTransform> inScene;
    if (g_primitiveDraw) inScene.emplace(*g_primitiveDraw, worldFromScene());
    m_camera.update(input, m_services.arbiter,
                    {.editor = &m_editor,
                     .hover = hit ? std::optional(hit->position) : std::nullopt,
                     .aspect = m_aspect,
                     .openView = m_services.gui ? m_services.gui->openView() : Rect2f{{0, 0}, {1, 1}},
                     .pointerOnInterface = pointerOnInterface,
                     .wheelTaken = wheelOnWindow});
    // A ray that the tools handed over for this frame, such as the controller's while scoping, picks in its place.
    if (!m_editor.hoverQuery) m_editor.hoverQuery = HoverQuery{.ray = ray};
}

void Core::updateLiveImage() {
    std::optional<ViewCamera> camera;
    if (m_appMode != AppMode::Capture && isVrActive() && m_graph.contains(m_camera.possessedNode()))
        camera = cameraNodeView(m_camera.getCameraConfig(), worldFromScene() * m_camera.getPose());
    const RefCountedResRef<Texture> texture =
        m_services.desktopViewTexture ? m_services.desktopViewTexture(camera) : RefCountedResRef<Texture>();
    // Capture mode leaves the images as they are.
    if (m_appMode != AppMode::Capture) RefArtManager::setLiveImage(m_editor, texture);
}

void Core::updateInterface() {
    const ScopedTimer timer("Interface");
    m_services.input.finishFrame();
    // The window manager keeps the setting equal to the mode it has put the window in.
    if (g_signals.isSet(Signal::ToggleFullscreen)) m_services.windows.setFullscreen(!settings::fullscreen.get());
    if (std::exchange(quitRequested, false)) raise(Signal::Quit);
    if (g_signals.isSet(Signal::Quit)) {
        if (!m_editor.hasUnsavedChanges())
            m_services.exit("User quit from menu");
        else
            raise(Signal::QuitDialog, DialogAction::Open);
    }
}

void Core::applyUiScale(Signal signal, UserProperty<float>& scale) {
    const std::optional<int32_t> percent = g_signals.payload(signal);
    // A scale of 0 would divide the interface's sizes by nothing.
    if (!percent || *percent < kLeastUiScalePercent || *percent > kGreatestUiScalePercent) return;
    const float value = *percent / 100.f;
    if (value != scale.get()) scale.set(value);
}

void Core::toggleSymmetries() {
    const bool mirror = g_signals.isSet(Signal::ToggleMirrorSymmetry);
    const bool radial = g_signals.isSet(Signal::ToggleRadialSymmetry);
    if (!mirror && !radial) return;
    // The new state is the opposite of the active layer's, and the change is a step of its own, which undo takes back.
    const NodeRef active = m_editor.getActiveLayer();
    const LayerSymmetry current = active ? m_graph.getSymmetries(active) : LayerSymmetry{};
    std::optional<EditorXaGroup> group = EditorXaGroup::open(m_editor, "Symmetry");
    if (!group) return;
    if (mirror) m_editor.setLayerMirrorOnSelection(*group, !current.mirrorEnable);
    if (radial) m_editor.setLayerRadialOnSelection(*group, !current.radialEnable);
}

void Core::runSceneCommand(SceneEvent command) {
    switch (command) {
        case SceneEvent::New:
            raise(Signal::WelcomeMenu, DialogAction::Close);
            if (!m_editor.hasUnsavedChanges())
                resetRequested = true;
            else
                raise(Signal::NewConfirmDialog, DialogAction::Open);
            break;
        case SceneEvent::Open:
            raise(Signal::WelcomeMenu, DialogAction::Close);
            if (!m_editor.hasUnsavedChanges())
                openScene();
            else
                raise(Signal::OpenConfirmDialog, DialogAction::Open);
            break;
        case SceneEvent::OpenDirect:
            raise(Signal::WelcomeMenu, DialogAction::Close);
            if (!chosenDocumentPath()) break;
            if (!m_editor.hasUnsavedChanges())
                requestOpenDocument(chosenDocumentPath());
            else
                raise(Signal::OpenDirectConfirmDialog, DialogAction::Open);
            break;
        case SceneEvent::PaletteSave: saveDocument({}); break;
        case SceneEvent::TopBarSave: saveDocument({.forceDialog = true}); break;
        case SceneEvent::TopBarSaveAs: saveDocument({.saveAs = true, .forceDialog = true}); break;
        case SceneEvent::Revert:
            if (m_editor.hasUnsavedChangesToFile()) raise(Signal::RevertConfirmDialog, DialogAction::Open);
            break;
        default: break;
    }
}

void Core::connectStampRenderers() {
    if (!m_coordinator) return;
    GuiRenderingSystem* overlays = GuiRenderingSystem::instance();
    ToolVisual* visual = overlays ? overlays->toolVisual.get() : nullptr;
    ToolShared& shared = m_coordinator->toolShared();
    shared.stampCache.setToolVisual(visual, visual ? &visual->device() : nullptr);
    shared.parametricStampCache.setProgramRegistry(visual ? &visual->device().programRegistry() : nullptr);
    shared.shapeTreeCache.setStampRenderer(overlays ? overlays->stampRenderer.get() : nullptr);
}

void Core::updateDocument() {
    const ScopedTimer timer("Core Update");
    if (!m_editor.hasDocument() || m_editor.scopePath().elements.empty()) m_editor.newDocument();
    if (!m_editor.isExclusiveGroupOpen()) {
        const ScopedTimer hits("Detect Hits");
        m_editor.detectHits(m_editor.scopeIsolated);
    }
    {
        const ScopedTimer hover("Update Hover State");
        m_graph.clearHovered();
        m_editor.applyHoverState();
        // A ray that no detection took this frame is stale by the next one, which writes its own.
        m_editor.hoverQuery.reset();
    }

    // Its end comes back through the main thread's queue.
    autosaveIfNeeded(m_editor, m_services.background, m_services.serial, m_services.mainThread);
    m_services.mainThread.drain();
    m_services.arbiter.beginFrame();
    // Capture frames the still: the camera has the view, and beside it only the interface, the depth sample and the
    // turn of the lights.
    if (m_appMode == AppMode::Capture)
        m_services.arbiter.wake(Interaction::Camera, ~InteractionSet{Interaction::Interface, Interaction::DepthSample,
                                                                     Interaction::LightingNavigation});
    _updateInteractions();
    connectStampRenderers();
    m_movePreview.clear();
    // A tool that moves a camera shows its preview again in each frame; the interface of the next frame draws it.
    m_cameraPreview.active = false;
    // The tools work where the scene is drawn, whichever device has the input; with the controllers the viewer is the
    // head.
    const bool spatial = m_services.input.isDown(SpatialInputInUse);
    const Pose roomFromScene = m_services.input.pose(RugFromScene);
    ToolCamera camera = toolCamera();
    if (spatial) {
        const Pose head = roomFromScene.inverse() * m_services.input.pose(RugFromHeadset);
        if (head.isFinite()) camera.pose = head;
    }
    const Pose viewer = viewerPose();
    if (m_coordinator)
        m_coordinator->update(m_editor, {.input = m_services.input,
                                         .arbiter = m_services.arbiter,
                                         .signals = g_signals,
                                         .camera = camera,
                                         .viewer = viewer,
                                         .desktopCamera = toolCamera().pose,
                                         .aspect = m_aspect,
                                         .cameraPreview = &m_cameraPreview,
                                         .roomFromScene = roomFromScene,
                                         .mode = m_appMode,
                                         .movePreview = &m_movePreview});

    updateHighlights();
    // The Move tool works on what is selected, where an empty layer is of no use; the other tools fill the selected
    // layer next.
    m_editor.collectGarbage(isMoveToolCurrent());
    m_editor.updateInstanceCache();
    m_editor.updateCsgForms();
}

bool Core::isMoveToolCurrent() const {
    return m_coordinator && m_coordinator->currentToolName() == ToolName::Move;
}

Pose Core::worldFromScene() const {
    // The headset shows the document where the hands have carried it, also while the mouse has the input; the desktop,
    // and a headset that is paused or has lost the focus, where it lies.
    return VrUtil::hasFocusedSession() && !isVrPaused() ? m_grabCamera.scenePose() : Pose();
}

ViewCamera Core::desktopViewCamera() const {
    return m_camera.makeViewCameraInOrigin(m_camera.getCameraConfig());
}

void Core::drawScene(float seconds) {
    const Pose scenePose = worldFromScene();
    // A frame at rest is not drawn, and what it added would be drawn again with the next frame's own.
    if (m_meshRenderer) m_meshRenderer->dropUndrawn();
    PrimitiveDraw* primitives = g_primitiveDraw;
    GuiRenderingSystem* overlays = GuiRenderingSystem::instance();
    if (SculptSurfaceRenderer* sculpt = SculptSurfaceRenderer::instance())
        drawInstances(m_editor, scenePose, isMoveToolCurrent(), VisibilityMode::All, m_movePreview,
                      sculpt->layerInstances(), sculpt->overlapPairs(), m_meshRenderer.get(), primitives,
                      overlays && overlays->primitivePreview ? &overlays->primitivePreview->vertices : nullptr,
                      m_camera.possessedNode(), isVrActive(), &m_cameraPreview);

    m_camera.drawPivotMarker(m_guides, m_services.arbiter, gizmoScaleOf(m_coordinator), scenePose);
    if (primitives && devTweaks().showFocusingMetrics) {
        const ScopedDrawTransform scene(*primitives, scenePose);
        m_camera.drawFocusingMetrics(*primitives);
    }
    if (primitives) {
        drawExitStageBlocks(*primitives, (scenePose * m_editor.sceneFromScopeNode()).toMatrix());
        const ScopedTimer timer("LevelSet bad block Debug Draw");
        const ScopedDrawTransform scene(*primitives, scenePose);
        levelSetDebugger().drawBadPairs(*primitives);
    }
    drawControllers(seconds);
    const EditorUISystem* host = EditorUISystem::instance();
    if (primitives && host && host->isShown() && developerWindows.showToolLog) {
        // While the headset shows the scene the charts stand beside the support hand, where its controller is drawn;
        // the desktop has no support device, and there they stand at the scene's origin.
        const Pose sceneFromSupport =
            isVrActive() ? scenePose.inverse() * m_services.input.pose(RugFromSupportDevice) : Pose::identity();
        const ScopedDrawTransform scene(*primitives, scenePose);
        drawToolLogPlot(*primitives, sceneFromSupport);
    }
    const GuideVisuals::Targets guides{
        .primitives = primitives,
        .grid = overlays ? overlays->gridRenderer.get() : nullptr,
        .render = m_services.sceneGraph ? &m_services.sceneGraph->renderSettings() : nullptr};
    // Capture shows the still as it will be, without the grid, the glyphs or the highlights.
    if (m_appMode == AppMode::Capture)
        m_guides.hide(guides);
    else
        drawGuides(seconds, guides);
    if (m_services.publishDesktopCamera && !m_services.input.isDown(SpatialInputInUse))
        m_services.publishDesktopCamera(desktopViewCamera());
    // The interface and the tools asked for the camera preview while they ran in this frame.
    if (std::shared_ptr<SceneView> preview = m_cameraPreview.takeRequestedView())
        if (feature::cameraHoverPreview.get() && m_services.renderFrameView)
            m_services.renderFrameView(std::move(preview));
}

void Core::drawGuides(float seconds, const GuideVisuals::Targets& targets) {
    m_guides.draw({.seconds = seconds,
                   .grid = settings::gridDisplayType.get(),
                   .viewFromWorld = desktopViewCamera().viewPose.toMatrix(),
                   .worldFromScene = worldFromScene(),
                   .glyphs = symmetryGlyphs(),
                   // The glyphs turn to whoever looks: in the headset, to the head.
                   .eye = viewerPose(),
                   .gizmoScale = gizmoScaleOf(m_coordinator),
                   .sceneBounds = shownBounds(m_editor.instanceCache())},
                  targets);
}

std::array<GlyphRecord, 2> Core::symmetryGlyphs() {
    std::array<GlyphRecord, 2> records;
    if (!m_coordinator) return records;
    using Source = Coordinator::SymmetryPreview::Source;
    const Coordinator::SymmetryPreview& preview = m_coordinator->symmetryPreview();
    if (preview.mirrorShown) m_guides.request(GuideVisuals::Guide::MirrorGlyph);
    if (preview.radialShown) m_guides.request(GuideVisuals::Guide::RadialGlyph);
    if (preview.mirrorShown || preview.radialShown) m_guides.glyphPoseSource = preview.source == Source::Brush;

    // The brush's symmetry is the active layer's own; the repetition of the selected children is taken about the
    // scope node.
    Repetition brush, nodes;
    GlyphRecord& layer = records[0];
    const NodeRef active = m_editor.getActiveLayer(&layer.pose, &layer.box);
    layer.valid = bool(active);
    if (active) brush = m_graph.getSymmetries(active);
    GlyphRecord& scope = records[1];
    scope.pose = m_editor.sceneFromScopeNode();
    scope.box = Aabb3f::empty();
    scope.valid = true;
    const std::vector<NodeRef> selected = m_editor.childrenInScope(ChildFilter::Selected);
    if (!selected.empty()) nodes = m_graph.getRepetitions(selected.front());
    const Repetition& shown = preview.source == Source::Brush ? brush : nodes;
    // Radial copies keep the mirror on their axis, as turning the mirror on would.
    Repetition mirrored = shown;
    mirrored.mirrorEnable = true;
    for (GlyphRecord& record : records) {
        record.mirrorAxis = mirrored.effectiveMirrorAxis();
        record.radialAxis = shown.radialAxis;
    }
    // Blue for what is on already, white for what the button would turn on.
    constexpr int32_t kOffStyle = 0, kOnStyle = 3;
    m_guides.glyphStyleA = shown.mirrorEnable ? kOnStyle : kOffStyle;
    m_guides.glyphStyleB = shown.radialEnable ? kOnStyle : kOffStyle;
    return records;
}

void Core::drawControllers(float seconds) {
    // The hands are the headset's: a paused one, or one whose runtime has taken the focus, leaves the scene without
    // them, and the window's view with it.
    if (!VrUtil::hasFocusedSession() || isVrPaused()) return;
    loadXrControllerModels(m_controllers, gVrUtil->m_inputType[0], gVrUtil->m_inputType[1],
                           gVrUtil->isPassthroughShown());
    // The tool hand's trigger moves what the Move tool or the gizmo holds, and otherwise works the tool; the other
    // hand's shows what the tools read from it in this frame, which is drawn after them.
    if (m_coordinator) {
        const bool moves = isMoveToolCurrent() || m_coordinator->isApplyInputMode();
        m_controllers.setTriggerIcons(moves ? SvgIcon::ToolMove : SvgIcon(m_coordinator->currentTool().iconId()),
                                      m_services.input);
    }
    const ScopedTimer timer("drawHands");
    PrimitiveDraw* primitives = g_primitiveDraw;
    GuiRenderingSystem* overlays = GuiRenderingSystem::instance();
    m_controllers.draw(m_services.input, seconds, m_meshRenderer.get(), primitives,
                       overlays ? overlays->gizmoRenderer.get() : nullptr);
    if (!primitives || !gVrUtil->m_handTrackingActive) return;
    // A small marker at each joint of the tracked hand, where the headset placed it.
    constexpr float kJointMarkerRadius = 0.001f;
    constexpr color4 kJointMarkerColor{1, 1, 1, 1};
    for (const VrHandJoint& joint : gVrUtil->m_handJoints)
        if (joint.poseValid)
            primitives->addWireSphere(joint.pose.position, kJointMarkerRadius, Mat4::identity(), kJointMarkerColor);
}

void Core::updateLighting() {
    if (!m_services.sceneGraph) return;
    const ScopedTimer timer("Lights");
    // The scene's lights last one frame. The developer's spot light brings the scene's pose, which turns the studio
    // lights and the environment with the scene.
    addDebugSpotLight(*m_services.sceneGraph, worldFromScene());
    std::optional<float> turn;
    if (m_services.arbiter.isRunning(Interaction::LightingNavigation)) turn = m_services.input.vector(PointerDelta).x;
    updateStudioLighting(*m_services.sceneGraph, turn, m_studioLightingSources);
    // Capture shows the sculpt ray-traced, and the developer's "Trace" does so everywhere, while the preference allows
    // it. A "Trace" that the preference ended is not taken up again when it allows it once more.
    const bool allowed = settings::enableRaytrace.get();
    if (!allowed) stopDeveloperRayTracing();
    const bool traced = allowed && (developerRayTracing() || m_appMode == AppMode::Capture);
    m_services.sceneGraph->renderSettings().renderMode = traced ? RenderMode::Trace : RenderMode::Forward;
}

void Core::refreshSculptInstances(const Pose& scenePose, bool shownOnly) {
    // Only the layers: the frame draws the models and cameras itself. A still or a thumbnail shows them as they are,
    // without the move tool's highlight of the selection, which would tint the selected layers.
    if (SculptSurfaceRenderer* sculpt = SculptSurfaceRenderer::instance())
        drawInstances(m_editor, scenePose, false, shownOnly ? VisibilityMode::ShownOnly : VisibilityMode::All,
                      m_movePreview, sculpt->layerInstances(), sculpt->overlapPairs());
}

std::optional<Pose> Core::activeLayerVoxels() const {
    // Inside a layer, the resolution commands change that layer.
    Pose sceneFromLayer = m_editor.sceneFromScopeNode();
    NodeRef layer = m_editor.scopeNode();
    if (!layer || m_graph.type(layer) != NodeType::Layer) layer = m_editor.getActiveLayer(&sceneFromLayer);
    const FormBigDataEntry* form = layer ? m_graph.getForm(layer).tryGet() : nullptr;
    if (!form || !form->layer) return std::nullopt;
    const float voxelsPerUnit = form->getVoxelSize();
    if (!(voxelsPerUnit > 0)) return std::nullopt;
    return sceneFromLayer * Pose{Quat(), {}, 1 / voxelsPerUnit};
}

void Core::updateHighlights() {
    if (m_coordinator && m_coordinator->toolShared().resolutionUnderPointer) {
        m_guides.extend(GuideVisuals::Timer::ResolutionFlash, kWhileHovered);
        m_guides.resolutionKind = kResolutionUnderPointer;
        m_guides.resolutionColour = kPickedResolutionColour;
    }
    if (g_signals.isSet(Signal::ShowCurrentResolution)) {
        m_guides.extend(GuideVisuals::Timer::ResolutionFlash, kWhileHovered);
        const NodeRef scope = m_editor.scopeNode();
        const bool scopeIsLayer = scope && m_graph.type(scope) == NodeType::Layer;
        m_guides.resolutionKind = scopeIsLayer ? kResolutionOfScopeLayer : kResolutionOfLayer;
        m_guides.resolutionColour = kResolutionColour;
        if (const std::optional<Pose> voxels = activeLayerVoxels()) m_guides.resolutionCells = *voxels;
    }
    // A press flashes the links; the pointer on a link command shows them while it rests there.
    const bool ping = g_signals.isSet(Signal::PingLinks);
    if (ping || g_signals.isSet(Signal::ShowLinks)) {
        m_guides.extend(GuideVisuals::Timer::LinkFlash, ping ? kFlashSeconds : kWhileHovered);
        m_guides.linkSymbol = static_cast<int32_t>(SvgIcon::LinkBreakAction);
    }
    // While a merge is offered, the frame of the layer that it would make stands where that layer would.
    if (m_coordinator)
        if (const std::optional<Pose>& placement = m_coordinator->visuals().mergePlacement) {
            m_guides.request(GuideVisuals::Guide::LayerAxes);
            m_guides.request(GuideVisuals::Guide::CursorAxes);
            m_guides.cursorPose = *placement;
        }
}

void Core::highlightResolution() {
    m_guides.extend(GuideVisuals::Timer::ResolutionFlash, kFlashSeconds);
    m_guides.resolutionKind = kResolutionOfLayer;
    m_guides.resolutionColour = kResolutionColour;
    if (const std::optional<Pose> voxels = activeLayerVoxels()) m_guides.resolutionCells = *voxels;
}

void Core::showNegativeToast(const LocId& text) {
    logWarning("Toast: {}", text);
    showToast(ToastVariant::Negative, text);
}

void Core::showInfoToast(const LocId& text) {
    logInfo("Toast: {}", text);
    showToast(ToastVariant::Informative, text);
}

void Core::showNeutralToast(const LocId& text) {
    logInfo("Toast: {}", text);
    showToast(ToastVariant::Neutral, text);
}

std::shared_ptr<const GizmoState> Core::captureGizmoState() {
    return m_coordinator ? m_coordinator->_computeToolTransforms(m_editor) : nullptr;
}

void Core::restoreGizmoState(const GizmoState& state) {
    if (m_coordinator) m_coordinator->_restoreGizmoState(m_editor, state);
}

} // namespace zq
