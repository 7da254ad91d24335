#include <gtest/gtest.h>

#include "editor/panels/GuiAbout.h"
#include "engine/core/Translations.h"
#include "ui/widgets/basic/Text.h"
#include "ui/widgets/testing/GuiDriver.h"

namespace zq {
namespace {

using zgui::test::GuiDriver;

TEST(AboutDialog, TheCreditsTakeASmallHeadingAndTheCloseButtonLeavesTheLegalNoticeForTheNextOpening) {
    GuiDriver driver(
        [] {
            aboutDialogGui();
            zgui::gui().add(zgui::Heading{.label = "@Beside", .zone = {.size = zgui::Size::XSmall}});
        },
        {1680, 1000});
    EXPECT_FALSE(driver.shows(wqt::lookup("About.TeamCreditsStart")));
    driver.click(wqt::lookup("About.ButtonCredits"));
    driver.frame();
    const zgui::DrawItem* heading = driver.find(wqt::lookup("About.TeamCreditsStart"));
    ASSERT_NE(heading, nullptr);
    EXPECT_EQ(heading->text.style.size, driver.find("Beside")->text.style.size);
    EXPECT_TRUE(driver.shows(wqt::lookup("About.ButtonLegal")));

    driver.click(wqt::lookup("Dialog.Close"));
    driver.frame();
    EXPECT_FALSE(driver.shows(wqt::lookup("About.TeamCreditsStart")));
    EXPECT_TRUE(driver.shows(wqt::lookup("About.ButtonCredits")));
}

} // namespace
} // namespace zq
