#pragma once

#include <array>
#include <memory>
#include <optional>

#include "editor/camera/CameraHoverPreview.h"
#include "editor/camera/GrabCamera.h"
#include "editor/camera/OrbitCamera.h"
#include "editor/document/graph/NodeGraph.h"
#include "editor/editing/Editor.h"
#include "editor/editing/EditorHooks.h"
#include "editor/feedback/ControllerModels.h"
#include "editor/feedback/GuideVisuals.h"
#include "editor/host/Diagnostics.h"
#include "editor/host/ProgressTrackerTest.h"
#include "editor/host/SculptOpRecordingPanel.h"
#include "editor/host/StudioLighting.h"
#include "editor/panels/DocumentCommands.h"
#include "editor/panels/IGuiCore.h"
#include "editor/sound/NoiseMaker.h"
#include "editor/tools/Coordinator.h"
#include "editor/tools/MovePreview.h"
#include "engine/core/Clock.h"
#include "engine/reflect/Property.h"
#include "ui/signals/Payloads.h"
#include "ui/widgets/zone/ZoneInput.h"

namespace morvane {
class ConcurrencyLimitedExecutor;
class Executor;
class PlatformWindowManager;
class PolledExecutor;
class SceneGraph;
class SceneView;
class SculptLayerManager;
} // namespace morvane

namespace zq {

struct DocumentServices;
class IGuiCore;
class InputBinder;
class ColorPickerTest;
class FramedImageDemo;
class PatchRendererDemo;
class CsgDebugPanel;
class FalloffCurvesWindow;
class StampSlicePreview;
class SculptMeshDebuggerWindow;
class InteractionArbiter;
class ZqMeshRenderer;

/// What the editor core borrows of the program that hosts it. All of it must outlive the core.
struct CoreServices {
    SculptLayerManager& layers;
    PlatformWindowManager& windows;
    InteractionArbiter& arbiter;
    InputBinder& input;
    /// Brings continuations back to the main thread; the frame drains it.
    PolledExecutor& mainThread;
    /// Saves and autosaves run on these.
    Executor& background;
    ConcurrencyLimitedExecutor& serial;
    /// Null without a renderer: then the frame lights nothing.
    SceneGraph* sceneGraph = nullptr;
    /// Asked when the user quits with nothing unsaved.
    std::function<void(std::string_view reason)> exit;
    /// Takes the camera from which the desktop is rendered, once a frame.
    std::function<void(const ViewCamera&)> publishDesktopCamera;
    /// Renders a view before the desktop in the next frame; null without a renderer.
    std::function<void(std::shared_ptr<SceneView>)> renderFrameView;
    /// While a headset is in use, the window shows the scene from the camera given, rendered into the texture that
    /// this returns; without a camera the window shows the headset's view, and the texture is empty. Null without a
    /// renderer.
    std::function<RefCountedResRef<Texture>(const std::optional<ViewCamera>&)> desktopViewTexture;
    /// Where the editor's sounds go. A machine without sound leaves the editor silent and working.
    AudioDevice::Output audio = AudioDevice::Output::Speakers;
    /// Builds the desktop interface in the middle of each frame; null without a window to show it in.
    IGuiCore* gui = nullptr;
};

/// The per-frame requests for the scene's guides. The highlights' timers are the guides' own.
struct CoreOverlayState {
    /// The grid is asked for in each frame in which the grid setting shows one.
    bool gridShown = false;
};

/// Whether the headset shows the scene, as it paces the application's frames. A paused headset is shown nothing.
bool isVrActive();

/// The editor of the one open document, as the desktop runs it: the document, its editor, the camera and the frame
/// that drives them from the input. Main thread.
class Core final : EditorHooks, public DocumentCommands {
public:
    /// The document stays empty until `reset`.
    explicit Core(CoreServices services);
    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;
    ~Core() override;

