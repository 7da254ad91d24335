#include "editor/panels/camera/GuiSupportViewport.h"

#include <algorithm>

#include "editor/camera/OrbitCamera.h"
#include "editor/editing/Editor.h"
#include "editor/panels/camera/CameraLens.h"
#include "editor/settings/ViewSettings.h"
#include "engine/reflect/FeatureFlags.h"
#include "ui/widgets/basic/Buttons.h"
#include "ui/widgets/basic/Containers.h"
#include "ui/widgets/basic/Leaves.h"

namespace zq {

using namespace zgui;

namespace {

constexpr float kEdgeSpace = 12;
constexpr float kSpacing = 12;

const SupportPanelRegistration registration{
    SupportMenu::Viewport, []() -> std::unique_ptr<IGuiSupport> { return std::make_unique<GuiSupportViewport>(); }};

} // namespace

std::vector<AngleOrCameraPicker::CameraEntry> GuiSupportViewport::sceneCameras(const Editor& editor) {
    std::vector<AngleOrCameraPicker::CameraEntry> cameras;
    for (const NodeRef node : editor.getCameraNodes())
        cameras.push_back({.node = node, .label = editor.graph().getDisplayName(node)});
    std::ranges::sort(cameras, [](const auto& a, const auto& b) {
        return std::string_view(a.label.text()) < std::string_view(b.label.text()) ||
               (std::string_view(a.label.text()) == std::string_view(b.label.text()) && a.node.index < b.node.index);
    });
    return cameras;
}

void GuiSupportViewport::gui(const GuiAccessibleState& state) {
    if (!feature::cameraControls.get() || !state.editor || !state.editor->hasDocument() || !state.camera) return;
    Editor& editor = *state.editor;
    OrbitCamera& camera = *state.camera;

    zgui::gui().add(Spacer{.size = kEdgeSpace});
    {
        const auto column =
            zgui::gui().add(Col{.spacing = kSpacing, .zone = {.padding = Insets::symmetric(kEdgeSpace, 0)}});
        lensSection(state, editor, camera);
        viewSection(state, editor, camera);
        if (state.mode == AppMode::Capture) m_renderOutput.gui(state);
    }
    zgui::gui().add(Spacer{.size = kEdgeSpace});
}

void GuiSupportViewport::lensSection(const GuiAccessibleState& state, Editor& editor, OrbitCamera& camera) {
    NodeGraph& graph = editor.graph();
    const bool captureControls = state.mode == AppMode::Capture;
    if (const NodeRef followed = graph.resolve(camera.possessedNode())) {
        CameraConfig config = graph.getCameraConfig(followed);
        if (!guiCameraLens(config, captureControls)) return;
        auto group = EditorXaGroup::open(editor, "Viewport UI");
        if (!group) return;
        group->checkpoint();
        graph.setCameraConfig(followed, config);
        graph.markDirty(followed, NodeDirty::Camera);
        camera.setConfig(config);
        return;
    }
    // The free view: its lens is the user's default, not part of the document.
    CameraConfig config = camera.config();
    if (!guiCameraLens(config, captureControls)) return;
    const bool perspective = config.camType == CameraType::Perspective;
    if (settings::defaultToPerspective.get() != perspective) settings::defaultToPerspective.set(perspective);
    if (settings::defaultFovDegY.get() != config.fov) settings::defaultFovDegY.set(config.fov);
    camera.setConfig(config);
}

void GuiSupportViewport::viewSection(const GuiAccessibleState& state, Editor& editor, OrbitCamera& camera) {
    for (AngleOrCameraPicker::AngleEntry& angle : m_picker.angles)
        angle.picked = false;
    m_picker.cameras = sceneCameras(editor);
    m_picker.doGui(state);
    for (const AngleOrCameraPicker::AngleEntry& angle : m_picker.angles)
        if (angle.picked) raise(Signal::CameraSetView, angle.direction);
    for (const AngleOrCameraPicker::CameraEntry& entry : m_picker.cameras)
        if (entry.picked) camera.viewThrough(entry.node, editor.graph());

    zgui::gui().add(ActionButton{.label = "Setting.Camera.FocusScope",
                                 .signal = SignalPayload{Signal::CameraFocusScope},
                                 .stretchy = true,
                                 .zone = {.tooltip = Tooltip{.title = "Setting.Camera.FocusTargetTip",
                                                             .shortcut = SignalPayload{Signal::CameraFocusScope}}}});
}

} // namespace zq
