/*
 * Feeds hand-made frames to a NoiseMaker and checks what comes out: recorded audio, the traced and
 * counted sound events, the pitch and volume getters, the developer window's text, and the haptic
 * output caught by callbacks. NoiseMaker reacts to differences between frames, so a test is a
 * sequence of updates, and an empty frame stands for "nothing applies" and ends the stroke under
 * way. The fixture's recordings consume the sound in order, which is why many tests drop one short
 * recording before judging the next. Haptic settings, profiles and the tool's sound slot live
 * outside the NoiseMaker, so tests and helpers put them back into a known state.
 */
#include <gtest/gtest.h>
#include <imgui.h>

#include <filesystem>
#include <fstream>

#include "editor/input/InputBinder.h"
#include "editor/settings/VrSettings.h"
#include "editor/sound/NoiseMaker.h"
#include "engine/audio/testing/Recording.h"
#include "engine/audio/testing/StartedSoundEvents.h"
#include "engine/core/Hash.h"
#include "engine/math/Quat.h"
#include "tests/support/LogCapture.h"

namespace zq {
namespace {

using test::kInaudible;
using test::Recording;

/// What the developer windows draw into while it lives.
struct DeveloperWindowContext {
    // `context` is initialised before this body runs, so there is a current context to configure.
    // No settings file is read or written, and the display size and the built font atlas are what
    // ImGui::NewFrame needs when no platform or renderer backend supplies them.
    DeveloperWindowContext() {
        ImGui::GetIO().IniFilename = nullptr;
        ImGui::GetIO().DisplaySize = {800, 600};
        ImGui::GetIO().Fonts->Build();
    }
    // A copy would hold the same context pointer and destroy the context a second time.
    DeveloperWindowContext(const DeveloperWindowContext&) = delete;
    DeveloperWindowContext& operator=(const DeveloperWindowContext&) = delete;
    ~DeveloperWindowContext() { ImGui::DestroyContext(context); }

    // CreateContext makes the new context current when none is. NoiseMaker opens its window only
    // while there is a current context, so a test that sets `noiseMakerDebug` needs one of these
    // alive.
    ImGuiContext* context = ImGui::CreateContext();
};

// Gives each test a NoiseMaker of its own on the loopback output, where what is played can be
// recorded instead of heard.
class NoiseMakerTest : public testing::Test {
protected:
    // The NoiseMaker plays its start-up sound as it is constructed. Five seconds are taken off
    // here so that no test mistakes that sound for its own.
    NoiseMakerTest() { listen(5); }

    // Dereferences the device, so it needs an output that opened. Tests also call it for its side
    // effect alone, to let a stretch of sound go by.
    Recording listen(float seconds) { return {*noise.device(), seconds}; }

    /// The second half of a stroke with a pure note of 659 Hz as its sound.
    Recording strokeWithNote(float amount, float size, Vec3 movedTo) {
        // The tool type stays 0 for each call, so two calls in a row are told apart only by the
        // empty frame between them.
        const StrokeNoise stroke{.sound = SoundEvent::TOAST_NEUTRAL, .size = size, .amount = amount};
        // Ends the stroke of an earlier call. Without it the next frame would carry that stroke
        // on, with its old motion, instead of starting the note again.
        noise.update({});
        noise.update({.seconds = 1, .stroke = stroke});
        // With the tool unmoved the history keeps one sample and the speed is 0. Moved by 1 m, it
        // covers 20 m/s, which the desktop factor halves to 10 and the pitch clamps to 1.
        noise.update({.seconds = 1.05, .toolInScene = movedTo, .stroke = stroke});
        return listen(0.4f);
    }

