#include <gtest/gtest.h>

#include "editor/sound/NoiseMaker.h"
#include "engine/audio/testing/Recording.h"

namespace zq {
namespace {

using test::kInaudible;
using test::Recording;

class NoiseMakerTest : public testing::Test {
protected:
    NoiseMakerTest() { listen(5); }

    Recording listen(float seconds) { return {*noise.device(), seconds}; }

    /// The second half of a stroke with a pure note of 659 Hz as its sound.
    Recording strokeWithNote(float amount, float size, Vec3 movedTo) {
        const StrokeNoise stroke{.sound = SoundEvent::TOAST_NEUTRAL, .size = size, .amount = amount};
        noise.update({});
        noise.update({.seconds = 1, .stroke = stroke});
        noise.update({.seconds = 1.05, .toolPosition = movedTo, .stroke = stroke});
        return listen(0.4f);
    }

    NoiseMaker noise{AudioDevice::Output::Loopback, 1};
};

TEST_F(NoiseMakerTest, PitchFollowsSpeedAndSizeAndVolumeFollowsAmount) {
    constexpr float kNote = 659.25f, kTolerance = 6;
    const Recording still = strokeWithNote(0.5f, 0.5f, {});
    EXPECT_NEAR(still.frequency(), 0.9f * kNote, kTolerance);
    EXPECT_NEAR(strokeWithNote(1, 0.5f, {}).peak() * 0.65f, still.peak(), 0.05f * still.peak());
    EXPECT_NEAR(strokeWithNote(1, 0, {1, 0, 0}).frequency(), 1.1f * 1.2f * kNote, kTolerance);
}

TEST_F(NoiseMakerTest, AStrokeEndsItsSoundAndASingleDabsEndsWithItsFrame) {
    noise.update({.stroke = StrokeNoise{.sound = SoundEvent::TOOL_ERASE}});
    EXPECT_GT(listen(0.2f).peak(), kInaudible);
    noise.update({});
    listen(0.05f);
    EXPECT_LT(listen(0.2f).peak(), kInaudible);

    // Nothing is left playing once the dab's frame is over, held or not.
    const NoiseFrame dab{.stroke = StrokeNoise{.sound = SoundEvent::TOOL_ERASE_ONESHOT, .oneShot = true}};
    for (int frame = 0; frame < 3; ++frame) {
        noise.update(dab);
        EXPECT_LT(listen(0.2f).peak(), kInaudible) << frame;
    }
    noise.update({});
    EXPECT_LT(listen(0.2f).peak(), kInaudible);
}

TEST_F(NoiseMakerTest, OnlyAChangeOfSelectionSoundsAndNotAtVolumeZero) {
    noise.update({.selectionCount = 2});
    EXPECT_GT(listen(0.5f).peak(), kInaudible);
    noise.update({.selectionCount = 2});
    EXPECT_LT(listen(0.5f).peak(), kInaudible);
    noise.update({.desktopVolume = 0, .selectionCount = 5});
    EXPECT_LT(listen(0.5f).peak(), kInaudible);
}

TEST_F(NoiseMakerTest, TheHeadsetPlaysAtItsOwnVolumeOnlyWhileItShowsTheScene) {
    struct Case {
        bool headsetLive;
        float desktopVolume, headsetVolume;
        bool audible;
    };
    for (const Case& c :
         {Case{true, 1, 0, false}, Case{true, 0, 1, true}, Case{false, 1, 0, true}, Case{false, 0, 1, false}}) {
        noise.update({.headsetLive = c.headsetLive,
                      .desktopVolume = c.desktopVolume,
                      .headsetVolume = c.headsetVolume,
                      .paletteOpened = true});
        EXPECT_EQ(listen(0.5f).peak() > kInaudible, c.audible)
            << c.headsetLive << ' ' << c.desktopVolume << ' ' << c.headsetVolume;
        // The developers' view tells which of the two volumes plays.
        EXPECT_EQ(noise.headsetLive(), c.headsetLive);
        noise.update({});
        listen(0.5f);
    }
}

TEST_F(NoiseMakerTest, ThePalettesSoundAsTheyOpenAndClose) {
    for (const NoiseFrame& frame : {NoiseFrame{.paletteOpened = true}, NoiseFrame{.paletteClosed = true},
                                    NoiseFrame{.colourPickerOpened = true}, NoiseFrame{.colourPickerClosed = true}}) {
        noise.update(frame);
        EXPECT_GT(listen(0.5f).peak(), kInaudible);
        noise.update({});
        EXPECT_LT(listen(0.5f).peak(), kInaudible);
    }
}

} // namespace
} // namespace zq
