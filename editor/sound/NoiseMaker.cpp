#include "editor/sound/NoiseMaker.h"

#include <algorithm>

#include "engine/math/Scalar.h"

namespace zq {
namespace {

constexpr size_t kMotionSamples = 15;
constexpr double kSpeedWindow = 0.1, kShortestInterval = 0.001;
/// Rug units per second at which the pitch stops rising.
constexpr float kFullSpeed = 2;
/// A stroke's pitch is the product of a factor of its speed, from still to full speed, and one of the brush's size,
/// from the smallest to the largest; a warp's follows its strength instead.
constexpr float kStillPitch = 0.9f, kFullSpeedPitch = 1.1f;
constexpr float kSmallestBrushPitch = 1.2f, kLargestBrushPitch = 0.8f;
constexpr float kWeakestWarpPitch = 0.7f, kStrongestWarpPitch = 1.3f;
/// A stroke that applies nothing still sounds at this share of its full volume.
constexpr float kQuietestStroke = 0.3f;

float pitchOf(const StrokeNoise& stroke, float speed) {
    if (stroke.warpStrength) return lerp(kWeakestWarpPitch, kStrongestWarpPitch, *stroke.warpStrength);
    return lerp(kStillPitch, kFullSpeedPitch, saturate(speed / kFullSpeed)) *
           lerp(kSmallestBrushPitch, kLargestBrushPitch, stroke.size);
}

} // namespace

NoiseMaker::NoiseMaker(AudioDevice::Output output, float masterVolume) : m_session(output) {
    if (device()) device()->setMasterVolume(masterVolume);
    playSoundEvent(SoundEvent::MISC_STARTUP);
}

void NoiseMaker::update(const NoiseFrame& frame) {
    m_headsetLive = frame.headsetLive;
    if (!device()) return;
    device()->setMasterVolume(std::max(0.f, frame.headsetLive ? frame.headsetVolume : frame.desktopVolume));

    if (frame.selectionCount) soundSelection(*frame.selectionCount);
    if (frame.cameraGrabbed || frame.cameraReleased)
        playSoundEvent(frame.cameraGrabbed ? SoundEvent::MISC_MANIPULATE_GRAB : SoundEvent::MISC_MANIPULATE_RELEASE);
    if (frame.paletteOpened || frame.paletteClosed)
        playSoundEvent(frame.paletteOpened ? SoundEvent::PALETTE_MENU_MAIN_OPEN : SoundEvent::PALETTE_MENU_MAIN_CLOSE);
    if (frame.colourPickerOpened || frame.colourPickerClosed)
        playSoundEvent(frame.colourPickerOpened ? SoundEvent::PALETTE_MENU_COLOUR_OPEN
                                                : SoundEvent::PALETTE_MENU_COLOUR_CLOSE);

    if (frame.stroke) {
        soundStroke(*frame.stroke, {frame.toolPosition, frame.seconds});
    } else {
        m_strokeEvent.reset();
        m_strokeSound = {};
    }
}

void NoiseMaker::soundSelection(int count) {
    if (count == m_selectionCount) return;
    playSoundEvent(count > m_selectionCount ? SoundEvent::MISC_OBJECT_SELECT : SoundEvent::MISC_OBJECT_DESELECT);
    m_selectionCount = count;
}

void NoiseMaker::soundStroke(const StrokeNoise& stroke, const Sample& now) {
    if (m_strokeEvent != stroke.sound) {
        m_strokeEvent = stroke.sound;
        m_strokeSound = startSoundEvent(stroke.sound);
        m_motion.clear();
    }
    if (m_motion.empty() || m_motion.front().position != now.position) m_motion.push_front(now);
    if (m_motion.size() > kMotionSamples) m_motion.pop_back();
    m_motion.front().seconds = now.seconds;

    m_strokeSound.setPitch(pitchOf(stroke, toolSpeed()));
    m_strokeSound.setVolume(lerp(kQuietestStroke, 1.f, stroke.amount));
    // A single dab sounds for its own frame; the next dab starts the sound again.
    if (stroke.oneShot) {
        m_strokeEvent.reset();
        m_strokeSound = {};
    }
}

/// The larger of the speed over the latest step and the speed over the latest moments.
float NoiseMaker::toolSpeed() const {
    const auto speed = [](float length, double interval) {
        return interval < kShortestInterval ? 0.f : static_cast<float>(length / interval);
    };
    float length = 0, instant = 0;
    double interval = 0;
    for (size_t i = 1; i < m_motion.size(); ++i) {
        const double age = m_motion.front().seconds - m_motion[i].seconds;
        length += distance(m_motion[i].position, m_motion[i - 1].position);
        if (i == 1) instant = speed(length, age);
        if (age > kSpeedWindow) break;
        interval = age;
    }
    return std::max(instant, speed(length, interval));
}

} // namespace zq
