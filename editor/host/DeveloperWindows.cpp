// The editor's developer windows, as the developer window host lists them: in this order, under "Formwell" but for
// the timers, each with the id "Zq::" and its title.

#include <imgui.h>

#include "editor/feedback/GuiRenderingSystem.h"
#include "editor/host/BooleanOpStatsPanel.h"
#include "editor/host/CameraToolsWindow.h"
#include "editor/host/ColorPickerTest.h"
#include "editor/host/Core.h"
#include "editor/host/CsgDebugPanel.h"
#include "editor/host/DevTweaksWindow.h"
#include "editor/host/Diagnostics.h"
#include "editor/host/ExportDebugPanel.h"
#include "editor/host/FalloffCurvesWindow.h"
#include "editor/host/GizmoTuningWindow.h"
#include "editor/host/HapticProfileEditor.h"
#include "editor/host/LevelSetDebugger.h"
#include "editor/host/NodeGraphDumps.h"
#include "editor/host/PatchDemoWindows.h"
#include "editor/host/RegistryWindows.h"
#include "editor/host/SculptMeshDebuggerWindow.h"
#include "editor/host/SculptStatistics.h"
#include "editor/host/ShapeSearchSettingsWindow.h"
#include "editor/host/ShortcutWindow.h"
#include "editor/host/StampSlicePreview.h"
#include "editor/host/SteadiCameraWindow.h"
#include "editor/host/ToolSharedWindow.h"
#include "editor/host/UndoStackWindow.h"
#include "editor/host/XrControllerWindow.h"
#include "editor/input/InputBinder.h"
#include "editor/input/PenAndMouseView.h"
#include "engine/app/App.h"
#include "engine/core/async/PolledExecutor.h"
#include "engine/devui/EditorUISystem.h"
#include "engine/devui/profiling/TimerPanel.h"
#include "engine/draw/PrimitiveDraw.h"
#include "engine/gpu/RenderDeviceSystem.h"
#include "ui/devtools/StyleEditor.h"

namespace zq {
namespace {

constexpr std::string_view kMenu = "Formwell";

// Shortens the registrations below by deriving the id and the menu from the title. It may go away
// once the windows are registered, because no callback captures it.
class DeveloperWindowList {
public:
    explicit DeveloperWindowList(EditorUISystem& host) : m_host(host) {}

    /// A window whose content `draw` draws while it is open.
    void content(std::string_view title, std::function<void()> draw) {
        // The id follows from the title, so renaming a window here also changes the id under which
        // the host knows it.
        m_host.registerWindow(idOf(title), std::string(kMenu), std::string(title), std::move(draw));
    }
    /// A window that the core's frame draws into while `shown` is set.
    void visibility(std::string_view title, bool& shown) { visibility(title, shown, idOf(title), kMenu); }
    // Takes the id and the menu separately for a window whose id does not follow from its title,
    // as with "In-app timers", whose id is "Zq::CPU Timing".
    void visibility(std::string_view title, bool& shown, std::string id, std::string_view menu) {
        // The callback draws nothing and only stores the visibility. It keeps a reference to the
        // flag, not its value, so the flag must live as long as the host may call it.
        m_host.registerWindow(std::move(id), std::string(menu), std::string(title),
                              [&shown](bool visible) { shown = visible; });
    }

private:
    // "Camera" becomes "Zq::Camera". Two windows with one title would therefore get the same id.
    static std::string idOf(std::string_view title) { return fmt::format("Zq::{}", title); }