    NoiseMaker noise{AudioDevice::Output::Loopback, 1};
};

TEST_F(NoiseMakerTest, PitchFollowsSpeedAndSizeAndVolumeFollowsAmount) {
    constexpr float kNote = 659.25f, kTolerance = 6;
    // At the middle size the size factor is lerp(1.2, 0.8, 0.5) = 1, which leaves the still pitch
    // of 0.9: about 593 Hz.
    const Recording still = strokeWithNote(0.5f, 0.5f, {});
    EXPECT_NEAR(still.frequency(), 0.9f * kNote, kTolerance);
    // Amount 0.5 plays at lerp(0.3, 1, 0.5) = 0.65 of the volume of amount 1, so the louder peak
    // scaled by 0.65 has to match the quieter one.
    EXPECT_NEAR(strokeWithNote(1, 0.5f, {}).peak() * 0.65f, still.peak(), 0.05f * still.peak());
    // The smallest brush at full speed multiplies both factors: 1.1 * 1.2 = 1.32, or about 870 Hz.
    EXPECT_NEAR(strokeWithNote(1, 0, {1, 0, 0}).frequency(), 1.1f * 1.2f * kNote, kTolerance);
}

TEST_F(NoiseMakerTest, AStrokeEndsItsSoundAndASingleApplicationStartsItsOnceAndIsNotCutByTheNextFrame) {
    // The default tool type 0 still counts as a new tool, because between strokes the remembered
    // type is an empty optional and not 0.
    noise.update({.stroke = StrokeNoise{.sound = SoundEvent::TOOL_ERASE}});
    EXPECT_GT(listen(0.2f).peak(), kInaudible);
    noise.update({});
    // Dropped, so that the end of the stopped sound does not count against the silence expected
    // next.
    listen(0.05f);
    EXPECT_LT(listen(0.2f).peak(), kInaudible);

    // A dab applies in a frame of its own, and is heard to the end of its sound, which is shorter than a fifth of a
    // second.
    const test::StartedSoundEvents started;
    const StrokeNoise dab{.toolType = 2, .sound = SoundEvent::TOOL_ERASE_ONESHOT, .oneShot = true};
    // The second round uses the same tool type, so it sounds only if the end of the first dab
    // cleared the remembered type.
    for (int round = 0; round < 2; ++round) {
        noise.update({.stroke = dab});
        // The stroke ends without a second applying frame, so it was never held and its sound is
        // let play out rather than stopped.
        noise.update({});
        EXPECT_GT(listen(0.05f).peak(), kInaudible) << round;
        listen(0.2f);
        EXPECT_LT(listen(0.2f).peak(), kInaudible) << round;
    }
    EXPECT_EQ(started.count(SoundEvent::TOOL_ERASE_ONESHOT), 2) << "each dab is a start of its own";

    // A warp applied once at the end of its drag is one application for all the drag's frames: its sound starts as
    // the drag does, goes on through it, and ends with it.
    const StrokeNoise drag{.toolType = 3, .sound = SoundEvent::TOOL_WARP, .oneShot = true, .warpStrength = 0.5f};
    // From the second frame on the stroke counts as held. That is what makes the empty frame after
    // the loop stop the sound, where a dab's would play out.
    for (int frame = 0; frame < 5; ++frame) {
        noise.update({.seconds = 0.05 * frame, .stroke = drag});
        EXPECT_TRUE(noise.toolSoundSlot().exists()) << frame;
        EXPECT_GT(listen(0.05f).peak(), kInaudible) << frame;
    }
    EXPECT_EQ(started.count(SoundEvent::TOOL_WARP), 1);
    noise.update({});
    listen(0.05f);
    EXPECT_LT(listen(0.2f).peak(), kInaudible);
}

TEST_F(NoiseMakerTest, ACommandsSingleSoundPlaysOnBetweenStrokesAndAStrokeTakesItsPlace) {
    // Puts a sound into the slot that strokes share, without a stroke. The empty frame that
    // follows finds no remembered tool type and leaves the slot alone.
    playToolOneShot(SoundEvent::TOOL_MORVANE_ONESHOT);
    noise.update({});
    EXPECT_TRUE(noise.toolSoundSlot().exists()) << "no stroke runs, so nothing ends it";
    EXPECT_GT(listen(0.05f).peak(), kInaudible);

    // Fills the slot again so that the stroke below has something to replace. The counter is
    // created afterwards and the stroke's start is the event it is asked for.
    playToolOneShot(SoundEvent::TOOL_MORVANE_ONESHOT);
    const test::StartedSoundEvents started;
    noise.update({.stroke = StrokeNoise{.toolType = 6, .sound = SoundEvent::TOOL_SMOOTH}});
    EXPECT_EQ(started.count(SoundEvent::TOOL_SMOOTH), 1);
    noise.update({});
    EXPECT_FALSE(noise.toolSoundSlot().exists()) << "the stroke's end stops what it took the slot from";
    listen(0.05f);
    EXPECT_LT(listen(0.2f).peak(), kInaudible);
}

TEST_F(NoiseMakerTest, OnlyAChangeOfSelectionSoundsAndNotAtVolumeZero) {
    noise.update({.selectionCount = 2});
    EXPECT_GT(listen(0.5f).peak(), kInaudible);
    // The same count again returns before any event is played. The earlier half second was long
    // enough for the first sound to end.
    noise.update({.selectionCount = 2});
    EXPECT_LT(listen(0.5f).peak(), kInaudible);
    // The count does change here, so the event is played. Silence shows that the master volume is
    // set from the frame before the frame's sounds start.
    noise.update({.desktopVolume = 0, .selectionCount = 5});
    EXPECT_LT(listen(0.5f).peak(), kInaudible);
}

TEST_F(NoiseMakerTest, TheHeadsetPlaysAtItsOwnVolumeOnlyWhileItShowsTheScene) {
    struct Case {
        bool headsetLive;
        float desktopVolume, headsetVolume;
        bool audible;
    };
    // Every row gives the two volumes opposite values, so using the wrong one turns the expected
    // result round.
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
        // The default frame returns both volumes to 1, and the recording after it lets any
        // remainder of the sound pass before the next row.
        noise.update({});
        listen(0.5f);
    }
}

TEST_F(NoiseMakerTest, ThePalettesSoundAsTheyOpenAndClose) {
    for (const NoiseFrame& frame : {NoiseFrame{.paletteOpened = true}, NoiseFrame{.paletteClosed = true},
                                    NoiseFrame{.colourPickerOpened = true}, NoiseFrame{.colourPickerClosed = true}}) {
        noise.update(frame);
        EXPECT_GT(listen(0.5f).peak(), kInaudible);
        // The flags mark the single frame of the change. A frame without them adds no sound, and
        // the one before has ended within its half second.
        noise.update({});
        EXPECT_LT(listen(0.5f).peak(), kInaudible);
    }
}

/// A paint stroke: the tool moves `step` along x in the scene every 50 ms from the second frame on.
std::vector<NoiseFrame> paintStroke(int frames, float step, const NoiseFrame& base) {
    std::vector<NoiseFrame> stroke;
    for (int i = 0; i < frames; ++i) {
        // Everything but the time and the tool's place comes from `base`. A scale in its
        // `rugFromScene` therefore stretches the step: 0.025 in the scene is 0.05 m in the room at
        // scale 2.
        NoiseFrame frame = base;
        frame.seconds = 1 + 0.05 * i;
        frame.toolInScene = {step * i, 0, 0};
        stroke.push_back(frame);
    }
    return stroke;
}

// Continuous, of tool type 0 and on the primary trigger by default. Tests copy it and change the
// hand or make it a single application.
const StrokeNoise kPaint{.sound = SoundEvent::TOOL_PAINT,
                         .startHook = "hook:/TOOL/PAINT_START",
                         .oneShotHook = "hook:/TOOL/PAINT_ONESHOT",
                         .loopHook = "hook:/TOOL/PAINT_LOOP"};

TEST_F(NoiseMakerTest, TheToolsSpeedIsMeasuredInTheRoomWhateverTheZoomAndSetsThePitch) {
    // Still is 0.9 and 1 m/s or more 1.1, times 1 at the middle size. On the desktop the speed counts half, and over
    // the latest tenth of a second it takes in the step that crosses the tenth's start: 0.075 m in 0.1 s.
    const struct {
        bool spatialInput;
        // On the controllers the latest step alone counts: 0.025 m in 0.05 s is 0.5 m/s, and
        // lerp(0.9, 1.1, 0.5) = 1.0. Scale 2 makes it 1 m/s and 1.1, and halving the step at that
        // scale brings back 1.0. The desktop row gives 0.075 / 0.1 * 0.5 = 0.375, and so 0.975.
        float sceneScale, step;
        float pitch;
    } cases[] = {
        {true, 1, 0.025f, 1.0f},  {true, 2, 0.025f, 1.1f}, {true, 2, 0.0125f, 1.0f},
        {true, 0.5f, 0.1f, 1.1f}, {true, 1, 0, 0.9f},      {false, 1, 0.025f, 0.975f},
    };
    for (const auto& c : cases) {
        const NoiseFrame base{
            .spatialInput = c.spatialInput, .rugFromScene = Pose::fromScale(c.sceneScale), .stroke = kPaint};
        // Four frames give three steps, enough for the desktop's window to reach past its tenth of
        // a second.
        for (const NoiseFrame& frame : paintStroke(4, c.step, base))
            noise.update(frame);
        EXPECT_NEAR(noise.strokePitch(), c.pitch, 1e-4f) << c.spatialInput << ' ' << c.sceneScale << ' ' << c.step;
        // Ends the stroke, so that the next row starts with an empty history. All rows share one
        // tool type, and their times start over at 1 s.
        noise.update({});
    }
}

TEST_F(NoiseMakerTest, WhileTheDeveloperWindowIsOpenTheDesktopSpeedsPathAndTimeAreShownAndLogged) {
    const DeveloperWindowContext context;
    const test::LogCapture log;
    const StrokeNoise stroke{.sound = SoundEvent::TOOL_BUILDUP};
    // The tool goes 5 cm in a twentieth of a second on the desktop; without the window nothing is logged. The
    // stroke's first frame has no time over which to measure a speed, and shows and logs none.
    for (const bool window : {false, true}) {
        for (int step = 0; step < 2; ++step) {
            // The update draws its window into the frame opened here, so NewFrame has to come
            // before it and Render after it.
            ImGui::NewFrame();
            noise.update({.seconds = 0.05 * step,
                          .toolInScene = {0.05f * step, 0, 0},
                          .stroke = stroke,
                          .noiseMakerDebug = window});
            ImGui::Render();
            // On step 0 the history holds one sample, so the measurement returns before it logs.
            // Step 1 logs once, which makes the count equal to the step.
            EXPECT_EQ(log.count("Rel Speed"), window ? step : 0) << "step " << step;
        }
        // The logged numbers are the raw path and time, before the desktop factor of 0.5. The
        // times start at 0, so their difference is exactly the 0.05 that is printed.
        EXPECT_EQ(log.contains("Rel Speed 0.05 0.05"), window);
        // Lets the second pass begin a new stroke. The frame does not ask for the window, so it
        // may run outside an ImGui frame.
        noise.update({});
    }
}

TEST_F(NoiseMakerTest, AToolTakingOverTheStrokeReplacesItsSoundAndTheWindowMarksTheLineOfTheNewOne) {
    const DeveloperWindowContext context;
    const auto frame = [&](std::optional<StrokeNoise> stroke) {
        ImGui::NewFrame();
        noise.update({.stroke = stroke, .noiseMakerDebug = true});
        ImGui::Render();
    };
    // The two tools differ in type alone. Since they share a sound, a change of stroke detected by
    // the sound would go unnoticed here.
    const StrokeNoise buildup{.toolType = 7, .sound = SoundEvent::TOOL_BUILDUP};
    StrokeNoise crease = buildup;
    crease.toolType = 8;
    frame(buildup);
    // No empty frame lies between the two tools, so the slot still holds the first sound when the
    // second replaces it, and the trace marks the new line with "X-".
    frame(crease);
    EXPECT_TRUE(soundEventTrace().ends_with("TOOL_BUILDUP\nX-TOOL_BUILDUP\n")) << soundEventTrace();
    frame(std::nullopt);
    // The empty frame before this one emptied the slot, so the same start is traced without the
    // mark.
    frame(buildup);
    EXPECT_TRUE(soundEventTrace().ends_with("X-TOOL_BUILDUP\nTOOL_BUILDUP\n")) << "a stroke that ended is not replaced";

    // A tool that takes over while sounds are suppressed leaves the stroke's sound playing.
    {
        const ScopedSoundSuppression silence;
        // The stroke is now the crease's, although no sound could start for it. The slot keeps the
        // build-up's sound, which the recording below has to find still playing.
        frame(crease);
    }
    listen(0.05f);
    EXPECT_GT(listen(0.2f).peak(), kInaudible);
    frame(std::nullopt);
}

TEST_F(NoiseMakerTest, TheWindowShowsTheStrokesToolAndHowItsBrushIsPlaced) {
    const DeveloperWindowContext context;
    // Placed on the surface, applied by the primary hand.
    const StrokeNoise stroke{
        .toolType = 5, .sound = SoundEvent::TOOL_PAINT, .oneShot = true, .toolName = "Paint", .placement = 2};
    // The window's texts as it draws them, from its second frame, when a new window first shows what it holds. The
    // log ends with the window.
    const std::filesystem::path texts = std::filesystem::path(testing::TempDir()) / "noise-maker-window.txt";
    // ImGui appends to a log file that exists, so texts left by an earlier run could satisfy the
    // checks below.
    std::filesystem::remove(texts);
    for (int frame = 0; frame < 2; ++frame) {
        ImGui::NewFrame();
        // Logging takes in what is drawn from here on, so it starts after NewFrame and before the
        // update draws.
        if (frame == 1) ImGui::LogToFile(-1, texts.c_str());
        noise.update({.stroke = stroke, .noiseMakerDebug = true});
        ImGui::Render();
    }
    std::ifstream file(texts);
    const std::string shown{std::istreambuf_iterator<char>(file), {}};
    // "Continuous" is the opposite of `oneShot`, which this stroke sets.
    for (const char* line : {"Tool: Paint", "Continuous: false", "Applying: true", "Placement: 2"})
        EXPECT_NE(shown.find(line), std::string::npos) << line << " in:\n" << shown;
}

TEST_F(NoiseMakerTest, TheListenerFollowsTheHeadAndTheToolIsHeardWhereItIsInTheHeadsetOnly) {
    // A turned and shifted head tells apart a listener that uses the head's axes from one that
    // keeps the room's.
    const Pose head{quatFromAxisAngle({0, 0, 1}, 1.2f), {0.2f, -0.4f, 1.6f}, 1};
    // Turn, shift and scale all differ from the identity, so a tool placed by its scene position
    // would miss the expected point.
    const Pose rugFromScene{quatFromAxisAngle({0, 0, 1}, 0.5f), {1, 2, 3}, 2};
    const Vec3 tip{0.05f, 0.1f, 0};
    for (const bool headsetLive : {true, false}) {
        noise.update({.headsetLive = headsetLive,
                      .headset = head,
                      .rugFromScene = rugFromScene,
                      .toolInScene = tip,
                      .stroke = kPaint});
        const SoundListener listener = noise.device()->listener();
        EXPECT_LT(distance(listener.position, head.position), 1e-6f) << headsetLive;
        EXPECT_LT(distance(listener.forward, head.rotation.rotate(Vec3{0, 1, 0})), 1e-6f) << headsetLive;
        EXPECT_LT(distance(listener.up, head.rotation.rotate(Vec3{0, 0, 1})), 1e-6f) << headsetLive;

        // The state comes from the sound in the slot, and is empty when there is nothing to
        // report. The check after it stops the test before the dereferences.
        const std::optional<SoundSpatialState> placed = noise.toolSoundSlot().spatialState();
        ASSERT_TRUE(placed);
        EXPECT_EQ(placed->spatial, headsetLive);
        if (headsetLive) {
            EXPECT_LT(distance(placed->at.position, rugFromScene.transformPoint(tip)), 1e-6f);
            EXPECT_TRUE(placed->inverseDistance);
        }
        // The next pass has to start a sound of its own under the other headset state instead of
        // continuing this one.
        noise.update({});
    }
}

TEST_F(NoiseMakerTest, AGripAdjustmentSoundsWhileItLastsWithThePitchOfTheSize) {
    // The start fills the applicator's slot, and the same update then sets its volume to 1 and its
    // pitch to lerp(1.2, 0.8, 0) = 1.2.
    noise.update({.gripAdjustStarted = true, .gripAdjusting = true, .toolSize = 0});
    EXPECT_GT(listen(0.1f).peak(), kInaudible);
    EXPECT_FLOAT_EQ(noise.applicatorPitch(), 1.2f) << "the smallest brush sounds highest";
    noise.update({.gripAdjusting = true, .toolSize = 1});
    EXPECT_FLOAT_EQ(noise.applicatorPitch(), 0.8f);
    EXPECT_FLOAT_EQ(noise.applicatorVolume(), 1);
    // No longer adjusting, but not yet ended: the sound is turned down to 0 and stays in its slot.
    noise.update({.gripAdjusting = false, .toolSize = 1});
    EXPECT_FLOAT_EQ(noise.applicatorVolume(), 0);
    listen(0.05f);
    EXPECT_LT(listen(0.1f).peak(), kInaudible);
    // The end empties the slot, and the update returns there, before the volume and pitch are set
    // again.
    noise.update({.gripAdjustEnded = true});
    EXPECT_FALSE(noise.applicatorSoundSlot().exists());
}

// One call to the haptic output: the hashed id of the action and the strength. An envelope is
// recorded with -1 in place of a strength.
struct Felt {
    uint32_t action;
    float amplitude;
};

/// Haptics on at full strength with the controllers in use, the basic profiles built, and what is felt recorded.
class HapticsRecorded {
public:
    // The profile set has to be chosen before the build, which makes the profiles of the set then
    // in force.
    HapticsRecorded() {
        settings::hapticsEnabled.set(true);
        settings::hapticStrength.set(1);
        inputBinder().state(NamedInput::SpatialInputInUse).down = true;
        setHapticProfileSet(HapticProfileSet::Basic);
        buildHapticProfiles();
    }
    // The settings, the input state and the profiles are shared by the whole process, so they are
    // switched off and rebuilt here for the tests that follow.
    ~HapticsRecorded() {
        settings::hapticsEnabled.set(false);
        settings::hapticStrength.set(0.4f);
        inputBinder().state(NamedInput::SpatialInputInUse).down = false;
        setHapticProfileSet(HapticProfileSet::Basic);
        buildHapticProfiles();
    }

