/*
 * Drives the OpenXR wrapper against a scripted headset, then checks the wrapper's fields, its log
 * and the headset's own record of the calls that reached it. A JSON script sets what the headset
 * offers, when its poses and buttons change, and which events or failures come; start builds
 * headset, wrapper and device from it, and runFrames plays the application's loop. The fixtures
 * stack: one runs frames, the next adds an input sync after each frame, the last keeps hand
 * tracking switched on. A session needs several frames to become focused, so tests run some before
 * they read input or layers. The global wrapper pointer, feature flags and settings outlive a
 * test, so whoever changes them puts them back.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

#include "engine/core/LocId.h"
#include "engine/gpu/RenderDevice.h"
#include "engine/gpu/RenderTarget.h"
#include "engine/reflect/FeatureFlags.h"
#include "engine/reflect/ShellSettings.h"
#include "engine/window/testing/ScriptedDialogs.h"
#include "engine/xr/VrUtil.h"
#include "engine/xr/XrHandTrackingExtras.h"
#include "engine/xr/XrNames.h"
#include "engine/xr/XrPassthroughFb.h"
#include "engine/xr/XrPoses.h"
#include "engine/xr/testing/SimulatedHeadset.h"
#include "tests/support/HeapUse.h"
#include "tests/support/LogCapture.h"

namespace morvane {
namespace {

using nlohmann::json;
using test::LogCapture;

/// The wrapper on the simulated headset, with a device made for it, as the application makes them.
struct VrUtilTest : testing::Test {
    std::filesystem::path folder = std::filesystem::path(std::getenv("TMPDIR")) / "headset";
    // Declared before the wrapper and the device because both talk to it. The optional is empty
    // until start or a test fills it, and a test may fill it without start to stop halfway through
    // the application's start.
    std::optional<SimulatedHeadset> headset;
    std::unique_ptr<VrUtil> vr;
    std::unique_ptr<RenderDevice> device;

    // Tears down by hand, because members left to themselves go in reverse order of declaration:
    // the device would die before the wrapper, with the session still open on it, and gVrUtil
    // would keep pointing at a wrapper that is gone.
    ~VrUtilTest() override { stop(); }

    /// Up to the point where the application starts the session; false when the wrapper found no headset.
    bool start(json script) {
        // Lets one test call start for case after case. Without it, emplace would destroy the old
        // headset while the old wrapper and its session still use it.
        stop();
        // The headset comes before the wrapper, since initialize already looks for a runtime and
        // reads what it offers.
        headset.emplace(folder, std::move(script));
        vr = std::make_unique<VrUtil>();
        gVrUtil = vr.get();
        // A false return leaves the wrapper in vr and the headset in place, so a test can still
        // read m_instance or the headset's log after a failed start. The device is null then, so
        // runFrames must not be called.
        if (!vr->initialize() || !vr->querySystemProperties()) return false;
        // Handing the wrapper over lets the device ask the runtime which GPU and extensions it
        // needs, and has the device make the session as its last step. Startup thus returns with a
        // session but without swapchains; startSession adds those.
        auto created = RenderDevice::create({.debugContext = true, .headset = vr.get()});
        if (!created) return false;
        device = std::move(*created);
        return true;
    }
    // May be called at any moment and more than once, since each step does nothing when its object
    // is already gone. The order matters: the session ends while the device it was made on still
    // lives, the global pointer is cleared before its wrapper dies, and the headset goes last
    // because the others may call it while they close.
    void stop() {
        if (vr) vr->destroySession();
        gVrUtil = nullptr;
        vr.reset();
        device.reset();
        headset.reset();
    }
    /// The application's loop, with nothing drawn.
    void runFrames(int count) {
        // Keeps OpenXR's order of waiting for a frame, beginning it and ending it, with the views
        // prepared once the wait is over and before the frame begins. The device closes its own
        // frame after the headset's, in frames where no session runs as well.
        for (int frame = 0; frame < count; ++frame) {
            // Starts false in each frame, because pollEvents only sets it when it has something to
            // ask for; a value carried over would start the session again in the next frame.
            bool recreate = false;
            vr->pollEvents(recreate);
            // With no headset known, startSession is called in each frame, and spacing out the
            // searches is left to the wrapper. A refused start that still knows its system is not
            // tried again here, which the tests of refused sessions rely on.
            if (recreate || vr->m_systemId == XR_NULL_SYSTEM_ID) vr->startSession(*device);
            vr->waitFrame();
            vr->prepareFrameViews();
            vr->beginFrame();
            vr->endFrame();
            device->endFrame();
        }
    }
    // One entry for each frame handed to the headset, oldest first. Loops in which no session was
    // running add nothing, so the list is shorter than the number of frames run. It comes by
    // value: keep a copy before holding a reference into it.
    std::vector<json> submittedFrames() const { return headset->logLines("layers"); }
    /// The application's loop for a while of real time, or until `done` holds.
    void runFor(std::chrono::milliseconds limit, const std::function<bool()>& done = {}) {
        // The condition is asked before each frame, so one that already holds runs no frame at
        // all. An empty function counts as no condition, and the loop then lasts the whole limit.
        // The limit is looked at between frames only, so the last frame may end a little past it.
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end && !(done && done())) {
            runFrames(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
};

// Takes the quick case first, to show that no box appears without a hang, and then holds
// xrCreateInstance until a file appears. The second part builds headset and wrapper itself,
// because start would block inside initialize and leave nobody to watch for the box.
TEST_F(VrUtilTest, ARuntimeThatHangsAtTheStartIsToldToTheUserAndTheStartGoesOnOnceItAnswers) {
    test::ScriptedDialogs dialogs;
    ASSERT_TRUE(start({}));
    EXPECT_TRUE(dialogs.errors().empty()) << "a runtime that answers at once is no news";
    stop();

    const std::filesystem::path release = folder / "runtime-answers";
    // A file left by an earlier run would release the call at once, and the hang would not happen.
    std::filesystem::remove(release);
    headset.emplace(folder, json{{"holdCalls", {{"xrCreateInstance", release.string()}}}});
    vr = std::make_unique<VrUtil>();
    gVrUtil = vr.get();
    // Runs on a thread of its own, since initialize stays inside the held call until the file is
    // written. This thread meanwhile plays the user who sees the box.
    auto started = std::async(std::launch::async, [&] { return vr->initialize(); });
    // Far above the five seconds that the runtime is given, on a busy machine.
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (dialogs.errors().empty() && std::chrono::steady_clock::now() < bound)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Copied before the runtime is released, so the box is known to have come during the hang and
    // not afterwards. If the loop ran into its bound, the copy is empty and the size check below
    // fails.
    const std::vector<std::string> errors = dialogs.errors();
    // Written before the first check that can leave the test: the destructor of a future from
    // std::async waits for its thread, so returning with the call still held would block for good.
    std::ofstream(release).put('\n');
    ASSERT_EQ(started.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_TRUE(started.get());
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], LocId("Error.XrInitHang").text());
    EXPECT_EQ(dialogs.errors().size(), 1u) << "the box is shown once";
}

// The offer holds one name that merely begins with a wanted one, which a comparison by prefix
// would accept, and one wanted name whose feature flag is off. Of the four, two remain, and the
// list given to xrCreateInstance keeps them in the order of the offer: eye gaze before Vulkan.
TEST_F(VrUtilTest, ExtensionsAreEnabledByTheirWholeNamesInTheRuntimesOrder) {
    ASSERT_TRUE(start({{"extensions",
                        {"XR_EXT_eye_gaze_interaction", "XR_KHR_composition_layer_depth_extended",
                         "XR_EXT_hand_tracking", "XR_KHR_vulkan_enable"}}}));
    EXPECT_TRUE(vr->hasFeature(XrExtension::VulkanEnable));
    EXPECT_TRUE(vr->hasFeature(XrExtension::EyeGazeInteraction));
    EXPECT_FALSE(vr->hasFeature(XrExtension::CompositionLayerDepth)) << "a longer name is another extension";
    EXPECT_FALSE(vr->hasFeature(XrExtension::HandTracking)) << "hand tracking waits for its feature flag";
    const auto instances = headset->logLines("instance");
    ASSERT_EQ(instances.size(), 1u);
    EXPECT_EQ(instances[0]["extensions"], json({"XR_EXT_eye_gaze_interaction", "XR_KHR_vulkan_enable"}));
}

TEST_F(VrUtilTest, TheSystemIsAskedForWhatEachEnabledExtensionTellsOfItInOneOrder) {
    // Offers the extensions in exactly the reverse of the order in which their records are
    // expected to be chained, so a chain built in the order of the offer would fail the
    // comparison.
    const json offered = {{"extensions",
                           {"XR_META_simultaneous_hands_and_controllers", "XR_EXT_hand_tracking",
                            "XR_EXT_eye_gaze_interaction", "XR_FB_passthrough", "XR_KHR_vulkan_enable"}},
                          {"passthroughCapabilities", 1},
                          {"eyeGaze", {{"position", {0, 1.6, 0}}}},
                          {"handTracking", {{"left", {{"palm", {{"position", {0, 1.2, -0.4}}}}}}}},
                          {"handsWithControllers", true}};
    const int64_t passthrough = XR_TYPE_SYSTEM_PASSTHROUGH_PROPERTIES2_FB,
                  eyeGaze = XR_TYPE_SYSTEM_EYE_GAZE_INTERACTION_PROPERTIES_EXT,
                  hands = XR_TYPE_SYSTEM_HAND_TRACKING_PROPERTIES_EXT,
                  handsAndControllers = XR_TYPE_SYSTEM_SIMULTANEOUS_HANDS_AND_CONTROLLERS_PROPERTIES_META;
    // The second row shows that one flag takes away two records: with hand tracking off, the
    // extension for hands beside controllers is left out too, although the headset offers it.
    // Capabilities are compared as a whole mask, so a stray bit fails as well.
    const struct {
        bool handTracking;
        json chained;
        uint64_t caps;
    } cases[] = {
        {true,
         {passthrough, eyeGaze, hands, handsAndControllers},
         kCapPassthrough | kCapEyeGaze | kCapHandTracking | kCapHandsAndControllers},
        {false, {passthrough, eyeGaze}, kCapPassthrough | kCapEyeGaze},
    };
    for (const auto& [handTracking, chained, caps] : cases) {
        SCOPED_TRACE(handTracking ? "with hand tracking" : "without hand tracking");
        feature::handTracking.set(handTracking);
        const bool started = start(offered);
        // Switched off before the check of the result, because a failing ASSERT returns from the
        // test at once and would leave the flag on for the tests that follow. The start has read
        // the flag by then.
        feature::handTracking.set(false);
        ASSERT_TRUE(started);
        EXPECT_EQ(vr->m_systemCaps, caps);
        // The runtime's order of the extensions is not the order of the records.
        EXPECT_EQ(headset->logLines("systemProperties"), std::vector<json>{json({{"systemProperties", chained}})});
    }
}

// The runtime's lists overlap with what the device enables by itself and repeat a name within
// themselves. VK_KHR_surface, for one, reaches the device three times, twice from the runtime and
// once from its own list, and must be enabled once.
TEST_F(VrUtilTest, TheDeviceRunsOnTheRuntimesGpuWithEachExtensionItNamesOnce) {
    LogCapture log;
    // Names that the device enables anyway, one of them given twice.
    ASSERT_TRUE(start(
        {{"vulkanInstanceExtensions", "VK_KHR_surface VK_KHR_external_memory_capabilities VK_KHR_surface"},
         {"vulkanDeviceExtensions", "VK_KHR_external_memory VK_KHR_dedicated_allocation VK_KHR_external_memory"}}));
    EXPECT_EQ(log.count("physical devices found"), 0) << "the runtime chose the device: none is enumerated";
    EXPECT_EQ(log.count("Selected device"), 0);

    const VulkanDeviceHandles handles = vulkanDeviceHandles(*device);
    // Vulkan's usual two calls: the first gives only the number of devices, the second fills an
    // array of that size. The simulated runtime names the first of them, so the handle can be
    // compared directly.
    uint32_t count = 0;
    vkEnumeratePhysicalDevices(handles.instance, &count, nullptr);
    std::vector<VkPhysicalDevice> devices(count);
    vkEnumeratePhysicalDevices(handles.instance, &count, devices.data());
    ASSERT_FALSE(devices.empty());
    EXPECT_EQ(handles.physicalDevice, devices.front()) << "the device the simulated runtime names";

    // Compares whole names and counts them, so both a missing extension, counted 0, and a doubled
    // one, counted 2, fail the check for 1.
    const auto once = [](const std::vector<std::string>& names, const char* name) {
        return std::ranges::count(names, std::string(name));
    };
    for (const char* name : {"VK_KHR_surface", "VK_KHR_external_memory_capabilities"})
        EXPECT_EQ(once(handles.instanceExtensions, name), 1) << name;
    for (const char* name : {"VK_KHR_external_memory", "VK_KHR_dedicated_allocation"})
        EXPECT_EQ(once(handles.deviceExtensions, name), 1) << name;
}

// Follows one device through the session it makes on creation, a second request while that one
// runs, a session made anew after the first is gone, and finally a runtime that refuses. The
// headset's log counts sessions really made, while the wrapper's log line counts attempts.
TEST_F(VrUtilTest, TheDeviceMadeForTheHeadsetMakesItsSessionAndMakesAnotherOnceThatIsLost) {
    LogCapture log;
    ASSERT_TRUE(start({}));
    EXPECT_TRUE(vr->hasSession()) << "the device's last step";
    EXPECT_EQ(log.count("VR -- RECREATE OPENXR SESSION"), 1);
    EXPECT_EQ(headset->logLines("session"), std::vector<json>{json({{"session", "vulkan"}})});
    // The start finds the session there and gives it its swapchains.
    ASSERT_TRUE(vr->startSession(*device));
    runFrames(8);
    EXPECT_EQ(vr->m_sessionState, XR_SESSION_STATE_FOCUSED);
    EXPECT_EQ(headset->logLines("session").size(), 1u);
    ASSERT_FALSE(submittedFrames().empty());
    EXPECT_EQ(submittedFrames().back()["layers"].size(), 1u) << "the headset shows what the device draws";
    // The runtime has one session at a time: asking for another leaves the one that runs.
    const XrSession running = vr->m_session;
    // The refusal must leave the running session's handle as it was, and the frames after it must
    // still reach the headset; the growing count of submitted frames proves the second part.
    EXPECT_FALSE(device->recreateXrSession());
    EXPECT_EQ(vr->m_session, running);
    const size_t shown = submittedFrames().size();
    runFrames(4);
    EXPECT_GT(submittedFrames().size(), shown);

    vr->destroySession();
    // Asked again before the next attempt, because the session is made for a system and the
    // wrapper has to know one first.
    ASSERT_TRUE(vr->querySystemProperties()) << "the headset is found again";
    EXPECT_TRUE(device->recreateXrSession());
    EXPECT_TRUE(vr->hasSession());
    EXPECT_EQ(headset->logLines("session").size(), 2u);
    // One line when the device was created, one for the refused attempt, one for the attempt after
    // the loss. Only two of the three made a session, hence 2 above and 3 here. The call to
    // startSession adds none, as it found a session ready.
    EXPECT_EQ(log.count("VR -- RECREATE OPENXR SESSION"), 3);

    // A runtime that refuses the session still leaves the device made.
    ASSERT_TRUE(start({{"failCalls", {{"xrCreateSession", XR_ERROR_INITIALIZATION_FAILED}}}}));
    // Startup has returned true although xrCreateSession failed: a desktop without a usable
    // headset still gets its device, and hasSession is how a caller learns the difference.
    EXPECT_FALSE(vr->hasSession());
    EXPECT_FALSE(device->recreateXrSession());
}

// Tells an absent name from a name that was given: without the extension, or when the call fails,
// the optional is empty. The name of 300 characters comes back with 127, since OpenXR's buffer for
// it holds 128 with the terminating null.
TEST_F(VrUtilTest, TheHeadsetNamesItsAudioOutputOnlyThroughItsExtension) {
    const json withAudio = {"XR_KHR_vulkan_enable", "XR_OCULUS_audio_device_guid"};
    const struct {
        json extensions;
        std::string scripted;
        std::optional<std::string> named;
    } cases[] = {
        {withAudio, "Headset Speakers", "Headset Speakers"},
        {withAudio, "", ""},
        {withAudio, std::string(300, 'x'), std::string(127, 'x')},
        {json{"XR_KHR_vulkan_enable"}, "Headset Speakers", std::nullopt},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(start({{"extensions", c.extensions}, {"audioOutputDevice", c.scripted}}));
        EXPECT_EQ(vr->audioOutputDeviceName(), c.named) << c.extensions.dump() << ' ' << c.scripted.size();
    }
    ASSERT_TRUE(start({{"extensions", withAudio},
                       {"audioOutputDevice", "Headset Speakers"},
                       {"failCalls", {{"xrGetAudioOutputDeviceGuidOculus", XR_ERROR_RUNTIME_FAILURE}}}}));
    EXPECT_EQ(vr->audioOutputDeviceName(), std::nullopt) << "a refusal names nothing";
}

TEST_F(VrUtilTest, TheBlendModeIsTheRuntimesFirstAndAlphaBlendingWaitsForPassthrough) {
    // Without passthrough the frames are opaque where the runtime offers that, and otherwise blend as it likes best.
    const struct {
        // The numbers are OpenXR's own: 1 opaque, 2 additive, 3 blending by alpha, listed in the
        // runtime's order of preference. Opaque wins wherever it is offered, so {3, 1} gives 1;
        // without it the first entry is taken, so {2, 3} gives 2 and {3, 2} gives 3. The last
        // column is true exactly where 3 is in the list.
        std::vector<int> offered;
        XrEnvironmentBlendMode used;
        bool alpha;
    } cases[] = {
        {{2}, XR_ENVIRONMENT_BLEND_MODE_ADDITIVE, false},      {{1, 3}, XR_ENVIRONMENT_BLEND_MODE_OPAQUE, true},
        {{3, 1}, XR_ENVIRONMENT_BLEND_MODE_OPAQUE, true},      {{1, 2}, XR_ENVIRONMENT_BLEND_MODE_OPAQUE, false},
        {{3, 2}, XR_ENVIRONMENT_BLEND_MODE_ALPHA_BLEND, true}, {{2, 3}, XR_ENVIRONMENT_BLEND_MODE_ADDITIVE, true},
    };
    for (const auto& [offered, used, alpha] : cases) {
        ASSERT_TRUE(start({{"blendModes", offered}}));
        EXPECT_EQ(vr->m_blendMode, used) << offered.size();
        EXPECT_EQ(vr->m_alphaBlendAvailable, alpha);
        ASSERT_TRUE(vr->startSession(*device));
        runFrames(6);
        const auto frames = submittedFrames();
        ASSERT_FALSE(frames.empty());
        // The field alone would not show that the choice is used, so the mode is also read from a
        // frame that the headset received.
        EXPECT_EQ(frames.back()["blendMode"], int(used)) << "the frame ends with the mode chosen";
    }
}

// Goes through three headsets: one with an opaque mode to return to, one without, and one that
// cannot blend by alpha. In each the wrapper must change m_blendMode at the switch itself, and the
// next frame must carry it.
TEST_F(VrUtilTest, PassthroughSwitchesTheBlendModeWhereTheHeadsetBlendsByAlpha) {
    ASSERT_TRUE(start({{"blendModes", {1, 3}}}));
    ASSERT_TRUE(vr->startSession(*device));
    runFrames(8);
    // The switch waits for a located head, as the frame's input sync finds it.
    VrHandInput left, right;
    Pose head;
    vr->syncInput(left, right, head);
    ASSERT_TRUE(vr->m_headPoseValid);
    ASSERT_TRUE(vr->isSessionVisible());
    EXPECT_FALSE(vr->isPassthroughShown()) << "off until it is switched on";
    // Switching off what is already off must change nothing: the mode stays opaque and the frame
    // after it says so too.
    vr->switchPassthrough(false);
    EXPECT_EQ(vr->m_blendMode, XR_ENVIRONMENT_BLEND_MODE_OPAQUE);
    EXPECT_FALSE(vr->isPassthroughShown());
    runFrames(1);
    EXPECT_EQ(submittedFrames().back()["blendMode"], int(XR_ENVIRONMENT_BLEND_MODE_OPAQUE));
    vr->switchPassthrough(true);
    EXPECT_EQ(vr->m_blendMode, XR_ENVIRONMENT_BLEND_MODE_ALPHA_BLEND);
    EXPECT_TRUE(vr->isPassthroughShown());

    // Switched off where the runtime has no opaque mode, the frames go back to the one it likes best.
    ASSERT_TRUE(start({{"blendModes", {2, 3}}}));
    ASSERT_TRUE(vr->startSession(*device));
    runFrames(8);
    vr->syncInput(left, right, head);
    vr->switchPassthrough(true);
    EXPECT_EQ(vr->m_blendMode, XR_ENVIRONMENT_BLEND_MODE_ALPHA_BLEND);
    // Here the way back leads to additive, the first entry of {2, 3}, because the list has no
    // opaque mode to fall back on.
    vr->switchPassthrough(false);
    EXPECT_EQ(vr->m_blendMode, XR_ENVIRONMENT_BLEND_MODE_ADDITIVE);
    EXPECT_FALSE(vr->isPassthroughShown());
    runFrames(1);
    EXPECT_EQ(submittedFrames().back()["blendMode"], int(XR_ENVIRONMENT_BLEND_MODE_ADDITIVE));

    // An opaque headset has nothing to show behind the scene.
    ASSERT_TRUE(start({{"blendModes", {1}}}));
    ASSERT_TRUE(vr->startSession(*device));
    runFrames(8);
    vr->syncInput(left, right, head);
    // The request is accepted without effect: the mode stays opaque, and isPassthroughShown
    // answers with what is on display, not with what was asked for.
    vr->switchPassthrough(true);
    EXPECT_EQ(vr->m_blendMode, XR_ENVIRONMENT_BLEND_MODE_OPAQUE);
    EXPECT_FALSE(vr->isPassthroughShown());
}

// Setting the colour space is optional for the session: focus must be reached in all four cases,
// and m_colorSpaceSet reports whether the runtime took it. The first row gives no list of spaces,
// so the simulated headset offers its own, Rec. 709 among them.
TEST_F(VrUtilTest, OnReadyTheSessionTakesTheColourSpaceOfSrgbWhereTheHeadsetOffersIt) {
    const json withColorSpaces = {"XR_KHR_vulkan_enable", "XR_KHR_composition_layer_depth", "XR_FB_color_space"};
    const struct {
        const char* name;
        json script;
        bool set;
    } cases[] = {
        {"offered", {{"extensions", withColorSpaces}}, true},
        {"without the extension", json::object(), false},
        {"other spaces only", {{"extensions", withColorSpaces}, {"colorSpaces", {1, 3}}}, false},
        {"the call refused",
         {{"extensions", withColorSpaces}, {"failCalls", {{"xrSetColorSpaceFB", "XR_ERROR_RUNTIME_FAILURE"}}}},
         false},
    };
    for (const auto& [name, script, set] : cases) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(start(script));
        ASSERT_TRUE(vr->startSession(*device));
        runFrames(8);
        EXPECT_EQ(vr->m_sessionState, XR_SESSION_STATE_FOCUSED);
        EXPECT_EQ(vr->m_colorSpaceSet, set);
        const std::vector<json> chosen = headset->logLines("colorSpace");
        // The headset records accepted calls only, so the refused one leaves no line, just like
        // the two cases in which nothing is asked. The size is asserted first because the next
        // check reads element 0.
        ASSERT_EQ(chosen.size(), set ? 1u : 0u);
        if (set) EXPECT_EQ(chosen[0]["colorSpace"], int(XR_COLOR_SPACE_REC709_FB));
    }
}

TEST_F(VrUtilTest, TheSessionReachesFocusAndSubmitsBothEyesSideBySide) {
    // Width and height differ widely, so an exchange of the two, or an eye stacked below instead
    // of beside the other, would show up in the rectangles.
    ASSERT_TRUE(start({{"recommendedWidth", 1000}, {"recommendedHeight", 120}}));
    ASSERT_TRUE(vr->startSession(*device));
    EXPECT_EQ(vr->m_eyeRects[0], (std::array<int32_t, 4>{0, 0, 1000, 120}));
    // The wrapper keeps a rectangle as its edges, left, top, right and bottom, while OpenXR takes
    // an offset and a size. The right eye therefore reads 1000 to 2000 here and 1000 with a width
    // of 1000 in the submitted view below.
    EXPECT_EQ(vr->m_eyeRects[1], (std::array<int32_t, 4>{1000, 0, 2000, 120}));
    runFrames(8);
    EXPECT_EQ(vr->m_sessionState, XR_SESSION_STATE_FOCUSED);
    EXPECT_TRUE(vr->isSessionVisible());
    // Copied, not bound by reference into the list: submittedFrames returns a temporary, and the
    // views are read from this copy further down.
    const json last = submittedFrames().back();
    ASSERT_EQ(last["layers"].size(), 1u);
    const json& views = last["layers"][0]["views"];
    ASSERT_EQ(views.size(), 2u);
    EXPECT_EQ(views[0]["rect"], json({0, 0, 1000, 120}));
    EXPECT_EQ(views[1]["rect"], json({1000, 0, 1000, 120}));
    // Each eye's depth goes with it, from the same rectangle of the depth swapchain, reversed.
    for (const json& view : views) {
        const json& depth = view["depth"];
        ASSERT_TRUE(depth.is_object()) << view.dump();
        EXPECT_EQ(depth["rect"], view["rect"]);
        EXPECT_NE(depth["swapchain"], view["swapchain"]);
        EXPECT_EQ(depth["minDepth"], 0);
        EXPECT_EQ(depth["maxDepth"], 1);
        // Reversed depth means that the stored 0 is the far plane and 1 the near one. OpenXR ties
        // nearZ to minDepth, so with minDepth 0 the far clip goes into nearZ and the near clip
        // into farZ; giving them the usual way round would turn the scene's depth inside out for
        // the runtime.
        EXPECT_FLOAT_EQ(depth["nearZ"].get<float>(), VrUtil::kFarClip);
        EXPECT_FLOAT_EQ(depth["farZ"].get<float>(), VrUtil::kNearClip);
    }
    // The eyes sit half the distance between them to each side of the head, in the engine's axes.
    EXPECT_NEAR(vr->m_eyePose[1].position.x - vr->m_eyePose[0].position.x, 0.064f, 1e-6f);
    EXPECT_NEAR(vr->m_eyePose[0].position.z, 1.6f, 1e-6f) << "the headset's up is the engine's +z";
}

// Without the depth extension the depth swapchain is still made, since drawing needs a depth
// buffer; it is merely left out of the submitted views. Colour and depth images are paired by
// index, which is why a depth swapchain with fewer images than the colour one is refused in the
// test after this.
TEST_F(VrUtilTest, AHeadsetThatTakesNoDepthGetsTheEyesAloneWhileTheDepthImagesStillBackTheColourTargets) {
    ASSERT_TRUE(start({{"extensions", {"XR_KHR_vulkan_enable"}}}));
    ASSERT_TRUE(vr->startSession(*device));
    ASSERT_EQ(vr->m_depthSwapchains.size(), 1u);
    ASSERT_EQ(vr->m_colorSwapchains.size(), 1u);
    const VrSwapchain& color = *vr->m_colorSwapchains.front();
    const VrSwapchain& depth = *vr->m_depthSwapchains.front();
    for (uint32_t image = 0; image < color.m_imageCount; ++image) {
        ASSERT_TRUE(color.m_renderTargets[image]);
        EXPECT_EQ(color.m_renderTargets[image]->depthTextureRaw(), depth.m_renderTargets[image]->depthTextureRaw())
            << "image " << image;
        // Asked besides the equality above, because two targets without any depth texture would be
        // equal as well.
        EXPECT_NE(color.m_renderTargets[image]->depthTextureRaw(), nullptr) << "image " << image;
    }
    runFrames(8);
    ASSERT_TRUE(vr->isSessionVisible());
    const json last = submittedFrames().back();
    ASSERT_EQ(last["layers"].size(), 1u);
    const json& views = last["layers"][0]["views"];
    ASSERT_EQ(views.size(), 2u);
    for (const json& view : views)
        EXPECT_FALSE(view.contains("depth")) << view.dump();
}

// Each case breaks a different step of the start, from the number of views to the session itself,
// and all must end the same way: no session, no swapchains left behind, one line in the log. The
// device survives, so the start itself still succeeds.
TEST_F(VrUtilTest, AHeadsetThatCannotBeShownLeavesNoSessionAndSaysSoOnce) {
    const struct {
        const char* what;
        json script;
    } cases[] = {{"one view", {{"viewCount", 1}}},
                 {"three views", {{"viewCount", 3}}},
                 {"no view", {{"viewCount", 0}}},
                 {"no colour format", {{"colorFormats", {VK_FORMAT_B8G8R8A8_SRGB}}}},
                 {"no depth format", {{"depthFormats", {VK_FORMAT_D16_UNORM}}}},
                 {"fewer depth images", {{"colorImageCount", 3}, {"depthImageCount", 2}}},
                 {"no width", {{"recommendedWidth", 0}}},
                 {"too wide for the device", {{"recommendedWidth", 1 << 20}, {"maxWidth", 1 << 22}}},
                 {"swapchain refused", {{"failCalls", {{"xrCreateSwapchain", XR_ERROR_RUNTIME_FAILURE}}}}},
                 {"session refused", {{"failCalls", {{"xrCreateSession", XR_ERROR_INITIALIZATION_FAILED}}}}}};
    for (const auto& [what, script] : cases) {
        ASSERT_TRUE(start(script)) << what;
        // Captured from here on, so the attempt that the device made during its creation is not
        // counted, only what startSession and the five frames after it write.
        LogCapture log;
        EXPECT_FALSE(vr->startSession(*device)) << what;
        EXPECT_EQ(vr->m_session, XR_NULL_HANDLE) << what;
        EXPECT_TRUE(vr->m_colorSwapchains.empty()) << what;
        // The system is still known after a refused start, so the loop does not ask again by
        // itself; the session stays null and the message stays at one line.
        runFrames(5);
        EXPECT_EQ(vr->m_session, XR_NULL_HANDLE) << what << ": a refused start is not tried every frame";
        EXPECT_EQ(log.count("the headset session could not start"), 1) << what;
    }
}

// Covers a headset that turns up after a device was made without it. The wrapper compares the
// names the runtime asks for with those the device has enabled: VK_KHR_external_memory and
// VK_KHR_surface are there anyway and go unreported, and a name that is missing ends the session
// just made.
TEST_F(VrUtilTest, AHeadsetSwitchedOnAfterTheDeviceWasMadeStartsOnItUnlessItNeedsWhatTheDeviceLacks) {
    const struct {
        const char* what;
        json script;
        std::vector<std::string> missing;
    } cases[] = {{"what every headset shares through", {{"systemAfterRequests", 3}}, {}},
                 {"a device extension beyond those",
                  {{"systemAfterRequests", 3}, {"vulkanDeviceExtensions", "VK_KHR_external_memory VK_EXT_made_up"}},
                  {"[S]: Missing Vulkan Device Extension: VK_EXT_made_up"}},
                 {"extensions beyond those of both kinds",
                  {{"systemAfterRequests", 3},
                   {"vulkanInstanceExtensions", "VK_KHR_surface VK_EXT_made_up_instance VK_EXT_other_instance"},
                   {"vulkanDeviceExtensions", "VK_KHR_external_memory VK_EXT_made_up"}},
                  {"[S]: Missing Vulkan Instance Extension: VK_EXT_made_up_instance",
                   "[S]: Missing Vulkan Instance Extension: VK_EXT_other_instance",
                   "[S]: Missing Vulkan Device Extension: VK_EXT_made_up"}}};
    for (const auto& [what, script, missing] : cases) {
        const bool starts = missing.empty();
        // As the application starts: the runtime is there but the headset is not yet, so the device is made without
        // asking the runtime what it needs.
        stop();
        // Built step by step, because start gives up when no headset answers and would leave no
        // device. With systemAfterRequests at 3 the headset lets three requests fail: the one
        // below is the first, and the later ones come from the loop.
        headset.emplace(folder, script);
        vr = std::make_unique<VrUtil>();
        gVrUtil = vr.get();
        ASSERT_TRUE(vr->initialize()) << what;
        ASSERT_FALSE(vr->querySystemProperties()) << what;
        auto created =
            RenderDevice::create({.debugContext = true, .headset = VrUtil::hasSystem() ? vr.get() : nullptr});
        ASSERT_TRUE(created) << what;
        device = std::move(*created);
        LogCapture log;
        // Enough frames for the remaining requests, the start and the way to focus. In the cases
        // that lack an extension, the same frames show that the failed start is not repeated.
        runFrames(12);
        std::vector<std::string> reported;
        // Whole lines are kept in their order, so the comparison also checks that missing instance
        // extensions are told before device extensions and that none is told twice.
        for (const std::string& line : log.lines())
            if (line.find("Missing Vulkan") != std::string::npos) reported.push_back(line);
        EXPECT_EQ(reported, missing) << what << ": each name once, and only on the one start tried";
        // The session is made first and the device's extensions checked after it; one that lacks some ends it again.
        EXPECT_EQ(log.count("VR -- RECREATE OPENXR SESSION"), 1) << what;
        EXPECT_EQ(headset->logLines("session").size(), 1u) << what;
        // The cases that lack something must end as if no session had been made: null handle, no
        // swapchains and no frame handed over, although the headset did record one session.
        if (!starts) {
            EXPECT_EQ(vr->m_session, XR_NULL_HANDLE) << what;
            EXPECT_TRUE(vr->m_colorSwapchains.empty()) << what;
            EXPECT_TRUE(submittedFrames().empty()) << what;
            continue;
        }
        EXPECT_EQ(vr->m_sessionState, XR_SESSION_STATE_FOCUSED) << what;
        const auto frames = submittedFrames();
        ASSERT_FALSE(frames.empty()) << what;
        EXPECT_EQ(frames.back()["layers"].size(), 1u) << what << ": both eyes reach the headset";
    }
}

TEST_F(VrUtilTest, AnInstanceAboutToBeLostEndsThePollAndLeavesTheCallersAnswerAsItWas) {
    // The headset appears at the first poll, which also brings the news that the instance is going.
    for (const bool asked : {false, true}) {
        stop();
        headset.emplace(folder,
                        json{{"systemAfterRequests", 1}, {"events", {{{"frame", 0}, {"type", "instanceLoss"}}}}});
        vr = std::make_unique<VrUtil>();
        gVrUtil = vr.get();
        ASSERT_TRUE(vr->initialize());
        // Uses up the single request that the script lets fail. The next one, made inside
        // pollEvents, therefore finds the headset in the same call that reads the event.
        ASSERT_FALSE(vr->querySystemProperties());
        LogCapture log;
        // Tried with both starting values, because a poll that wrote either true or false would
        // agree with one of them by chance. pollEvents is called directly, as no device exists
        // here for runFrames.
        bool recreate = asked;
        vr->pollEvents(recreate);
        EXPECT_EQ(log.count("XrEventDataInstanceLossPending by"), 1);
        EXPECT_TRUE(VrUtil::hasSystem()) << "the headset was found before the news came";
        EXPECT_EQ(recreate, asked) << "the poll ends at once, and answers nothing";
    }
}

// Two ways for a session to end. After stopping and going idle the wrapper builds a new one by
// itself, so 2 sessions by frame 25. After the exit event it sets m_exiting and refuses even to
// look for the headset, though the loop keeps asking, until requestRestart lifts that and a third
// session follows.
TEST_F(VrUtilTest, StoppingThenIdleRebuildsTheSessionOnceAndExitingKeepsItOff) {
    ASSERT_TRUE(start({{"events", {{{"frame", 10}, {"type", "stopping"}}, {{"frame", 30}, {"type", "exit"}}}}}));
    ASSERT_TRUE(vr->startSession(*device));
    runFrames(25);
    EXPECT_EQ(headset->logLines("session").size(), 2u) << "torn down and made once again";
    EXPECT_EQ(vr->m_sessionState, XR_SESSION_STATE_FOCUSED);
    runFrames(20);
    EXPECT_TRUE(vr->m_exiting);
    EXPECT_FALSE(vr->isSessionRunning());
    EXPECT_EQ(vr->m_session, XR_NULL_HANDLE);
    EXPECT_FALSE(vr->querySystemProperties()) << "until VR is entered again";
    EXPECT_EQ(headset->logLines("session").size(), 2u);

    vr->requestRestart();
    runFrames(8);
    EXPECT_EQ(vr->m_sessionState, XR_SESSION_STATE_FOCUSED);
    EXPECT_EQ(headset->logLines("session").size(), 3u);
}

// The first half loses one session and follows the search for the headset; the second loses each
// session shortly after it began. Both depend on the waits between searches doubling from 250 ms,
// so they run in real time through runFor and not by counting frames.
TEST_F(VrUtilTest, ALostSessionComesBackOnceTheHeadsetIsFoundAgainAfterGrowingWaits) {
    using namespace std::chrono_literals;
    // The runtime stays, but loses the session at its twentieth frame and finds no headset for the next two asks.
    ASSERT_TRUE(start({{"events", {{{"frame", 20}, {"type", "lossPending"}, {"systemAwayFor", 2}}}}}));
    ASSERT_TRUE(vr->startSession(*device));
    runFrames(12);
    ASSERT_EQ(vr->m_sessionState, XR_SESSION_STATE_FOCUSED);
    LogCapture log;
    runFor(2s, [&] { return vr->m_session == XR_NULL_HANDLE; });
    ASSERT_EQ(headset->logLines("sessionDestroyed").size(), 1u);
    // Taken just after the session was seen to be gone, so the wrapper's first wait began slightly
    // before it. The three waits add up to 0.25 + 0.5 + 1 = 1.75 s, and the check for at least
    // 1700 ms leaves 50 ms for that difference.
    const auto lost = std::chrono::steady_clock::now();
    runFor(10s, [&] { return headset->logLines("session").size() > 1; });
    const auto madeAgain = std::chrono::steady_clock::now();
    runFor(2s, [&] { return vr->m_sessionState == XR_SESSION_STATE_FOCUSED; });
    EXPECT_EQ(vr->m_sessionState, XR_SESSION_STATE_FOCUSED) << "the session came back";
    EXPECT_EQ(headset->logLines("session").size(), 2u) << "made again once";
    EXPECT_EQ(headset->logLines("sessionDestroyed").size(), 1u);
    // One ask at the start, two that find none, then the one that finds the headset, 0.25, 0.5 and 1 s apart; the
    // start of the new session asks once more.
    EXPECT_EQ(headset->logLines("systemFound").size(), 5u);
    EXPECT_GE(madeAgain - lost, 1700ms);
    EXPECT_EQ(log.count("OpenXR: the headset's session was lost; looking for the headset again in 250 ms"), 1);
    runFrames(60);
    EXPECT_EQ(headset->logLines("session").size(), 2u) << "a new session that runs is left to run";

    // A headset that loses every session after five frames gets a few new ones, ever further apart, not one a frame.
    ASSERT_TRUE(start({{"loseSessionsAfterFrames", 5}}));
    ASSERT_TRUE(vr->startSession(*device));
    runFor(3s);
    // The waits go on growing although a session is made each time, so making one does not reset
    // them. In 3 s that is the first session and three more, 4 in all; the bounds of 3 and 5 leave
    // room for a slow or quick machine.
    const size_t made = headset->logLines("session").size();
    EXPECT_GE(made, 3u) << "it tries again";
    EXPECT_LE(made, 5u) << "made after 0.25, 0.75 and 1.75 s, and next at 3.75 s";
    // While it waits, the user's asking to enter VR looks for the headset at once.
    ASSERT_EQ(vr->m_session, XR_NULL_HANDLE);
    vr->requestRestart();
    runFrames(3);
    EXPECT_EQ(headset->logLines("session").size(), made + 1);
}

TEST_F(VrUtilTest, WhatTheHeadsetCannotPlaceNeverReachesTheEyesOrTheLayer) {
    // Not all of these are NaN or infinite: 1e30 is a finite number but no place in a room, a
    // rotation of four zeros has no direction, and the last one has good numbers that the headset
    // itself marks as not valid.
    const json cases[] = {{{"head", {{"position", {"nan", 1.6, 0}}}}},
                          {{"head", {{"position", {0, 1e30, 0}}}}},
                          {{"head", {{"orientation", {0, 0, 0, 0}}}}},
                          {{"fov", {{"left", "inf"}}}},
                          {{"positionValid", false}}};
    for (const json& script : cases) {
        ASSERT_TRUE(start(script)) << script;
        ASSERT_TRUE(vr->startSession(*device));
        runFrames(8);
        EXPECT_FALSE(vr->frameViewsValid()) << script;
        // No valid view ever came, so the eyes still have the identity pose they began with. A
        // wrapper that stored the numbers first and judged them afterwards would fail here.
        for (const Pose& eye : vr->m_eyePose) {
            EXPECT_EQ(eye.position, Vec3()) << script;
            EXPECT_EQ(eye.rotation, Quat()) << script;
        }
        for (const json& frame : submittedFrames())
            for (const json& layer : frame["layers"])
                for (const json& view : layer["views"])
                    for (const json& number : view["pose"]["position"])
                        ASSERT_TRUE(number.is_number() && std::isfinite(number.get<double>())) << script;
    }
}

// Separates two uses of one answer. The engine's eye poses wait for a position the headset vouches
// for, while the submitted layer still carries the poses the runtime gave, so that image and views
// agree with what the runtime expects.
TEST_F(VrUtilTest, AHeadsetUnsureOfItsPlaceKeepsTheEyesWhereTheyWereAndTheLayerWhereItSaysTheEyesAre) {
    ASSERT_TRUE(start({{"head", {{"position", {0, 1.6, 0}}}}, {"ipd", 0.064}, {"positionValid", false}}));
    ASSERT_TRUE(vr->startSession(*device));
    runFrames(8);
    EXPECT_FALSE(vr->frameViewsValid());
    for (const Pose& eye : vr->m_eyePose)
        EXPECT_EQ(eye, Pose());
    const auto frames = submittedFrames();
    ASSERT_FALSE(frames.empty());
    const json& views = frames.back()["layers"].back()["views"];
    ASSERT_EQ(views.size(), 2u);
    for (int eye = 0; eye < 2; ++eye) {
        // Read in the headset's axes, where up is y: the head at 1.6 and half of the 0.064 to each
        // side, -0.032 for the left eye and 0.032 for the right.
        const json& position = views[eye]["pose"]["position"];
        EXPECT_NEAR(position[0].get<double>(), (eye == 0 ? -0.032 : 0.032), 1e-6) << eye;
        EXPECT_NEAR(position[1].get<double>(), 1.6, 1e-6) << eye;
        EXPECT_NEAR(position[2].get<double>(), 0, 1e-6) << eye;
    }
}

// When no image can be acquired, the frame must still be ended, since OpenXR pairs each begun
// frame with an end. It goes out with an empty list of layers, and frameTarget gives null so that
// nobody draws. Of 8 loops at least 5 submit; the first ones pass before the session runs.
TEST_F(VrUtilTest, ARefusedImageEndsTheFrameWithoutALayer) {
    ASSERT_TRUE(start({{"failCalls", {{"xrAcquireSwapchainImage", XR_ERROR_RUNTIME_FAILURE}}}}));
    ASSERT_TRUE(vr->startSession(*device));
    runFrames(8);
    const auto frames = submittedFrames();
    ASSERT_GE(frames.size(), 5u) << "the frames go on";
    for (const json& frame : frames)
        EXPECT_TRUE(frame["layers"].empty()) << frame.dump();
    EXPECT_EQ(vr->frameTarget(), nullptr);
}

TEST_F(VrUtilTest, WithoutARuntimeTheWrapperStaysWithoutAnInstanceAndWarnsOnce) {
    test::LogCapture log;
    headset.emplace(folder);
    // Set after the headset has been made, and with the flag that overwrites, so the path to a
    // manifest that does not exist is the one the loader meets.
    setenv("XR_RUNTIME_JSON", (folder / "missing.json").c_str(), 1);
    VrUtil missing;
    EXPECT_FALSE(missing.initialize());
    EXPECT_EQ(missing.m_instance, XR_NULL_HANDLE);
    // With no instance the query answers false and writes nothing more, which the count of one
    // warning below confirms.
    EXPECT_FALSE(missing.querySystemProperties());
    EXPECT_EQ(log.count("OpenXR Runtime failed to get Instance Extension List"), 1);
}

TEST_F(VrUtilTest, ARuntimeWithoutTheVulkanBindingGetsNoInstanceAndIsToldWhy) {
    // The loader keeps what a runtime offers for the rest of the process, so the runtime without the binding is met
    // in a process of its own, which this one then carries on without.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Runs in the child only. The parent's headset stays empty, and the child reports through its
    // exit code and its error output, which are all that EXPECT_EXIT can see.
    const auto withoutBinding = [this] {
        const LogCapture log;
        headset.emplace(folder,
                        json{{"extensions", {"XR_KHR_composition_layer_depth", "XR_EXT_eye_gaze_interaction"}}});
        VrUtil unbound;
        const bool created = unbound.initialize();
        const bool told = log.count("OpenXR: Runtime doesn't support Vulkan - XR_KHR_vulkan_enable") == 1;
        const bool asked = !headset->logLines("instance").empty();
        // Printed before the exit so that a failing run shows which of the conditions broke. The
        // pattern below also demands eye gaze 1: the offered extension is recorded even though no
        // instance was made.
        std::fprintf(stderr, "created %d, told %d, instance asked for %d, eye gaze %d\n", created, told, asked,
                     unbound.hasFeature(XrExtension::EyeGazeInteraction));
        // Leaves at once, without destructors or exit handlers. Code 0 needs all of them together:
        // no success, no instance, the reason logged once and the runtime not asked for an
        // instance.
        std::_Exit(!created && unbound.m_instance == XR_NULL_HANDLE && told && !asked ? 0 : 1);
    };
    EXPECT_EXIT(withoutBinding(), testing::ExitedWithCode(0), "created 0, told 1, instance asked for 0, eye gaze 1");
}

// Tells an everyday refusal, such as no headset being plugged in, from an unusual one, and checks
// the level of each message by capturing twice: once from Info upwards, once at Severe only.
TEST_F(VrUtilTest, ARuntimeThatRefusesAnInstanceLeavesTheWrapperWithoutOneAndSaysWhy) {
    const struct {
        const char* name;
        json script;
        const char* message;
        bool severe;
    } cases[] = {
        {"runtime failure",
         {{"failCalls", {{"xrCreateInstance", XR_ERROR_RUNTIME_FAILURE}}}},
         "OpenXR: No headset detected, common case",
         false},
        {"initialisation failure",
         {{"failCalls", {{"xrCreateInstance", XR_ERROR_INITIALIZATION_FAILED}}}},
         "OpenXR: No headset detected, common case",
         false},
        {"another error",
         {{"failCalls", {{"xrCreateInstance", XR_ERROR_LIMIT_REACHED}}}},
         "OpenXR: No headset detected, uncommon case",
         true},
    };
    for (const auto& [name, script, message, severe] : cases) {
        for (const LogLevel threshold : {LogLevel::Info, LogLevel::Severe}) {
            const LogCapture log(threshold);
            EXPECT_FALSE(start(script)) << name;
            EXPECT_EQ(vr->m_instance, XR_NULL_HANDLE) << name;
            // Only an everyday message under the Severe threshold is expected to be absent. The
            // unusual one is severe itself and so appears under both thresholds.
            EXPECT_EQ(log.count(message), threshold == LogLevel::Severe && !severe ? 0 : 1) << name;
            // With the runtime's answer.
            if (threshold == LogLevel::Info) {
                // Read back from the script, so the name and number expected in the log are those
                // of the very code this case made the runtime return.
                const auto refused = XrResult(script["failCalls"]["xrCreateInstance"].get<int>());
                EXPECT_EQ(log.count(fmt::format("XrResult '{}' ({})", xrResultName(refused), int(refused))), 1) << name;
            }
        }
    }
}

TEST(XrNames, NamesComeFromTablesOfOurOwn) {
    EXPECT_EQ(vkFormatName(VK_FORMAT_R8G8B8A8_SRGB), "VK_FORMAT_R8G8B8A8_SRGB");
    // Given as a bare number to show that names beyond the first contiguous block are found too:
    // extension formats have values above 1000000000. The 185 below lies just past 184, the last
    // format of that block, and checks the answer for a number that has no name.
    EXPECT_EQ(vkFormatName(1000156000), "VK_FORMAT_G8B8G8R8_422_UNORM_KHR");
    EXPECT_EQ(vkFormatName(185), "");
    EXPECT_EQ(xrResultName(XR_ERROR_RUNTIME_UNAVAILABLE), "XR_ERROR_RUNTIME_UNAVAILABLE");
    EXPECT_EQ(xrResultName(XrResult(-123456)), "XR_UNKNOWN_RESULT");
    EXPECT_EQ(xrSessionStateName(XR_SESSION_STATE_FOCUSED), "XR_SESSION_STATE_FOCUSED");
    EXPECT_EQ(xrSessionStateName(XrSessionState(42)), "Unknown XrSessionState");
    EXPECT_EQ(formatXrInputType(XrInputType::Index), "Index");
    // Each lookup has its own answer for a value outside its table; this one puts the number into
    // the text, so 12 can still be recognised in a log.
    EXPECT_EQ(formatXrInputType(XrInputType(12)), "INVALID(12)");
    // The controller kinds are named in the engine's own table, so that they are read back by name as well.
    EXPECT_EQ(enumTable<XrInputType>().size(), kXrInputTypeCount);
    EXPECT_EQ(enumName(XrInputType::QuestPlus), "QuestPlus");
    EXPECT_EQ(enumFromName<XrInputType>("LogiPen"), XrInputType::LogiPen);
    EXPECT_EQ(fmt::format("{}", XrInputType::Simple), "Simple");
}

TEST(XrPoses, ThePoseGivenToTheRuntimeTurnsTheEngineUpAxisIntoItsOwn) {
    // A quarter turn about the engine's up axis, standing one metre ahead and half a metre up.
    const float half = std::sqrt(0.5f);
    // The quaternion's first part is w, so this is a quarter turn about z, and the last argument
    // is the scale. Going over, (x, y, z) becomes (x, z, -y): (0.25, 1, 0.5) turns into (0.25,
    // 0.5, -1), and the turn about z becomes one about y.
    const Pose engine{Quat(half, 0, 0, half), Vec3(0.25f, 1, 0.5f), 3};
    const XrPosef xr = toXrPose(engine);
    EXPECT_FLOAT_EQ(xr.position.x, 0.25f);
    EXPECT_FLOAT_EQ(xr.position.y, 0.5f) << "the engine's up is the runtime's y";
    EXPECT_FLOAT_EQ(xr.position.z, -1) << "the engine's ahead is the runtime's -z";
    EXPECT_FLOAT_EQ(xr.orientation.x, 0);
    EXPECT_FLOAT_EQ(xr.orientation.y, half);
    EXPECT_FLOAT_EQ(xr.orientation.z, 0);
    EXPECT_FLOAT_EQ(xr.orientation.w, half);
    // Back again, with the scale dropped on the way.
    const Pose back = toEnginePose(xr);
    EXPECT_FLOAT_EQ(back.scale, 1);
    EXPECT_NEAR(length(back.position - engine.position), 0, 1e-6f);
    // Compares where the three axes end up instead of the quaternion's parts, because a rotation
    // and its negative are the same turn and would differ in every sign.
    for (const Vec3 axis : {Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1)})
        EXPECT_NEAR(length(back.rotation.rotate(axis) - engine.rotation.rotate(axis)), 0, 1e-6f);
}

/// The texts of the developer window "VR Util Input", in the order in which it shows them.
std::string debugWindowText(VrUtil& vr) {
    const std::unique_ptr<ImGuiContext, void (*)(ImGuiContext*)> context(ImGui::CreateContext(), ImGui::DestroyContext);
    // Without a settings file ImGui neither reads a window layout left by an earlier run nor
    // writes one.
    ImGui::GetIO().IniFilename = nullptr;
    ImGui::GetIO().DisplaySize = {1200, 1600};
    // Usually a renderer backend does this. There is none here, and NewFrame insists on a font
    // atlas that is already built.
    ImGui::GetIO().Fonts->Build();
    // A new window shows its items from its second frame. The log of what it shows ends with the window, and adds to
    // what its file holds.
    const std::filesystem::path log = std::filesystem::path(std::getenv("TMPDIR")) / "vr-debug-window.txt";
    std::filesystem::remove(log);
    for (int frame = 0; frame < 2; ++frame) {
        ImGui::NewFrame();
        // Made tall enough for the whole content, since items outside the visible part of a window
        // are clipped and may not reach the log.
        ImGui::SetNextWindowSize({1000, 1500});
        if (frame == 1) ImGui::LogToFile(-1, log.c_str());
        vr.drawDebugWindow();
        ImGui::EndFrame();
    }
    std::ifstream file(log);
    return {std::istreambuf_iterator<char>(file), {}};
}

TEST(VrDebugWindow, OffersTheOffsetsOfBothControllersAndOfThePalmUnderTheirNames) {
    // A wrapper that was not initialised is enough, as the window only shows its records. Index 0
    // is the left hand and 1 the right; giving them different kinds shows in the labels if the two
    // are exchanged.
    VrUtil vr;
    vr.m_handInput[0].inputType = XrInputType::Index;
    vr.m_handInput[1].inputType = XrInputType::Touch;
    const std::string shown = debugWindowText(vr);
    const auto at = [&](std::string_view text) { return shown.find(text); };
    for (const char* label :
         {"Controller R: Touch", "Controller L: Index", "Pos Offset", "YPR Offset", "Palm Pos", "Palm YPR"})
        EXPECT_NE(at(label), std::string::npos) << label << " in\n" << shown;
    EXPECT_LT(at("Controller R"), at("Controller L"));
    EXPECT_LT(at("Controller L"), at("Palm Pos"));
    // Each controller's editors come under its own name, and the palm's after both.
    EXPECT_LT(at("Controller R"), shown.find("Pos Offset"));
    EXPECT_LT(at("Controller L"), shown.rfind("YPR Offset"));
}

} // namespace
} // namespace morvane

namespace morvane {
namespace {

// Builds the script of one hand: its interaction profile, a grip that rests in one place, and a
// single key at frame 0 that holds the inputs for the whole run. The inputs are given as OpenXR
// paths below the hand's own path.
json hand(const char* profile, json inputs, json grip = {{"position", {0.2, 1.2, -0.3}}}) {
    return {{"profile", profile}, {"grip", grip}, {"inputs", {{{"frame", 0}, {"values", inputs}}}}};
}

constexpr const char* kTouch = "/interaction_profiles/oculus/touch_controller";
constexpr const char* kIndex = "/interaction_profiles/valve/index_controller";

// Adds the records that the input sync fills. They live as long as the fixture and not as long as
// one start, so a test with several cases must reset them where a value left from the case before
// would matter.
struct VrInputTest : VrUtilTest {
    VrHandInput left, right;
    Pose head;
    // Runs the sync after the frame, so the events that focus the session have been polled by
    // then. The three records are passed in and out: the wrapper leaves the last pose in place
    // when a new one cannot be used.
    void syncFrames(int count) {
        for (int frame = 0; frame < count; ++frame) {
            runFrames(1);
            vr->syncInput(left, right, head);
        }
    }
};

// Gives the hands different controllers to show that each one is read through its own bindings and
// in its own space. Whole button masks are compared, so a button that leaked over from the other
// hand would fail too.
TEST_F(VrInputTest, EachHandReadsItsOwnControllersButtonsAndAnalogs) {
    ASSERT_TRUE(start({{"hands",
                        {{"left", hand(kTouch,
                                       {{"/input/x/click", 1},
                                        {"/input/trigger/value", 0.3},
                                        {"/input/thumbstick/x", 0.43},
                                        {"/input/x/touch", 1}},
                                       {{"position", {-0.2, 1.2, -0.3}}})},
                         {"right", hand(kIndex, {{"/input/a/click", 1},
                                                 {"/input/trackpad/force", 0.5},
                                                 {"/input/trackpad/y", 0.2},
                                                 {"/input/squeeze/force", 0.8}})}}}}));
    ASSERT_TRUE(vr->startSession(*device));
    syncFrames(8);
    EXPECT_EQ(left.inputType, XrInputType::Touch);
    EXPECT_EQ(right.inputType, XrInputType::Index);
    EXPECT_EQ(left.buttons, kVrButtonLower) << "X is the left hand's lower button";
    EXPECT_EQ(right.buttons, kVrButtonLower) << "A is the right hand's";
    EXPECT_EQ(left.touches, kVrTouchLower);
    EXPECT_FLOAT_EQ(left.trigger, 0.3f);
    EXPECT_FLOAT_EQ(left.joyX, 0.43f);
    EXPECT_FALSE(left.hasExtraAnalogs);
    EXPECT_TRUE(right.hasExtraAnalogs);
    EXPECT_FLOAT_EQ(right.restForce, 0.5f);
    // The pad's y runs from -1 to 1 and the slide from 0 to 1, so 0.2 becomes (0.2 + 1) / 2 = 0.6.
    EXPECT_FLOAT_EQ(right.triggerSlide, 0.6f);
    EXPECT_FLOAT_EQ(right.grip, 0.8f);
    ASSERT_TRUE(left.gripValid && right.gripValid && left.aimValid);
    // The headset's (0.2, 1.2, -0.3) is the engine's (0.2, 0.3, 1.2); the Touch grip is moved by its offset, the
    // Index grip is not.
    EXPECT_NEAR(right.gripPose.position.x, 0.2f, 1e-5f);
    EXPECT_NEAR(right.gripPose.position.y, 0.3f, 1e-5f);
    EXPECT_NEAR(right.gripPose.position.z, 1.2f, 1e-5f);
    EXPECT_NEAR(left.aimPose.position.x, -0.2f, 1e-5f) << "each hand's space follows its own hand";
    EXPECT_NEAR(left.aimPose.position.y, 0.3f, 1e-5f);
    // The Touch offset adds 0.03 to the grip's y of 0.3. The aim pose above stays at 0.3, so the
    // offset belongs to the grip alone.
    EXPECT_NEAR(left.gripPose.position.y, 0.33f, 1e-5f);
    EXPECT_TRUE(vr->m_headPoseValid);
    EXPECT_NEAR(head.position.z, 1.6f, 1e-5f);
}

TEST_F(VrInputTest, TheGripTakesThePalmsOffsetWhereThePalmIsUsedAndOfferedAndTheControllersOwnOtherwise) {
    // The headset's (0.2, 1.2, -0.3) is the engine's (0.2, 0.3, 1.2). A Touch controller's grip is moved by
    // (0, 0.03, -0.02); the palm's pose, which this headset gives where the grip is, by (0, 0.04, 0.02).
    const struct {
        const char* name;
        bool palmOffered;
        bool usePalm;
        // Worked from the grip at y 0.3 and z 1.2: the palm's offset gives 0.3 + 0.04 = 0.34 and
        // 1.2 + 0.02 = 1.22, the controller's own 0.3 + 0.03 = 0.33 and 1.2 - 0.02 = 1.18. The
        // palm needs both the user's choice and the extension; one of the two is not enough.
        float y, z;
    } kCases[] = {
        {"palm used and offered", true, true, 0.34f, 1.22f},
        {"palm offered, not used", true, false, 0.33f, 1.18f},
        {"palm used, not offered", false, true, 0.33f, 1.18f},
    };
    for (const auto& [name, palmOffered, usePalm, y, z] : kCases) {
        SCOPED_TRACE(name);
        json extensions = {"XR_KHR_vulkan_enable"};
        if (palmOffered) extensions.push_back("XR_EXT_palm_pose");
        ASSERT_TRUE(start({{"extensions", extensions}, {"hands", {{"right", hand(kTouch, {})}}}}));
        ASSERT_TRUE(vr->startSession(*device));
        // Reset before the choice is set: a pose kept from the case before could pass for this
        // one's, and a reset after it would wipe usePalm.
        right = {};
        right.usePalm = usePalm;
        syncFrames(8);
        ASSERT_TRUE(right.gripValid);
        EXPECT_NEAR(right.gripPose.position.x, 0.2f, 1e-5f);
        EXPECT_NEAR(right.gripPose.position.y, y, 1e-5f);
        EXPECT_NEAR(right.gripPose.position.z, z, 1e-5f);
    }
}

TEST_F(VrInputTest, OnlyTheHeadsetsSubmittedFramesCarryAFrameNumberAndTheyCountItsFrames) {
    // A vibration in every frame and a scripted event log lines of their own; the frame lines are still one for each
    // frame, numbered as the script's keys count.
    ASSERT_TRUE(
        start({{"hands", {{"right", hand(kTouch, {})}}}, {"events", {{{"frame", 4}, {"type", "eventsLost"}}}}}));
    ASSERT_TRUE(vr->startSession(*device));
    for (int frame = 0; frame < 12; ++frame) {
        syncFrames(1);
        vr->applyHapticVibration(VrUtil::actionHash("right_haptic"), 0.4f, 0.05f, 0);
    }
    const std::vector<json> haptics = headset->logLines("haptic");
    ASSERT_FALSE(haptics.empty());
    // Frames are numbered from 0, so with n of them submitted the last one was n - 1 and the one
    // being made is n. The vibration is asked for between two frames and must belong to the later
    // one.
    EXPECT_EQ(haptics.back().value("atFrame", int64_t(-1)), int64_t(submittedFrames().size()))
        << "felt in the frame being made";
    ASSERT_EQ(headset->logLines("event").size(), 1u);
    const std::vector<json> frames = headset->logLines("frame");
    ASSERT_EQ(frames.size(), submittedFrames().size());
    // A line without the key reads as -1, which matches no index, so a missing number fails just
    // like a wrong one.
    for (size_t i = 0; i < frames.size(); ++i)
        ASSERT_EQ(frames[i].value("frame", int64_t(-1)), int64_t(i));
}

TEST_F(VrInputTest, APoseThatCannotBePlacedKeepsTheLastOneAndAnalogsStayInRange) {
    // The headset moves evenly between keys, so the grip needs a key at frame 9 with the old
    // place; otherwise the unusable value at frame 10 would already spoil the frames on the way
    // from 0. The trigger is infinite and the stick far below its range from the start.
    ASSERT_TRUE(start(
        {{"hands",
          {{"right",
            {{"profile", kTouch},
             {"grip",
              {{{"frame", 0}, {"position", {0.1, 1, 0}}},
               {{"frame", 9}, {"position", {0.1, 1, 0}}},
               {{"frame", 10}, {"position", {"nan", 1, 0}}}}},
             {"inputs",
              {{{"frame", 0}, {"values", {{"/input/trigger/value", "inf"}, {"/input/thumbstick/y", -7}}}}}}}}}}}));
    ASSERT_TRUE(vr->startSession(*device));
    syncFrames(8);
    ASSERT_TRUE(right.gripValid);
    // Kept after 8 frames, while the key at 10 is not yet reached; 6 more pass it. The position
    // must then be exactly equal, since adding the controller's offset to an already moved pose
    // once more would shift it in each frame.
    const Pose placed = right.gripPose;
    syncFrames(6);
    EXPECT_FALSE(right.gripValid);
    EXPECT_FALSE(right.aimValid);
    EXPECT_EQ(right.gripPose.position, placed.position) << "kept, and not moved by the offset again";
    EXPECT_EQ(right.trigger, 0.0f) << "a value that is no number reads 0";
    // A finite value out of range is brought to its nearest end, so -7 reads -1, whereas the
    // infinite trigger above reads 0 and not 1.
    EXPECT_EQ(right.joyY, -1.0f);
}

// A rotation and its negative mean the same turn, yet code that blends or compares two frames'
// values would take the long way round between them. The wrapper must therefore keep the sign
// nearest to the frame before.
TEST_F(VrInputTest, AHeadThatTheHeadsetReportsWithItsRotationsSignFlippedStaysInOneHemisphere) {
    // A quarter turn about the headset's up axis; from frame 6 on the headset gives the same turn with every sign
    // flipped.
    const float half = std::sqrt(0.5f);
    ASSERT_TRUE(start({{"head",
                        {{{"frame", 0}, {"position", {0, 1.6, 0}}, {"orientation", {0, half, 0, half}}},
                         {{"frame", 6}, {"position", {0, 1.6, 0}}, {"orientation", {0, half, 0, half}}},
                         {{"frame", 7}, {"position", {0, 1.6, 0}}, {"orientation", {0, -half, 0, -half}}}}}}));
    ASSERT_TRUE(vr->startSession(*device));
    syncFrames(4);
    ASSERT_TRUE(vr->m_headPoseValid);
    const Quat first = head.rotation;
    ASSERT_NEAR(std::abs(first.w), half, 1e-5f);
    syncFrames(12);
    ASSERT_GE(headset->logLines("frame").size(), 12u) << "the headset reached its flipped keys";
    // With the flipped signs passed on unchanged, the product would be -(0.5 + 0.5) = -1 instead
    // of 1.
    EXPECT_NEAR(dot(head.rotation, first), 1, 1e-5f) << "the same turn, with the signs of the frames before";
}

TEST_F(VrInputTest, TheDebugWindowShowsTheCurlAndTheNearnessOfAProControllersTrigger) {
    constexpr const char* kPro = "/interaction_profiles/facebook/touch_controller_pro";
    ASSERT_TRUE(start({{"extensions", {"XR_KHR_vulkan_enable", "XR_FB_touch_controller_pro"}},
                       {"hands",
                        {{"left", hand(kPro, {{"/input/trigger/curl_fb", 0.25},
                                              {"/input/trigger/proximity_fb", 1},
                                              {"/input/thumb_fb/proximity_fb", 0}})},
                         {"right", hand(kPro, {{"/input/thumb_fb/proximity_fb", 1}})}}}}));
    ASSERT_TRUE(vr->startSession(*device));
    syncFrames(8);
    ASSERT_EQ(left.inputType, XrInputType::QuestPro);
    // The window reads the wrapper's own records while the sync wrote into the fixture's, so they
    // are copied over, left first.
    vr->m_handInput = {left, right};
    const std::string shown = debugWindowText(*vr);
    const size_t rightHand = shown.find("Right");
    ASSERT_NE(rightHand, std::string::npos) << shown;
    // In the logged text a field's value stands before its label on the same line, so this cuts
    // from the start of the line up to the label. On the very first line the search for a line
    // break gives npos, and adding 1 wraps that to 0, the start of the text. A label that is
    // absent gives a word that holds no number.
    const auto valueBefore = [&](const char* label, size_t from) {
        const size_t at = shown.find(label, from);
        if (at == std::string::npos) return std::string("none");
        const size_t start = shown.rfind('\n', at) + 1;
        return shown.substr(start, at - start);
    };
    EXPECT_NE(valueBefore("trigger curl", 0).find("0.250"), std::string::npos) << shown;
    EXPECT_NE(valueBefore("trigger proximity", 0).find("1.000"), std::string::npos) << shown;
    EXPECT_NE(valueBefore("thumb proximity", 0).find("0.000"), std::string::npos) << shown;
    // The search starts at the right hand's heading, because the same label appears for both hands
    // and the first one found from the top is the left's. The two hands are scripted with 0 and 1
    // to tell them apart.
    EXPECT_NE(valueBefore("thumb proximity", rightHand).find("1.000"), std::string::npos) << shown;
}

TEST_F(VrInputTest, TheStylusTriggerIsItsTipAndMiddleForcesAndVibrationsReachTheHand) {
    ASSERT_TRUE(start({{"extensions", {"XR_KHR_vulkan_enable", "XR_LOGITECH_mx_ink_stylus_interaction"}},
                       {"hands",
                        {{"right", hand("/interaction_profiles/logitech/mx_ink_stylus_logitech",
                                        {{"/input/tip_logitech/force", 0.7},
                                         {"/input/cluster_middle_logitech/force", 0.6},
                                         {"/input/cluster_back_logitech/click", 1}})}}}}));
    ASSERT_TRUE(vr->startSession(*device));
    syncFrames(8);
    EXPECT_EQ(right.inputType, XrInputType::LogiPen);
    // The two forces are added and capped: 0.7 + 0.6 = 1.3 becomes 1. Neither of them alone would
    // give a full pull.
    EXPECT_FLOAT_EQ(right.trigger, 1.0f);
    EXPECT_EQ(right.buttons, kVrButtonUpper);

    EXPECT_TRUE(vr->applyHapticVibration(VrUtil::actionHash("right_haptic"), 0.4f, 0.05f, 0));
    EXPECT_FALSE(vr->applyHapticVibration(VrUtil::actionHash("no_such_haptic"), 0.4f, 0.05f, 0));
    const auto haptics = headset->logLines("haptic");
    ASSERT_EQ(haptics.size(), 1u);
    EXPECT_FLOAT_EQ(haptics[0]["amplitude"].get<float>(), 0.4f);
    // OpenXR counts durations in nanoseconds, so 0.05 s is 50,000,000. Only one vibration is in
    // the log, since the unknown action was refused before it reached the runtime.
    EXPECT_EQ(haptics[0]["duration"], 50'000'000);
    EXPECT_EQ(haptics[0]["outputs"], json({"/user/hand/right/output/haptic"}));
    // An envelope without amplitudes plays nothing and returns false, but it is not without
    // effect: it stops what the output is playing.
    EXPECT_FALSE(vr->applyHapticEnvelope(VrUtil::actionHash("right_haptic"), nullptr, 0, 0.1f));
    EXPECT_EQ(headset->logLines("hapticStop").size(), 1u);
}

// Runs one case for each kind of controller, scripted by its profile, and compares the type and
// inputs that reach each hand. A profile whose bindings were not offered is expected to read as a
// Touch with nothing pressed. One runtime, known by its system name, reports its Focus 3 as a
// Touch; the two cases with a Touch profile show that the full name decides, not the extension.
TEST_F(VrInputTest, EachKindOfControllerReadsItsButtonsThroughItsOwnBindings) {
    constexpr const char* kWand = "/interaction_profiles/htc/vive_controller";
    constexpr const char* kSimple = "/interaction_profiles/khr/simple_controller";
    constexpr const char* kNeo3 = "/interaction_profiles/bytedance/pico_neo3_controller";
    constexpr const char* kFocus3 = "/interaction_profiles/htc/vive_focus3_controller";
    constexpr const char* kPlus = "/interaction_profiles/meta/touch_controller_plus";
    const std::vector<std::string> base = {"XR_KHR_vulkan_enable"};
    // Adds to a copy of the base list, so a case's extension does not leak into the others.
    const auto with = [&](const char* extension) {
        std::vector<std::string> names = base;
        names.emplace_back(extension);
        return names;
    };
    // What one hand must read. On/off inputs that stand for an analog count as a whole pull: a
    // wand's clicked squeeze gives a grip of 1, and a select or trigger click gives a trigger of
    // 1.
    struct Hand {
        XrInputType type;
        uint16_t buttons, touches;
        float trigger, grip;
    };
    const struct Case {
        const char* what;
        std::vector<std::string> extensions;
        const char* systemName;
        json left, right;
        Hand wantLeft, wantRight;
    } cases[] = {
        {"a wand has its menu on the left only and a squeeze that clicks",
         base,
         "",
         hand(kWand, {{"/input/menu/click", 1}, {"/input/squeeze/click", 1}, {"/input/trackpad/touch", 1}}),
         hand(kWand, {{"/input/menu/click", 1}, {"/input/trigger/value", 0.25}}),
         {XrInputType::Wand, kVrButtonMenu, kVrTouchStick, 0, 1},
         {XrInputType::Wand, 0, 0, 0.25f, 0}},
        {"the simple controller's select is a whole trigger pull and its menu is on both hands",
         base,
         "",
         hand(kSimple, {{"/input/select/click", 1}, {"/input/menu/click", 1}}),
         hand(kSimple, {{"/input/menu/click", 1}}),
         {XrInputType::Simple, kVrButtonMenu, 0, 1, 0},
         {XrInputType::Simple, kVrButtonMenu, 0, 0, 0}},
        {"a Neo3's system button is the menu of either hand",
         with("XR_BD_controller_interaction"),
         "",
         hand(kNeo3, {{"/input/x/click", 1}, {"/input/trigger/click", 1}}),
         hand(kNeo3, {{"/input/system/click", 1}, {"/input/b/touch", 1}, {"/input/squeeze/value", 0.5}}),
         {XrInputType::Neo3, kVrButtonLower, 0, 1, 0},
         {XrInputType::Neo3, kVrButtonMenu, kVrTouchUpper, 0, 0.5f}},
        {"without its extension a Neo3 is offered no bindings and reads as nothing",
         base,
         "",
         hand(kNeo3, {{"/input/x/click", 1}}),
         hand(kTouch, {{"/input/b/click", 1}, {"/input/thumbrest/touch", 1}}),
         {XrInputType::Touch, 0, 0, 0, 0},
         {XrInputType::Touch, kVrButtonUpper, 0, 0, 0}},
        {"a Focus 3 has no touches on its buttons",
         with("XR_HTC_vive_focus3_controller_interaction"),
         "",
         hand(kFocus3, {{"/input/y/click", 1}, {"/input/y/touch", 1}, {"/input/menu/click", 1}}),
         hand(kFocus3, {{"/input/a/touch", 1}, {"/input/trigger/touch", 1}, {"/input/thumbstick/click", 1}}),
         {XrInputType::Focus3, kVrButtonUpper | kVrButtonMenu, 0, 0, 0},
         {XrInputType::Focus3, kVrButtonStick, kVrTouchTrigger, 0, 0}},
        {"that runtime's Touch profile is a Focus 3",
         with("XR_HTC_vive_focus3_controller_interaction"),
         "Vive OpenXR: Vive SRanipal",
         hand(kTouch, {{"/input/x/click", 1}}),
         hand(kTouch, {}),
         {XrInputType::Focus3, kVrButtonLower, 0, 0, 0},
         {XrInputType::Focus3, 0, 0, 0, 0}},
        {"another system's Touch profile stays a Touch",
         with("XR_HTC_vive_focus3_controller_interaction"),
         "Vive OpenXR",
         hand(kTouch, {}),
         hand(kTouch, {}),
         {XrInputType::Touch, 0, 0, 0, 0},
         {XrInputType::Touch, 0, 0, 0, 0}},
        {"the Touch Plus is never offered bindings",
         base,
         "",
         hand(kPlus, {{"/input/x/click", 1}}),
         hand(kTouch, {}),
         {XrInputType::Touch, 0, 0, 0, 0},
         {XrInputType::Touch, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        json script = {{"extensions", c.extensions}, {"hands", {{"left", c.left}, {"right", c.right}}}};
        if (*c.systemName) script["systemName"] = c.systemName;
        // Cleared for each case, because a hand that reads nothing might otherwise still show the
        // controller kind of the case before.
        left = right = VrHandInput();
        ASSERT_TRUE(start(script));
        ASSERT_TRUE(vr->startSession(*device));
        syncFrames(8);
        for (const auto& [record, want] : {std::pair{&left, c.wantLeft}, std::pair{&right, c.wantRight}}) {
            // Compared as text, so a failure names the two kinds instead of printing their
            // numbers.
            EXPECT_EQ(formatXrInputType(record->inputType), formatXrInputType(want.type));
            EXPECT_EQ(record->buttons, want.buttons);
            EXPECT_EQ(record->touches, want.touches);
            EXPECT_FLOAT_EQ(record->trigger, want.trigger);
            EXPECT_FLOAT_EQ(record->grip, want.grip);
        }
    }
}

TEST_F(VrInputTest, AControllerTakenUpLaterIsToldOfAndReadAndOnePutDownReadsNothing) {
    // The right hand holds its controller from the start; the left one takes up a controller of another kind while the
    // session runs, and puts it down again. No scripted event says so: the headset tells of it as it does at the start.
    json script = {{"reloadEachSync", true}, {"hands", {{"right", hand(kTouch, {{"/input/a/click", 1}})}}}};
    ASSERT_TRUE(start(script));
    ASSERT_TRUE(vr->startSession(*device));
    syncFrames(8);
    ASSERT_EQ(right.buttons, kVrButtonLower);
    EXPECT_EQ(left.buttons, 0u);
    EXPECT_FALSE(left.gripValid);

    // Changes only the left hand within the same script; the right hand's part stays, so its
    // button must read on through both changes.
    script["hands"]["left"] =
        hand(kIndex, {{"/input/a/click", 1}, {"/input/trigger/value", 0.4}}, {{"position", {-0.2, 1.2, -0.3}}});
    headset->setScript(script);
    syncFrames(4);
    EXPECT_EQ(left.inputType, XrInputType::Index) << "the program asked what the hand now holds";
    EXPECT_EQ(left.buttons, kVrButtonLower);
    EXPECT_FLOAT_EQ(left.trigger, 0.4f);
    EXPECT_TRUE(left.gripValid);
    EXPECT_NEAR(left.gripPose.position.x, -0.2f, 1e-5f);
    EXPECT_EQ(right.buttons, kVrButtonLower) << "the other hand reads on as before";

    // With the controller gone, its buttons and trigger must fall back to nothing. Values kept
    // from the last sync would leave a button held down that nobody presses.
    script["hands"].erase("left");
    headset->setScript(script);
    syncFrames(4);
    EXPECT_EQ(left.buttons, 0u);
    EXPECT_FLOAT_EQ(left.trigger, 0.0f);
    EXPECT_FALSE(left.gripValid);
    EXPECT_EQ(right.buttons, kVrButtonLower);
}

} // namespace
} // namespace morvane

namespace morvane {
namespace {

TEST_F(VrInputTest, TenThousandFramesWithMovingControllersHoldNoMoreMemoryThanTheHundredth) {
    constexpr int kSettle = 100, kFrames = 10'000;
    // The hands sweep back and forth across the whole run.
    json sweep = json::array();
    // Sets a key at every 500th frame from 0 to 10000, with x at -0.3 and 0.3 in turn, so the
    // poses differ from frame to frame and nothing can pass by being reused. The run is 100 +
    // 10000 frames long.
    for (int frame = 0; frame <= kSettle + kFrames; frame += 500)
        sweep.push_back({{"frame", frame}, {"position", {(frame / 500) % 2 ? 0.3 : -0.3, 1.2, -0.4}}});
    ASSERT_TRUE(
        start({{"hands",
                {{"left", {{"profile", kTouch}, {"grip", sweep}}}, {"right", {{"profile", kIndex}, {"grip", sweep}}}}},
               {"log", ""}}));
    ASSERT_TRUE(vr->startSession(*device));
    // The driver's and the pool's threads make their first allocations once they first run, which on a busy machine
    // may be long after they were started.
    ASSERT_TRUE(test::awaitOtherThreadsAsleep());
    // Lets the session reach focus and the buffers and caches grow to their working size, so that
    // the figure taken next is that of a steady run.
    syncFrames(kSettle);
    const uint64_t settled = test::heapBytesInUse();
    syncFrames(kFrames);
    EXPECT_TRUE(right.gripValid);
    // Allows no growth at all: a leak of one byte per frame would already add 10,000. Less memory
    // than before is fine.
    EXPECT_LE(test::heapBytesInUse(), settled);
}

} // namespace
} // namespace morvane

namespace morvane {
namespace {

// Goes down through arrays and objects to the single values. Only floating-point numbers are
// tested, because an integer, a string or a boolean cannot hold a NaN or an infinity.
bool allFinite(const json& value) {
    if (value.is_number_float()) return std::isfinite(value.get<double>());
    if (value.is_structured()) return std::ranges::all_of(value, [](const json& item) { return allFinite(item); });
    return true;
}

// Asks for little in each case, but for all of them: no crash, finite poses, analogs from -1 to 1
// and finite numbers in the submitted layers. What the session does meanwhile is left open, since
// with calls failing it may or may not come up.
TEST_F(VrInputTest, WhateverTheHeadsetAnswersTheWrapperGoesOnWithOnlyFiniteNumbers) {
    const json grip = {{"position", {0.1, 1.2, -0.3}}};
    const auto oneHand = [&](json profile, json pose) {
        return json{{"hands", {{"right", {{"profile", profile}, {"grip", pose}}}}}};
    };
    std::vector<std::pair<std::string, json>> cases = {
        {"a grip beyond any room", oneHand(kTouch, {{"position", {0.1, 1e30, 0}}})},
        {"a grip that is no number", oneHand(kTouch, {{"position", {"nan", 1, 0}}})},
        {"a grip turned by nothing", oneHand(kTouch, {{"position", {0.1, 1, 0}}, {"orientation", {0, 0, 0, 0}}})},
        {"a head beyond any room", {{"head", {{"position", {1e30, "-inf", 0}}}}}},
        {"an unknown controller", oneHand("/interaction_profiles/unknown/maker_controller", grip)},
        {"an event for another session", {{"events", {{{"frame", 5}, {"type", "otherSession"}}}}}},
        {"events lost", {{"events", {{{"frame", 5}, {"type", "eventsLost"}, {"count", 1000000}}}}}},
        {"the instance lost", {{"events", {{{"frame", 5}, {"type", "instanceLoss"}}}}}},
        {"thousands of extensions", {{"extraExtensionCount", 5000}}},
        {"views refused", {{"failCalls", {{"xrLocateViews", XR_ERROR_RUNTIME_FAILURE}}}}},
        {"the frame refused", {{"failCalls", {{"xrWaitFrame", XR_ERROR_RUNTIME_FAILURE}}}}},
        {"the end refused", {{"failCalls", {{"xrEndFrame", XR_ERROR_RUNTIME_FAILURE}}}}},
        {"input refused", {{"failCalls", {{"xrSyncActions", XR_ERROR_RUNTIME_FAILURE}}}}},
        {"spaces refused", {{"failCalls", {{"xrLocateSpace", XR_ERROR_RUNTIME_FAILURE}}}}}};
    // And any call failing now and then, as each seed picks them.
    for (unsigned seed = 1; seed <= 6; ++seed) {
        json script = oneHand(kTouch, grip);
        script["failRate"] = 0.15;
        script["failSeed"] = seed;
        cases.emplace_back("calls failing with seed " + std::to_string(seed), script);
    }
    for (const auto& [what, script] : cases) {
        SCOPED_TRACE(what);
        left = right = {};
        head = {};
        // A headset that cannot be found or started leaves the desktop as it was.
        if (!start(script)) continue;
        // The answer is ignored on purpose: a refused session is one of the situations in which
        // the frames and syncs below must go on.
        vr->startSession(*device);
        syncFrames(30);
        for (const VrHandInput* input : {&left, &right}) {
            EXPECT_TRUE(input->gripPose.isFinite() && input->aimPose.isFinite());
            for (const float value : {input->trigger, input->grip, input->joyX, input->joyY})
                EXPECT_TRUE(std::isfinite(value) && std::fabs(value) <= 1) << value;
        }
        EXPECT_TRUE(head.isFinite());
        for (const Pose& eye : vr->m_eyePose)
            EXPECT_TRUE(eye.isFinite());
        for (const json& frame : submittedFrames())
            ASSERT_TRUE(allFinite(frame["layers"])) << frame.dump();
    }
}

} // namespace
} // namespace morvane

namespace morvane {
namespace {

/// The headset follows a bare hand only while hand tracking is switched on.
struct VrHandTrackingTest : VrInputTest {
    VrHandTrackingTest() { feature::handTracking.set(true); }
    ~VrHandTrackingTest() override {
        // Called here although the base's destructor does so as well: that one runs after this
        // body, and by then the flag would already be off while the hand tracker still exists.
        stop();
        feature::handTracking.set(false);
    }
    static json withHandTracking(json script) {
        // Replaces the script's list of extensions as a whole, so further names have to be added
        // to the result and not to the script passed in.
        script["extensions"] = {"XR_KHR_vulkan_enable", "XR_KHR_composition_layer_depth", "XR_EXT_hand_tracking",
                                "XR_EXT_hand_joints_motion_range"};
        return script;
    }
    int validJoints() const {
        return int(std::ranges::count_if(vr->m_handJoints, [](const VrHandJoint& joint) { return joint.poseValid; }));
    }
};

// Positions in m_handJoints, which follow the joint numbers of the OpenXR hand tracking extension;
// the same numbers serve in the script to leave out one joint's position or velocity.
constexpr int kPalm = 0, kWrist = 1, kThumbTip = 5, kIndexProximal = 7;

TEST_F(VrHandTrackingTest, TheLeftHandsJointsAreReadInTheEnginesAxesAndKeptWhileTheHandIsOutOfView) {
    // The palm rests until frame 30, then moves 1 m along the headset's x in 100 frames; from frame 60 the hand is
    // out of view.
    const json script = withHandTracking(
        {{"handTracking",
          {{"left",
            {{"palm",
              {{{"frame", 30}, {"position", {0.1, 1.2, -0.4}}}, {{"frame", 130}, {"position", {1.1, 1.2, -0.4}}}}},
             {"active", {{{"frame", 0}, {"active", true}}, {{"frame", 60}, {"active", false}}}},
             {"noPosition", {kThumbTip}},
             {"noVelocity", {kIndexProximal}}}}}}});
    LogCapture log;
    ASSERT_TRUE(start(script));
    ASSERT_TRUE(vr->startSession(*device));
    syncFrames(20);
    ASSERT_TRUE(vr->m_handTrackingActive);
    EXPECT_EQ(log.count("Creating Hand Tracker - true"), 1) << "one tracker, for the left hand";
    EXPECT_EQ(headset->logLines("handTracker"), std::vector<json>{json({{"handTracker", "left"}})});
    // The extension has 26 joints, and only the thumb's tip was scripted without a position. Its
    // missing position must not make the other joints invalid.
    EXPECT_EQ(validJoints(), 25) << "a joint whose orientation alone is known has no valid pose";
    EXPECT_FALSE(vr->m_handJoints[kThumbTip].poseValid);
    // The headset's (0.1, 1.2, -0.4) is the engine's (0.1, 0.4, 1.2); the wrist lies 5 cm behind the palm, nearer
    // the user.
    const VrHandJoint& palm = vr->m_handJoints[kPalm];
    EXPECT_NEAR(palm.pose.position.x, 0.1f, 1e-5f);
    EXPECT_NEAR(palm.pose.position.y, 0.4f, 1e-5f);
    EXPECT_NEAR(palm.pose.position.z, 1.2f, 1e-5f);
    EXPECT_NEAR(vr->m_handJoints[kWrist].pose.position.y, 0.35f, 1e-5f);
    EXPECT_TRUE(palm.velocityValid);
    EXPECT_NEAR(palm.linearVelocity.x, 0.0f, 1e-4f) << "at rest";

    syncFrames(20);
    ASSERT_TRUE(vr->m_handTrackingActive);
    // 1 m in 100 frames is 0.01 m per frame, and at 90 frames a second that makes 0.9 m/s. The
    // hand began to move at frame 30, so 40 frames into the run it is under way.
    EXPECT_NEAR(vr->m_handJoints[kPalm].linearVelocity.x, 0.9f, 1e-3f) << "1 cm in each frame of 1/90 s";
    EXPECT_NEAR(vr->m_handJoints[kPalm].linearVelocity.y, 0.0f, 1e-3f);
    EXPECT_TRUE(vr->m_handJoints[kWrist].velocityValid);
    EXPECT_FALSE(vr->m_handJoints[kIndexProximal].velocityValid);
    EXPECT_GT(vr->m_handJoints[kPalm].pose.position.x, 0.1f);

    std::array<VrHandJoint, kHandJointCount> lastSeen{};
    for (int frame = 0; frame < 100 && vr->m_handTrackingActive; ++frame) {
        // Taken before the sync that may lose the hand, so once the loop ends it holds the joints
        // of the last sync that still saw it. The limit of 100 frames only keeps a failing run
        // from going on for ever.
        lastSeen = vr->m_handJoints;
        syncFrames(1);
    }
    ASSERT_FALSE(vr->m_handTrackingActive);
    syncFrames(10);
    EXPECT_FALSE(vr->m_handTrackingActive);
    for (size_t joint = 0; joint < kHandJointCount; ++joint) {
        EXPECT_EQ(vr->m_handJoints[joint].pose.position, lastSeen[joint].pose.position) << joint;
        EXPECT_EQ(vr->m_handJoints[joint].poseValid, lastSeen[joint].poseValid) << joint;
    }
    // The last frame in view is 59, 29 steps of 0.01 after the move began at 30: 0.1 + 0.29 =
    // 0.39. The tolerance of 0.011 allows for one step either way.
    EXPECT_NEAR(vr->m_handJoints[kPalm].pose.position.x, 0.1f + 0.01f * (60 - 30 - 1), 0.011f)
        << "where the hand was last seen";
    EXPECT_EQ(log.count("Creating Hand Tracker"), 1);
}

TEST_F(VrHandTrackingTest, WithoutTrackedHandsNoJointIsValidAndRefusalsAreRetriedOrLogged) {
    const json hand = {{"left", {{"palm", {{"position", {0, 1.2, -0.4}}}}}}};
    const struct {
        const char* what;
        json script;
        bool featureOn;
        // The least number of times the tracker must be asked for. Where the extension, the flag
        // or the system is missing, it is not asked for at all; where the runtime refuses, each
        // focused sync tries again, so 10 out of 20 frames leaves the way to focus plenty of room.
        int trackerRequests;
    } cases[] = {
        {"the extension not offered", {{"handTracking", hand}}, true, 0},
        {"the feature switched off", withHandTracking({{"handTracking", hand}}), false, 0},
        {"a system that tracks no hands", withHandTracking(json::object()), true, 0},
        {"the tracker refused, asked for in every frame",
         withHandTracking({{"handTracking", hand}, {"failCalls", {{"xrCreateHandTrackerEXT", -2}}}}), true, 10},
    };
    for (const auto& [what, script, featureOn, trackerRequests] : cases) {
        SCOPED_TRACE(what);
        feature::handTracking.set(featureOn);
        LogCapture log;
        ASSERT_TRUE(start(script));
        ASSERT_TRUE(vr->startSession(*device));
        syncFrames(20);
        ASSERT_TRUE(vr->m_headPoseValid) << "the input sync ran";
        EXPECT_FALSE(vr->m_handTrackingActive);
        EXPECT_EQ(validJoints(), 0);
        EXPECT_EQ(vr->m_handTracker, XR_NULL_HANDLE);
        // The session becomes focused after a few frames; from then on each sync asks again.
        if (trackerRequests)
            EXPECT_GE(log.count("Creating Hand Tracker - true"), trackerRequests);
        else
            EXPECT_EQ(log.count("Creating Hand Tracker"), 0);
    }

    // A locate that fails marks every joint invalid, and says so in each frame.
    feature::handTracking.set(true);
    json script = withHandTracking({{"handTracking", hand}, {"reloadEachSync", true}});
    ASSERT_TRUE(start(script));
    ASSERT_TRUE(vr->startSession(*device));
    syncFrames(20);
    // All joints must be valid first, or their being invalid after the failure would prove
    // nothing.
    ASSERT_EQ(validJoints(), int(kHandJointCount));
    script["failCalls"] = {{"xrLocateHandJointsEXT", XR_ERROR_RUNTIME_FAILURE}};
    headset->setScript(script);
    LogCapture log;
    syncFrames(3);
    EXPECT_EQ(validJoints(), 0);
    EXPECT_TRUE(std::ranges::none_of(vr->m_handJoints, [](const VrHandJoint& joint) { return joint.velocityValid; }));
    EXPECT_FALSE(vr->m_handTrackingActive);
    // One line for each of the three syncs; -2 is the number of XR_ERROR_RUNTIME_FAILURE. Unlike a
    // hand that is merely out of view, whose joints are kept, a failed call clears the validity of
    // poses and velocities.
    EXPECT_EQ(log.count("Hand Tracking Error - -2"), 3);
}

TEST_F(VrInputTest, EachActionIsShownByItsNameAndTheEyesAndThePalmsPosesByNamesOfTheirOwn) {
    const json gaze = {{"position", {0, 1.6, 0}}};
    ASSERT_TRUE(start({{"extensions", {"XR_KHR_vulkan_enable", "XR_EXT_eye_gaze_interaction", "XR_EXT_palm_pose"}},
                       {"eyeGaze", gaze}}));
    ASSERT_TRUE(vr->startSession(*device));
    syncFrames(4);
    const std::vector<json> attached = headset->logLines("actionsAttached");
    // One attachment must hold every action, because OpenXR lets a session attach its action sets
    // once only; one that was left out could not be added later.
    ASSERT_EQ(attached.size(), 1u) << "the actions are attached once the session is ready";
    const json& shown = attached[0]["actionsAttached"];
    const std::pair<const char*, const char*> expected[] = {
        {"left_menu", "left_menu locme"},
        {"right_trigger", "right_trigger locme"},
        {"right_pose_grip", "right_pose_grip locme"},
        {"left_haptic", "left_haptic locme"},
        {"eye_pose", "eye_pose_locme"},
        {"left_pose_palm", "left_pose_palm_locme"},
        {"right_pose_palm", "right_pose_palm_locme"},
    };
    for (const auto& [name, localized] : expected) {
        // Asserted before the lookup, since reading a missing key from a constant JSON object is
        // not defined.
        ASSERT_TRUE(shown.contains(name)) << name << " in " << shown.dump();
        EXPECT_EQ(shown[name].get<std::string>(), localized) << name;
    }
}

TEST_F(VrInputTest, TheEyesGazeIsReadWhereTheSystemFollowsTheEyes) {
    // The headset's gaze from (0.1, 1.6, -0.2), turned a quarter about its up axis.
    const float half = std::sqrt(0.5f);
    const json gaze = {{"position", {0.1, 1.6, -0.2}}, {"orientation", {0, half, 0, half}}};
    const json noGazeExtension = {"XR_KHR_vulkan_enable", "XR_KHR_composition_layer_depth"};
    const struct {
        const char* what;
        // The three failing cases stop at different places: no extension, a system that does not
        // follow eyes, and a system that does but has no gaze to give. All must look alike to the
        // engine: confidence 0 and the identity pose.
        json script;
        bool found;
    } cases[] = {
        {"followed", {{"eyeGaze", gaze}}, true},
        {"the extension not offered", {{"eyeGaze", gaze}, {"extensions", noGazeExtension}}, false},
        {"a system that follows no eyes", json::object(), false},
        {"the gaze never found", {{"eyeGaze", json::array()}}, false},
    };
    for (const auto& [what, script, found] : cases) {
        SCOPED_TRACE(what);
        ASSERT_TRUE(start(script));
        ASSERT_TRUE(vr->startSession(*device));
        syncFrames(20);
        ASSERT_TRUE(vr->m_headPoseValid) << "the input sync ran";
        for (int eye = 0; eye < 2; ++eye) {
            // This extension gives one gaze for both eyes, so the two records must be alike, each
            // with full confidence.
            EXPECT_EQ(vr->m_eyeGazeConfidence[eye], found ? 1.0f : 0.0f);
            if (!found) {
                EXPECT_EQ(vr->m_eyeGaze[eye], Pose()) << "identity without a gaze";
                continue;
            }
            // In the engine's axes: (0.1, 0.2, 1.6), turned a quarter about z.
            EXPECT_NEAR(vr->m_eyeGaze[eye].position.x, 0.1f, 1e-5f);
            EXPECT_NEAR(vr->m_eyeGaze[eye].position.y, 0.2f, 1e-5f);
            EXPECT_NEAR(vr->m_eyeGaze[eye].position.z, 1.6f, 1e-5f);
            EXPECT_NEAR(vr->m_eyeGaze[eye].rotation.w, half, 1e-5f);
            EXPECT_NEAR(vr->m_eyeGaze[eye].rotation.z, half, 1e-5f);
        }
    }
}

} // namespace
} // namespace morvane

namespace morvane {
namespace {

TEST_F(VrInputTest, EnvelopesAndSampledVibrationsPlayWhereTheRuntimeHasThemAndFallBackOrRefuseWhereNot) {
    const json base = {"XR_KHR_vulkan_enable", "XR_KHR_composition_layer_depth"};
    json both = base;
    both.push_back("XR_FB_haptic_amplitude_envelope");
    both.push_back("XR_FB_haptic_pcm");
    const float amplitudes[] = {1, 0.5f, 0, 0.25f};
    const float samples[] = {0.95f, -0.95f, 0, 0.5f, -0.5f};
    // Hides the fixture's record of the same name within this test: here it is the hash by which
    // the wrapper finds the right hand's haptic action.
    const uint32_t right = VrUtil::actionHash("right_haptic");
    for (const bool offered : {true, false}) {
        SCOPED_TRACE(offered ? "offered" : "not offered");
        ASSERT_TRUE(
            start({{"extensions", offered ? both : base}, {"hands", {{"right", hand(kTouch, json::object())}}}}));
        ASSERT_TRUE(vr->startSession(*device));
        syncFrames(8);
        EXPECT_TRUE(vr->applyHapticEnvelope(right, amplitudes, 4, 0.25f));
        EXPECT_EQ(vr->applyHapticPcm(right, samples, 5, 0.05f), offered);
        const auto haptics = headset->logLines("haptic");
        ASSERT_EQ(haptics.size(), offered ? 2u : 1u);
        // 0.25 s in nanoseconds, the same with and without the extension, so the fallback keeps
        // the full length even though it plays one amplitude only.
        EXPECT_EQ(haptics[0]["duration"], 250'000'000);
        EXPECT_EQ(haptics[0]["outputs"], json({"/user/hand/right/output/haptic"}));
        if (offered) {
            EXPECT_EQ(haptics[0]["amplitudes"], json({1, 0.5, 0, 0.25}));
            EXPECT_EQ(haptics[1]["samples"].size(), 5u);
            EXPECT_FLOAT_EQ(haptics[1]["samples"][1].get<float>(), -0.95f);
            // The rate is not passed in but worked out from the number of samples and the
            // duration: 5 / 0.05 = 100 per second.
            EXPECT_FLOAT_EQ(haptics[1]["sampleRate"].get<float>(), 100) << "five samples over 0.05 s";
            EXPECT_EQ(haptics[1]["append"], false);
        } else {
            EXPECT_FLOAT_EQ(haptics[0]["amplitude"].get<float>(), 1) << "the first amplitude throughout";
        }
        // Returns false in both cases, yet with the extension it also stops the output. Without it
        // the refusal comes first and the headset hears nothing.
        EXPECT_FALSE(vr->applyHapticPcm(right, nullptr, 0, 0.05f));
        EXPECT_EQ(headset->logLines("hapticStop").size(), offered ? 1u : 0u) << "no samples stop the output";
    }
}

} // namespace
} // namespace morvane

namespace morvane {
namespace {

TEST_F(VrInputTest, SocialEyeTrackingReadsEachEyeOnlyOnceItsTrackerRuns) {
    const json extensions = {"XR_KHR_vulkan_enable", "XR_KHR_composition_layer_depth", "XR_EXT_eye_gaze_interaction",
                             "XR_FB_eye_tracking_social"};
    // The headset follows the left eye, not the right one; it also gives a gaze of both eyes without a tracker, which
    // social eye tracking stands in for.
    ASSERT_TRUE(start({{"extensions", extensions},
                       {"eyeTracking", {{"left", {{"position", {0.03, 1.6, -0.1}}, {"confidence", 0.8}}}}},
                       {"eyeGaze", {{"position", {1, 1, 1}}}}}));
    ASSERT_TRUE(vr->startSession(*device));
    syncFrames(10);
    ASSERT_TRUE(vr->m_headPoseValid) << "the input sync ran";
    EXPECT_EQ(vr->m_eyeTracker, XR_NULL_HANDLE) << "started only when asked for";
    // Used before the tracker starts and after it stops, so that a gaze left standing from the
    // running tracker would be caught.
    const auto expectNoGaze = [&](const char* when) {
        for (int eye = 0; eye < 2; ++eye) {
            EXPECT_EQ(vr->m_eyeGazeConfidence[eye], 0.0f) << when;
            EXPECT_EQ(vr->m_eyeGaze[eye], Pose()) << when;
        }
    };
    expectNoGaze("before the tracker starts");

    // Returns whether the tracker runs after the call: true for the start, false for the stop, and
    // false as well where the system follows no eyes and nothing could be started.
    EXPECT_TRUE(vr->toggleEyeTracking());
    syncFrames(2);
    EXPECT_FLOAT_EQ(vr->m_eyeGazeConfidence[0], 0.8f);
    EXPECT_NEAR(vr->m_eyeGaze[0].position.x, 0.03f, 1e-5f);
    EXPECT_NEAR(vr->m_eyeGaze[0].position.y, 0.1f, 1e-5f) << "the headset's -z is the engine's y";
    EXPECT_NEAR(vr->m_eyeGaze[0].position.z, 1.6f, 1e-5f);
    EXPECT_EQ(vr->m_eyeGazeConfidence[1], 0.0f) << "an eye the headset cannot follow";
    EXPECT_EQ(vr->m_eyeGaze[1], Pose());

    EXPECT_FALSE(vr->toggleEyeTracking()) << "the same button stops it";
    EXPECT_EQ(vr->m_eyeTracker, XR_NULL_HANDLE);
    syncFrames(1);
    expectNoGaze("after the tracker stops");
    // The complete list, so the tracker was made once and destroyed once, and none was made before
    // it was asked for.
    EXPECT_EQ(headset->logLines("eyeTracker"),
              (std::vector<json>{{{"eyeTracker", "created"}}, {{"eyeTracker", "destroyed"}}}));

    // Social eye tracking alone gives nothing until its tracker runs.
    ASSERT_TRUE(start({{"extensions", extensions},
                       {"eyeTracking", {{"left", {{"position", {0.03, 1.6, -0.1}}, {"confidence", 0.8}}}}}}));
    ASSERT_TRUE(vr->startSession(*device));
    syncFrames(8);
    EXPECT_EQ(vr->m_eyeGazeConfidence[0], 0.0f);
    EXPECT_EQ(vr->m_eyeGazeConfidence[1], 0.0f);
    EXPECT_EQ(vr->m_eyeGaze[0], Pose());

    // A system that follows no eyes gets no tracker.
    ASSERT_TRUE(start({{"extensions", extensions}}));
    ASSERT_TRUE(vr->startSession(*device));
    syncFrames(8);
    EXPECT_FALSE(vr->toggleEyeTracking());
    EXPECT_EQ(vr->m_eyeTracker, XR_NULL_HANDLE);
    EXPECT_TRUE(headset->logLines("eyeTracker").empty());
}

} // namespace
} // namespace morvane

namespace morvane {
namespace {

TEST_F(VrHandTrackingTest, TheTrackerAsksForTheBareAndTheHeldHandAndTracksHandsBesideControllersWhereTheSystemCan) {
    const json hand = {{"left", {{"palm", {{"position", {0, 1.2, -0.4}}}}}}};
    json extras = withHandTracking({{"handTracking", hand}, {"handsWithControllers", true}});
    // Added after withHandTracking, which sets the list anew and would have dropped them.
    extras["extensions"].push_back("XR_EXT_hand_tracking_data_source");
    extras["extensions"].push_back("XR_META_simultaneous_hands_and_controllers");
    const struct {
        const char* what;
        json script;
        json tracker;
        size_t resumed;
    } cases[] = {
        {"both offered", extras, {{"handTracker", "left"}, {"dataSources", {1, 2}}}, 1},
        {"neither offered",
         withHandTracking({{"handTracking", hand}, {"handsWithControllers", true}}),
         {{"handTracker", "left"}},
         0},
    };
    for (const auto& [what, script, tracker, resumed] : cases) {
        SCOPED_TRACE(what);
        LogCapture log;
        ASSERT_TRUE(start(script));
        EXPECT_EQ(bool(vr->m_systemCaps & kCapHandsAndControllers), resumed > 0);
        EXPECT_EQ(log.count("System supports Hand Tracking with Controllers"), int(resumed));
        ASSERT_TRUE(vr->startSession(*device));
        syncFrames(20);
        EXPECT_TRUE(vr->m_handTrackingActive);
        EXPECT_EQ(headset->logLines("handTracker"), std::vector<json>{tracker});
        EXPECT_EQ(headset->logLines("handsAndControllers").size(), resumed);
    }
}

} // namespace
} // namespace morvane

namespace morvane {
namespace {

TEST_F(VrInputTest, TheSystemQueryAsksForTheUsersPassthroughPreferenceOnlyWhereTheRuntimeKeepsOne) {
    // The headset is looked for before its session exists, so the runtime cannot say yet what the user prefers.
    const json base = {"XR_KHR_vulkan_enable", "XR_KHR_composition_layer_depth", "XR_FB_passthrough"};
    json withPreferences = base;
    withPreferences.push_back("XR_META_passthrough_preferences");
    const struct {
        const char* what;
        json extensions;
        std::vector<json> asked;
    } cases[] = {
        {"without the extension", base, {}},
        {"with it", withPreferences, {json({{"passthroughPreferences", "no session"}})}},
    };
    for (const auto& [what, extensions, asked] : cases) {
        SCOPED_TRACE(what);
        LogCapture log;
        ASSERT_TRUE(
            start({{"extensions", extensions}, {"passthroughCapabilities", 3}, {"passthroughDefaultActive", true}}));
        EXPECT_EQ(headset->logLines("passthroughPreferences"), asked);
        const std::vector<std::string> lines = log.lines();
        EXPECT_EQ(std::ranges::count_if(
                      lines,
                      [](const std::string& line) { return line.ends_with("OpenXR: Passthrough Supported: Color  "); }),
                  1)
            << "no preference to tell";
        EXPECT_TRUE(vr->m_systemCaps & kCapPassthrough);
    }
}

// The counterpart of the test before: the same query, made a second time while a session exists,
// gets an answer. The wrapper must thus ask again and not keep the first reply.
TEST_F(VrInputTest, OnceASessionExistsTheSystemQueryTellsWhetherTheUserWantsPassthroughOnByDefault) {
    const json extensions = {"XR_KHR_vulkan_enable", "XR_KHR_composition_layer_depth", "XR_FB_passthrough",
                             "XR_META_passthrough_preferences"};
    for (const auto& [defaultActive, told] : {std::pair{true, "Active"}, {false, "Inactive"}}) {
        SCOPED_TRACE(told);
        ASSERT_TRUE(start(
            {{"extensions", extensions}, {"passthroughCapabilities", 3}, {"passthroughDefaultActive", defaultActive}}));
        ASSERT_TRUE(vr->startSession(*device));
        // The headset is looked for again while its session still lives: only then can the runtime tell.
        vr->m_systemId = XR_NULL_SYSTEM_ID;
        // Captured after the start, so the line without a preference from the first query is not
        // among those searched.
        LogCapture log;
        ASSERT_TRUE(vr->querySystemProperties());
        EXPECT_EQ(
            headset->logLines("passthroughPreferences"),
            (std::vector<json>{{{"passthroughPreferences", "no session"}}, {{"passthroughPreferences", "session"}}}));
        const std::string line = fmt::format("OpenXR: Passthrough Supported: Color  {}", told);
        const std::vector<std::string> lines = log.lines();
        EXPECT_EQ(std::ranges::count_if(lines, [&](const std::string& logged) { return logged.ends_with(line); }), 1);
    }
}

TEST_F(VrInputTest, WhereTheSystemShowsItsCamerasTheirLayerLiesBehindTheSceneAndTheSwitchPausesThem) {
    const json extensions = {"XR_KHR_vulkan_enable", "XR_KHR_composition_layer_depth", "XR_FB_passthrough"};
    const json withCameras = {{"extensions", extensions}, {"passthroughCapabilities", 3}};
    // Holds the frames in a variable, because looping over a part of a temporary list would leave
    // the loop reading from a list that is already gone. Needs at least one submitted frame.
    const auto layerTypes = [&] {
        json types = json::array();
        const std::vector<json> frames = submittedFrames();
        for (const json& layer : frames.back()["layers"])
            types.push_back(layer["type"]);
        return types;
    };
    LogCapture log;
    ASSERT_TRUE(start(withCameras));
    EXPECT_TRUE(vr->m_systemCaps & kCapPassthrough);
    EXPECT_TRUE(log.contains("OpenXR: Passthrough Supported: Color"));
    ASSERT_TRUE(vr->startSession(*device));
    // The cameras' feature and layer are made with the session but stopped, so switching them on
    // later only has to start them.
    EXPECT_EQ(headset->logLines("passthrough").front(), json({{"passthrough", "created"}, {"running", false}}));
    EXPECT_EQ(headset->logLines("passthroughLayer").front(), json({{"passthroughLayer", "created"}, {"purpose", 0}}));
    syncFrames(8);
    ASSERT_TRUE(vr->isSessionVisible());
    EXPECT_EQ(layerTypes(), json({"passthrough", "projection"})) << "the cameras' view first, the scene over it";
    // 7 is the sum of OpenXR's layer flags 1, 2 and 4. The 2 makes the layer blend by its alpha,
    // and the 4 says that the colours were not multiplied by it beforehand; without the first the
    // scene would cover the cameras entirely.
    EXPECT_EQ(submittedFrames().back()["layers"][1]["flags"], 7)
        << "the scene blends by its alpha, which its colours do not hold";
    EXPECT_EQ(submittedFrames().back()["layers"][0]["running"], false) << "the cameras wait to be switched on";
    EXPECT_FALSE(vr->isPassthroughShown());

    // Off while already off, on, on again, off: of four calls only the third state change and the
    // fourth... two reach the runtime, one start and one pause. With the line from the creation
    // that makes the 3 entries checked below.
    vr->switchPassthrough(false);
    vr->switchPassthrough(true);
    vr->switchPassthrough(true);
    EXPECT_TRUE(vr->isPassthroughShown());
    runFrames(1);
    EXPECT_EQ(submittedFrames().back()["layers"][0]["running"], true);
    vr->switchPassthrough(false);
    EXPECT_FALSE(vr->isPassthroughShown());
    const auto switches = headset->logLines("passthrough");
    ASSERT_EQ(switches.size(), 3u) << "a switch that changes nothing calls nothing";
    EXPECT_EQ(switches[1]["passthrough"], "started");
    EXPECT_EQ(switches[2]["passthrough"], "paused");
    vr->destroySession();
    EXPECT_EQ(headset->logLines("passthroughLayer").back(), json({{"passthroughLayer", "destroyed"}}));

    // A refused passthrough refuses the session; a refused layer leaves the scene alone in the frame.
    json refused = withCameras;
    refused["failCalls"] = {{"xrCreatePassthroughFB", XR_ERROR_RUNTIME_FAILURE}};
    ASSERT_TRUE(start(refused));
    EXPECT_FALSE(vr->startSession(*device));
    EXPECT_EQ(vr->m_session, XR_NULL_HANDLE);
    json noLayer = withCameras;
    noLayer["failCalls"] = {{"xrCreatePassthroughLayerFB", XR_ERROR_RUNTIME_FAILURE}};
    // The second script leaves out the passthrough capabilities, so the system reports none
    // although the extension is there. Both end with the scene as the only layer, in a session
    // that runs normally.
    for (const json& script : {noLayer, json{{"extensions", extensions}}}) {
        SCOPED_TRACE(script.dump());
        ASSERT_TRUE(start(script));
        ASSERT_TRUE(vr->startSession(*device));
        syncFrames(8);
        EXPECT_EQ(layerTypes(), json({"projection"}));
    }
}

} // namespace
} // namespace morvane

namespace morvane {
namespace {

// This headset has two ways to show the surroundings, blending by alpha and a camera layer. They
// must be switched together: one left on while the other is off would show the room to a user who
// turned passthrough off.
TEST_F(VrInputTest, WhereTheHeadsetBlendsByAlphaAndHasCamerasPassthroughOffShowsNeitherAndOnShowsBoth) {
    const json script = {
        {"extensions", {"XR_KHR_vulkan_enable", "XR_KHR_composition_layer_depth", "XR_FB_passthrough"}},
        {"passthroughCapabilities", 3},
        {"blendModes", {1, 3}}};
    ASSERT_TRUE(start(script));
    ASSERT_TRUE(vr->m_alphaBlendAvailable);
    ASSERT_TRUE(vr->m_systemCaps & kCapPassthrough);
    ASSERT_TRUE(vr->startSession(*device));
    // The application's loop, which switches passthrough as the user chose after each frame's drawing.
    const auto frames = [&](int count, bool on) {
        for (int frame = 0; frame < count; ++frame) {
            vr->syncInput(left, right, head);
            vr->switchPassthrough(on);
            runFrames(1);
        }
    };
    // Counts a frame as showing the room if either way is on. A camera layer that is present but
    // not running does not count.
    const auto shown = [](const json& frame) {
        const bool cameras = std::ranges::any_of(
            frame["layers"], [](const json& layer) { return layer["type"] == "passthrough" && layer["running"]; });
        return cameras || frame["blendMode"] == int(XR_ENVIRONMENT_BLEND_MODE_ALPHA_BLEND);
    };
    frames(12, false);
    std::vector<json> submitted = submittedFrames();
    ASSERT_GE(submitted.size(), 8u);
    for (const json& frame : submitted) {
        EXPECT_EQ(frame["blendMode"], int(XR_ENVIRONMENT_BLEND_MODE_OPAQUE)) << frame.dump();
        EXPECT_FALSE(shown(frame)) << "off shows no camera in any frame, the first ones included: " << frame.dump();
    }
    EXPECT_FALSE(vr->isPassthroughShown());

    frames(3, true);
    EXPECT_TRUE(vr->isPassthroughShown());
    const json on = submittedFrames().back();
    EXPECT_EQ(on["blendMode"], int(XR_ENVIRONMENT_BLEND_MODE_ALPHA_BLEND));
    EXPECT_EQ(on["layers"][0], json({{"type", "passthrough"}, {"flags", 0}, {"running", true}}));

    frames(3, false);
    EXPECT_FALSE(vr->isPassthroughShown());
    const json off = submittedFrames().back();
    EXPECT_FALSE(shown(off)) << off.dump();
    const auto switches = headset->logLines("passthrough");
    // The creation, one start and one pause, although the switch was called 18 times: 12 off, 3 on
    // and 3 off.
    ASSERT_EQ(switches.size(), 3u) << "the cameras start and pause once each";
    EXPECT_EQ(switches[1]["passthrough"], "started");
    EXPECT_EQ(switches[2]["passthrough"], "paused");
}

} // namespace
} // namespace morvane

namespace morvane {
namespace {

TEST_F(VrInputTest, AHeadlessSessionNeverShowsPassthroughThoughItTakesTheControllers) {
    // Puts the setting back when the test is left, also when an ASSERT returns early; left on, it
    // would make the sessions of later tests headless.
    struct Headless {
        Headless() { settings::vrHeadless.set(true); }
        ~Headless() { settings::vrHeadless.set(false); }
    } headless;
    ASSERT_TRUE(start({{"extensions", {"XR_KHR_vulkan_enable", "XR_MND_headless", "XR_FB_passthrough"}},
                       {"passthroughCapabilities", 3},
                       {"blendModes", {1, 3}},
                       {"hands", {{"right", hand(kTouch, {{"/input/a/click", 1}})}}}}));
    ASSERT_TRUE(vr->isHeadless());
    // Recorded as headless where other starts record vulkan: OpenXR lets such a session be made
    // without any graphics binding.
    EXPECT_EQ(headset->logLines("session"), std::vector<json>{json({{"session", "headless"}})})
        << "made without the device's binding";
    ASSERT_TRUE(vr->startSession(*device));
    syncFrames(8);
    ASSERT_TRUE(vr->isSessionFocused()) << "the controllers are read";
    EXPECT_EQ(right.buttons, kVrButtonLower);
    vr->switchPassthrough(true);
    EXPECT_FALSE(vr->isPassthroughShown());
    // Whatever the passthrough's own state, there is no view to show it in.
    vr->m_passthroughPaused = false;
    EXPECT_FALSE(vr->isPassthroughShown());
}

} // namespace
} // namespace morvane
