#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "editor/input/InputBinder.h"
#include "editor/settings/VrSettings.h"
#include "engine/gpu/RenderDevice.h"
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

    void start(std::vector<std::string> extensions) {
        stop();
        headset.emplace(std::filesystem::path(std::getenv("TMPDIR")) / "headset",
                        json{{"extensions", extensions},
                             {"hands",
                              {{"right",
                                {{"profile", "/interaction_profiles/oculus/touch_controller"},
                                 {"grip", {{"position", {0.2, kHandHeight, -0.3}}}}}}}}});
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

} // namespace
} // namespace zq