    /// Throws the document away for an empty, untitled one.
    void reset();
    /// One frame of the editor. False when it stops short, as while the window is minimised and no headset shows the
    /// scene: it then begins no interface frame, and none is to be ended.
    bool update(float seconds);

    // DocumentCommands
    bool saveDocument(SaveRequest request) override;
    void saveDocumentThen(SaveRequest request, std::function<void(DocumentCommands&)> then) override;
    bool replaceChangedFile() override;
    void requestOpenDocument(std::optional<Path> path) override { m_openRequest = std::move(path); }
    void requestNewDocument() override { resetRequested = true; }
    void requestExit(std::string_view reason) override { m_services.exit(reason); }

    /// Without a path the user picks one.
    void openScene(std::optional<Path> path = std::nullopt);
    /// Pastes a scene that the user picks into the current scope, once its layers have been read and its clashing
    /// materials decided, as one undo step "Import Scene". The document stays as it was when the file fails.
    void importScene();

    NodeGraph& graph() { return m_graph; }
    Editor& editor() { return m_editor; }
    OrbitCamera& camera() { return m_camera; }
    GrabCamera& grabCamera() { return m_grabCamera; }
    CameraHoverPreview& cameraPreview() { return m_cameraPreview; }
    /// Null until `reset`, and while a document is being replaced.
    Coordinator* coordinator() { return m_coordinator ? &*m_coordinator : nullptr; }
    const InputBinder& input() const { return m_services.input; }
    const CoreOverlayState& overlay() const { return m_overlay; }
    const GuideVisuals& guides() const { return m_guides; }
    /// The mean length of the last frames, in seconds; 0 before the first.
    float averageFrameSeconds() const;
    /// Window pixels for each unit of the desktop interface in the last frame: the window's content scale times the
    /// user's interface scale, or less in a window too small for the interface at that scale.
    float interfaceScale() const { return m_interfaceScale; }
    const NoiseMaker& noiseMaker() const { return m_noise; }
    /// Null without a renderer.
    ZqMeshRenderer* meshRenderer() const { return m_meshRenderer.get(); }
    /// The headset's controllers, loaded while a session runs.
    ControllerModels& controllerModels() { return m_controllers; }
    /// Model while the headset shows the scene; otherwise the mode that the user last chose.
    AppMode appMode() const { return m_appMode; }
    /// The poses that the interface is given in each frame: where the scene, the viewer and the hands stand in the
    /// room.
    GuiUpdateContext interfacePoses() const;

    /// Whether the developer windows' menu bar shows: F12 flips it, where the configuration permits them.
    bool showDebugToolBar = false;
    /// Set by the developer windows whose content the core's frame draws, in each frame in which they are open.
    struct DeveloperWindowFlags {
        bool showInAppTimers = false;
        bool showStatus = false;
        bool showGizmoTuning = false;
        bool showArbiter = false;
        bool showNodeGraph = false;
        bool showInstanceCache = false;
        bool showColorPickerDebug = false;
        bool showToolLog = false;
        bool zoneGuiDebugFlag = false;
        bool noiseMakerDebugFlag = false;
        /// The "Node Graph" window's switch: each layer's row adds its instances and form.
        bool showInstanceInfo = false;
        /// The "Gfx" window's switch: the camera comes to a document's content once it has been opened.
        bool autoFocusOnLevelLoad = true;
    } developerWindows;
    /// The status lines of this frame, each text once with its repeats, emptied as the next frame starts.
    const std::vector<LoggedMessage>& statusLines() const { return m_statusLines; }

