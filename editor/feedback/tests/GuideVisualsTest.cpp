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

} // namespace
} // namespace morvane
