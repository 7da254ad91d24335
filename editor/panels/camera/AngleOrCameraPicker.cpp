/*
 * Draws a list of view directions and cameras and records clicks in each entry's `picked` flag,
 * which is rewritten whenever the list is drawn. Nothing here turns the view; that is left to
 * whoever reads the flags. A camera entry can carry a tooltip that renders what the camera sees.
 * The list and the tooltip are lambdas handed to the widgets, so they read their data when they
 * run, not when they are built.
 */
#include "editor/panels/camera/AngleOrCameraPicker.h"

#include "editor/camera/CameraHoverPreview.h"
#include "editor/editing/Editor.h"
#include "engine/reflect/FeatureFlags.h"
#include "ui/widgets/basic/Buttons.h"
#include "ui/widgets/basic/Choices.h"
#include "ui/widgets/basic/Containers.h"
#include "ui/widgets/basic/Leaves.h"
#include "ui/widgets/basic/Text.h"

namespace zq {

using namespace zgui;

namespace {

constexpr float kPopoverWidth = 200;

} // namespace

// The order here is the order in the popover, and it gives the angles the ids 0 to 6.
AngleOrCameraPicker::AngleOrCameraPicker()
    : angles{{{CameraView::Front, "Setting.Camera.AngleFront"},
              {CameraView::Back, "Setting.Camera.AngleBack"},
              {CameraView::Left, "Setting.Camera.AngleLeft"},
              {CameraView::Right, "Setting.Camera.AngleRight"},
              {CameraView::Top, "Setting.Camera.AngleTop"},
              {CameraView::Bottom, "Setting.Camera.AngleBottom"},
              {CameraView::ThreeQuarters, "Setting.Camera.Angle34"}}} {}

// The body owns a copy of the state, unlike the popover's content in doGui. It checks the camera
// each time it runs, because the node may have been deleted since the tooltip was built.
zgui::Tooltip getCameraPreviewTooltip(const GuiAccessibleState& state, NodeRef camera) {
    return {.body = [state, camera] {
        if (!state.editor || !state.cameraPreview) return;
        const Editor& editor = *state.editor;
        const NodeGraph& graph = editor.graph();
        if (!graph.contains(camera) || graph.type(camera) != NodeType::Camera) return;
        // Where the scene shows it; a camera that the scene does not show yet has nothing to preview.
        const std::span<const int32_t> instances = editor.instanceCache().instancesOf(camera);
        if (instances.empty()) return;
        const CameraConfig config = graph.getCameraConfig(camera);
        // A camera that the scene shows in several places is previewed from the first. Its scene
        // pose is taken to world space before the view is made.
        state.cameraPreview->render(
            cameraNodeView(config, state.worldFromScene * editor.instanceCache().pose[instances.front()]),
            config.aspect, camera);
        state.cameraPreview->draw();
    }};
}

void AngleOrCameraPicker::doGui(const GuiAccessibleState& state) {
    // Holds references to the picker and the state, so it may run only while both are alive.
    const auto content = [this, &state] {
        const auto column = gui().add(Col{.zone = {.width = kPopoverWidth}});
        gui().add(Body{.label = "Setting.AngleSelection", .weight = Weight::Bold});
        for (size_t index = 0; index < angles.size(); ++index) {
            AngleEntry& entry = angles[index];
            // Only a click picks: the pointer passing over an entry must not turn the view.
            entry.picked = gui().add(Option{.label = entry.label, .closePopup = true, .zone = {.id = index}});
        }
        gui().add(Divider{});
        gui().add(Body{.label = "Setting.CameraSelection", .weight = Weight::Bold});
        // Camera ids continue after the angles, so the first camera has id 7 and no two options
        // share one.
        for (size_t index = 0; index < cameras.size(); ++index) {
            CameraEntry& entry = cameras[index];
            std::optional<Tooltip> preview;
            if (feature::cameraHoverPreview.get()) preview = getCameraPreviewTooltip(state, entry.node);
            entry.picked = gui().add(Option{
                .label = entry.label, .closePopup = true, .zone = {.id = angles.size() + index, .tooltip = preview}});
        }
    };
    gui().add(ActionButton{.label = "Setting.Camera.SetCameraTo",
                           .stretchy = true,
                           .zone = {.popover = Popover{.content = content,
                                                       .placement = Placement::Below,
                                                       .open = opensOn(TriggerEvent::OnPrimaryPress)}}});
}

} // namespace zq
