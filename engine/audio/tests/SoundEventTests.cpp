#include <gtest/gtest.h>

#include "engine/audio/SoundEvent.h"
#include "engine/audio/testing/Recording.h"
#include "engine/core/Path.h"
#include "tests/support/LogCapture.h"

namespace morvane {
namespace {

using test::kInaudible;
using test::Recording;

class SoundEvents : public testing::Test {
protected:
    AudioSession session{AudioDevice::Output::Loopback};
    AudioDevice& device = *session.device();
};

TEST_F(SoundEvents, EveryEventIsAudibleAndQuiet) {
    for (size_t i = 0; i < enumTable<SoundEvent>().size(); ++i) {
        const Sound sound = startSoundEvent(SoundEvent(i));
        const float peak = Recording(device, 1).peak();
        EXPECT_GT(peak, 0.005f) << enumName(SoundEvent(i));
        EXPECT_LT(peak, 0.3f) << enumName(SoundEvent(i));
    }
}

TEST_F(SoundEvents, ASoundStopsWithItsHandleUnlessItPlaysOut) {
    Sound sound = startSoundEvent(SoundEvent::TOOL_SMOOTH);
    EXPECT_TRUE(sound.isPlaying());
    sound = {};
    Recording(device, 0.1f);
    EXPECT_LT(Recording(device, 0.2f).peak(), kInaudible);

    playSoundEvent(SoundEvent::TOOL_SMOOTH);
    Recording(device, 0.1f);
    EXPECT_GT(Recording(device, 0.2f).peak(), kInaudible);
}

TEST_F(SoundEvents, ThousandsOfPlaysLeaveSourcesToSpare) {
    for (int i = 0; i < 5000; ++i)
        playSoundEvent(SoundEvent::MISC_COPY);
    EXPECT_TRUE(startSoundEvent(SoundEvent::MISC_UNDO).isPlaying());
}

TEST_F(SoundEvents, SuppressedAndMissingSoundsAreSilent) {
    const test::LogCapture log;
    EXPECT_FALSE(device.play(Path{PathRoot::RawAssetsDirectory, "missing.wav"}).isPlaying());
    EXPECT_TRUE(log.contains("failed to load sound"));

    const ScopedSoundSuppression suppression;
    playSoundEvent(SoundEvent::MISC_COPY);
    EXPECT_LT(Recording(device, 0.2f).peak(), kInaudible);
}

TEST(AudioSession, SoundsMayOutliveIt) {
    Sound sound;
    {
        const AudioSession session{AudioDevice::Output::Loopback};
        sound = startSoundEvent(SoundEvent::TOOL_WARP);
    }
    sound.setPitch(2);
    EXPECT_FALSE(sound.isPlaying());
    EXPECT_FALSE(startSoundEvent(SoundEvent::TOOL_WARP).isPlaying());
}

} // namespace
} // namespace morvane
