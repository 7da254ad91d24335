/*
 * Draws the interface scale slider alone and changes it twice, by a held drag and by typing, then
 * reads the percent that waits in g_signals. The PendingFloat lives outside the GUI lambda, so a
 * drag keeps its value from frame to frame.
 */
#include <gtest/gtest.h>

#include "editor/panels/preferences/PreferencesTabs.h"
#include "editor/settings/InterfaceSettings.h"
#include "engine/window/input/KeyCode.h"
#include "ui/widgets/basic/Containers.h"
#include "ui/widgets/testing/GuiDriver.h"

namespace zq {
namespace {

using zgui::test::GuiDriver;

TEST(UiScaleSlider, ItGivesTheScaleInRoundedPercentOnlyWhenTheDragEnds) {
    zgui::PendingFloat drag;
    GuiDriver driver([&] {
        const auto column = zgui::gui().add(zgui::Col{.zone = {.width = 600}});
        _guiUiScaleSlider(settings::uiScale2d, Signal::SetUiScale2d, drag, 1);
    });
    const std::vector<zgui::DrawItem> tracks = driver.itemsOf(zgui::LookKind::Slider);
    ASSERT_EQ(tracks.size(), 1u);
    const Rect2f track = tracks.front().contentBox;

    driver.moveTo({track.min.x + 1, track.center().y});
    driver.press();
    driver.frame();
    driver.moveTo({track.max.x - 1, track.center().y});
    driver.frame();
    EXPECT_FALSE(g_signals.pending(Signal::SetUiScale2d));
    driver.release();
    driver.frame();
    EXPECT_EQ(g_signals.pending(Signal::SetUiScale2d), 125);
    g_signals.publish();

    // A typed 1.05 is 105 percent, not 104.
    driver.click("1.00");
    // The field still reads 1.00, since nothing in this test applies the published 125 to the
    // setting.
    driver.type(U"1.05" + std::u32string{editCode(KeyCode::Enter, false)});
    driver.frame();
    // The float nearest to 1.05 is about 1.04999995, so a hundredfold that is cut off instead of
    // rounded would give 104.
    EXPECT_EQ(g_signals.pending(Signal::SetUiScale2d), 105);
}

} // namespace
} // namespace zq
