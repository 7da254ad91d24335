#include "editor/feedback/HapticProfiles.h"
#include "editor/host/Core.h"
#include "editor/input/InteractionArbiter.h"
#include "editor/settings/InterfaceSettings.h"
#include "editor/tools/Coordinator.h"
#include "editor/tools/Tool.h"
#include "editor/tools/ToolSounds.h"
#include "editor/tools/shared/ToolShared.h"
#include "engine/xr/VrUtil.h"

// Tells the noise maker what the editor did in this frame, after the tools have had their turn.

namespace zq {
namespace {

/// `sceneScale` is the scale at which the room shows the scene.
std::optional<StrokeNoise> strokeNoiseOf(const Coordinator& coordinator, const InteractionArbiter& arbiter,
                                         float sceneScale) {
    const Tool& tool = coordinator.currentTool();
    const ToolShared& shared = coordinator.toolShared();
    if (!arbiter.isRunning(Interaction::Tool) || !shared.isStrokeTriggered(arbiter)) return std::nullopt;

    const bool oneShot = tool.single();
    const std::optional<SoundEvent> sound = strokeSoundOf(tool);
    if (!sound) return std::nullopt;
    const bool warps = tool.toolName() == ToolType::ElasticWarp || tool.toolName() == ToolType::InelasticWarp;
    // No warp tool has a strength of its own yet, and a full one sounds its highest.
    return StrokeNoise{.sound = *sound,
                       .oneShot = oneShot,
                       .size = coordinator.feedbackSizeFactor(sceneScale),
                       .amount = tool.feedbackIntensity(),
                       .warpStrength = warps ? std::optional(1.f) : std::nullopt};
}

} // namespace

void Core::updateSound(float seconds, bool headsetLive) {
    // A headset that plays envelopes takes the profiles made of them, whichever set was chosen before.
    if (gVrUtil && gVrUtil->m_session && gVrUtil->hasExtension(XrExtension::HapticAmplitudeEnvelope) &&
        hapticProfileSet() == HapticProfileSet::Basic) {
        setHapticProfileSet(HapticProfileSet::Envelope);
        buildHapticProfiles();
    }
    const InteractionArbiter& arbiter = m_services.arbiter;
    m_soundClock += seconds;
    NoiseFrame frame{.seconds = m_soundClock,
                     .headsetLive = headsetLive,
                     .desktopVolume = settings::volume2d.get(),
                     .headsetVolume = settings::volume3d.get(),
                     .selectionCount = static_cast<int>(m_editor.childrenInScope(ChildFilter::Selected).size()),
                     .cameraGrabbed = arbiter.wasStarted(Interaction::Camera),
                     .cameraReleased = arbiter.endedThisFrame(Interaction::Camera),
                     .paletteOpened = arbiter.wasStarted(Interaction::Palette),
                     .paletteClosed = arbiter.endedThisFrame(Interaction::Palette),
                     .colourPickerOpened = arbiter.wasStarted(Interaction::ColorPicker),
                     .colourPickerClosed = arbiter.endedThisFrame(Interaction::ColorPicker)};
    if (m_coordinator) {
        // The desktop shows the scene where it lies, so the scene is the room in which speeds are measured.
        frame.toolPosition = m_coordinator->toolShared().sceneFromCursor.position;
        frame.stroke =
            strokeNoiseOf(*m_coordinator, arbiter, absScale(m_services.input.pose(NamedInput::RugFromScene)));
    }
    m_noise.update(frame);
}

} // namespace zq
