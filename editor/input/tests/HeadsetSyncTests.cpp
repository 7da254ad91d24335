#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "editor/input/InputBinder.h"
#include "editor/input/ShortcutManager.h"
#include "editor/settings/VrSettings.h"
#include "engine/core/Clock.h"
#include "engine/gpu/RenderDevice.h"
#include "engine/window/PlatformWindowManager.h"
#include "engine/xr/VrUtil.h"
#include "engine/xr/testing/SimulatedHeadset.h"

namespace zq {
namespace {

using morvane::SimulatedHeadset;
using morvane::VrUtil;
using nlohmann::json;
namespace settings = morvane::settings;

/// The height of the right controller in the headset's axes. The simulated headset gives the same pose for the grip and
/// the palm, so only their offsets tell them apart.
constexpr float kHandHeight = 1.2f;

/// The application's wrapper on the simulated headset, with the right controller in hand.
struct HeadsetSync : testing::Test {
    ~HeadsetSync() override {
        stop();
        settings::usePalmErgo.set(true);
        settings::disablePalm.set(false);
    }

    static json rightTouch() {
        return {{"right",
                 {{"profile", "/interaction_profiles/oculus/touch_controller"},
                  {"grip", {{"position", {0.2, kHandHeight, -0.3}}}}}}};
    }
    /// The headset reads its script again at every sync, so that a test may change what the hands hold down.
    static json script(std::vector<std::string> extensions, json hands) {
        return {{"extensions", extensions}, {"hands", hands}, {"reloadEachSync", true}};
    }
    void start(std::vector<std::string> extensions, json hands = rightTouch()) {
        stop();
        headset.emplace(std::filesystem::path(std::getenv("TMPDIR")) / "headset", script(extensions, hands));
        vr = std::make_unique<VrUtil>();
        morvane::gVrUtil = vr.get();
        ASSERT_TRUE(vr->initialize() && vr->querySystemProperties());
        auto created = morvane::RenderDevice::create({.headset = vr.get()});
        ASSERT_TRUE(created);
        device = std::move(*created);
        ASSERT_TRUE(vr->startSession(*device));
    }
    void stop() {
        if (vr) vr->destroySession();
        morvane::gVrUtil = nullptr;
        vr.reset();
        device.reset();
        headset.reset();
    }
    /// The application's frames, each with its input synchronisation.
    void syncFrames(int count) {
        for (int frame = 0; frame < count; ++frame) {
            bool recreate = false;
            vr->pollEvents(recreate);
            if (recreate) vr->startSession(*device);
            vr->waitFrame();
            vr->prepareFrameViews();
            vr->beginFrame();
            vr->endFrame();
            device->endFrame();
            syncHeadsetInput(*vr);
        }
    }
    const morvane::VrHandInput& right() const { return vr->m_handInput[1]; }

    std::optional<SimulatedHeadset> headset;
    std::unique_ptr<VrUtil> vr;
    std::unique_ptr<morvane::RenderDevice> device;
};

const std::vector<std::string> kWithPalm{"XR_KHR_vulkan_enable", "XR_EXT_palm_pose"};

TEST_F(HeadsetSync, TheControllersTakeThePalmPoseWhileThePreferenceIsOnAndTheRuntimeOffersIt) {
    start(kWithPalm);
    settings::usePalmErgo.set(false);
    syncFrames(8);
    ASSERT_TRUE(right().gripValid);
    EXPECT_FALSE(right().usePalm);
    // Where the runtime locates the controller, from the grip's pose and its offset.
    const morvane::Pose grip = right().gripPose;
    const morvane::Pose located = grip * VrUtil::s_gripOffsets[size_t(morvane::XrInputType::Touch)].inverse();
    EXPECT_NEAR(located.position.z, kHandHeight, 1e-5f) << "the headset's height is the engine's z";
    const morvane::Pose palm = located * VrUtil::s_palmOffset;
    ASSERT_GT(distance(palm.position, grip.position), 0.01f) << "the two offsets must differ for the test to tell";

    const struct {
        bool preference;
        const morvane::Pose& expected;
    } cases[] = {{true, palm}, {false, grip}, {true, palm}};
    for (const auto& [preference, expected] : cases) {
        settings::usePalmErgo.set(preference);
        syncFrames(2);
        ASSERT_TRUE(right().gripValid) << preference;
        EXPECT_EQ(right().usePalm, preference);
        EXPECT_NEAR(distance(right().gripPose.position, expected.position), 0, 1e-5f) << preference;
    }
    EXPECT_FALSE(settings::disablePalm.get());
}

TEST_F(HeadsetSync, ARuntimeWithoutThePalmTurnsThePalmOffAndTheGripIsUsed) {
    settings::usePalmErgo.set(true);
    start({"XR_KHR_vulkan_enable"});
    syncFrames(8);
    EXPECT_TRUE(settings::disablePalm.get());
    EXPECT_FALSE(right().usePalm) << "the preference stands, but the runtime cannot follow it";
    EXPECT_TRUE(settings::usePalmErgo.get());

    // A runtime that offers it again turns the palm back on.
    start(kWithPalm);
    syncFrames(8);
    EXPECT_FALSE(settings::disablePalm.get());
    EXPECT_TRUE(right().usePalm);
}

/// The binder's frames on the simulated headset, each reading the headset as the application does.
struct HeadsetBinder : HeadsetSync {
    HeadsetBinder() {
        windows.createHeadlessWindow({800, 600});
        ShortcutManager::instance().reloadShortcuts();
    }
    ~HeadsetBinder() override { settings::isLeftHanded3d.set(false); }

