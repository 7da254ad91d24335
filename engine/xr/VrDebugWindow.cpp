// The developer window "VR Util Input", which the input sync draws in a frame in which it is asked for.

#include <imgui.h>
#include <imgui_internal.h>

#include "engine/math/Quat.h"
#include "engine/xr/VrUtil.h"

namespace morvane {
namespace {

/// Position in steps of a centimetre, rotation as its yaw, pitch and roll in steps of a tenth of a radian.
void editOffset(const char* id, const char* positionLabel, const char* anglesLabel, Pose& offset) {
    ImGui::PushID(id);
    ImGui::DragFloat3(positionLabel, &offset.position.x, 0.01f);
    const EulerAngles euler = eulerFromQuat(offset.rotation);
    float angles[3] = {euler.angleZ, euler.angleX, euler.angleY};
    if (ImGui::DragFloat3(anglesLabel, angles, 0.1f)) offset.rotation = quatFromEuler(angles[0], angles[1], angles[2]);
    ImGui::PopID();
}

/// An analog that the hand's record does not keep, read from its action as the window is drawn.
void showAction(const VrUtil& vr, const char* hand, const char* action, const char* label) {
    float value = vr.getActionFloat(VrUtil::actionHash(fmt::format("{}_{}", hand, action)));
    ImGui::SliderFloat(label, &value, 0, 1);
}

void drawHand(const VrUtil& vr, const char* name, const char* actionPrefix, VrHandInput& hand) {
    ImGui::PushID(name);
    ImGui::Separator();
    ImGui::TextUnformatted(name);
    ImGui::Text("%s, buttons 0x%x, touches 0x%x, grip %s, aim %s", formatXrInputType(hand.inputType).c_str(),
                hand.buttons, hand.touches, hand.gripValid ? "located" : "lost", hand.aimValid ? "located" : "lost");
    ImGui::SliderFloat("grip", &hand.grip, 0, 1);
    ImGui::SliderFloat("trigger", &hand.trigger, 0, 1);
    ImGui::SliderFloat("stick x", &hand.joyX, 0, 1);
    ImGui::SliderFloat("stick y", &hand.joyY, 0, 1);
    if (hand.inputType == XrInputType::QuestPro || hand.inputType == XrInputType::QuestPlus) {
        ImGui::SliderFloat("rest force", &hand.restForce, 0, 1);
        ImGui::SliderFloat("stylus force", &hand.stylusForce, 0, 1);
        showAction(vr, actionPrefix, "trigger_curl", "trigger curl");
        ImGui::SliderFloat("trigger slide", &hand.triggerSlide, 0, 1);
        showAction(vr, actionPrefix, "trigger_near", "trigger proximity");
        showAction(vr, actionPrefix, "thumb_near", "thumb proximity");
    }
    ImGui::PopID();
}

void drawGaze(const char* label, const Pose& gaze) {
    const EulerAngles angles = eulerFromQuat(gaze.rotation);
    ImGui::Text("%s at %.3f, %.3f, %.3f", label, gaze.position.x, gaze.position.y, gaze.position.z);
    ImGui::Text("%s yaw %.2f, pitch %.2f, roll %.2f", label, angles.angleZ, angles.angleX, angles.angleY);
}

void drawEyeGaze(VrUtil& vr) {
    ImGui::Separator();
    ImGui::Text("Eye gaze confidence: left %.2f, right %.2f", vr.m_eyeGazeConfidence[0], vr.m_eyeGazeConfidence[1]);
    if (vr.m_systemCaps & kCapEyeGaze) drawGaze("Gaze", vr.m_eyeGaze[0]);
    if (vr.hasFeature(XrExtension::EyeTrackingSocial)) {
        // The same button stops the tracker that it started.
        if (ImGui::Button("Start Eye Tracking")) vr.toggleEyeTracking();
        ImGui::SameLine();
        ImGui::TextUnformatted(vr.m_eyeTracker ? "tracking" : "not tracking");
        drawGaze("Left eye", vr.m_eyeGaze[0]);
        drawGaze("Right eye", vr.m_eyeGaze[1]);
    }
    if (!(vr.m_systemCaps & kCapEyeGaze) && !vr.hasFeature(XrExtension::EyeTrackingSocial))
        ImGui::TextUnformatted("The headset does not follow the eyes.");
}

} // namespace

void VrUtil::drawDebugWindow() {
    const ImGuiContext* gui = ImGui::GetCurrentContext();
    if (!gui || !gui->WithinFrameScope) return;
    bool open = true;
    ImGui::Begin("VR Util Input", &open);
    const ImVec2 position = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
    m_debugWindowPlace = DebugWindowPlace{{position.x, position.y}, {size.x, size.y}};
    m_debugWindowClosed |= !open;
    ImGui::Text("%s, %s", m_systemName.empty() ? "no headset" : m_systemName.c_str(),
                isSessionVisible()   ? "visible"
                : isSessionRunning() ? "running"
                                     : "not running");
    drawHand(*this, "Left", "left", m_handInput[0]);
    drawHand(*this, "Right", "right", m_handInput[1]);
    ImGui::SliderFloat("button scale", &m_buttonScale, 0.1f, 3);
    drawEyeGaze(*this);
    ImGui::Separator();
    // Each hand edits the offset of its controller's type, which the other hand shares when it holds the same type.
    constexpr struct {
        int side;
        const char* name;
    } kControllers[] = {{1, "Controller R"}, {0, "Controller L"}};
    for (const auto& [side, name] : kControllers) {
        const XrInputType type = m_handInput[side].inputType;
        ImGui::Text("%s: %s", name, formatXrInputType(type).c_str());
        editOffset(name, "Pos Offset", "YPR Offset", VrUtil::s_gripOffsets[size_t(type) % kXrInputTypeCount]);
    }
    ImGui::Text("Palm pose %s", hasFeature(XrExtension::PalmPose) ? "offered" : "not offered");
    editOffset("Palm", "Palm Pos", "Palm YPR", VrUtil::s_palmOffset);
    ImGui::End();
}

} // namespace morvane
