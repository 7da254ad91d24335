/*
 * Replaces the haptic outputs with recorders, so that each vibration or envelope meant for a
 * controller becomes an entry in a list. The fixture sets up the global state that the trigger
 * functions depend on: the haptics settings, the spatial input flag and the profiles built for the
 * chosen set. A test then triggers a name, directly or through a sound event, and compares the
 * recorded entries. Changing the set takes two calls in order, setHapticProfileSet and then
 * buildHapticProfiles.
 */
#include <gtest/gtest.h>

#include <vector>

#include "editor/feedback/HapticProfiles.h"
#include "editor/input/InputBinder.h"
#include "editor/settings/VrSettings.h"
#include "engine/audio/SoundEvent.h"
#include "engine/core/Hash.h"

namespace zq {
namespace {

namespace settings = morvane::settings;

// One recorded output call. A plain vibration leaves the envelope empty, while an envelope call
// leaves amplitude and frequency at 0.
struct Played {
    uint32_t action;
    float amplitude;
    float seconds;
    float frequency;
    std::vector<float> envelope;
};

class HapticProfilesTest : public testing::Test {
protected:
    HapticProfilesTest() {
        settings::hapticsEnabled.set(true);
        settings::hapticStrength.set(0.4f);
        inputBinder().state(NamedInput::SpatialInputInUse).down = true;
        setHapticProfileSet(HapticProfileSet::Basic);
        buildHapticProfiles();
    }
    // The settings, the input state and the sound event observer outlive the fixture, so a test's
    // changes would otherwise leak into the next one. The profile set is not put back here; the
    // constructor chooses Basic anew each time.
    ~HapticProfilesTest() override {
        settings::hapticsEnabled.set(false);
        settings::hapticStrength.set(0.4f);
        settings::isLeftHanded3d.set(false);
        inputBinder().state(NamedInput::SpatialInputInUse).down = false;
        setSoundEventObserver(nullptr);
    }

