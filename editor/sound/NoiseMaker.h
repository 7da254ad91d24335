#pragma once

#include <deque>
#include <optional>

#include "engine/audio/SoundEvent.h"
#include "engine/core/Namespaces.h"
#include "engine/math/Vec.h"

namespace zq {

/// How a tool that is applying sounds.
struct StrokeNoise {
    /// A change of sound within a stroke starts the new one.
    SoundEvent sound;
    /// Sounds only in the frame of its dab.
    bool oneShot = false;
    /// The brush's size on the screen and the tool's strength, each from 0 to 1.
    float size = 0.5f, amount = 1;
    /// For the warp tools, whose pitch follows it instead of the motion.
    std::optional<float> warpStrength;
};

/// What the noise maker hears of one frame of the editor.
struct NoiseFrame {
    double seconds = 0;
    /// The headset plays at its own volume while it shows the scene.
    bool headsetLive = false;
    float desktopVolume = 1, headsetVolume = 1;
    /// None in the frames in which selecting is silent.
    std::optional<int> selectionCount;
    bool cameraGrabbed = false, cameraReleased = false;
    bool paletteOpened = false, paletteClosed = false;
    bool colourPickerOpened = false, colourPickerClosed = false;
    /// In rug space, so that speed does not depend on the zoom.
    Vec3 toolPosition;
    std::optional<StrokeNoise> stroke;
};

/// Turns selecting, camera moves and strokes into sound. It owns the editor's audio session.
class NoiseMaker {
public:
    /// Plays the start-up sound.
    NoiseMaker(AudioDevice::Output output, float masterVolume);

    void update(const NoiseFrame& frame);

    AudioDevice* device() const { return m_session.device(); }

    struct Sample {
        Vec3 position;
        double seconds;
    };
    /// What the developers' view shows: the sound of the stroke under way, and where the tool has been in it, newest
    /// first.
    const std::optional<SoundEvent>& strokeEvent() const { return m_strokeEvent; }
    const std::deque<Sample>& motion() const { return m_motion; }
    /// Whether the last frame was shown in the headset.
    bool headsetLive() const { return m_headsetLive; }
    /// In rug units per second.
    float toolSpeed() const;

private:
    void soundSelection(int count);
    void soundStroke(const StrokeNoise& stroke, const Sample& now);

    AudioSession m_session;
    bool m_headsetLive = false;
    int m_selectionCount = 0;
    std::optional<SoundEvent> m_strokeEvent;
    Sound m_strokeSound;
    /// Where the tool has been in this stroke and when it was last there, newest first.
    std::deque<Sample> m_motion;
};

} // namespace zq