    /// The next frame starts a new document.
    bool resetRequested = false;
    /// Set when the window is closed; the next frame quits, or asks first when there are unsaved changes.
    bool quitRequested = false;

private:
    /// Lists the editor's developer windows with the developer window host, once.
    void _registerDebugWindows();
    // The contents of developer windows, which the developer window host draws them into.
    void _drawCameraTools();
    void _drawSculptStats();
    void _drawLevelSetDebugger();
    void _drawDecimationViewer();
    void _drawUndoRedoStacks();
    void _drawSculptOpRecording();
    void _drawProgressTrackerTest();
    void _drawPrimitiveLayer();
    void updateDebugToolBar();
    /// The mode that the user chose, or Model while the headset shows the scene.
    void updateAppMode();
    /// The pause commands pause a focused headset, or resume a paused one.
    void updateVrPause();
    /// Closes the timer of the frame before, shows it in "In-app timers" while that is open, and opens this frame's.
    void beginProfilingFrame();
    /// The views of the developer windows whose content the frame draws: the colour picker's test, the arbiter, the
    /// graph and instance dumps in front of the camera, and the status lines.
    void drawDeveloperViews();

    // EditorHooks
    void highlightResolution() override;
    void showNegativeToast(const LocId& text) override;
    void showInfoToast(const LocId& text) override;
    void showNeutralToast(const LocId& text) override;
    std::shared_ptr<const GizmoState> captureGizmoState() override;
    void restoreGizmoState(const GizmoState& state) override;
    void refreshSculptInstances(const Pose& scenePose, bool shownOnly) override;
    void addStatusLine(std::string line) override;

    bool isMinimised() const;
    DocumentServices documentServices() const;
    std::optional<Path> chooseSaveTarget(SaveRequest request);
    /// Saves the document to `target`, and tells the user how that went. With `onlyNewTarget`, a file found at the
    /// target stays and the new document waits beside it.
    bool saveTo(const Path& target, bool replaceChanged, bool onlyNewTarget);
    void loadScene(const Path& path);
    ToolCamera toolCamera() const;
    /// Who looks at the scene, in the scene's space: the head while the headset shows the scene, also while the mouse
    /// has the input; otherwise, and while the headset is paused, the desktop's camera.
    Pose viewerPose() const;
    /// Whether a developer window has the mouse or the keys in this frame, with the pointer in the window: then the
    /// input is the window's alone.
    bool developerWindowHasInput() const;
    /// The interface's input of this frame, `scale` pixels to its unit.
    zgui::ZoneInput interfaceInput(float scale) const;
    void updateCamera();
    /// While the headset is worn and the desktop view follows a camera node, the window shows what the node sees, and
    /// so does the live reference image in the room.
    void updateLiveImage();
    /// The grid, the symmetry glyphs and the highlights, where the scene stands.
    void drawGuides(float seconds, const GuideVisuals::Targets& targets);
    /// The controllers in the headset, where the hands hold them.
    void drawControllers(float seconds);
    void updateInterface();
    void runSceneCommand(SceneEvent command);
    /// The commands' payload is in percent.
    void applyUiScale(Signal signal, UserProperty<float>& scale);
    void toggleSymmetries();
    /// Hands the stamp caches the renderers that draw the stamp cursor and the stamp browser's thumbnails.
    void connectStampRenderers();
    void updateDocument();
    /// Starts or keeps up the highlights that the interface asked for in this frame.
    void updateHighlights();
    /// The voxels of the layer that the resolution commands concern, as their place in the scene.
    std::optional<Pose> activeLayerVoxels() const;
    void _updateInteractions();
    void updateLighting();
    bool isMoveToolCurrent() const;
    /// Where the scene stands in the world, as the frame draws it.
    Pose worldFromScene() const;
    /// The orbit camera's view of the scene, as a camera of the world.
    ViewCamera desktopViewCamera() const;
    void drawScene(float seconds);
    /// Asks for the symmetry glyphs that the tools preview in this frame, and says what they stand on.
    std::array<GlyphRecord, 2> symmetryGlyphs();
    void updateSound(float seconds, bool headsetLive);
    /// Puts the places that sounds are heard from where the head and the hands are in this frame, before anything in
    /// it plays a sound.
    void placeSoundAnchors();
    /// Sends the sound to the headset's own audio device while it shows the scene, and back to the default after.
    void selectAudioDevice(bool headsetLive);
    /// While the controllers work a scene that the desktop shows in the headset's stead, reminds the user now and then
    /// that the headset shows nothing.
    void remindOfHeadlessMode();

