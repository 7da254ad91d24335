/*
 * Plays sound events on a loopback device and judges them by the samples it mixes and by the state
 * that their handles tell. Rendering a Recording is what moves the loopback device on, so a
 * Recording that is made and dropped just lets time pass. The fixtures open a new session for each
 * test, and the placed tests add a sound room, which is global and must be reset. The session
 * tests open their own, and one moves to a named device whose output lands in a file.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "engine/audio/SoundEvent.h"
#include "engine/audio/testing/HeldSoundChanges.h"
#include "engine/audio/testing/Recording.h"
#include "engine/audio/testing/TakenSources.h"
#include "engine/core/Path.h"
#include "engine/math/Quat.h"
#include "tests/support/AudioOutput.h"
#include "tests/support/LogCapture.h"

namespace morvane {
namespace {

using test::kInaudible;
using test::Recording;

class SoundEvents : public testing::Test {
protected:
    // Declared ahead of the reference below, which is bound to this session's device; members are
    // initialised in the order of declaration.
    AudioSession session{AudioDevice::Output::Loopback};
    AudioDevice& device = *session.device();
};

TEST_F(SoundEvents, EveryEventIsAudibleAndQuiet) {
    for (size_t i = 0; i < enumTable<SoundEvent>().size(); ++i) {
        // The handle ends with each pass, which stops the sound, so one event does not ring on
        // into the measurement of the next.
        const SoundHandle sound = startSoundEvent(SoundEvent(i));
        const float peak = Recording(device, 1).peak();
        EXPECT_GT(peak, 0.005f) << enumName(SoundEvent(i));
        EXPECT_LT(peak, 0.3f) << enumName(SoundEvent(i));
    }
}

TEST_F(SoundEvents, ASoundStopsWithItsHandleUnlessItPlaysOut) {
    SoundHandle sound = startSoundEvent(SoundEvent::TOOL_SMOOTH);
    EXPECT_TRUE(sound.isPlaying());
    sound = {};
    // Renders a tenth of a second and drops it, so that whatever is still heard just after the
    // stop stays out of the peak measured next.
    Recording(device, 0.1f);
    EXPECT_LT(Recording(device, 0.2f).peak(), kInaudible);

    // The same event and the same spans, but with no handle kept: sound after the first tenth of a
    // second shows that it plays out by itself.
    playSoundEvent(SoundEvent::TOOL_SMOOTH);
    Recording(device, 0.1f);
    EXPECT_GT(Recording(device, 0.2f).peak(), kInaudible);
}

TEST_F(SoundEvents, ThousandsOfPlaysLeaveSourcesToSpare) {
    // The loop renders nothing between the plays, so the loopback device gives them no time to
    // end. The start that follows must find a source all the same.
    for (int i = 0; i < 5000; ++i)
        playSoundEvent(SoundEvent::MISC_COPY);
    EXPECT_TRUE(startSoundEvent(SoundEvent::MISC_UNDO).isPlaying());
}

TEST_F(SoundEvents, SuppressedAndMissingSoundsAreSilent) {
    // Stands before the failing play, since it has to be there when the message is logged.
    const test::LogCapture log;
    EXPECT_FALSE(device.play(Path{PathRoot::RawAssetsDirectory, "missing.wav"}).isPlaying());
    EXPECT_TRUE(log.contains("failed to load sound"));

    // Holds to the end of the test, so it covers both the play and the rendering after it.
    const ScopedSoundSuppression suppression;
    playSoundEvent(SoundEvent::MISC_COPY);
    EXPECT_LT(Recording(device, 0.2f).peak(), kInaudible);
}

TEST_F(SoundEvents, ASoundThatCannotStartIsToldAndGivesNoSound) {
    const test::LogCapture log;
    setNoiseMakerDebug(true);
    {
        const test::TakenSources taken;
        // Had no source been taken, the failed starts below would prove nothing about a device
        // that has run out.
        ASSERT_GT(taken.count(), 0u);
        EXPECT_FALSE(startSoundEvent(SoundEvent::MISC_COPY).exists());
        playSoundEvent(SoundEvent::MISC_UNDO);
    }
    setNoiseMakerDebug(false);
    EXPECT_TRUE(log.contains("start failed [MISC_COPY]"));
    EXPECT_TRUE(log.contains("start failed [MISC_UNDO]"));
    const std::string& trace = soundEventTrace();
    // Both failures stand in the trace next to each other and in order, each marked by its prefix.
    EXPECT_NE(trace.find("NOPOS- MISC_COPY\nNOPOS- MISC_UNDO\n"), std::string::npos) << trace;
    // The newline put in front lets a match on the very first line count too. The line "NOPOS-
    // MISC_COPY" does not match, because a space and not a newline comes before the name there.
    EXPECT_EQ(("\n" + trace).find("\nMISC_COPY\n"), std::string::npos)
        << "a sound that never started is not told as played";

    // With the sources back, sounds start again.
    EXPECT_TRUE(startSoundEvent(SoundEvent::MISC_COPY).isPlaying());
}

struct PlacedSounds : SoundEvents {
    // The room is declared further down, but members are initialised before this body runs. The
    // listener gets its defaults and not the pose of the room's headset, so the explicit positions
    // in the tests are reckoned from the default listener.
    PlacedSounds() {
        setSoundRoom(room);
        device.setListener({});
    }
    // The room outlasts the fixture unless it is cleared, and would then place the sounds of later
    // tests.
    ~PlacedSounds() override { setSoundRoom({}); }

    /// The peaks of both channels of a pure note placed as asked.
    std::pair<float, float> heard(const SoundEventParams& params) {
        SoundHandle sound = startSoundEvent(SoundEvent::TOAST_NEUTRAL, params);
        const Recording recording(device, 0.3f);
        // The note is stopped and a tenth of a second passed over, so that the next call does not
        // hear the rest of it. The recording is already complete by then.
        sound = {};
        Recording(device, 0.1f);
        return {recording.peak(Recording::kLeft), recording.peak(Recording::kRight)};
    }

    // The positions all differ, so a sound that took the wrong anchor would show up at another
    // place. The turned headset and support device do the same for directions.
    SoundRoom room{.headsetActive = true,
                   .headset = {quatFromAxisAngle({0, 0, 1}, 0.5f), {1, 2, 1.6f}, 1},
                   .primaryDevice = Pose::fromPosition({0.3f, 2.4f, 1.1f}),
                   .supportDevice = {quatFromAxisAngle({1, 0, 0}, -0.4f), {-0.3f, 2.4f, 1.1f}, 1},
                   .tool = {0.35f, 2.5f, 1.05f}};
};

TEST_F(PlacedSounds, InTheHeadsetEachAnchorPlacesTheSoundWithTheInverseDistanceModel) {
    const struct {
        SoundEventParams params;
        Pose at;
    } cases[] = {
        {{.anchor = SoundAnchor::Headset}, room.headset},
        {{.anchor = SoundAnchor::PrimaryDevice}, room.primaryDevice},
        {{.anchor = SoundAnchor::SupportDevice}, room.supportDevice},
        {{.anchor = SoundAnchor::Explicit, .position = {4, 5, 6}}, Pose::fromPosition({4, 5, 6})},
        // What the callers do not place is heard from where their table says.
        {usualPlacementOf(SoundEvent::MISC_STARTUP), room.headset},
        {usualPlacementOf(SoundEvent::MISC_COPY), room.primaryDevice},
        {usualPlacementOf(SoundEvent::MISC_UNDO), room.supportDevice},
        {usualPlacementOf(SoundEvent::MISC_GRID_SNAP), Pose::fromPosition(room.tool)},
    };
    // Each case plays MISC_COPY, even where the parameters are the usual placement of another
    // event, so it is the parameters and not the event that must decide the place.
    for (const auto& [params, at] : cases) {
        const SoundHandle sound = startSoundEvent(SoundEvent::MISC_COPY, params);
        const std::optional<SoundSpatialState> state = sound.spatialState();
        ASSERT_TRUE(state);
        EXPECT_TRUE(state->spatial);
        EXPECT_TRUE(state->inverseDistance);
        EXPECT_FLOAT_EQ(state->nearestDistance, 0.1f);
        EXPECT_FLOAT_EQ(state->farthestDistance, 100);
        EXPECT_LT(distance(state->at.position, at.position), 1e-6f) << int(params.anchor);
        // A sound faces along the +y axis of its anchor, turned by the anchor's rotation.
        EXPECT_LT(distance(state->at.direction, at.rotation.rotate(Vec3{0, 1, 0})), 1e-6f) << int(params.anchor);
    }

    // On the desktop nothing is placed, whatever the anchor.
    setSoundRoom({});
    const SoundHandle desktop =
        startSoundEvent(SoundEvent::MISC_COPY, {.anchor = SoundAnchor::Explicit, .position = {9, 0, 0}});
    // The state is still there for a playing sound that is not placed; what changes is its flags.
    ASSERT_TRUE(desktop.spatialState());
    EXPECT_FALSE(desktop.spatialState()->spatial);
    EXPECT_FALSE(desktop.spatialState()->inverseDistance);
}

TEST_F(PlacedSounds, APlacedSoundFallsAsTheInverseOfItsDistanceAndLeansToTheListenersSide) {
    const auto at = [](Vec3 position) {
        return SoundEventParams{.anchor = SoundAnchor::Explicit, .position = position};
    };
    // Nearer than the nearest distance is as loud as at it; the gain falls as 0.1 / d out to 100 m.
    const float near = heard(at({0, 0.05f, 0})).first;
    // This peak is the unit for the tolerances below. Were it zero, silence would pass them all.
    ASSERT_GT(near, 0.01f);
    EXPECT_NEAR(heard(at({0, 0.1f, 0})).first, near, 0.02f * near);
    EXPECT_NEAR(heard(at({0, 1, 0})).first, 0.1f * near, 0.01f * near);
    EXPECT_NEAR(heard(at({0, 2, 0})).first, 0.05f * near, 0.005f * near);
    // Beyond 100 m the gain stays at 0.1 / 100 = 0.001. Without that limit 300 m would give about
    // 0.00033, which misses by 0.00067 and so falls outside the tolerance of 0.0005.
    EXPECT_NEAR(heard(at({0, 300, 0})).first, 0.001f * near, 0.0005f * near);

    // The listener looks along +y with +z up, so +x is on the right; turned about, on the left.
    const auto [left, right] = heard(at({0.5f, 0, 0}));
    EXPECT_GT(right, 2 * left);
    // The position of the sound stays the same and the listener alone turns, so the louder channel
    // has to change sides.
    device.setListener({.forward = {0, -1, 0}});
    const auto [turnedLeft, turnedRight] = heard(at({0.5f, 0, 0}));
    EXPECT_GT(turnedLeft, 2 * turnedRight);
    EXPECT_EQ(device.listener().forward, (Vec3{0, -1, 0}));

    // Outside the headset the same call plays at full volume in both ears.
    setSoundRoom({});
    const auto [desktopLeft, desktopRight] = heard(at({0, 1, 0}));
    EXPECT_NEAR(desktopLeft, desktopRight, 0.02f * desktopLeft);
    // In the headset a sound 1 m away came to a tenth of this level, so half of it is well out of
    // reach for a sound that is still weakened by distance.
    EXPECT_GT(desktopLeft, 0.5f * near);
}

TEST_F(PlacedSounds, AnEventIsHeardFromItsAnchorFromItsFirstSample) {
    // What the device hears of each call when its mixer takes the first samples at the moment the sound starts,
    // against what it hears once everything that the call told it has arrived.
    const auto at = [](Vec3 position) {
        return SoundEventParams{.anchor = SoundAnchor::Explicit, .position = position};
    };
    const float near = heard(at({0, 0.1f, 0})).first;
    ASSERT_GT(near, 0.01f);
    const struct {
        const char* where;
        SoundEventParams params;
    } cases[] = {
        {"a metre ahead", at({0, 1, 0})},
        {"on the right", at({0.5f, 0, 0})},
        {"far ahead", at({0, 30, 0})},
        {"at the support hand", {.anchor = SoundAnchor::SupportDevice}},
    };
    for (const auto& [where, params] : cases) {
        const auto [left, right] = heard(params);
        // The lambda is called on the spot to bound the life of the held changes: they cover the
        // start and the rendering of this one sound, and are let through before the next case.
        const auto [firstLeft, firstRight] = [&] {
            const test::HeldSoundChanges mixedAtTheStart;
            return heard(params);
        }();
        // The tolerance is a share of the near level and not of the case's own. A sound 30 m ahead
        // has about 0.0033 of that level, while one whose first samples were mixed unplaced would
        // be far louder and miss.
        EXPECT_NEAR(firstLeft, left, 0.02f * near) << where;
        EXPECT_NEAR(firstRight, right, 0.02f * near) << where;
    }
}

TEST_F(PlacedSounds, AToolsSingleSoundTakesThePlaceOfTheToolsSoundAndIsHeardFromThePrimaryHand) {
    // Looped, so it would not end by itself: the silence checked at the end shows that it was
    // really replaced and not merely played out.
    replaceSoundEvent(toolSoundSlot(), SoundEvent::TOOL_SMOOTH, {.loop = true});
    toolSoundSlot().setVolume(0.2f);
    ASSERT_TRUE(toolSoundSlot().isPlaying());

    playToolOneShot(SoundEvent::TOOL_ERASE_ONESHOT);
    const std::optional<SoundSpatialState> placed = toolSoundSlot().spatialState();
    ASSERT_TRUE(placed) << "the single sound holds the slot";
    // The call names no placement, so the position can only have come from the tool's single sound
    // itself.
    EXPECT_LT(distance(placed->at.position, room.primaryDevice.position), 1e-6f);
    EXPECT_GT(Recording(device, 0.1f).peak(), kInaudible);
    // Once the single sound has ended, nothing is left of the looping one that it replaced.
    Recording(device, 1);
    EXPECT_LT(Recording(device, 0.3f).peak(), kInaudible);
    EXPECT_FALSE(toolSoundSlot().isPlaying());
}

TEST(AudioSession, TheOutputMovesToANamedPlaybackDeviceAndBackToTheDefault) {
    const test::LogCapture log;
    AudioSession session{AudioDevice::Output::Loopback};
    const std::optional<std::vector<std::string>> devices = AudioDevice::playbackDevices();
    ASSERT_TRUE(devices);
    // The rest of the test relies on this one device being there, as its output is what fills the
    // file.
    ASSERT_EQ(*devices, std::vector<std::string>{test::kAudioOutputDevice});

    SoundHandle before = startSoundEvent(SoundEvent::TOOL_SMOOTH);
    ASSERT_TRUE(before.isPlaying());
    session.selectOutput(test::kAudioOutputDevice);
    ASSERT_TRUE(session.device());
    EXPECT_EQ(session.device()->name(), test::kAudioOutputDevice);
    EXPECT_TRUE(log.contains(fmt::format("switched to device '{}'", test::kAudioOutputDevice)));
    EXPECT_FALSE(before.exists()) << "a sound ends with the output that played it";

    // The named device is given what plays from then on: the file holds it once the device has closed.
    const SoundHandle named = startSoundEvent(SoundEvent::TOOL_SMOOTH);
    EXPECT_TRUE(named.isPlaying());
    // A fifth of a second of stereo floats, beside the header.
    constexpr uintmax_t kFifthOfASecond = AudioDevice::kSampleRate / 5 * AudioDevice::kChannels * sizeof(float);
    const auto written = [] {
        std::error_code error;
        return std::filesystem::file_size(test::audioOutputFile(), error);
    };
    // Unlike the loopback device, the named one moves on by itself in real time, so the test waits
    // for the file to grow, for 30 seconds at most.
    for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         written() < kFifthOfASecond && std::chrono::steady_clock::now() < deadline;)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    session.selectOutput("Headphones of Nobody");
    EXPECT_TRUE(log.contains("device 'Headphones of Nobody' not found, keeping current device"));
    EXPECT_EQ(session.device()->name(), test::kAudioOutputDevice);
    // Going back to the default closes the named device, which completes its file, so the file is
    // read after this and not before.
    session.selectOutput(std::nullopt);
    const std::optional<Recording> given = Recording::read(test::audioOutputFile());
    ASSERT_TRUE(given);
    EXPECT_GT(given->seconds(), 0.1f);
    EXPECT_GT(given->peak(), kInaudible);

    // Both ways of asking for the default are tried. Each pass moves to the named device first, so
    // that going back is a real change of output.
    for (const std::optional<std::string>& name : {std::optional<std::string>(""), std::optional<std::string>()}) {
        session.selectOutput(test::kAudioOutputDevice);
        session.selectOutput(name);
        ASSERT_TRUE(session.device());
        EXPECT_EQ(session.device()->name(), "") << "the loopback device that the session began on";
        const SoundHandle sound = startSoundEvent(SoundEvent::TOOL_SMOOTH);
        EXPECT_GT(Recording(*session.device(), 0.2f).peak(), kInaudible);
    }
    EXPECT_TRUE(log.contains("using default audio device"));
}

TEST(AudioSession, SoundsMayOutliveIt) {
    // Declared outside the block, so that the handle outlives the session and the device that
    // played it.
    SoundHandle sound;
    {
        const AudioSession session{AudioDevice::Output::Loopback};
        sound = startSoundEvent(SoundEvent::TOOL_WARP);
    }
    // Changing a sound whose device is gone must have no effect, and must not reach for that
    // device.
    sound.setPitch(2);
    EXPECT_FALSE(sound.isPlaying());
    // With no session there is nothing to play on, yet the call still returns a handle that can be
    // asked.
    EXPECT_FALSE(startSoundEvent(SoundEvent::TOOL_WARP).isPlaying());
}

} // namespace
} // namespace morvane
