/*
 * Draws the desktop view's camera controls anew in each gui() pass and keeps the remembered camera
 * node in step with the node the view follows. A pass refreshes that node against the current
 * graph, lists the scene's cameras, and lays out sections that depend on whether the headset view
 * is live and on the app mode. In the headset, the list hands its choice to the view with
 * possess(), and the lens section then edits whatever node the view follows, so the list has to
 * run before the lens. onFrameEnd() relies on the same remembered node and on the graph's dirty
 * marks.
 */
#include "editor/panels/camera/GuiSupportViewport.h"

#include <algorithm>

#include "editor/camera/OrbitCamera.h"
#include "editor/camera/SteadiCamera.h"
#include "editor/editing/Editor.h"
#include "editor/panels/camera/CameraLens.h"
#include "editor/settings/ViewSettings.h"
#include "engine/reflect/FeatureFlags.h"
#include "ui/widgets/basic/Buttons.h"
#include "ui/widgets/basic/Choices.h"
#include "ui/widgets/basic/Containers.h"
#include "ui/widgets/basic/Leaves.h"
#include "ui/widgets/basic/Text.h"
#include "ui/widgets/value/Pickers.h"

namespace zq {

using namespace zgui;

namespace {

constexpr float kEdgeSpace = 12;
constexpr float kSpacing = 12;

// The lambda makes a new panel on each call, so the chosen camera and the output settings live as
// long as that panel object does.
const SupportPanelRegistration registration{
    SupportMenu::Viewport, []() -> std::unique_ptr<IGuiSupport> { return std::make_unique<GuiSupportViewport>(); }};

} // namespace

std::vector<AngleOrCameraPicker::CameraEntry> GuiSupportViewport::sceneCameras(const Editor& editor) {
    std::vector<AngleOrCameraPicker::CameraEntry> cameras;
    for (const NodeRef node : editor.getCameraNodes())
        cameras.push_back({.node = node, .label = editor.graph().getDisplayName(node)});
    // The node index settles equal names. Without it two cameras called "Camera" could swap places
    // between frames, since this sort is not stable; with indices 7 and 3 they come out as 3, 7.
    // Names compare byte by byte, so "Zoom" sorts before "alpha".
    std::ranges::sort(cameras, [](const auto& a, const auto& b) {
        return std::string_view(a.label.text()) < std::string_view(b.label.text()) ||
               (std::string_view(a.label.text()) == std::string_view(b.label.text()) && a.node.index < b.node.index);
    });
    return cameras;
}

bool GuiSupportViewport::isCameraAvailable(const NodeGraph& graph, NodeRef camera) {
    if (!graph.contains(camera)) return false;
    const NodeRef root = graph.root();
    for (NodeRef node = camera; graph.contains(node); node = graph.parent(node)) {
        // Tested before the root check, so a repetition on the root itself also rules the camera
        // out.
        const Repetition repetition = graph.getRepetitions(node);
        if (repetition.mirrorEnable || repetition.radialEnable) return false;
        if (node.isSameHandle(root)) return true;
    }
    // The walk up left the tree before it met the root.
    return false;
}

void GuiSupportViewport::gui(const GuiAccessibleState& state) {
    if (!state.editor || !state.editor->hasDocument() || !state.camera) return;
    Editor& editor = *state.editor;
    OrbitCamera& camera = *state.camera;
    // The stored reference outlives edits to the graph, so it is resolved before it is compared or
    // used. This comes ahead of the feature check, which keeps it fresh even when nothing is
    // drawn.
    m_selectedCamera = editor.graph().resolve(m_selectedCamera);
    if (!feature::cameraControls.get()) return;
    // A camera that the view no longer follows is no longer the chosen one.
    if (!m_selectedCamera.isSameHandle(camera.possessedNode())) m_selectedCamera = {};
    const std::vector<AngleOrCameraPicker::CameraEntry> cameras = sceneCameras(editor);

    zgui::gui().add(Spacer{.size = kEdgeSpace});
    {
        const auto column =
            zgui::gui().add(Col{.spacing = kSpacing, .zone = {.padding = Insets::symmetric(kEdgeSpace, 0)}});
        const bool headset = state.headsetViewLive;
        // Runs first because it may make the view follow another node, and the lens section has to
        // show and edit that one in the same pass.
        if (headset) headsetSection(state, editor, camera, cameras);
        lensSection(state, editor, camera, headset);
        if (headset) {
            if (m_selectedCamera) {
                zgui::gui().add(Heading{.label = "Render.Output.Heading", .zone = {.size = Size::XXSmall}});
                // This draws the size controls without the still buttons; gui() of the same
                // section calls customResolution() itself, so the two branches never draw it
                // twice.
                m_renderOutput.customResolution(state);
            }
        } else {
            viewSection(state, editor, camera, cameras);
            if (state.mode == AppMode::Capture) m_renderOutput.gui(state);
        }
    }
    zgui::gui().add(Spacer{.size = kEdgeSpace});
}

void GuiSupportViewport::onFrameEnd(const GuiAccessibleState& state) {
    if (!state.editor || !state.camera) return;
    const NodeGraph& graph = state.editor->graph();
    m_selectedCamera = graph.resolve(m_selectedCamera);
    // Reads the dirty marks, so it has to run after the frame's edits have set them and before
    // they are cleared. When the node has gone, possess() is not called here; the next gui() pass
    // sorts out what is shown.
    if (m_selectedCamera && graph.dirty(m_selectedCamera) != NodeDirty::None)
        state.camera->possess(m_selectedCamera, graph);
}

// Searches from index 3, past the fixed entries, whose nodes are null. With cameras A and B listed
// and B chosen it gives 4. The flag is set but never cleared here, so a request the caller already
// made survives; it is set when a lost choice has to be passed on to the view.
int32_t GuiSupportViewport::entryOfSelectedCamera(std::span<const DesktopViewEntry> entries, bool& apply) {
    for (size_t index = size_t(DesktopView::FirstCamera); index < entries.size(); ++index)
        if (m_selectedCamera && entries[index].node.isSameHandle(m_selectedCamera)) return int32_t(index);
    if (m_selectedCamera) {
        m_selectedCamera = {};
        apply = true;
    }
    return int32_t(DesktopView::CameraPreview);
}

// Reconciles last frame's choice with this frame's list, lets the picker change it, and calls
// possess() only when something changed. A stored index of 3 or more is looked up again by node,
// because adding, renaming or deleting a camera shifts the sorted entries.
void GuiSupportViewport::headsetSection(const GuiAccessibleState& state, Editor& editor, OrbitCamera& camera,
                                        const std::vector<AngleOrCameraPicker::CameraEntry>& cameras) {
    const NodeGraph& graph = editor.graph();
    const auto row = zgui::gui().add(Row{.alignV = Align::End});
    // The order has to match DesktopView, whose values index this list: 0, 1 and 2 are these
    // entries, and the first camera lands at 3.
    std::vector<DesktopViewEntry> entries{{{}, "Setting.Camera.CameraPreview"},
                                          {{}, "Setting.Camera.DesktopFast"},
                                          {{}, "Setting.Camera.DesktopSteadied"}};
    for (const AngleOrCameraPicker::CameraEntry& entry : cameras)
        entries.push_back({entry.node, entry.label});

    bool apply = false;
    int32_t index = m_desktopViewChoice;
    // The exchange clears the request as it reads it, so the new camera is chosen once and the
    // user can pick another entry afterwards.
    if (std::exchange(m_selectNewCamera, false)) {
        m_selectedCamera = graph.resolve(editor.lastAddedCamera);
        index = entryOfSelectedCamera(entries, apply);
        apply = true;
    } else if (m_desktopViewChoice >= int32_t(DesktopView::FirstCamera)) {
        index = entryOfSelectedCamera(entries, apply);
    }

    int32_t picked = index;
    const auto option = [&](int32_t at) {
        const DesktopViewEntry& entry = entries[size_t(at)];
        Option shown{.label = entry.label, .closePopup = true};
        // The fixed entries have no node, so they stay selectable and get no camera tooltip.
        if (!entry.node) return shown;
        if (!isCameraAvailable(graph, entry.node)) {
            shown.zone.enabled = false;
            shown.zone.disabledTooltip = Tooltip{.title = "Setting.Camera.Disabled.Tooltip"};
        } else if (feature::cameraHoverPreview.get()) {
            shown.zone.tooltip = getCameraPreviewTooltip(state, entry.node);
        }
        return shown;
    };
    const bool changed =
        zgui::gui().add(Picker{.value = &picked, .entry = option, .count = int32_t(entries.size()), .stretchy = true});
    // The first entry only names the list while nothing else is shown: choosing it keeps what was shown.
    if (changed && picked != int32_t(DesktopView::CameraPreview)) {
        index = picked;
        apply = true;
    }
    if (apply) {
        // A fixed entry passes a null node on, so picking one also clears the remembered camera.
        m_selectedCamera = entries[size_t(index)].node;
        camera.possess(m_selectedCamera, graph);
    }

    if (zgui::gui().add(ActionButton{.icon = SvgIcon::Plus,
                                     .signal = SignalPayload{Signal::AddCameraNode},
                                     .zone = {.enabled = !editor.isScopeInCsg()}}
                            .setTooltip(Tooltip{.title = "Action.AddCamera.Tooltip",
                                                .shortcut = SignalPayload{Signal::AddCameraNode}}))) {
        m_selectNewCamera = true;
        // Nothing counts as chosen until the new camera is found, so the resolution block of this
        // pass is left out and onFrameEnd() does not possess the old node again.
        m_selectedCamera = {};
    }
    // Written on each pass, not just after a pick, so it also falls back when a lost camera sends
    // the list to its first entry.
    steadiedDesktopView() = index == int32_t(DesktopView::Steadied);
    m_desktopViewChoice = index;
}

void GuiSupportViewport::lensSection(const GuiAccessibleState& state, Editor& editor, OrbitCamera& camera,
                                     bool headset) {
    NodeGraph& graph = editor.graph();
    const bool captureControls = state.mode == AppMode::Capture;
    // Goes by the node the view follows, not by m_selectedCamera, because viewSection() can make
    // the view look through a camera without setting that member.
    if (const NodeRef followed = graph.resolve(camera.possessedNode())) {
        // The controls edit a copy. If the undo group cannot be opened the copy is dropped, and
        // the next pass shows the node's unchanged lens.
        CameraConfig config = graph.getCameraConfig(followed);
        if (!guiCameraLens(config, captureControls)) return;
        auto group = EditorXaGroup::open(editor, "Viewport UI");
        if (!group) return;
        group->checkpoint();
        graph.setCameraConfig(followed, config);
        graph.markDirty(followed, NodeDirty::Camera);
        // The view gets the new lens at once instead of waiting for onFrameEnd() to notice the
        // dirty node.
        camera.setCameraConfig(config);
        return;
    }
    // In the headset the desktop shows the headset's views, which have no lens of their own.
    if (headset) return;
    // The free view: its lens is the user's default, not part of the document.
    CameraConfig config = camera.getCameraConfig();
    if (!guiCameraLens(config, captureControls)) return;
    const bool perspective = config.camType == CameraType::Perspective;
    // Each setting is written only when its own value differs, so changing some other part of the
    // lens stores nothing.
    if (settings::defaultToPerspective.get() != perspective) settings::defaultToPerspective.set(perspective);
    if (settings::defaultFovDegY.get() != config.fov) settings::defaultFovDegY.set(config.fov);
    camera.setCameraConfig(config);
}

void GuiSupportViewport::viewSection(const GuiAccessibleState& state, Editor& editor, OrbitCamera& camera,
                                     const std::vector<AngleOrCameraPicker::CameraEntry>& cameras) {
    // The angle entries persist between frames. Without this reset a direction picked once would
    // raise its signal again on each pass.
    for (AngleOrCameraPicker::AngleEntry& angle : m_picker.angles)
        angle.picked = false;
    m_picker.cameras = cameras;
    m_picker.doGui(state);
    for (const AngleOrCameraPicker::AngleEntry& angle : m_picker.angles)
        if (angle.picked) raise(Signal::CameraSetView, angle.direction);
    for (const AngleOrCameraPicker::CameraEntry& entry : m_picker.cameras)
        if (entry.picked) camera.viewThroughCamera(entry.node, editor.graph());

    zgui::gui().add(ActionButton{.label = "Setting.Camera.FocusScope",
                                 .signal = SignalPayload{Signal::CameraFocusScope},
                                 .stretchy = true,
                                 .zone = {.tooltip = Tooltip{.title = "Setting.Camera.FocusTargetTip",
                                                             .shortcut = SignalPayload{Signal::CameraFocusScope}}}});
}

} // namespace zq
