#include <gtest/gtest.h>

#include <cmath>

#include "editor/feedback/HapticProfiles.h"
#include "editor/host/Core.h"
#include "editor/input/InputBinder.h"
#include "editor/settings/ViewSettings.h"
#include "editor/settings/VrSettings.h"
#include "editor/tools/Coordinator.h"
#include "editor/tools/brush/BrushState.h"
#include "engine/app/App.h"
#include "engine/audio/SoundEvent.h"
#include "engine/audio/testing/HeldSoundChanges.h"
#include "engine/audio/testing/Recording.h"
#include "engine/reflect/ShellSettings.h"
#include "engine/xr/VrUtil.h"
#include "engine/xr/testing/SimulatedHeadset.h"
#include "tests/app/InEditorTest.h"
#include "tests/support/AudioOutput.h"
#include "tests/support/LogCapture.h"

namespace morvane::test {
namespace {

using namespace zq;
using nlohmann::json;

/// The tests' audio library lists one playback device, which writes what it is given to a file.
constexpr const char* kHeadsetAudioDevice = kAudioOutputDevice;

/// To the headset's frame of that number, which the script's keys count.
void runToHeadsetFrame(EditorHarness& editor, SimulatedHeadset& headset, int64_t frame) {
    const auto reached = [&] {
        const std::vector<json> frames = headset.logLines("frame");
        return !frames.empty() && frames.back()["frame"].get<int64_t>() >= frame;
    };
    while (!reached() && editor.framesRun() < 3000)
        editor.frame();
}

struct HeadsetSoundInEditor : testing::Test {
    HeadsetSoundInEditor() {
        settings::vr.set(true);
        settings::hapticsEnabled.set(true);
    }
    ~HeadsetSoundInEditor() override {
        settings::vr.set(false);
        settings::hapticsEnabled.set(false);
    }

