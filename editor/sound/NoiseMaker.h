#pragma once

#include <deque>
#include <optional>
#include <string_view>

#include "editor/feedback/HapticProfiles.h"
#include "engine/audio/SoundEvent.h"
#include "engine/core/Namespaces.h"
#include "engine/math/Pose.h"

namespace morvane {
class PrimitiveDraw;
}

namespace zq {

/// How a tool that is applying sounds and feels.
struct StrokeNoise {
    /// The tool's type: changing to another tool within a stroke starts a stroke of the new one, even one that sounds
    /// the same. Its sound is chosen as the stroke starts.
    int toolType = 0;
    SoundEvent sound;
    /// The tool applies once for each press: its sound starts once for the application, and its start alone is felt.
    bool oneShot = false;
    /// The brush's size in the room and the tool's strength, each from 0 to 1.
    float size = 0.5f, amount = 1;
    /// For the warp tools, whose pitch follows it instead of the motion.
    std::optional<float> warpStrength;
    /// Felt on the stroke's first frame, as a continuous stroke or a single dab, and on each later frame of a
    /// continuous one; empty for none.
    std::string_view startHook, oneShotHook, loopHook;
    /// The trigger of the hand that applies.
    hapticsSource hand = hapticsSource::Primary_Trigger;
    /// For the developers' view: the tool's name, and the number of the way its brush is placed.
    std::string_view toolName;
    int placement = 0;
};

/// What the noise maker hears of one frame of the editor.
struct NoiseFrame {
    double seconds = 0;
    /// The headset shows the scene: its volume plays, and sounds are placed in the room.
    bool headsetLive = false;
    /// The controllers are the input in use: the tool's speed is measured for the hand and strokes are felt.
    bool spatialInput = false;
    float desktopVolume = 1, headsetVolume = 1;
    /// The user's haptic strength; strokes are felt only above 0.
    float hapticStrength = 1;
    /// A headset session runs on a runtime that plays amplitude envelopes: the haptic profiles made of them take over
    /// from the basic ones.
    bool headsetPlaysEnvelopes = false;
    /// In the room. The listener follows the headset, in the headset or not.
    Pose headset, primaryDevice, supportDevice;
    /// None in the frames in which selecting is silent.
    std::optional<int> selectionCount;
    bool cameraGrabbed = false, cameraReleased = false;
    /// While the camera is held: a press of either hand's camera modifier, felt on that hand's thumb.
    bool primaryCameraModifierPressed = false, supportCameraModifierPressed = false;
    bool paletteOpened = false, paletteClosed = false;
    bool colourPickerOpened = false, colourPickerClosed = false;
    /// The tool's size being adjusted by a grip.
    bool gripAdjustStarted = false, gripAdjustEnded = false, gripAdjusting = false;
    /// The brush's size in the room, from 0 to 1, for the grip adjustment's pitch.
    float toolSize = 0.5f;
    /// Where the scene stands in the room, and the tool's tip in the scene. The tool is heard, and its speed measured,
    /// in the room, so that neither depends on the zoom.
    Pose rugFromScene;
    Vec3 toolInScene;
    std::optional<StrokeNoise> stroke;
    /// Draws the developer window "Noise Maker" into the developer interface's frame, with its overrides.
    bool noiseMakerDebug = false;
};

/// What the developer window tunes: the factor on the tool's speed in the headset and on the desktop, and one kept for
/// the window alone.
struct NoiseTuning {
    float headsetSpeedFactor = 1;
    float desktopSpeedFactor = 0.5f;
    float speedDecayExponent = 0.42f;
};

/// Turns selecting, camera moves, grip adjustment and strokes into sound and touch, and keeps the listener at the
/// user's head. It owns the editor's audio session; without a device it does nothing at all. Main thread.
class NoiseMaker {
public:
    /// Plays the start-up sound. `deviceName` names a Named output.
    NoiseMaker(AudioDevice::Output output, float masterVolume, std::string deviceName = {});