    void frame(double seconds = 0.05) {
        clock.advance(seconds);
        syncFrames(1);
        binder.setSpatialSnapshot(spatialSnapshotOf(*vr, false));
        windows.pumpMessages();
        binder.update();
        g_signals.publish();
    }

    morvane::ManualClock clock;
    morvane::PlatformWindowManager windows;
    InputBinder binder;
};

TEST_F(HeadsetBinder, AStylusInTheLeftHandMakesItTheDominantOneAndItsBarrelButtonsGrabSwitchAndResize) {
    const std::vector<std::string> extensions{"XR_KHR_vulkan_enable", "XR_LOGITECH_mx_ink_stylus_interaction"};
    const auto stylusHolding = [&](json values) {
        json hands = rightTouch();
        hands["left"] = {{"profile", "/interaction_profiles/logitech/mx_ink_stylus_logitech"},
                         {"grip", {{"position", {-0.2, kHandHeight, -0.3}}}},
                         {"inputs", {{{"frame", 0}, {"values", values}}}}};
        return hands;
    };
    const auto hold = [&](json values) { headset->setScript(script(extensions, stylusHolding(values))); };
    const json nothing = json::object(), upper = {{"/input/cluster_back_logitech/click", 1}};

    settings::isLeftHanded3d.set(false);
    start(extensions, stylusHolding(nothing));
    // The runtime tells of the stylus once the session runs.
    const auto stylusInUse = [&] {
        return binder.isDown(NamedInput::SpatialInputInUse) &&
               vr->m_handInput[0].inputType == morvane::XrInputType::LogiPen;
    };
    for (int i = 0; i < 60 && !stylusInUse(); ++i)
        frame();
    ASSERT_TRUE(stylusInUse()) << "the headset never took the work with the stylus";
    EXPECT_TRUE(settings::isLeftHanded3d.get()) << "the stylus's hand becomes the dominant one";
    frame();

    // The lower barrel button grabs the scene, labelled where the grip would be.
    hold({{"/input/cluster_front_logitech/click", 1}});
    frame();
    EXPECT_TRUE(binder.isDown(NamedInput::CameraModifierVR));
    EXPECT_EQ(binder.state(NamedInput::CameraModifierVR).tooltipLocation, SpatialTooltipMap::ButtonBottomPrimary);
    EXPECT_FALSE(binder.isDown(NamedInput::Cancel)) << "the stylus has no lower face button";
    hold(nothing);
    frame();

    // Two presses of the upper one within a quarter of a second switch the tool's polarity.
    hold(upper);
    frame();
    EXPECT_TRUE(binder.isDown(NamedInput::Selection));
    EXPECT_FALSE(binder.isDown(NamedInput::SwitchToolPolarity));
    hold(nothing);
    frame();
    hold(upper);
    frame();
    EXPECT_TRUE(binder.isDown(NamedInput::SwitchToolPolarity));
    hold(nothing);
    frame();

    // Held longer, it resizes uniformly until it is let go.
    hold(upper);
    frame();
    for (int i = 0; i < 6; ++i)
        frame();
    EXPECT_TRUE(binder.isDown(NamedInput::ResizeUniform));
    EXPECT_TRUE(binder.isDown(NamedInput::ToolApply));
    hold(nothing);
    frame();
    EXPECT_FALSE(binder.isDown(NamedInput::ResizeUniform));
}

} // namespace
} // namespace zq
