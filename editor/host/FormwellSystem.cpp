#include "editor/host/FormwellSystem.h"

#include "editor/feedback/GuiRenderingSystem.h"
#include "editor/feedback/ToolVisual.h"
#include "editor/files/DocumentFiles.h"
#include "editor/host/Core.h"
#include "editor/host/Diagnostics.h"
#include "editor/input/InputBinder.h"
#include "editor/input/InteractionArbiter.h"
#include "editor/panels/GuiCore.h"
#include "editor/panels/export/ExportQueue.h"
#include "editor/settings/DocumentSettings.h"
#include "engine/app/App.h"
#include "engine/app/AppAnalytics.h"
#include "engine/core/Log.h"
#include "engine/core/Timers.h"
#include "engine/core/async/ConcurrencyLimitedExecutor.h"
#include "engine/core/async/MainThread.h"
#include "engine/core/async/PolledExecutor.h"
#include "engine/core/async/ProcessExecutors.h"
#include "engine/core/async/ThreadPoolExecutor.h"
#include "engine/devui/EditorUISystem.h"
#include "engine/draw/PrimitiveDraw.h"
#include "engine/draw/PrimitiveDrawSystem.h"
#include "engine/draw/UiClippingSystem.h"
#include "engine/draw/text/FontSystem.h"
#include "engine/entity/transaction/TransactionStack.h"
#include "engine/gpu/RenderDeviceSystem.h"
#include "engine/math/Scalar.h"
#include "engine/platform/SystemInfo.h"
#include "engine/reflect/PropsStore.h"
#include "engine/render/SceneGraph.h"
#include "engine/version/BuildInfo.h"
#include "engine/window/PlatformWindowManager.h"
#include "sculpt/render/SculptSurfaceRenderer.h"
#include "sculpt/volume/runtime/SculptSystem.h"
#include "ui/devtools/ZoneInspector.h"
#include "ui/render/FontTextMeasurer.h"
#include "ui/render/MaterialSphereRenderer.h"
#include "ui/render/SpatialZoneRenderer.h"
#include "ui/render/ZoneRenderer.h"
#include "ui/theme/Theme.h"
#include "ui/widgets/notices/Feedback.h"
#include "ui/widgets/value/NumericInput.h"

