#include "editor/feedback/HapticProfiles.h"
#include "editor/host/Core.h"
#include "editor/input/InteractionArbiter.h"
#include "editor/settings/InterfaceSettings.h"
#include "editor/settings/VrSettings.h"
#include "editor/tools/Coordinator.h"
#include "editor/tools/Tool.h"
#include "editor/tools/ToolSounds.h"
#include "editor/tools/shared/ToolShared.h"
#include "engine/devui/EditorUISystem.h"
#include "engine/xr/VrUtil.h"

// Tells the noise maker what the editor did in this frame, after the tools have had their turn.

namespace zq {
namespace {

/// `roomScale` is the scale at which the room shows the scene.
std::optional<StrokeNoise> strokeNoiseOf(const Coordinator& coordinator, const InteractionArbiter& arbiter,
                                         float roomScale) {
    const Tool& tool = coordinator.currentTool();
    const ToolShared& shared = coordinator.toolShared();
    if (!arbiter.isRunning(Interaction::Tool) || !shared.isStrokeTriggered(arbiter)) return std::nullopt;

    const std::optional<SoundEvent> sound = strokeSoundOf(tool);
    if (!sound) return std::nullopt;
    const StrokeHooks hooks = strokeHooksOf(tool);
    const bool warps = tool.toolName() == ToolName::ElasticWarp || tool.toolName() == ToolName::InelasticWarp;
    return StrokeNoise{.toolType = int(tool.toolName()),
                       .sound = *sound,
                       .oneShot = tool.single(),
                       .size = coordinator._feedbackSizeFactor(roomScale),
                       .amount = tool.feedbackIntensity(),
                       .warpStrength = warps ? std::optional(tool.strength(1.f)) : std::nullopt,
                       .startHook = hooks.start,
                       .oneShotHook = hooks.oneShot,
                       .loopHook = hooks.loop,
                       // A brush placed by the gizmo is applied by the hand that holds the gizmo.
                       .hand = shared.placementMode() == PlacementMode::Gizmo ? hapticsSource::Support_Trigger
                                                                              : hapticsSource::Primary_Trigger,
                       .toolName = enumName(tool.toolName()),
                       .placement = int(shared.placementMode().value_or(PlacementMode::Free))};
}

} // namespace

void Core::updateSound(float seconds, bool headsetLive) {
    using enum NamedInput;
    const InteractionArbiter& arbiter = m_services.arbiter;
    InputBinder& input = m_services.input;
    m_soundClock += seconds;
    const EditorUISystem* developerInterface = EditorUISystem::instance();
    NoiseFrame frame{.seconds = m_soundClock,
                     .headsetLive = headsetLive,
                     .spatialInput = input.isDown(SpatialInputInUse),
                     .desktopVolume = settings::volume2d.get(),
                     .headsetVolume = settings::volume3d.get(),
                     .hapticStrength = settings::hapticStrength.get(),
                     .headsetPlaysEnvelopes =
                         gVrUtil && gVrUtil->m_session && gVrUtil->hasFeature(XrExtension::HapticAmplitudeEnvelope),
                     .headset = input.pose(RugFromHeadset),
                     .primaryDevice = input.pose(RugFromPrimaryDevice),
                     .supportDevice = input.pose(RugFromSupportDevice),
                     .selectionCount = static_cast<int>(m_editor.childrenInScope(ChildFilter::Selected).size()),
                     .cameraGrabbed = arbiter.wasStarted(Interaction::Camera),
                     .cameraReleased = arbiter.endedThisFrame(Interaction::Camera),
                     .paletteOpened = arbiter.wasStarted(Interaction::Palette),
                     .paletteClosed = arbiter.endedThisFrame(Interaction::Palette),
                     .colourPickerOpened = arbiter.wasStarted(Interaction::ColorPicker),
                     .colourPickerClosed = arbiter.endedThisFrame(Interaction::ColorPicker),
                     .gripAdjustStarted = arbiter.wasStarted(Interaction::GripAdjust),
                     .gripAdjustEnded = arbiter.endedThisFrame(Interaction::GripAdjust),
                     .gripAdjusting = arbiter.isRunning(Interaction::GripAdjust),
                     .noiseMakerDebug = developerWindows.noiseMakerDebugFlag && EditorUISystem::isFrameOpen() &&
                                        developerInterface && developerInterface->isShown()};
    // The camera modifiers' presses are felt on the thumbs while the camera is held, and taken. In the headset the
    // hands hold it by the grab.
    const GrabState grab = m_grabCamera.state();
    if (arbiter.isRunning(Interaction::Camera) || (grab != GrabState::Idle && grab != GrabState::Coasting)) {
        frame.primaryCameraModifierPressed = input.wasPressed(CameraModifierVR, true);
        frame.supportCameraModifierPressed = input.wasPressed(CameraModifierVR2, true);
    }
    if (m_coordinator) {
        // Speeds and places are those of the room, whatever the zoom of the scene in it.
        const Pose rugFromScene = input.pose(RugFromScene);
        const float roomScale = absScale(rugFromScene);
        frame.rugFromScene = rugFromScene;
        frame.toolInScene = m_coordinator->toolShared().sceneFromCursor.position;
        frame.toolSize = m_coordinator->_feedbackSizeFactor(roomScale);
        frame.stroke = strokeNoiseOf(*m_coordinator, arbiter, roomScale);
    }
    m_noise.update(frame);
}

void Core::placeSoundAnchors() {
    using enum NamedInput;
    // The noise maker hears of the frame after the commands and the tools, whose sounds come from the hands as they
    // are now; it places the tool then.
    SoundRoom room = soundRoom();
    room.headsetActive = isVrActive();
    room.headset = m_services.input.pose(RugFromHeadset);
    room.primaryDevice = m_services.input.pose(RugFromPrimaryDevice);
    room.supportDevice = m_services.input.pose(RugFromSupportDevice);
    setSoundRoom(room);
}

void Core::selectAudioDevice(bool headsetLive) {
    m_vrVisible = headsetLive;
    m_noise.selectOutput(headsetLive && gVrUtil ? gVrUtil->audioOutputDeviceName() : std::nullopt);
}

} // namespace zq