    EditorUISystem& m_host;
};

} // namespace

void Core::_drawSculptOpRecording() {
    // The panel opens a scene through the callback, so loading stays with the core's own
    // `loadScene`. The callback captures the core and must not be kept beyond its life.
    m_recordingPanel.draw({.editor = m_editor,
                           .mainThread = m_services.mainThread,
                           .openScene = [this](const Path& scene) { loadScene(scene); }});
}

void Core::_drawCameraTools() {
    // There may be no coordinator yet, and the camera tools then get null in place of the shared
    // tool state.
    cameraToolsWindow().draw(m_editor, m_camera, m_coordinator ? &m_coordinator->toolShared() : nullptr);
}

void Core::_drawSculptStats() {
    drawSculptStats(m_editor.graph());
}

void Core::_drawLevelSetDebugger() {
    levelSetDebugger().draw(m_editor);
}

void Core::_drawDecimationViewer() {
    // Dereferenced without a check: `_registerDebugWindows` makes the debugger just before it
    // registers the window that leads here.
    m_sculptMeshDebugger->draw(m_editor, worldFromScene());
}

void Core::_drawUndoRedoStacks() {
    // The undo stack is asked for only while a document is open; otherwise the drawing function
    // gets null.
    drawUndoRedoStacks(m_editor.hasDocument() ? &m_editor.undoStack() : nullptr);
}

void Core::_drawPrimitiveLayer() {
    // The device system and its device are looked up on each draw, and the panel gets a null
    // device when there is none. The panel's own state must exist by now, which the registration
    // ensures.
    RenderDeviceSystem* devices = RenderDeviceSystem::instance();
    drawCsgDebugPanel(*m_csgDebugPanel, {.editor = m_editor,
                                         .device = devices ? devices->device() : nullptr,
                                         .primitives = g_primitiveDraw,
                                         .worldFromScene = worldFromScene()});
}

void Core::_drawProgressTrackerTest() {
    // Without a coordinator the window stays empty.
    if (Coordinator* coordinator = this->coordinator()) m_progressTrackerTest.draw(*coordinator);
}

// Makes the state that the windows keep between frames, then registers the windows. The order
// matters for the callbacks that dereference a member: the member has to be made before the host
// can call them. Many callbacks capture this core, so it must outlive the host's use of them.
void Core::_registerDebugWindows() {
    m_colorPickerTest = std::make_unique<ColorPickerTest>();
    m_patchDemo = std::make_unique<PatchRendererDemo>();
    m_framedImageDemo = std::make_unique<FramedImageDemo>();
    m_stampSlicePreview = std::make_unique<StampSlicePreview>();
    EditorUISystem* host = EditorUISystem::instance();
    // The four objects above exist even without a host. The sculpt mesh debugger, the falloff
    // curves and the CSG panel are made only past this point, since only their windows' callbacks
    // use them here.
    if (!host) return;
    DeveloperWindowList list(*host);
    list.visibility("In-app timers", developerWindows.showInAppTimers, "Zq::CPU Timing", "Profiling");
    list.visibility("Arbiter", developerWindows.showArbiter);
    list.content("Boolean Op Stats", drawOpStatsPanel);
    list.content("Build/Feature flags", showBuildInfoWindow);
    list.content("Camera", [this] { _drawCameraTools(); });
    list.visibility("ColorPicker", developerWindows.showColorPickerDebug);
    m_sculptMeshDebugger = std::make_unique<SculptMeshDebuggerWindow>();
    list.content("Decimation Viewer", [this] { _drawDecimationViewer(); });
    list.content("Dev Tweaks", guiDevTweaks);
    m_falloffCurves = std::make_unique<FalloffCurvesWindow>();
    list.content("Falloff Curves", [this] {
        // The window follows the tool in hand, so the curve's index is looked up again on each
        // draw. Without a coordinator there is no tool to ask and the index is `kNoCurve`.
        const int32_t curve = m_coordinator ? m_coordinator->currentTool().falloffCurve(FalloffCurvesWindow::kNoCurve)
                                            : FalloffCurvesWindow::kNoCurve;
        // The plot is uploaded to a texture, which needs a device; until there is one the window
        // shows nothing.
        if (RenderDeviceSystem* devices = RenderDeviceSystem::instance(); devices && devices->device())
            m_falloffCurves->guiFalloffCurves(*devices->device(), curve);
    });
    // The demos stand at the scene's origin, where the hands carried it in the headset.
    list.content("Framed image", [this] {
        // The pose is read on each draw, so the demo moves along when the scene is moved.
        drawFramedImageDemo(*m_framedImageDemo, m_services.input.pose(NamedInput::RugFromScene), g_primitiveDraw);
    });
    list.content("Pastrune", drawPastruneWindow);
    list.content("Gfx", [] {
        // The application is looked up on each draw instead of being captured, and the panel is
        // skipped while there is none.
        if (App* app = App::instance()) app->drawRenderSettingsPanel();
    });
    list.visibility("Gizmo", developerWindows.showGizmoTuning);
    list.content("Haptics", drawHapticProfileEditor);
    list.visibility("Instance Cache", developerWindows.showInstanceCache);
    list.content("Keyboard", requestKeyboardPanel);
    list.content("Vuviziv", guiShapeSearchSettings);
    list.content("LevelSet Debugger", [this] { _drawLevelSetDebugger(); });
    list.content("Logging", drawLoggingWindow);
    list.content("Mesh IO", guiMeshIoDebugPanel);
    list.content("Somnar Debugger", [this] { drawSomnarDebugger(*this); });
    list.visibility("Node Graph", developerWindows.showNodeGraph);
    list.visibility("Noise Maker", developerWindows.noiseMakerDebugFlag);
    list.content("Patch renderer UI", [this] {
        // The demo is drawn even when the rendering system is absent; it then gets a null patch
        // renderer.
        GuiRenderingSystem* rendering = GuiRenderingSystem::instance();
        drawPatchRendererDemo(*m_patchDemo, m_services.input.pose(NamedInput::RugFromScene),
                              rendering ? rendering->patchRenderer.get() : nullptr, g_primitiveDraw);
    });
    list.content("ProgressTrackers", [this] { _drawProgressTrackerTest(); });
    list.content("Pen and Mouse", [this] { drawPenAndMouseDebug(m_services.input); });
    // Made before its window is registered, because `_drawPrimitiveLayer` dereferences it without
    // a check.
    m_csgDebugPanel = std::make_unique<CsgDebugPanel>();
    list.content("Primitive Layer", [this] { _drawPrimitiveLayer(); });
    list.content("Scene Stats", [this] { drawSceneStats(m_editor); });
    list.content("Shortcut Management", drawShortcutManagement);
    list.content("Sculpt Op Recording", [this] { _drawSculptOpRecording(); });
    list.content("Sculpt Stats", [this] { _drawSculptStats(); });
    list.content("SteadiCamera", guiSteadiCamera);
    list.content("Spaces", drawSpacesWindow);
    list.content("Stamp", [this] {
        RenderDeviceSystem* devices = RenderDeviceSystem::instance();
        // The preview takes the device by reference, so it cannot be drawn without one. A missing
        // grid, by contrast, is passed on as null.
        if (!devices || !devices->device()) return;
        const StampDenseGrid* grid =
            m_coordinator ? m_coordinator->toolShared().stampCache.activeGrid().get() : nullptr;
        guiStampSlicePreview(*m_stampSlicePreview, *devices->device(), grid,
                             static_cast<uint64_t>(m_services.input.frameCounter()));
    });
    list.visibility("Status", developerWindows.showStatus);
    list.content("Upres", drawUpresWindow);
    list.visibility("Tool Log", developerWindows.showToolLog);
    list.content("Tool Shared", guiToolSharedTuning);
    list.content("UI Style Editor", drawUiStyleEditor);
    list.content("Undo Redo Stacks", [this] { _drawUndoRedoStacks(); });
    list.content("VrUtil", requestVrDebugWindow);
    list.content("Warp Tool Debug", [this] { drawWarpToolDebug(*this); });
    list.content("XrControls Tooltips", [this] { drawXrControllerDebugPanel(m_controllers); });
    list.visibility("ZoneGui Debug", developerWindows.zoneGuiDebugFlag);
}

} // namespace zq
