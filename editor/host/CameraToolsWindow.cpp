/*
 * Draws the controls that choose a scene camera, edit its lens and start a series of stills. The
 * chosen node is checked against the graph in each frame before its pose or lens is read, since it
 * may have gone in the meantime. A lens edit goes back to the graph as a whole configuration and
 * then picks the camera again, so that a matched view follows. A series runs on after the frame
 * that started it, and a shared record tells later frames when it has ended.
 */
#include "editor/host/CameraToolsWindow.h"

#include <atomic>
#include <cmath>

#include <fmt/format.h>
#include <imgui.h>

#include "editor/camera/OrbitCamera.h"
#include "editor/document/graph/NodeGraph.h"
#include "editor/editing/Editor.h"
#include "editor/editing/export/RaytraceSeries.h"
#include "editor/tools/shared/ToolShared.h"
#include "engine/core/Log.h"
#include "engine/devui/ImGuiText.h"
#include "sculpt/render/RaytraceSceneView.h"
#include "sculpt/volume/runtime/SculptLayerManager.h"
#include "ui/signals/Signal.h"

namespace zq {
namespace {

// Indexed by the numeric value of `CameraType`, so the order here must follow the enumeration.
constexpr const char* kCameraTypes[] = {"Invalid", "Perspective", "Orthographic"};
/// Below this many radians the pose reads as not turned.
constexpr float kNoTurn = 0.001f;
// The aspect limits are reciprocals of each other, so one range serves both the "x:1" and the
// "1:x" slider.
constexpr float kMinimumFov = 1, kMaximumFov = 180;
constexpr float kMinimumAspect = 0.1f, kMaximumAspect = 10;
constexpr float kMaximumFocus = 100;

} // namespace

// Owned jointly by the window and the continuation of the series, so it lives until both have let
// go.
struct CameraToolsWindow::Capture {
    std::shared_ptr<RaytraceStillProgress> progress = std::make_shared<RaytraceStillProgress>();
    /// Each still's progress reaches its end before its files are written, so the series says for itself.
    std::atomic<bool> finished = false;
};

// The vector part of a unit quaternion is the axis times the sine of half the angle, and w is the
// cosine. A quarter turn about y, (0, 0.7071, 0, 0.7071), gives 2 * atan2(0.7071, 0.7071) =
// 1.5708, printed as 1.6, and the axis 0 1 0.
std::string describeCameraPose(const Pose& pose) {
    const Vec3 axis{pose.rotation.x, pose.rotation.y, pose.rotation.z};
    const float sine = length(axis);
    const float angle = 2 * std::atan2(sine, pose.rotation.w);
    // Without a turn the sine is 0 and the division would yield no numbers, hence the fixed axis.
    const Vec3 shown = std::abs(angle) < kNoTurn ? Vec3(0, 0, 1) : axis / sine;
    return fmt::format("pos {:8.4f} {:8.4f} {:8.4f} rot {:4.1f} [ {:4.3f} {:4.3f} {:4.3f} ] scale {:8f}",
                       pose.position.x, pose.position.y, pose.position.z, angle, shown.x, shown.y, shown.z, pose.scale);
}

CameraToolsWindow& cameraToolsWindow() {
    static CameraToolsWindow window;
    return window;
}

// The choice is stored whether or not the view follows; "Set Camera" can still apply it later.
void CameraToolsWindow::pick(Editor& editor, OrbitCamera& camera, NodeRef node) {
    m_selected = node;
    if (m_matchViewport) camera.viewThroughCamera(node, editor.graph());
}

// Edits a copy and writes it back only if a control changed it, so an idle frame leaves the graph
// alone. The chosen node must be in the graph, which `draw` checks first.
bool CameraToolsWindow::editLens(Editor& editor) {
    NodeGraph& graph = editor.graph();
    CameraConfig config = graph.getCameraConfig(m_selected);
    bool changed = false;
    // Keeps a stored type outside the table from indexing past the names.
    int type = std::clamp(int(config.camType), 0, int(std::size(kCameraTypes)) - 1);
    if (ImGui::Combo("Camera Type", &type, kCameraTypes, int(std::size(kCameraTypes)))) {
        config.camType = CameraType(type);
        changed = true;
    }
    // Joined with |= because a short-circuiting || would skip drawing the slider once something
    // had changed.
    changed |= ImGui::SliderFloat("FOV", &config.fov, kMinimumFov, kMaximumFov, "%.3f");
    // An aspect below 1 counts as vertical, and the checkbox swaps it for its reciprocal: 1.6
    // becomes 0.625 and back. A square, 1, is its own reciprocal and stays unticked.
    bool vertical = config.aspect < 1;
    if (ImGui::Checkbox("Vertical Aspect", &vertical)) {
        config.aspect = 1 / config.aspect;
        changed = true;
    }
    ImGui::TextUnformatted("Aspect Ratio");
    ImGui::SameLine();
    if (config.aspect < 1) {
        // An aspect of 0.5 shows as 2 here. Dragged to 0.8 it becomes 1.25, and from the next
        // frame the "x:1" slider takes over.
        float reciprocal = 1 / config.aspect;
        if (ImGui::SliderFloat("1:x", &reciprocal, kMinimumAspect, kMaximumAspect, "%.3f")) {
            config.aspect = 1 / reciprocal;
            changed = true;
        }
    } else {
        changed |= ImGui::SliderFloat("x:1", &config.aspect, kMinimumAspect, kMaximumAspect, "%.3f");
    }
    bool depthOfField = config.hasDepthOfField();
    if (ImGui::Checkbox("Use DOF", &depthOfField)) {
        // The sign bit carries the switch, so a distance of 0 turns off as -0.
        config.focusDistance = -config.focusDistance;
        changed = true;
    }
    // Asks the configuration again, so that the sliders come or go in the very frame of the click.
    if (config.hasDepthOfField()) {
        changed |= ImGui::SliderFloat("Focus Distance", &config.focusDistance, 0, kMaximumFocus, "%.3f");
        changed |= ImGui::SliderFloat("Focus Blur", &config.focusBlur, 0, kMaximumFocus, "%.3f");
    }
    if (changed) graph.setCameraConfig(m_selected, config);
    return changed;
}

bool CameraToolsWindow::capturesWait(Editor& editor) const {
    const bool capturing = m_capture && !m_capture->finished;
    // Results that the main thread has yet to take count as work too: a still taken now would miss them.
    return capturing || !editor.sculptLayers().checkQueuesEmpty();
}

void CameraToolsWindow::drawCaptureButtons(Editor& editor, bool frameAllVisible) {
    if (capturesWait(editor)) {
        ImGui::TextUnformatted("Work in Progress");
        return;
    }
    // Both buttons are evaluated before either is tested, so both are drawn in each frame that
    // gets here.
    const bool allRound = ImGui::Button("Capture Screenshots All Round");
    const bool sceneCameras = ImGui::Button("Capture All Scene Cameras");
    if (!allRound && !sceneCameras) return;
    editor.flushSculptUpdates();
    // A fresh record for each series. The check above ensures that no unfinished one is replaced.
    m_capture = std::make_shared<Capture>();
    Future<Result> series = allRound ? captureRotatingSeries(editor, frameAllVisible, m_capture->progress)
                                     : captureCameraSeries(editor, m_capture->progress);
    // A series that the program's end cuts short ends aborted, which is no failure.
    reportUnobservedException(std::move(series).thenTry([capture = m_capture](Try<Result>&& result) {
        // Set first and for every outcome, failure and exception included; otherwise the buttons
        // would never come back.
        capture->finished = true;
        if (result.hasValue() && !result.value().ok() && !result.value().isAborted())
            logSevere("The capture series failed: {}", result.value().error().text());
        return std::move(result).value();
    }));
}

void CameraToolsWindow::draw(Editor& editor, OrbitCamera& camera, const ToolShared* tools) {
    const std::vector<NodeRef> cameras = editor.getCameraNodes();
    if (ImGui::Button("Add Camera Node")) raise(Signal::AddCameraNode);
    if (ImGui::Button("Add Camera Node from Camera")) raise(Signal::CopyActiveCamera);
    drawCaptureButtons(editor, tools && tools->frameAll > 0);

    const NodeGraph& graph = editor.graph();
    // The node may have been deleted since the last frame.
    if (!graph.contains(m_selected)) m_selected = {};
    ImGui::Checkbox("Match Viewport", &m_matchViewport);
    if (cameras.empty()) {
        ImGui::TextUnformatted("No cameras in scene");
    } else if (cameras.size() == 1) {
        // A lone camera is chosen without a click, but not through `pick`, so the view stays where
        // it is.
        m_selected = cameras.front();
    } else {
        ImGui::TextUnformatted("Cams:");
        for (size_t i = 0; i < cameras.size(); ++i) {
            ImGui::SameLine();
            // The chosen camera shows as plain text and the others as buttons. The number is the
            // position in this frame's list, not a lasting name.
            if (cameras[i] == m_selected) {
                imguiTextFmt("{}", i);
            } else if (ImGui::Button(fmt::format("{}", i).c_str())) {
                pick(editor, camera, cameras[i]);
            }
        }
    }
    // Reached without a choice when the scene has no camera, or several of which none has been
    // picked.
    if (!graph.contains(m_selected)) return;

    if (ImGui::CollapsingHeader("Current Camera")) {
        imguiLabelTextFmt("Pose", "{}", describeCameraPose(graph.getLocalPose(m_selected)));
        // Picking the same camera again brings the edited lens into a matched view at once.
        if (editLens(editor)) pick(editor, camera, m_selected);
    }
    if (ImGui::Button("Set Camera")) camera.viewThroughCamera(m_selected, graph);
}

} // namespace zq