    std::vector<Played> played;
    // Declared after the list its lambdas write to: members are destroyed in reverse order, so the
    // list outlives them.
    ScopedHapticOutput output{
        {.vibrate = [this](uint32_t action, float amplitude, float seconds,
                           float frequency) { played.push_back({action, amplitude, seconds, frequency, {}}); },
         .envelope =
             [this](uint32_t action, std::span<const float> amplitudes, float seconds) {
                 // The span only views the caller's samples, so they are copied for checks made
                 // after the call has returned.
                 played.push_back({action, 0, seconds, 0, {amplitudes.begin(), amplitudes.end()}});
             }}};
};

TEST_F(HapticProfilesTest, ASoundEventBuzzesTheToolHandAtTheUsersStrengthOnlyWithADeviceToPlayIt) {
    connectSoundEventHaptics();
    playSoundEvent(morvane::SoundEvent::MISC_COPY);
    EXPECT_TRUE(played.empty()) << "with no device nothing happens, not even haptics";

    // The tests' default device needs no sound card.
    const morvane::AudioSession session;
    ASSERT_NE(session.device(), nullptr);
    playSoundEvent(morvane::SoundEvent::MISC_COPY);
    // The profiles are not rebuilt after this change, so the second event reaches the left hand
    // only if handedness is looked up when the event plays.
    settings::isLeftHanded3d.set(true);
    playSoundEvent(morvane::SoundEvent::MISC_COPY);
    ASSERT_EQ(played.size(), 2u);
    EXPECT_EQ(played[0].action, hashId("right_haptic"));
    // The profile's own amplitude of 1 times the user's strength of 0.4.
    EXPECT_FLOAT_EQ(played[0].amplitude, 0.4f);
    EXPECT_EQ(played[0].seconds, 0);
    EXPECT_EQ(played[0].frequency, -1);
    EXPECT_EQ(played[1].action, hashId("left_haptic"));
}

TEST_F(HapticProfilesTest, NothingBuzzesWhileHapticsAreOffWeakOrTheControllersUnused) {
    const struct {
        const char* what;
        bool enabled;
        float strength;
        bool spatial;
    } cases[] = {{"off", false, 0.4f, true}, {"no strength", true, 0, true}, {"at the desk", true, 0.4f, false}};
    // Each case breaks one of the three conditions and sets all three anew, so silence has a
    // single cause.
    for (const auto& [what, enabled, strength, spatial] : cases) {
        settings::hapticsEnabled.set(enabled);
        settings::hapticStrength.set(strength);
        inputBinder().state(NamedInput::SpatialInputInUse).down = spatial;
        triggerEventHaptics("event:/MISC/COPY");
        triggerLoopHaptics("hook:/TOOL/PAINT_LOOP", hapticsSource::Primary, 1);
        EXPECT_TRUE(played.empty()) << what;
    }
    // Names without a profile and disabled profiles are silent.
    settings::hapticsEnabled.set(true);
    settings::hapticStrength.set(0.4f);
    inputBinder().state(NamedInput::SpatialInputInUse).down = true;
    triggerEventHaptics("event:/MISC/NOTHING");
    triggerEventHaptics("event:/TOOL/PAINT");
    EXPECT_TRUE(played.empty());
    // A source given by the caller replaces the profile's disabled one, so the name that was
    // silent above now plays. Support is the left hand, as the user is right-handed here.
    triggerEventHaptics("event:/TOOL/PAINT", hapticsSource::Support_Thumb);
    ASSERT_EQ(played.size(), 1u);
    EXPECT_EQ(played[0].action, hashId("left_haptic_thumb"));
    // A source beyond the table reaches the headset as the hash 0, which names no output.
    triggerEventHaptics("event:/MISC/COPY", hapticsSource(7));
    ASSERT_EQ(played.size(), 2u);
    EXPECT_EQ(played[1].action, 0u);
}

TEST_F(HapticProfilesTest, LoopHooksPlayOneFrameOnTheCallersHandScaledByTheFactor) {
    triggerLoopHaptics("hook:/TOOL/PAINT_LOOP", hapticsSource::Primary_Trigger, 0.5f);
    triggerLoopHaptics("hook:/TOOL/MORVANE_LOOP", hapticsSource::Support, 1);
    ASSERT_EQ(played.size(), 2u);
    EXPECT_EQ(played[0].action, hashId("right_haptic"));
    // Profile amplitude, caller's factor and user's strength multiply: 0.3 * 0.5 * 0.4 = 0.06. The
    // trigger source buzzes the plain right_haptic output, unlike the thumb source, which has an
    // output of its own.
    EXPECT_FLOAT_EQ(played[0].amplitude, 0.3f * 0.5f * 0.4f);
    EXPECT_FLOAT_EQ(played[0].seconds, 1.f / 60);
    EXPECT_EQ(played[1].action, hashId("left_haptic"));
    // A loop with amplitude 0 is still sent, so it counts as the second entry.
    EXPECT_EQ(played[1].amplitude, 0);

    played.clear();
    setHapticProfileSet(HapticProfileSet::Envelope);
    buildHapticProfiles();
    triggerLoopHaptics("hook:/TOOL/ERASE_LOOP", hapticsSource::Primary_Trigger, 0.5f);
    ASSERT_EQ(played.size(), 1u);
    EXPECT_FLOAT_EQ(played[0].seconds, 1.f / 60);
    const std::vector<float> expected{0.2f, 0, 0, 0.05f, 0, 0};
    // The loop below indexes the recording by the expected length, so the sizes must agree first.
    ASSERT_EQ(played[0].envelope.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_FLOAT_EQ(played[0].envelope[i], expected[i]);
}

TEST_F(HapticProfilesTest, EverySetHasAProfileForEveryNameAndTheSilentOneDrivesNothing) {
    for (const HapticProfileSet set : {HapticProfileSet::Basic, HapticProfileSet::Envelope, HapticProfileSet::Silent}) {
        setHapticProfileSet(set);
        buildHapticProfiles();
        for (const std::string_view name : hapticProfileNames()) {
            const HapticProfile* profile = findHapticProfile(name);
            // Stops the test on a null result, because the next lines dereference the profile.
            ASSERT_NE(profile, nullptr) << name;
            EXPECT_EQ(profile->name, name);
            if (set == HapticProfileSet::Silent) EXPECT_EQ(profile->source, hapticsSource::Disabled) << name;
        }
    }
    setHapticProfileSet(HapticProfileSet::Envelope);
    buildHapticProfiles();
    // Sources depend on the set: this event uses the thumb here, but plain Primary in the Basic
    // set, as the export test shows.
    EXPECT_EQ(findHapticProfile("event:/MISC/DELETE")->source, hapticsSource::Primary_Thumb);
    EXPECT_EQ(findHapticProfile("event:/TOOL/PAINT_ONESHOT")->source, hapticsSource::Disabled);
    EXPECT_EQ(findHapticProfile("hook:/TOOL/SMOOTH_LOOP")->source, hapticsSource::Primary_Trigger);
}

TEST_F(HapticProfilesTest, ProfilesExportAsTheLinesOfTheirKind) {
    // A copy, so that tuning it leaves the built profile alone.
    HapticProfile tuned = *findHapticProfile("event:/MISC/COPY");
    std::string text;
    formatHapticProfileLine(text, tuned);
    // A frequency of 0 counts as a chosen value, which turns the line from HAP into HAP2 with
    // duration and frequency added.
    tuned.frequency = 0;
    formatHapticProfileLine(text, tuned);
    formatHapticProfileLine(text, *findHapticProfile("event:/MISC/DELETE"));
    EXPECT_EQ(text,
              "HAP(      \"event:/MISC/COPY\"                      ,              hapticsSource::Primary, 1.00f)\n"
              "HAP2(     \"event:/MISC/COPY\"                      ,              hapticsSource::Primary, 1.00f, "
              "0.00f, 0f)\n"
              "HAP_PULSE(\"event:/MISC/DELETE\"                    ,              hapticsSource::Primary, 0.05f, "
              "1.00f,1.00f,0.00f,0.30f)\n");
    // An unknown source is named as Disabled, although triggering with one still sends a buzz.
    EXPECT_EQ(hapticsSourceName(hapticsSource(9)), "hapticsSource::Disabled");
}

} // namespace
} // namespace zq
