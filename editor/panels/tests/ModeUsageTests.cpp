/*
 * Feeds frame start times, modes and placement modes to a ModeUsage and reads the seconds it adds
 * to timed analytics events. A RecordingAnalytics is found merely by being alive: it is created
 * before the first frame and not passed in. The events are made in a fixed order, which the tests
 * use to address them by index.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "editor/panels/ModeUsage.h"
#include "engine/analytics/testing/RecordingAnalytics.h"
#include "tests/support/ExpectAssertion.h"

namespace zq {
namespace {

using morvane::analytics::kDimensionsScope;
using morvane::analytics::test::RecordingAnalytics;

TEST(ModeUsage, TheEightEventsAreMadeOnceInOrderWithTheirPlacementDimensions) {
    RecordingAnalytics analytics;
    ModeUsage usage;
    usage.add(0.1, AppMode::Model, std::nullopt, false);
    usage.add(0.2, AppMode::Export, PlacementMode::Gizmo, true);
    ASSERT_EQ(analytics.timed.size(), ModeUsage::kEventCount);
    analytics.flushTimedEvents();
    std::vector<std::string> names;
    for (const auto& event : analytics.events) {
        const std::string* mode = event.find("placement_mode", kDimensionsScope);
        const std::string* vr = event.find("vr_mode", kDimensionsScope);
        // Each event becomes one string of workflow, subcategory, type and subtype, with the
        // dimensions behind it, as in "AUTHORING/Tools/info/placement-mode Free true". The second
        // dimension is read only where the first exists, so the two have to come together.
        names.push_back(*event.find("event.workflow") + "/" + *event.find("event.subcategory") + "/" +
                        *event.find("event.type") + "/" + *event.find("event.subtype") +
                        (mode ? " " + *mode + " " + *vr : ""));
    }
    EXPECT_EQ(
        names,
        (std::vector<std::string>{
            "APP/Mode/info/modeling", "APP/Mode/info/rendering", "APP/Mode/info/export",
            "AUTHORING/Tools/info/placement-mode Gizmo false", "AUTHORING/Tools/info/placement-mode Surface false",
            "AUTHORING/Tools/info/placement-mode Free true", "AUTHORING/Tools/info/placement-mode Gizmo true",
            "AUTHORING/Tools/info/placement-mode Surface true"}));
}

TEST(ModeUsage, AFrameCountsFromTheStartOfTheFrameBeforeToItsModeAndToThePlacementModeOfTheViewInUse) {
    // These are indexes into analytics.timed and must keep the order that the test above fixes.
    // Free placement has an event for the headset only, so on the desktop it counts to the mode
    // alone.
    enum : int { Modeling, Rendering, Export, DesktopGizmo, DesktopSurface, HeadsetFree, HeadsetGizmo, HeadsetSurface };
    const struct {
        AppMode mode;
        std::optional<PlacementMode> placement;
        bool headset;
        std::vector<int> counted;
    } cases[] = {
        {AppMode::Model, PlacementMode::Gizmo, false, {Modeling, DesktopGizmo}},
        {AppMode::Capture, PlacementMode::Surface, false, {Rendering, DesktopSurface}},
        {AppMode::Export, PlacementMode::Free, false, {Export}},
        {AppMode::Model, std::nullopt, false, {Modeling}},
        {AppMode::Model, std::nullopt, true, {Modeling, HeadsetFree}},
        {AppMode::Model, PlacementMode::Free, true, {Modeling, HeadsetFree}},
        {AppMode::Model, PlacementMode::Gizmo, true, {Modeling, HeadsetGizmo}},
        {AppMode::Capture, PlacementMode::Surface, true, {Rendering, HeadsetSurface}},
        {AppMode::Model, PlacementMode::Guide, false, {Modeling}},
    };
    for (const auto& [mode, placement, headset, counted] : cases) {
        RecordingAnalytics analytics;
        ModeUsage usage;
        const bool invalid = placement == PlacementMode::Guide;
        std::optional<morvane::test::ExpectAssertion> refused;
        // Guide has no event. Each of the three frames is expected to report it, the first one
        // too, though that adds no time.
        if (invalid) refused.emplace("Invalid placement mode", 3);
        // The first frame follows none and adds nothing; a frame of any length adds all of it.
        for (const double frameStart : {10.0, 10.25, 12.75})
            usage.add(frameStart, mode, placement, headset);
        for (int index = 0; index < int(ModeUsage::kEventCount); ++index) {
            const bool expected = std::ranges::find(counted, index) != counted.end();
            // The second frame adds 0.25 and the third 2.5, together 2.75. These fractions are
            // exact in binary, so the sums can be compared without a tolerance.
            EXPECT_EQ(analytics.timed[size_t(index)]->accumulatedSeconds, expected ? 2.75 : 0)
                << "event " << index << " for mode " << int(mode) << ", placement "
                << (placement ? int(*placement) : -1) << (headset ? " in the headset" : " on the desktop");
        }
    }
}

TEST(ModeUsage, WithoutAnAnalyticsSystemTheTimeGoesNowhere) {
    ModeUsage usage;
    usage.add(1, AppMode::Model, PlacementMode::Gizmo, false);
    // The recorder appears only after the first frame. The second that passes until the next one
    // must still not produce an event.
    RecordingAnalytics analytics;
    usage.add(2, AppMode::Model, PlacementMode::Gizmo, false);
    analytics.flushTimedEvents();
    EXPECT_TRUE(analytics.events.empty());
}

} // namespace
} // namespace zq