namespace zq {
namespace {

// The core, which the system owns, brings what it needs itself.
const DependsOn<FormwellSystem, GuiRenderingSystem, PrimitiveDrawSystem, RenderDeviceSystem, Core> dependencies;

/// Saves and autosaves write one at a time.
constexpr int kSerialLimit = 1;
/// A save's temporary document older than this at start-up belongs to no save that is still running.
constexpr std::chrono::minutes kLeftoverAge{10};
/// How often the heap gives back what the threads freed. Strokes, saves and opens free much on threads that may not
/// allocate it again soon, and a long session would otherwise hold all that it ever freed.
constexpr std::chrono::seconds kHeapReleaseInterval{30};

/// Where saves may have left their temporary documents: the save and autosave folders, and the folders of the recent
/// documents.
std::vector<Path> foldersOfSaves() {
    std::vector<Path> folders{defaultSaveFolder(), autosaveFolder()};
    for (const std::string& document : settings::recentDocuments.get())
        folders.push_back(Path::external(document).parent());
    std::ranges::sort(folders, {}, &Path::toString);
    folders.erase(std::ranges::unique(folders, {}, &Path::toString).begin(), folders.end());
    return folders;
}

/// What the user is told, once at the start, of a preferences file that was kept aside or cannot be kept at all.
std::optional<LocId> preferencesFileNotice() {
    if (const std::optional<UnkeptPropertyFile>& unkept = unkeptPropertyFile()) {
        using enum UnkeptPropertyFile::Reason;
        const std::string path = unkept->path.toString();
        switch (unkept->reason) {
            case LinkLoop: return LocId::format("Preferences.CannotKeep.LinkLoop_s", path);
            case FolderIsFile: return LocId::format("Preferences.CannotKeep.FolderIsFile_s", path);
            case IsFolder: return LocId::format("Preferences.CannotKeep.IsFolder_s", path);
            case NotAFile: return LocId::format("Preferences.CannotKeep.NotAFile_s", path);
            case Refused: return LocId::format("Preferences.CannotKeep.Refused_ss", path, unkept->detail);
        }
    }
    const std::optional<Path>& aside = unreadablePropertyFile();
    if (!aside) return std::nullopt;
    const char* id = propertyFileRepeatedItsHeader() ? "Preferences.HeaderRepeatedKept_s"
                     : propertyFileOnlyRepeated()    ? "Preferences.RepeatedKept_s"
                     : propertyFileWasPartlyUsed()   ? "Preferences.PartlyUnusableKept_s"
                                                     : "Preferences.UnreadableKept_s";
    return LocId::format(id, aside->toString());
}

} // namespace

FormwellSystem::FormwellSystem(Host host)
    : m_host(std::move(host)),
      m_mainThread(std::make_unique<PolledExecutor>()),
      m_background(std::make_unique<ThreadPoolExecutor>(asyncPool())),
      m_serial(std::make_unique<ConcurrencyLimitedExecutor>(asyncPool(), kSerialLimit)),
      m_arbiter(std::make_unique<InteractionArbiter>()) {
    g_mainThreadPump = [executor = m_mainThread.get()] { return executor->drain(); };
}

FormwellSystem::~FormwellSystem() {
    g_mainThreadPump = nullptr;
    m_core.reset();
    m_zoneInspector.reset();
    m_gui.reset();
    m_arbiter.reset();
    m_serial.reset();
    m_background.reset();
}

bool FormwellSystem::_onAddedToScene() {
    if (BuildInfo::current().isBeta || platform::isDebuggerPresent()) {
        m_assertHandler = std::make_unique<ZqDebugAssertHandler>();
        registerAssertHandler(*m_assertHandler);
    }
    previousSessionDocument = settings::currentDocument.get();
    g_primitiveDraw = PrimitiveDrawSystem::instance()->primitiveDraw().get();
    App& app = *App::instance();
    // The interface needs the window's fonts to lay its texts out, and the GUI renderers to be drawn.
    if (FontSystem* fonts = FontSystem::instance(); fonts && GuiRenderingSystem::instance()->portals) {
        m_measurer = std::make_unique<FontTextMeasurer>(*fonts);
        m_gui = std::make_unique<GuiCore>(*m_measurer);
        zgui::installNumericInputPopup();
    }
    m_core = std::make_unique<Core>(CoreServices{
        .layers = *SculptSystem::instance()->manager(),
        .windows = app.windows(),
        .arbiter = *m_arbiter,
        .input = inputBinder(),
        .mainThread = *m_mainThread,
        .background = *m_background,
        .serial = *m_serial,
        .sceneGraph = SceneGraph::instance(),
        .exit = [&app](std::string_view reason) { app.requestExit(reason, ExitCode::Success); },
        .publishDesktopCamera = m_host.publishDesktopCamera,
        .renderFrameView = m_host.renderFrameView,
        .desktopViewTexture = m_host.desktopViewTexture,
        .audio = m_host.audio,
        .gui = m_gui.get(),
    });
    sendInterfaceLanguageEvent();
    // A save that a kill or a crash stopped left its new document under a temporary name beside the scene.
    // Those that the user was told of stay.
    pruneKeptSaves();
    m_background->add([folders = foldersOfSaves(), kept = settings::keptSaves.get()] {
        for (const Path& folder : folders)
            if (const size_t removed = removeSaveLeftovers(folder, kLeftoverAge, kept))
                logInfo("Removed {} unfinished saves from {}", removed, folder);
    });
    return true;
}

void FormwellSystem::_onUpdate(float seconds) {
    if (!m_core) return;
    if (std::exchange(m_isFirstUpdate, false)) {
        m_core->reset();
        if (const std::optional<LocId> told = preferencesFileNotice()) {
            logWarning("Toast: {}", *told);
            showToast(ToastVariant::Warning, *told, ToastLength::UntilDismissed);
        }
    }
    const bool interfaceBegun = m_core->update(seconds);
    if (const auto now = std::chrono::steady_clock::now(); now - m_heapReleased >= kHeapReleaseInterval) {
        m_heapReleased = now;
        m_background->add([] { platform::releaseFreeHeap(); });
    }
    if (m_gui && interfaceBegun) {
        const EditorUISystem* host = EditorUISystem::instance();
        const bool inspecting = host && host->isShown() && m_core->developerWindows.zoneGuiDebugFlag;
        zgui::ZoneEngine& zones = m_gui->toolkit().engine();
        zones.debug().overlay = zones.debug().recording = inspecting;
        zgui::recordCallSites(inspecting);
        drawInterface(m_gui->endFrame());
        if (inspecting) {
            if (!m_zoneInspector) m_zoneInspector = std::make_unique<ZoneInspector>(zones);
            const InternalKeyboardWrangler* keyboard =
                PlatformWindowManager::exists() ? &PlatformWindowManager::instance()->keyboard() : nullptr;
            m_zoneInspector->drawDebugWindow(keyboard && keyboard->wasPressed(KeyCode::F1) && !keyboard->isTaken() &&
                                             !m_gui->isTakingKeys());
        }
    }
    // The next frame's keys are handed out before it begins.
    if (PlatformWindowManager::exists())
        PlatformWindowManager::instance()->input().setTyping(m_gui && m_gui->isEditingText());
    applyXRayMetrics();
}

void FormwellSystem::redrawInterface() {
    if (!m_gui) return;
    // The swatches of the last interface show the materials that it registered.
    const auto draw = [this] { drawInterface(m_gui->lastFrame()); };
    if (MaterialSphereRenderer* spheres = GuiRenderingSystem::instance()->materialSphereRenderer.get())
        spheres->drawAgain(draw);
    else
        draw();
}

void FormwellSystem::drawInterface(const zgui::DrawList& list) {
    const ScopedTimer timer("Gui Render");
    GuiRenderingSystem& gui = *GuiRenderingSystem::instance();
    PrimitiveDraw& primitives = *g_primitiveDraw;
    ZoneRenderer(primitives, *gui.portals, *gui.panelShapes, *UiClippingSystem::instance(), gui.colorPickerView.get(),
                 gui.materialSphereRenderer.get(), gui.stampRenderer.get(), gui.patchRenderer.get())
        .draw(list);
    // The palette and the panels of the headset stand in the room, which the headset's eyes see.
    if (!m_gui || list.spaces.empty()) return;
    std::vector<Pose> frames;
    for (const SpatialSurface& surface : m_gui->spatialSurfaces())
        frames.push_back(surface.rugFromSurface);
    SpatialZoneRenderer(primitives, UiClippingSystem::instance(), gui.patchRenderer.get(), gui.colorPickerView.get(),
                        gui.materialSphereRenderer.get(), gui.stampRenderer.get(), gui.portals.get())
        .draw(list, frames);
}

void FormwellSystem::applyXRayMetrics() {
    GuiRenderingSystem* overlays = GuiRenderingSystem::instance();
    if (!overlays || !overlays->toolVisual) return;
    // The theme gives angles in degrees and opacities in percent; every frame, so that edits of the theme show at once.
    const auto cosineOf = [](ThemeSizeToken degrees) { return std::cos(toRadians(themeSize(degrees))); };
    const auto fractionOf = [](ThemeSizeToken percent) { return themeSize(percent) / 100; };
    ToolVisualUniforms& uniforms = overlays->toolVisual->uniforms;
    uniforms.xRayExponent = themeSize(ThemeSizeToken::VisualsXRayExponent);
    uniforms.xRayLowAngleCosine = cosineOf(ThemeSizeToken::VisualsXRayLowAngle);
    uniforms.xRayHighAngleCosine = cosineOf(ThemeSizeToken::VisualsXRayHighAngle);
    uniforms.xRayBaseOpacity = fractionOf(ThemeSizeToken::VisualsXRayBaseOpacity);
    uniforms.occludedXRayExponent = themeSize(ThemeSizeToken::VisualsXRayExponentOccluded);
    uniforms.occludedXRayLowAngleCosine = cosineOf(ThemeSizeToken::VisualsXRayLowAngleOccluded);
    uniforms.occludedXRayHighAngleCosine = cosineOf(ThemeSizeToken::VisualsXRayHighAngleOccluded);
    uniforms.occludedXRayBaseOpacity = fractionOf(ThemeSizeToken::VisualsXRayBaseOpacityOccluded);
    uniforms.intersectionLineWidth = themeSize(ThemeSizeToken::VisualsIntersectionLineWidth);
}

bool FormwellSystem::_onStop() {
    // A save that waits in the queue is not dropped: quitting waits for it.
    if (!m_serial->isIdle()) return false;
    // Nor is work that holds the editor: an export batch, a long command such as a change of resolution, an import.
    // Its file is written or its change made, and its group closes while the editor still lives.
    if (ExportQueue::instance().isBusy() || m_arbiter->isBlockingAll()) return false;
    // So is any other change still being made, unless the tools, the camera or the gizmo hold it in an interaction
    // that runs, as a stroke that the user still holds: the hand may never let go, and they close their groups before
    // the editor goes. A change that another interaction runs beside, such as an import while the camera turns, is
    // still waited for; so is a panel's, which a press on the interface or the palette holds, since the panels go
    // after the editor.
    if (m_core) {
        const Coordinator* coordinator = m_core->coordinator();
        const int held = (coordinator ? coordinator->groupsHeldWhileRunning(*m_arbiter) : 0) +
                         (m_core->camera().holdsGroupWhileRunning(*m_arbiter) ? 1 : 0);
        if (m_core->editor().openGroupCount() > held) return false;
    }
    m_background->helpUntilIdle();
    return true;
}

void FormwellSystem::_onRemovedFromScene() {
    // The layers that the editor listed for drawing must go before the sculpt system that owns their pools.
    if (SculptSurfaceRenderer* renderer = SculptSurfaceRenderer::instance()) {
        renderer->layerInstances().clear();
        renderer->overlapPairs().clear();
    }
    // An autosave that is still being written returns through the main-thread executor, so it ends while that exists.
    m_background->helpUntilIdle();
    m_core.reset();
    m_zoneInspector.reset();
    m_gui.reset();
    m_mainThread->discard();
    m_assertHandler.reset();
    g_primitiveDraw = nullptr;
}

} // namespace zq