    std::filesystem::path folder = std::filesystem::path(std::getenv("TMPDIR")) / "headset-sound";
};

TEST_F(HeadsetSoundInEditor, AStrokeIsHeardAtTheToolAndFeltInTheHandAndTheSoundPlaysOnTheHeadsetsOwnDevice) {
    // The right controller strokes 0.2 m along x with the trigger pulled, then squeezes its grip, which holds the
    // camera. The controllers vibrate on their triggers and thumb rests too, and the headset names its own audio
    // output. The head looks to the left, a quarter turn about the vertical, so that the tool is on its right: the
    // turn's quaternion holds the sine and the cosine of an eighth of a turn.
    const float eighthTurnSine = std::sqrt(0.5f);
    const json touch = "/interaction_profiles/facebook/touch_controller_pro";
    const auto at = [](int frame, float x) { return json{{"frame", frame}, {"position", {x, 0, 0.2f}}}; };
    const auto values = [](int frame, json set) { return json{{"frame", frame}, {"values", std::move(set)}}; };
    const json script = {
        {"head", {{"position", {0, 0, 0.5f}}, {"orientation", {0, eighthTurnSine, 0, eighthTurnSine}}}},
        {"extensions",
         {"XR_KHR_vulkan_enable", "XR_KHR_composition_layer_depth", "XR_MND_headless", "XR_FB_touch_controller_pro",
          "XR_OCULUS_audio_device_guid"}},
        {"audioOutputDevice", kHeadsetAudioDevice},
        {"hands",
         {{"left", {{"profile", touch}, {"grip", {at(0, -0.2f)}}}},
          {"right",
           {{"profile", touch},
            {"grip", {at(60, 0), at(120, 0.2f)}},
            {"inputs",
             {values(50, {{"/input/trigger/value", 1}}), values(140, {{"/input/trigger/value", 0}}),
              values(180, {{"/input/squeeze/value", 1}}), values(220, {{"/input/squeeze/value", 0}})}}}}}}};
    SimulatedHeadset headset(folder, script);
    const LogCapture log;
    EditorHarness editor{{640, 400}};
    const NoiseMaker& noise = editor.core().noiseMaker();
    const auto runTo = [&](int64_t frame) { runToHeadsetFrame(editor, headset, frame); };

    runTo(40);
    ASSERT_EQ(gVrUtil->m_sessionState, XR_SESSION_STATE_FOCUSED);
    ASSERT_TRUE(noise.device());
    EXPECT_EQ(noise.device()->name(), kHeadsetAudioDevice);
    EXPECT_TRUE(log.contains(fmt::format("switched to device '{}'", kHeadsetAudioDevice)));
    EXPECT_FALSE(headset.logLines("audioOutputDevice").empty());

    // In the middle of the stroke its sound comes from the tool, in the room, and the listener stands at the head.
    const size_t hapticsBefore = headset.logLines("haptic").size();
    runTo(90);
    ASSERT_TRUE(noise.toolSoundSlot().exists()) << "the stroke sounds";
    const std::optional<SoundSpatialState> placed = noise.toolSoundSlot().spatialState();
    ASSERT_TRUE(placed);
    EXPECT_TRUE(placed->spatial);
    EXPECT_TRUE(placed->inverseDistance);
    EXPECT_LT(distance(placed->at.position, noise.toolRugPosition()), 1e-5f);
    const Pose head = inputBinder().pose(NamedInput::RugFromHeadset);
    EXPECT_LT(distance(noise.device()->listener().position, head.position), 1e-5f);
    EXPECT_LT(distance(noise.device()->listener().forward, head.rotation.rotate(Vec3{0, 1, 0})), 1e-5f);
    // How far the tool is to the right of the head, which looks along its +y with its +z up.
    const SoundListener listener = noise.device()->listener();
    const float toolToTheRight = dot(noise.toolRugPosition() - listener.position, cross(listener.forward, listener.up));
    ASSERT_GT(toolToTheRight, 0.05f);

    // The stroke is felt on the trigger as it starts, and on the hand at each frame of it after.
    runTo(150);
    const std::vector<json> stroke = headset.logLines("haptic");
    const auto firstOn = [&](std::string_view action) {
        return std::find_if(stroke.begin() + hapticsBefore, stroke.end(),
                            [&](const json& line) { return line["haptic"] == action; });
    };
    const auto start = firstOn("right_haptic_trigger");
    ASSERT_NE(start, stroke.end()) << "the start of the stroke was felt";
    const auto loops =
        std::count_if(start, stroke.end(), [](const json& line) { return line["haptic"] == "right_haptic"; });
    EXPECT_GT(loops, 20) << "a loop is felt at each frame of the stroke";

    // What the headset's device was given, once it has closed: the stroke, heard from the tool on the right. Nothing
    // else sounds in these frames.
    App::instance()->vrPaused = true;
    editor.frame();
    editor.frame();
    ASSERT_EQ(noise.device()->name(), "") << "the loopback device that the editor began on";
    const std::optional<Recording> given = Recording::read(audioOutputFile());
    ASSERT_TRUE(given);
    EXPECT_GT(given->peak(Recording::kRight), kInaudible);
    EXPECT_GT(given->power(Recording::kRight), 2 * given->power(Recording::kLeft));
    App::instance()->vrPaused = false;
    runTo(160);
    ASSERT_EQ(noise.device()->name(), kHeadsetAudioDevice);

    // The squeeze holds the camera, and its press is felt on the thumb.
    const size_t hapticsBeforeGrab = headset.logLines("haptic").size();
    runTo(200);
    const std::vector<json> grab = headset.logLines("haptic");
    EXPECT_TRUE(std::any_of(grab.begin() + hapticsBeforeGrab, grab.end(),
                            [](const json& line) { return line["haptic"] == "right_haptic_thumb"; }));

    // A paused headset shows nothing: the sound goes back to the default output.
    App::instance()->vrPaused = true;
    editor.frame();
    editor.frame();
    EXPECT_EQ(noise.device()->name(), "") << "the loopback device that the editor began on";
    EXPECT_TRUE(log.contains("using default audio device"));
    App::instance()->vrPaused = false;
    editor.frame();
    editor.frame();
    EXPECT_EQ(noise.device()->name(), kHeadsetAudioDevice);
}

TEST_F(HeadsetSoundInEditor, AHeadsetThatNamesNoKnownDeviceLeavesTheSoundOnTheDefaultOutput) {
    const struct {
        const char* what;
        bool offered;
        const char* name;
        const char* logged;
    } cases[] = {
        {"an empty name", true, "", "using default audio device"},
        {"a runtime without the audio device call", false, kHeadsetAudioDevice, "using default audio device"},
        {"a name that no device has", true, "Headphones of Nobody",
         "device 'Headphones of Nobody' not found, keeping current device"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        json extensions = {"XR_KHR_vulkan_enable", "XR_KHR_composition_layer_depth", "XR_MND_headless"};
        if (c.offered) extensions.push_back("XR_OCULUS_audio_device_guid");
        const json script = {
            {"head", {{"position", {0, 0, 0.5f}}}}, {"extensions", extensions}, {"audioOutputDevice", c.name}};
        SimulatedHeadset headset(folder, script);
        const LogCapture log;
        EditorHarness editor{{640, 400}};
        runToHeadsetFrame(editor, headset, 40);
        ASSERT_EQ(gVrUtil->m_sessionState, XR_SESSION_STATE_FOCUSED);
        const NoiseMaker& noise = editor.core().noiseMaker();
        ASSERT_TRUE(noise.device());
        EXPECT_EQ(noise.device()->name(), "") << "the loopback device that the editor began on";
        EXPECT_TRUE(log.contains(c.logged));
        EXPECT_FALSE(log.contains("switched to device"));
        EXPECT_EQ(headset.logLines("audioOutputDevice").empty(), !c.offered) << "the runtime was asked for its device";
    }
}

TEST_F(HeadsetSoundInEditor, AStrokesFirstSamplesComeFromTheTool) {
    // The right controller, to the right of the head, pulls its trigger and strokes further to the right.
    const json touch = "/interaction_profiles/facebook/touch_controller_pro";
    const auto at = [](int frame, float x) { return json{{"frame", frame}, {"position", {x, 0, 0.2f}}}; };
    const json script = {
        {"head", {{"position", {0, 0, 0.5f}}}},
        {"extensions",
         {"XR_KHR_vulkan_enable", "XR_KHR_composition_layer_depth", "XR_MND_headless", "XR_FB_touch_controller_pro"}},
        {"hands",
         {{"left", {{"profile", touch}, {"grip", {at(0, -0.2f)}}}},
          {"right",
           {{"profile", touch},
            {"grip", {at(60, 0.3f), at(120, 0.5f)}},
            {"inputs", {{{"frame", 50}, {"values", {{"/input/trigger/value", 1}}}}}}}}}}};
    SimulatedHeadset headset(folder, script);
    EditorHarness editor{{640, 400}};
    const NoiseMaker& noise = editor.core().noiseMaker();
    runToHeadsetFrame(editor, headset, 40);
    ASSERT_EQ(gVrUtil->m_sessionState, XR_SESSION_STATE_FOCUSED);
    ASSERT_TRUE(noise.device());
    ASSERT_FALSE(noise.toolSoundSlot().exists());
    AudioDevice& device = *noise.device();
    // The editor's device mixes only when asked: what the earlier frames started plays out first.
    Recording(device, 3);
    ASSERT_LT(Recording(device, 0.1f).peak(), kInaudible);

    // The device's mixer takes the first samples of the stroke as its sound starts, before the later calls of the
    // frame reach it.
    {
        const HeldSoundChanges mixedAtTheStart;
        while (!noise.toolSoundSlot().exists() && editor.framesRun() < 3000)
            editor.frame();
        ASSERT_TRUE(noise.toolSoundSlot().exists()) << "the stroke sounds";
        const SoundListener listener = device.listener();
        ASSERT_GT(dot(noise.toolRugPosition() - listener.position, cross(listener.forward, listener.up)), 0.1f)
            << "the tool is on the right";
        const Recording first(device, 0.1f);
        EXPECT_GT(first.peak(Recording::kRight), kInaudible);
        EXPECT_GT(first.power(Recording::kRight), 2 * first.power(Recording::kLeft));
    }
}

TEST_F(HeadsetSoundInEditor, AStrokeSoundsAsLargeAsTheBrushStandsInTheRoomWhateverMadeItSo) {
    // The right controller holds still with its trigger pulled, so that the stroke's pitch follows the brush's size
    // alone. The scene enlarged four times in the room and the brush made four times as large in the scene give the
    // brush the same size in the room, and the stroke the same pitch.
    const json touch = "/interaction_profiles/facebook/touch_controller_pro";
    const json still = {{"frame", 0}, {"position", {0.2f, 0, 0.2f}}};
    const json script = {
        {"head", {{"position", {0, 0, 0.5f}}}},
        {"extensions",
         {"XR_KHR_vulkan_enable", "XR_KHR_composition_layer_depth", "XR_MND_headless", "XR_FB_touch_controller_pro"}},
        {"hands",
         {{"left", {{"profile", touch}, {"grip", {{{"frame", 0}, {"position", {-0.2f, 0, 0.2f}}}}}}},
          {"right",
           {{"profile", touch},
            {"grip", {still}},
            {"inputs", {{{"frame", 50}, {"values", {{"/input/trigger/value", 1}}}}}}}}}}};
    SimulatedHeadset headset(folder, script);
    EditorHarness editor{{640, 400}};
    const NoiseMaker& noise = editor.core().noiseMaker();
    runToHeadsetFrame(editor, headset, 90);
    ASSERT_EQ(gVrUtil->m_sessionState, XR_SESSION_STATE_FOCUSED);
    ASSERT_TRUE(noise.toolSoundSlot().exists()) << "the stroke sounds";
    const ToolShared& tools = editor.core().coordinator()->toolShared();
    ASSERT_TRUE(tools.brushState && tools.brushState->shapeParams());
    ShapeParams& brush = *tools.brushState->shapeParams();
    GrabCamera& room = editor.core().grabCamera();
    const Pose roomFromScene = room.scenePose();
    const auto pitchAfterFrames = [&] {
        for (int frame = 0; frame < 5; ++frame)
            editor.frame();
        EXPECT_TRUE(noise.toolSoundSlot().exists()) << "the stroke still sounds";
        return noise.strokePitch();
    };
    const float asStarted = pitchAfterFrames();

    room.setScenePose({roomFromScene.rotation, roomFromScene.position, roomFromScene.scale * 4});
    const float sceneEnlarged = pitchAfterFrames();
    ASSERT_NEAR(absScale(inputBinder().pose(NamedInput::RugFromScene)), 4 * std::abs(roomFromScene.scale), 1e-4f);

    room.setScenePose(roomFromScene);
    const Vec3 extent = brush.halfExtent;
    brush.halfExtent = extent * 4.f;
    const float brushEnlarged = pitchAfterFrames();
    brush.halfExtent = extent;

    EXPECT_GT(std::abs(sceneEnlarged - asStarted), 0.01f) << "the enlarged scene changed the pitch";
    EXPECT_NEAR(sceneEnlarged, brushEnlarged, 1e-4f);
}

TEST_F(HeadsetSoundInEditor, ASoundEventVibratesTheOutputOfItsProfileInTheUsersHandAtTheUsersStrength) {
    // Touch Pro controllers, whose triggers and thumb rests vibrate too, held still before the head.
    const json touch = "/interaction_profiles/facebook/touch_controller_pro";
    const auto still = [](float x) { return json{{{"frame", 0}, {"position", {x, 0, 0.2f}}}}; };
    json script = {
        {"head", {{"position", {0, 0, 0.5f}}}},
        {"extensions",
         {"XR_KHR_vulkan_enable", "XR_KHR_composition_layer_depth", "XR_MND_headless", "XR_FB_touch_controller_pro"}},
        {"hands",
         {{"left", {{"profile", touch}, {"grip", still(-0.2f)}}},
          {"right", {{"profile", touch}, {"grip", still(0.2f)}}}}}};
    const float strength = settings::hapticStrength.get();
    const std::shared_ptr<void> restore(nullptr, [strength](void*) {
        settings::hapticStrength.set(strength);
        settings::isLeftHanded3d.set(false);
        setHapticProfileSet(HapticProfileSet::Basic);
        buildHapticProfiles();
    });
    settings::hapticStrength.set(0.5f);

    // What the headset was asked to play by one sound event, played between two frames.
    const auto felt = [](EditorHarness& editor, SimulatedHeadset& headset, SoundEvent event) {
        editor.frame();
        const size_t before = headset.logLines("haptic").size();
        playSoundEvent(event);
        const std::vector<json> lines = headset.logLines("haptic");
        return std::vector<json>(lines.begin() + std::ptrdiff_t(before), lines.end());
    };
    {
        SimulatedHeadset headset(folder, script);
        EditorHarness editor{{640, 400}};
        runToHeadsetFrame(editor, headset, 40);
        ASSERT_EQ(gVrUtil->m_sessionState, XR_SESSION_STATE_FOCUSED);
        ASSERT_EQ(hapticProfileSet(), HapticProfileSet::Basic) << "a headset without envelopes keeps plain pulses";

        // A copy is a full pulse on the tool hand, as short as the headset plays, at the user's strength.
        std::vector<json> lines = felt(editor, headset, SoundEvent::MISC_COPY);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0]["haptic"], "right_haptic");
        EXPECT_EQ(lines[0]["outputs"], json({"/user/hand/right/output/haptic"}));
        EXPECT_FLOAT_EQ(lines[0]["amplitude"].get<float>(), 0.5f);
        EXPECT_EQ(lines[0]["duration"], XR_MIN_HAPTIC_DURATION);
        EXPECT_EQ(lines[0]["frequency"], XR_FREQUENCY_UNSPECIFIED);
        // An undo is felt in the other hand; a deletion's envelope, which this headset cannot play, as its first
        // amplitude for the envelope's time.
        lines = felt(editor, headset, SoundEvent::MISC_UNDO);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0]["haptic"], "left_haptic");
        EXPECT_FLOAT_EQ(lines[0]["amplitude"].get<float>(), 0.25f);
        lines = felt(editor, headset, SoundEvent::MISC_DELETE);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0]["haptic"], "right_haptic");
        EXPECT_FLOAT_EQ(lines[0]["amplitude"].get<float>(), 0.5f);
        // Nanoseconds of a float's 0.05 s.
        EXPECT_NEAR(lines[0]["duration"].get<double>(), 5e7, 1);

        // Left-handed, the tool hand is the left one.
        settings::isLeftHanded3d.set(true);
        lines = felt(editor, headset, SoundEvent::MISC_COPY);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0]["haptic"], "left_haptic");
        settings::isLeftHanded3d.set(false);

        // Events whose profile drives nothing, haptics switched off, and no strength: nothing is felt.
        EXPECT_TRUE(felt(editor, headset, SoundEvent::MISC_STARTUP).empty());
        settings::hapticsEnabled.set(false);
        EXPECT_TRUE(felt(editor, headset, SoundEvent::MISC_COPY).empty());
        settings::hapticsEnabled.set(true);
        settings::hapticStrength.set(0);
        EXPECT_TRUE(felt(editor, headset, SoundEvent::MISC_COPY).empty());
        settings::hapticStrength.set(0.5f);
    }

    // A headset that plays envelopes takes their set: a deletion plays its envelope on the thumb rest.
    script["extensions"].push_back("XR_FB_haptic_amplitude_envelope");
    SimulatedHeadset headset(folder, script);
    EditorHarness editor{{640, 400}};
    runToHeadsetFrame(editor, headset, 40);
    ASSERT_EQ(gVrUtil->m_sessionState, XR_SESSION_STATE_FOCUSED);
    ASSERT_EQ(hapticProfileSet(), HapticProfileSet::Envelope);
    const std::vector<json> lines = felt(editor, headset, SoundEvent::MISC_DELETE);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["haptic"], "right_haptic_thumb");
    EXPECT_EQ(lines[0]["outputs"], json({"/user/hand/right/output/thumb_haptic_fb"}));
    EXPECT_NEAR(lines[0]["duration"].get<double>(), 2e7, 1);
    const std::vector<float> wanted = {0.5f, 0.5f, 0, 0, 0, 0.325f, 0, 0.15f};
    ASSERT_EQ(lines[0]["amplitudes"].size(), wanted.size());
    for (size_t i = 0; i < wanted.size(); ++i)
        EXPECT_FLOAT_EQ(lines[0]["amplitudes"][i].get<float>(), wanted[i]) << i;
}

} // namespace
} // namespace morvane::test