    void update(const NoiseFrame& frame);

    AudioDevice* device() const { return m_session.device(); }
    /// Moves the output to the headset's device while it shows the scene: `deviceName` is what the headset names,
    /// none when it names nothing.
    void selectOutput(const std::optional<std::string>& deviceName) { m_session.selectOutput(deviceName); }

    struct Sample {
        Vec3 position;
        double seconds;
    };
    /// Where the tool has been in the stroke under way and when it was last there, newest first.
    using ToolMotionHistory = std::deque<Sample>;
    /// What the developers' view shows: the sound of the stroke under way, and where the tool has been in it, newest
    /// first.
    const std::optional<SoundEvent>& strokeEvent() const { return m_strokeEvent; }
    const ToolMotionHistory& motion() const { return m_motion; }
    /// Whether the last frame was shown in the headset.
    bool headsetLive() const { return m_headsetLive; }
    NoiseTuning& tuning() { return m_tuning; }
    /// The tool's speed in room units per second, times the tuning's factor: that of the latest step in the headset,
    /// and on the desktop the larger of that and the speed over the latest tenth of a second.
    float toolSpeed() const;
    /// In the room, as of the last update.
    Vec3 toolRugPosition() const { return m_toolRugPosition; }
    /// The sound of the stroke under way, which the tools' single sounds share, and that of the grip adjustment; each
    /// holds nothing while it is silent.
    const SoundHandle& toolSoundSlot() const { return morvane::toolSoundSlot(); }
    const SoundHandle& applicatorSoundSlot() const { return m_applicatorSoundSlot; }
    /// The pitch and volume last given to the stroke's sound and to the grip adjustment's.
    float strokePitch() const { return m_strokePitch; }
    float strokeVolume() const { return m_strokeVolume; }
    float applicatorPitch() const { return m_applicatorPitch; }
    float applicatorVolume() const { return m_applicatorVolume; }

    /// In the headset, while the window is open: the places of the latest placed sounds, the head, the hands and
    /// the tool, in the room.
    void drawDebugMarkers(PrimitiveDraw& primitives) const;

private:
    struct StrokeMeasures {
        float size, speed, amount, active;
    };

    void soundSelection(int count);
    void soundCamera(const NoiseFrame& frame);
    void soundGripAdjust(const NoiseFrame& frame);
    /// Starts, follows and ends the sound and the touch of the stroke that `frame` has under way, if any.
    void updateToolSounds(const NoiseFrame& frame);
    void endStroke();
    void feelStroke(const NoiseFrame& frame, const StrokeNoise& stroke, bool starting, float speed);
    float speedFactor() const;
    /// Over the latest step of the tool.
    float toolSpeedInstant() const;
    /// Over the path of the latest `window` seconds, with the step that crosses its start.
    float toolSpeedOverWindow(double window) const;
    void drawTuning();
    void drawStroke(const StrokeNoise& stroke, StrokeMeasures& measures);

    AudioSession m_session;
    NoiseTuning m_tuning;
    bool m_headsetLive = false, m_spatialInput = false, m_noiseMakerDebug = false;
    /// Within this frame's window, which the update draws into.
    bool m_windowOpen = false;
    NoiseFrame m_lastFrame;
    Vec3 m_toolRugPosition;
    int m_selectionCount = 0;
    /// The tool of the stroke under way.
    std::optional<int> m_lastToolSoundType;
    /// The stroke is a single application, and has gone on past its first frame.
    bool m_strokeSingle = false, m_strokeHeld = false;
    std::optional<SoundEvent> m_strokeEvent;
    SoundHandle m_applicatorSoundSlot;
    float m_strokePitch = 1, m_strokeVolume = 1, m_applicatorPitch = 1, m_applicatorVolume = 1;
    ToolMotionHistory m_motion;
};

} // namespace zq