    CoreServices m_services;
    /// Opens the audio session with the core, and closes it last, after everything that may still play a sound.
    NoiseMaker m_noise;
    NodeGraph m_graph;
    Editor m_editor;
    OrbitCamera m_camera;
    /// Moves the scene in the headset while the controllers are in use.
    GrabCamera m_grabCamera;
    CameraHoverPreview m_cameraPreview;
    /// Seconds since the core started, by the frames' steps.
    double m_soundClock = 0;
    /// Whether the headset showed the scene when the frame last looked, which is what the audio output was chosen for.
    bool m_vrVisible = false;
    CoreOverlayState m_overlay;
    GuideVisuals m_guides;
    AppMode m_appMode = AppMode::Model;
    /// Of this frame, from the camera through the pointer.
    std::optional<Ray> m_pointerRay;
    float m_aspect = 1;
    float m_interfaceScale = 1;
    /// The lengths of the last frames, in seconds, as a ring.
    std::array<float, 240> m_frameSeconds{};
    size_t m_framesTimed = 0;
    std::optional<Clock::time_point> m_lastFrameStart;
    /// When the headless reminder last showed.
    std::optional<Clock::time_point> m_lastHeadlessReminder;
    StudioLightingSources m_studioLightingSources;
    /// The file of a document that could not be read whole, which a save must not replace unasked: a save proposes
    /// another name, and asks before it writes over this one.
    std::optional<Path> m_damagedOriginal;
    /// The file that the last save was stopped at, as changed on disk or protected by the user, until the user says
    /// what to do with it.
    std::optional<Path> m_changedFile;
    /// What the interface asked to open, at the start of the next frame: a path, or nothing for the user to pick one.
    std::optional<std::optional<Path>> m_openRequest;
    /// A save asked for while a scene was still coming in, made once it has.
    std::optional<SaveRequest> m_saveRequest;
    /// What the user asked for after the save that waits, such as quitting, until the save is made or given up; the
    /// question about a changed file takes it over.
    std::function<void(DocumentCommands&)> m_afterSave;
    /// Rebuilt for every new or opened document, so nothing keeps a pointer into it. It is destroyed before the
    /// editor, since it commits the groups that it still holds.
    std::optional<Coordinator> m_coordinator;
    /// Written by the tools each frame, and drawn on the sculpted surfaces.
    MovePreview m_movePreview;
    /// Draws the imported models; null without a renderer.
    std::shared_ptr<ZqMeshRenderer> m_meshRenderer;
    /// Their models are resources of this application's, so they go with it.
    ControllerModels m_controllers;
    /// Holds a mesh on the device, so it goes with the core.
    std::unique_ptr<SculptMeshDebuggerWindow> m_sculptMeshDebugger;
    std::unique_ptr<FalloffCurvesWindow> m_falloffCurves;
    std::unique_ptr<CsgDebugPanel> m_csgDebugPanel;
    /// Its pictures are on the device, so it goes with the core.
    std::unique_ptr<StampSlicePreview> m_stampSlicePreview;
    SculptOpRecordingPanel m_recordingPanel;
    ProgressTrackerTest m_progressTrackerTest;
    /// Of `Clock`, at the first frame: the times of the assertion reports count from it.
    std::optional<uint64_t> m_firstFrameTick;
    bool m_toggleToolLog = false;
    std::vector<LoggedMessage> m_statusLines;
    /// Whether the timer scope "Frame" is open, from one frame's start to the next's.
    bool m_frameTimerOpen = false;
    std::unique_ptr<ColorPickerTest> m_colorPickerTest;
    std::unique_ptr<PatchRendererDemo> m_patchDemo;
    std::unique_ptr<FramedImageDemo> m_framedImageDemo;
};

} // namespace zq
