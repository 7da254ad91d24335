#include <gtest/gtest.h>

#include "editor/feedback/GuideVisuals.h"

namespace morvane {
namespace {

TEST(GuideVisuals, GuidesFadeInAnEighthOfASecondAndOutWhenNoLongerAskedFor) {
    const struct {
        float frameSeconds;
        int framesToFull;
    } rates[] = {{1 / 32.f, 4}, {1 / 128.f, 16}, {0.5f, 1}};
    for (const auto& [seconds, framesToFull] : rates) {
        GuideVisuals guides;
        for (int frame = 1; frame <= framesToFull; ++frame) {
            guides.request(GuideVisuals::Guide::Grid);
            guides.draw({.seconds = seconds}, nullptr, nullptr);
            EXPECT_FLOAT_EQ(guides.fade(GuideVisuals::Guide::Grid), std::min(1.f, frame * seconds * 8)) << seconds;
        }
        guides.draw({.seconds = seconds}, nullptr, nullptr);
        EXPECT_FLOAT_EQ(guides.fade(GuideVisuals::Guide::Grid), std::max(0.f, 1 - seconds * 8)) << seconds;
    }
}

TEST(GuideVisuals, AHighlightShowsForItsTimeAndThenFades) {
    GuideVisuals guides;
    guides.extend(GuideVisuals::Timer::UndoFlash, 0.125f);
    guides.extend(GuideVisuals::Timer::UndoFlash, 2);
    for (int frame = 0; frame < 8; ++frame)
        guides.draw({.seconds = 0.125f}, nullptr, nullptr);
    // Capped at a second: the timer ran out in the last frame, which still saw it running.
    EXPECT_FLOAT_EQ(guides.fade(GuideVisuals::Timer::UndoFlash), 1);
    guides.draw({.seconds = 0.0625f}, nullptr, nullptr);
    EXPECT_FLOAT_EQ(guides.fade(GuideVisuals::Timer::UndoFlash), 0.5f);
}

TEST(GuideVisuals, AMarkerFadesInWhileRegisteredAndIsForgottenOnceFadedOut) {
    GuideVisuals guides;
    const uint64_t key = markerKey("Pivot");
    // Twice as fast as the guides: a quarter in each frame of 1/64 s.
    for (const float expected : {0.25f, 0.5f, 0.75f}) {
        guides.registerMarker(key, {Quat(), {1, 2, 3}, 0.01f}, {0, 1, 1, 1});
        guides.draw({.seconds = 1 / 64.f}, nullptr, nullptr);
        ASSERT_TRUE(guides.markerFade(key));
        EXPECT_FLOAT_EQ(*guides.markerFade(key), expected);
    }
    for (const float expected : {0.5f, 0.25f}) {
        guides.draw({.seconds = 1 / 64.f}, nullptr, nullptr);
        ASSERT_TRUE(guides.markerFade(key));
        EXPECT_FLOAT_EQ(*guides.markerFade(key), expected);
    }
    guides.draw({.seconds = 1 / 64.f}, nullptr, nullptr);
    EXPECT_FALSE(guides.markerFade(key));
}

TEST(GuideVisuals, MarkerKeysHashTheirNamesBelowTheirNumber) {
    EXPECT_EQ(markerKey(""), 5381u);
    EXPECT_EQ(markerKey("a"), 5381u * 33 + 'a');
    EXPECT_EQ(markerKey("a", 2), (uint64_t{2} << 32) | (5381u * 33 + 'a'));
    // Characters count as signed bytes.
    EXPECT_EQ(markerKey("\xff"), uint32_t(5381u * 33 - 1));
}

} // namespace
} // namespace morvane
