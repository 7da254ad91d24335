#include "editor/sound/NoiseMaker.h"

#include <imgui.h>

#include <algorithm>
#include <array>

#include "engine/core/Log.h"
#include "engine/devui/ImGuiText.h"
#include "engine/draw/PrimitiveDraw.h"
#include "engine/math/Scalar.h"

namespace zq {
namespace {

constexpr size_t kMotionSamples = 15;
constexpr double kSpeedWindow = 0.1, kShortestInterval = 0.001;
/// A stroke's pitch is the product of a factor of its speed, from still to full speed, and one of the brush's size,
/// from the smallest to the largest; a warp's follows its strength instead. The grip adjustment's follows the size.
constexpr float kStillPitch = 0.9f, kFullSpeedPitch = 1.1f;
constexpr float kSmallestBrushPitch = 1.2f, kLargestBrushPitch = 0.8f;
constexpr float kWeakestWarpPitch = 0.7f, kStrongestWarpPitch = 1.3f;
/// A stroke that applies nothing still sounds at this share of its full volume.
constexpr float kQuietestStroke = 0.3f;
constexpr std::string_view kCameraModifierHook = "hook:/MISC/MANIPULATE_GRAB";

float sizePitch(float size) {
    return lerp(kSmallestBrushPitch, kLargestBrushPitch, size);
}

SoundEventParams atTool(Vec3 position) {
    return {.anchor = SoundAnchor::Explicit, .position = position};
}

/// The length of the step of the tool that ends at sample `i`, newest first: 0 for the newest sample, which starts
/// none, and -1 where the history holds no such step.
float speedPlotSample(const NoiseMaker::ToolMotionHistory& history, size_t i) {
    if (i == 0) return 0;
    if (i >= history.size()) return -1;
    return distance(history[i].position, history[i - 1].position);
}

/// The slider's value replaces `value` while the window shows it.
void slider(const char* label, float& value, float least, float most) {
    ImGui::SliderFloat(label, &value, least, most, "%.3f");
}

} // namespace

NoiseMaker::NoiseMaker(AudioDevice::Output output, float masterVolume, std::string deviceName)
    : m_session(output, std::move(deviceName)) {
    if (device()) device()->setMasterVolume(masterVolume);
    playSoundEvent(SoundEvent::MISC_STARTUP);
}

void NoiseMaker::update(const NoiseFrame& frame) {
    m_headsetLive = frame.headsetLive;
    m_spatialInput = frame.spatialInput;
    m_lastFrame = frame;
    m_lastFrame.stroke.reset();
    m_toolRugPosition = frame.rugFromScene.transformPoint(frame.toolInScene);
    setSoundRoom({.headsetActive = frame.headsetLive,
                  .headset = frame.headset,
                  .primaryDevice = frame.primaryDevice,
                  .supportDevice = frame.supportDevice,
                  .tool = m_toolRugPosition});
    if (!device()) return;
    // The basic set does not last on such a headset, even when chosen in the profile editor.
    if (frame.headsetPlaysEnvelopes && hapticProfileSet() == HapticProfileSet::Basic) {
        setHapticProfileSet(HapticProfileSet::Envelope);
        buildHapticProfiles();
    }
    m_noiseMakerDebug = frame.noiseMakerDebug && ImGui::GetCurrentContext();
    setNoiseMakerDebug(m_noiseMakerDebug);
    if (m_noiseMakerDebug) m_windowOpen = ImGui::Begin("Noise Maker");
    device()->setMasterVolume(std::max(0.f, frame.headsetLive ? frame.headsetVolume : frame.desktopVolume));
    if (m_windowOpen) drawTuning();

    if (frame.selectionCount) soundSelection(*frame.selectionCount);
    soundCamera(frame);
    if (frame.paletteOpened || frame.paletteClosed)
        playSoundEvent(frame.paletteOpened ? SoundEvent::PALETTE_MENU_MAIN_OPEN : SoundEvent::PALETTE_MENU_MAIN_CLOSE);
    if (frame.colourPickerOpened || frame.colourPickerClosed)
        playSoundEvent(frame.colourPickerOpened ? SoundEvent::PALETTE_MENU_COLOUR_OPEN
                                                : SoundEvent::PALETTE_MENU_COLOUR_CLOSE);
    soundGripAdjust(frame);

    updateToolSounds(frame);

    // The listener stands at the head and looks along its +y, with its +z up, in the headset or not.
    const Quat head = frame.headset.rotation;
    device()->setListener(
        {.position = frame.headset.position, .forward = head.rotate(Vec3{0, 1, 0}), .up = head.rotate(Vec3{0, 0, 1})});

    if (m_windowOpen) {
        ImGui::Separator();
        ImGui::TextUnformatted(soundEventTrace().c_str());
    }
    if (m_noiseMakerDebug) ImGui::End();
    m_windowOpen = false;
}

void NoiseMaker::soundSelection(int count) {
    if (count == m_selectionCount) return;
    playSoundEvent(count > m_selectionCount ? SoundEvent::MISC_OBJECT_SELECT : SoundEvent::MISC_OBJECT_DESELECT);
    m_selectionCount = count;
}

void NoiseMaker::soundCamera(const NoiseFrame& frame) {
    if (frame.cameraGrabbed || frame.cameraReleased)
        playSoundEvent(frame.cameraGrabbed ? SoundEvent::MISC_MANIPULATE_GRAB : SoundEvent::MISC_MANIPULATE_RELEASE);
    if (frame.primaryCameraModifierPressed) triggerEventHaptics(kCameraModifierHook, hapticsSource::Primary_Thumb);
    if (frame.supportCameraModifierPressed) triggerEventHaptics(kCameraModifierHook, hapticsSource::Support_Thumb);
}

void NoiseMaker::soundGripAdjust(const NoiseFrame& frame) {
    if (frame.gripAdjustStarted)
        replaceSoundEvent(m_applicatorSoundSlot, SoundEvent::MISC_TOOL_APPLICATOR_EDIT, atTool(m_toolRugPosition));
    else if (frame.gripAdjustEnded)
        m_applicatorSoundSlot = {};
    if (!m_applicatorSoundSlot.exists()) return;
    m_applicatorVolume = frame.gripAdjusting ? 1.f : 0.f;
    m_applicatorPitch = sizePitch(frame.toolSize);
    m_applicatorSoundSlot.setVolume(m_applicatorVolume);
    m_applicatorSoundSlot.setPitch(m_applicatorPitch);
    placeSoundAtPose(m_applicatorSoundSlot, atTool(m_toolRugPosition));
}

void NoiseMaker::updateToolSounds(const NoiseFrame& frame) {
    if (!frame.stroke) {
        endStroke();
        return;
    }
    const StrokeNoise& stroke = *frame.stroke;
    SoundHandle& slot = morvane::toolSoundSlot();
    const Sample now{m_toolRugPosition, frame.seconds};
    const bool starting = m_lastToolSoundType != stroke.toolType;
    if (starting) {
        m_lastToolSoundType = stroke.toolType;
        m_strokeEvent = stroke.sound;
        m_strokeSingle = stroke.oneShot;
        m_strokeHeld = false;
        replaceSoundEvent(slot, stroke.sound, atTool(m_toolRugPosition));
        m_motion.clear();
    } else {
        m_strokeHeld = true;
    }
    if (m_motion.empty() || m_motion.front().position != now.position) m_motion.push_front(now);
    if (m_motion.size() > kMotionSamples) m_motion.pop_back();
    m_motion.front().seconds = now.seconds;

    StrokeMeasures measures{.size = stroke.size, .speed = toolSpeed(), .amount = stroke.amount, .active = 1};
    feelStroke(frame, stroke, starting, measures.speed);
    if (!slot.exists()) return;
    if (m_windowOpen) drawStroke(stroke, measures);

    m_strokePitch = stroke.warpStrength
                        ? lerp(kWeakestWarpPitch, kStrongestWarpPitch, *stroke.warpStrength)
                        : lerp(kStillPitch, kFullSpeedPitch, saturate(measures.speed)) * sizePitch(measures.size);
    m_strokeVolume = lerp(kQuietestStroke, 1.f, measures.amount) * measures.active;
    slot.setPitch(m_strokePitch);
    slot.setVolume(m_strokeVolume);
    placeSoundAtPose(slot, atTool(m_toolRugPosition));
}

void NoiseMaker::endStroke() {
    // Between strokes the slot may hold a single sound of a tool's command, which plays on.
    if (!m_lastToolSoundType) return;
    SoundHandle& slot = morvane::toolSoundSlot();
    // A single application sounds once, however long it is held. A dab, applied in a frame of its own, is heard to
    // the end of its sound; held for a drag, it stops with the drag, as a stroke does.
    if (m_strokeSingle && !m_strokeHeld) slot.playOut();
    m_strokeSingle = m_strokeHeld = false;
    m_lastToolSoundType.reset();
    m_strokeEvent.reset();
    slot = {};
}

void NoiseMaker::feelStroke(const NoiseFrame& frame, const StrokeNoise& stroke, bool starting, float speed) {
    if (frame.hapticStrength <= 0 || !frame.spatialInput) return;
    if (starting) {
        const std::string_view hook = stroke.oneShot ? stroke.oneShotHook : stroke.startHook;
        if (!hook.empty()) triggerEventHaptics(hook, stroke.hand);
    } else if (!stroke.oneShot && !stroke.loopHook.empty()) {
        triggerLoopHaptics(stroke.loopHook, stroke.hand, speed);
    }
}

float NoiseMaker::speedFactor() const {
    return m_spatialInput ? m_tuning.headsetSpeedFactor : m_tuning.desktopSpeedFactor;
}

float NoiseMaker::toolSpeedInstant() const {
    if (m_motion.size() < 2) return 0;
    const double interval = m_motion[0].seconds - m_motion[1].seconds;
    if (interval < kShortestInterval) return 0;
    return static_cast<float>(distance(m_motion[0].position, m_motion[1].position) / interval) * speedFactor();
}

/// The length of the path over the time of the steps inside the window.
float NoiseMaker::toolSpeedOverWindow(double window) const {
    float length = 0;
    double interval = 0;
    for (size_t i = 1; i < m_motion.size(); ++i) {
        const double age = m_motion.front().seconds - m_motion[i].seconds;
        length += distance(m_motion[i].position, m_motion[i - 1].position);
        if (age > window) break;
        interval = age;
    }
    // Too short a time to measure over: no speed, and nothing to show of it.
    if (interval < kShortestInterval) return 0;
    if (m_windowOpen) {
        float shown[2] = {length, static_cast<float>(interval)};
        ImGui::InputFloat2("Rel Speed", shown);
    }
    if (m_noiseMakerDebug) logInfo("Rel Speed {} {}", length, interval);
    return static_cast<float>(length / interval) * speedFactor();
}

float NoiseMaker::toolSpeed() const {
    if (m_spatialInput) return toolSpeedInstant();
    return std::max(toolSpeedOverWindow(kSpeedWindow), toolSpeedInstant());
}

void NoiseMaker::drawTuning() {
    imguiTextFmt("Is VR: {}", m_headsetLive);
    float isVr = m_headsetLive ? 1.f : 0.f;
    ImGui::SliderFloat("Is VR", &isVr, 0, 1, "%.3f");
    slider("Speed Decay Exponent", m_tuning.speedDecayExponent, 0.001f, 0.99f);
    slider("VR Mult", m_tuning.headsetSpeedFactor, 0, 3);
    slider("VR Desktop", m_tuning.desktopSpeedFactor, 0, 3);
}

void NoiseMaker::drawStroke(const StrokeNoise& stroke, StrokeMeasures& measures) {
    imguiTextFmt("Tool: {}", stroke.toolName);
    imguiTextFmt("Continuous: {}", !stroke.oneShot);
    imguiTextFmt("Applying: {}", true);
    imguiTextFmt("Placement: {}", stroke.placement);
    slider("Active", measures.active, 0, 1);
    slider("Size", measures.size, 0, 1);
    std::array<float, kMotionSamples> steps{};
    for (size_t i = 0; i < steps.size(); ++i)
        steps[i] = speedPlotSample(m_motion, i);
    ImGui::PlotLines("Speed", steps.data(), static_cast<int>(steps.size()));
    slider("Speed", measures.speed, 0, 2);
    slider("Amount", measures.amount, 0, 1);
    if (stroke.warpStrength) {
        float strength = *stroke.warpStrength;
        slider("Warp Strength", strength, 0, 1);
    }
}

void NoiseMaker::drawDebugMarkers(PrimitiveDraw& primitives) const {
    if (!m_noiseMakerDebug || !m_headsetLive) return;
    constexpr float kPointSize = 0.1f, kBoxHalfExtent = 0.01f;
    constexpr color4 kSoundColour{1, 0.8f, 0.2f, 0.6f}, kHeadColour{0.3f, 0.7f, 1, 1}, kHandColour{0.4f, 1, 0.4f, 1},
        kToolColour{1, 0.3f, 0.3f, 1};
    for (const Pose& pose : tracedSoundPoses())
        primitives.addSphere(pose.position, kPointSize / 2, Mat4::identity(), kSoundColour, DebugDrawPass::Alpha);
    const NoiseFrame& frame = m_lastFrame;
    const struct {
        Vec3 at;
        color4 colour;
    } boxes[] = {{frame.headset.position, kHeadColour},
                 {frame.primaryDevice.position, kHandColour},
                 {frame.supportDevice.position, kHandColour},
                 {m_toolRugPosition, kToolColour}};
    for (const auto& [at, colour] : boxes)
        primitives.addWireAabb(at, Vec3(kBoxHalfExtent), Mat4::identity(), colour, DebugDrawPass::Opaque);
    // From the head to where the tool sounds, and the way the head looks.
    primitives.addLine(frame.headset.position, m_toolRugPosition, Mat4::identity(), kHeadColour, kToolColour);
    primitives.addArrow(frame.headset.position, frame.headset.transformPoint({0, 0.2f, 0}), Mat4::identity(),
                        kHeadColour);
}

} // namespace zq