    std::vector<Felt> felt;

private:
    // Declared after `felt`, so it is destroyed first and its callbacks, which write to `felt`
    // through `this`, cannot outlive the vector.
    ScopedHapticOutput m_output{
        {.vibrate = [this](uint32_t action, float amplitude, float, float) { felt.push_back({action, amplitude}); },
         .envelope = [this](uint32_t action, std::span<const float>, float) { felt.push_back({action, -1}); }}};
};

// Stands outside the fixture, whose constructor records from a device and so cannot do without
// one.
TEST(NoiseMakerWithoutDevice, DoesNothingAtAllNotEvenHaptics) {
    HapticsRecorded haptics;
    NoiseMaker silent{AudioDevice::Output::Named, 1, "Headphones of Nobody"};
    ASSERT_EQ(silent.device(), nullptr);
    // Each field asks for something that would be felt, or would change the profiles, if the
    // update went past its check for a device.
    NoiseFrame frame{.spatialInput = true,
                     .headsetPlaysEnvelopes = true,
                     .primaryCameraModifierPressed = true,
                     .stroke = StrokeNoise{.sound = SoundEvent::TOOL_PAINT, .startHook = "hook:/TOOL/PAINT_START"}};
    silent.update(frame);
    EXPECT_TRUE(haptics.felt.empty());
    EXPECT_EQ(hapticProfileSet(), HapticProfileSet::Basic) << "the envelopes' profiles wait for a device";
}

// The bases are built in this order, so the start-up sound has been played before recording begins
// and `felt` starts empty.
class NoiseMakerHapticsTest : public NoiseMakerTest, public HapticsRecorded {
protected:
    // The same hash of the action's name that the output callback is given, so recorded actions
    // can be compared with a source.
    static uint32_t actionOf(hapticsSource source) { return hashId(hapticActionName(source, false)); }
    // Dereferences the result unchecked, so the hook has to have a profile in the set built last.
    static float amplitudeOf(std::string_view hook) { return findHapticProfile(hook)->amplitude; }
};

TEST_F(NoiseMakerHapticsTest, AHeadsetThatPlaysEnvelopesTakesTheirProfilesOverTheBasicOnes) {
    noise.update({});
    EXPECT_EQ(hapticProfileSet(), HapticProfileSet::Basic);
    noise.update({.headsetPlaysEnvelopes = true});
    EXPECT_EQ(hapticProfileSet(), HapticProfileSet::Envelope);
    // Looking up a profile after the switch shows that the set was built again and not merely
    // selected.
    EXPECT_EQ(findHapticProfile("event:/MISC/DELETE")->source, hapticsSource::Primary_Thumb) << "rebuilt";
    // A set that is neither stays.
    setHapticProfileSet(HapticProfileSet::Silent);
    // Asking for envelopes replaces the basic set and no other, so the silent one survives the
    // same frame.
    noise.update({.headsetPlaysEnvelopes = true});
    EXPECT_EQ(hapticProfileSet(), HapticProfileSet::Silent);
}

TEST_F(NoiseMakerHapticsTest, AStrokeIsFeltOnItsStartAndOnEachFrameAfterOnTheHandThatApplies) {
    // 0.025 m every 50 ms is half a metre a second, which scales the loop's strength.
    constexpr float kStep = 0.025f, kSpeed = 0.5f;
    const NoiseFrame spatial{.spatialInput = true};
    for (const hapticsSource hand : {hapticsSource::Primary_Trigger, hapticsSource::Support_Trigger}) {
        StrokeNoise stroke = kPaint;
        stroke.hand = hand;
        NoiseFrame base = spatial;
        base.stroke = stroke;
        felt.clear();
        for (const NoiseFrame& frame : paintStroke(3, kStep, base))
            noise.update(frame);
        // Nothing is felt at a stroke's end, but it is needed: the second hand's stroke has the
        // same tool type and would otherwise be taken for a continuation, without a start.
        noise.update({});
        const hapticsSource main =
            hand == hapticsSource::Primary_Trigger ? hapticsSource::Primary : hapticsSource::Support;
        // One start and two loops for three frames.
        ASSERT_EQ(felt.size(), 3u);
        EXPECT_EQ(felt[0].action, actionOf(hand)) << "the start is felt on the trigger";
        EXPECT_FLOAT_EQ(felt[0].amplitude, amplitudeOf("hook:/TOOL/PAINT_START"));
        for (int i : {1, 2}) {
            EXPECT_EQ(felt[i].action, actionOf(main)) << "the loop on the hand's own output";
            EXPECT_FLOAT_EQ(felt[i].amplitude, kSpeed * amplitudeOf("hook:/TOOL/PAINT_LOOP"));
        }
    }

    // Each single application is a start of its own, felt once by its own hook however long it is held; nothing is
    // felt off the controllers or at no strength.
    StrokeNoise dab = kPaint;
    dab.oneShot = true;
    felt.clear();
    // Two applications, of one frame and of three. The held frames add nothing, because a single
    // application has no loop, so two pulses are expected from four applying frames.
    for (const bool applying : {true, false, true, true, true})
        noise.update({.spatialInput = true, .stroke = applying ? std::optional(dab) : std::nullopt});
    noise.update({});
    ASSERT_EQ(felt.size(), 2u);
    for (const Felt& dabFelt : felt) {
        EXPECT_EQ(dabFelt.action, actionOf(hapticsSource::Primary_Trigger));
        EXPECT_FLOAT_EQ(dabFelt.amplitude, amplitudeOf("hook:/TOOL/PAINT_ONESHOT"));
    }
    felt.clear();
    // These frames and the later ones at strength 0 are checked together at the end, where `felt`
    // must still be empty.
    for (const NoiseFrame& frame : paintStroke(3, kStep, {.spatialInput = false, .stroke = kPaint}))
        noise.update(frame);
    noise.update({});
    for (const NoiseFrame& frame : paintStroke(3, kStep, {.spatialInput = true, .hapticStrength = 0, .stroke = kPaint}))
        noise.update(frame);
    EXPECT_TRUE(felt.empty());
}

TEST_F(NoiseMakerHapticsTest, AnotherToolTakingOverTheStrokeStartsItsOwnEvenWithTheSameSound) {
    // Build-up and crease sound alike and are felt apart.
    const StrokeNoise buildup{.toolType = 7,
                              .sound = SoundEvent::TOOL_BUILDUP,
                              .startHook = "hook:/TOOL/BUILDUP_START",
                              .loopHook = "hook:/TOOL/BUILDUP_LOOP"};
    StrokeNoise crease = buildup;
    crease.toolType = 8;
    crease.startHook = "hook:/TOOL/CREASE_START";
    crease.loopHook = "hook:/TOOL/CREASE_LOOP";
    std::vector<NoiseFrame> frames = paintStroke(4, 0.025f, {.spatialInput = true, .stroke = buildup});
    // The tool changes without a gap. The history is cleared at the third frame, so only the last
    // two frames are in it at the end.
    frames[2].stroke = frames[3].stroke = crease;
    for (const NoiseFrame& frame : frames)
        noise.update(frame);
    ASSERT_EQ(felt.size(), 4u);
    EXPECT_EQ(felt[2].action, actionOf(hapticsSource::Primary_Trigger)) << "the new tool's start, on the trigger";
    EXPECT_FLOAT_EQ(felt[2].amplitude, amplitudeOf("hook:/TOOL/CREASE_START"));
    EXPECT_EQ(felt[3].action, actionOf(hapticsSource::Primary));
    // Its first frame measures no speed: the motion before it was the other tool's.
    EXPECT_EQ(noise.motion().size(), 2u);
}

TEST_F(NoiseMakerHapticsTest, TheCameraModifiersAreFeltOnTheirThumbs) {
    // Neither frame sets `spatialInput`: that condition applies to strokes, while the camera
    // modifiers are passed on without it.
    noise.update({.primaryCameraModifierPressed = true});
    noise.update({.supportCameraModifierPressed = true});
    ASSERT_EQ(felt.size(), 2u);
    EXPECT_EQ(felt[0].action, actionOf(hapticsSource::Primary_Thumb));
    EXPECT_EQ(felt[1].action, actionOf(hapticsSource::Support_Thumb));
    EXPECT_FLOAT_EQ(felt[0].amplitude, amplitudeOf("hook:/MISC/MANIPULATE_GRAB"));
}

} // namespace
} // namespace zq
