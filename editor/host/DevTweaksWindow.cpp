/*
 * Draws two developer aids. guiDevTweaks is a tree of widgets that write straight into the shared
 * devTweaks(), with no separate step to apply a change. drawToolLogPlot shows the tool log in the
 * scene: two curves beside the support device and the trail of the tool. Its series point into the
 * log's entries and step from one to the next, so the log must stay in place while they are drawn.
 */
#include "editor/host/DevTweaksWindow.h"

#include <numbers>

#include <imgui.h>

#include "editor/input/ToolLog.h"
#include "editor/settings/DevTweaks.h"
#include "engine/core/Namespaces.h"
#include "engine/devui/Plot.h"
#include "engine/draw/PrimitiveDraw.h"

namespace zq {
namespace {

/// A switch that the window shows the other way round from how it is kept.
void negatedCheckbox(const char* label, bool& disabled) {
    // Works on an inverted copy and writes back when clicked: a disabled value of true shows no
    // tick, and ticking it stores false.
    bool enabled = !disabled;
    if (ImGui::Checkbox(label, &enabled)) disabled = !enabled;
}

// Red goes in the lowest byte: rgba(255, 160, 16) is 0xFF10A0FF. Channels are not masked, so a
// value over 255 would spill into the next one.
constexpr uint32_t rgba(uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha = 255) {
    return red | green << 8 | blue << 16 | alpha << 24;
}

constexpr float kDotSize = 0.0015f;

/// The columns of the log's entries, read in place.
PlotSeries logSeries(const ToolLog& log) {
    // Slot 0 is the base address of the columns, while the series starts at the oldest entry. A
    // stride of one whole entry leads from a field to the same field of the next entry.
    const ToolLogEntry& first = log.entries()[0];
    return {.color = &first.stateColor, .count = log.count(), .first = log.oldest(), .stride = sizeof(ToolLogEntry)};
}

} // namespace

void guiDevTweaks() {
    DevTweaks& tweaks = devTweaks();
    if (ImGui::TreeNode("Zindle Camera")) {
        ImGui::Checkbox("auto center", &tweaks.autoCenter);
        negatedCheckbox("orient to working plane", tweaks.disableOrientToWorkingPlane);
        negatedCheckbox("clamp pitch", tweaks.disableClampPitch);
        ImGui::Checkbox("show focusing metrics", &tweaks.showFocusingMetrics);
        ImGui::TreePop();
    }
    if (ImGui::TreeNode("Working camera")) {
        negatedCheckbox("snap to 90", tweaks.disableSnapTo90);
        negatedCheckbox("orient to camera", tweaks.disableOrientToCamera);
        ImGui::TreePop();
    }
    if (ImGui::TreeNode("Interface")) {
        ImGui::Checkbox("use surface project ray", &tweaks.useSurfaceProjectRay);
        ImGui::DragFloat("Slop (project fwd)", &tweaks.slopProjectForward, 1, 0, 1000, "%.1f");
        ImGui::DragFloat("Slop (back project)", &tweaks.slopBackProject, 1, 0, 1000, "%.1f");
        // Equal limits of 0 mean no limits to Dear ImGui, so this value may also go below zero.
        ImGui::DragFloat("pointer move aside", &tweaks.pointerMoveAside, 0.0001f, 0, 0, "%.3f");
        // The widgets above are already drawn, so a field of theirs that a preset changes shows
        // its new value in the next frame.
        if (ImGui::Button("Pelago-style")) tweaks.applyPelagoStylePreset();
        ImGui::SameLine();
        if (ImGui::Button("Eye-ray (dot)")) tweaks.applyEyeRayPreset();
        ImGui::TreePop();
    }
    if (ImGui::TreeNode("Gizmo")) {
        ImGui::Checkbox("show hitboxes", &tweaks.showHitboxes);
        ImGui::Checkbox("hide back facing handles", &tweaks.hideBackFacingHandles);
        ImGui::TreePop();
    }
    if (ImGui::TreeNode("Visuals")) {
        ImGui::Checkbox("show group origin", &tweaks.showGroupOrigin);
        ImGui::Checkbox("show layer origin", &tweaks.showLayerOrigin);
        ImGui::Checkbox("show hovered origin", &tweaks.showHoveredOrigin);
        ImGui::Checkbox("show hovered center", &tweaks.showHoveredCenter);
        ImGui::Checkbox("show brush bounds", &tweaks.showBrushBounds);
        ImGui::Checkbox("show instance bounds", &tweaks.showInstanceBounds);
        ImGui::TreePop();
    }
    if (ImGui::TreeNode("Brush")) {
        // The place in the list is cast to MaterialToolVisual, so the entries must keep that
        // enum's order.
        static constexpr const char* kVisuals[] = {"Solid Sweep", "Solid Sweep + Pending", "Solid", "Ghost", "Axis"};
        int visual = static_cast<int>(tweaks.materialToolVisual);
        if (ImGui::Combo("MorvaneTool Visual", &visual, kVisuals, static_cast<int>(std::size(kVisuals))))
            tweaks.materialToolVisual = static_cast<MaterialToolVisual>(visual);
        ImGui::TreePop();
    }
}

void drawToolLogPlot(PrimitiveDraw& primitives, const Pose& sceneFromSupport) {
    const ToolLog& log = ToolLog::instance();
    if (log.count() == 0) return;
    const ToolLogEntry& first = log.entries()[0];

    // Upright beside the support device, a little above it.
    const float half = std::numbers::sqrt2_v<float> / 2;
    // Two components of about 0.7071 have squares that sum to 1, so the rotation has unit length.
    // The offset is in the support device's axes and moves with it.
    const Pose chartFromSupport{Quat(half, half, 0, 0), {0, 0.1f, 0}, 1};
    {
        // This transform ends with the block; the trail below must be drawn without it, as its
        // positions are already in the scene.
        const ScopedDrawTransform charts(primitives, sceneFromSupport * chartFromSupport);
        PlotSeries primary = logSeries(log);
        primary.x = &first.primaryValue;
        primary.abscissa = &first.time;
        PlotStyle primaryStyle{.x = {0, 1},
                               .boxX = {-0.5f, 0.5f},
                               .boxY = {0, 0.25f},
                               .boxZ = {0, 1},
                               .pointSize = kDotSize,
                               .boxColor = rgba(240, 240, 240),
                               .lineColor = rgba(250, 250, 250)};
        Plot::draw(primitives, primary, primaryStyle);

        // Same time column, box and range as the first curve, so the two can be compared moment by
        // moment.
        PlotSeries stroke = logSeries(log);
        stroke.x = &first.smoothedStrokeValue;
        stroke.abscissa = &first.time;
        stroke.color = nullptr;
        PlotStyle strokeStyle{.x = {0, 1},
                              .boxX = {-0.5f, 0.5f},
                              .boxY = {0, 0.25f},
                              .boxZ = {0, 1},
                              .pointSize = kDotSize,
                              .boxColor = rgba(240, 240, 240),
                              .lineColor = rgba(255, 160, 16)};
        Plot::draw(primitives, stroke, strokeStyle);
    }

    // The trail where the tool went, in the scene.
    PlotSeries trail = logSeries(log);
    trail.x = &first.toolPose.position.x;
    trail.y = &first.toolPose.position.y;
    trail.z = &first.toolPose.position.z;
    PlotStyle trailStyle{.pointSize = kDotSize, .lineColor = rgba(160, 160, 160)};
    Plot::draw(primitives, trail, trailStyle);
}

} // namespace zq
