/*
 * Hands the widgets pointers into the tuning that steadiCameraDebugValues() returns by reference,
 * so an edit is in place as soon as a widget writes it and nothing has to be stored back.
 */
#include "editor/host/SteadiCameraWindow.h"

#include <imgui.h>

#include "editor/camera/SteadiCamera.h"

namespace zq {

void guiSteadiCamera() {
    SteadiCameraTuning& tuning = steadiCameraDebugValues();
    ImGui::Checkbox("Enable SteadiCamera", &tuning.enabled);
    // Switched off, the window ends here: the other values keep their settings but show no
    // widgets.
    if (!tuning.enabled) return;
    ImGui::SliderFloat("Interpolation Speed", &tuning.interpolationSpeed, 0, 1);
    ImGui::SliderFloat("Translation Threshold", &tuning.translationThreshold, 0, 1);
    ImGui::SliderFloat("Rotation Threshold", &tuning.rotationThreshold, 0, 90);
    ImGui::SliderFloat("Horizontal FOV", &tuning.horizontalFovDegrees, 0.01f, 180);
    ImGui::SliderFloat("Pitch (degrees)", &tuning.pitchDegrees, -90, 90);
    ImGui::Separator();
    ImGui::Checkbox("Freeze", &tuning.freeze);
    ImGui::Checkbox("Show VR Camera In Bottom Left Of Desktop", &tuning.showInBottomLeft);
    ImGui::Checkbox("Visualize Frustum", &tuning.visualizeFrustum);
}

} // namespace zq
