/*
 * Drives the about dialog through a GuiDriver and checks how it moves between its first page and
 * the credits, and how its heading and buttons look. Both tests draw a reference widget labelled
 * "@Beside" next to the dialog and compare styles with it, so no theme value is written down here.
 */
#include <gtest/gtest.h>

#include "editor/panels/GuiAbout.h"
#include "engine/core/Translations.h"
#include "ui/widgets/basic/Buttons.h"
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
    // The dialog function still runs in each frame after the close, so this frame stands for the
    // next opening.
    driver.frame();
    EXPECT_FALSE(driver.shows(wqt::lookup("About.TeamCreditsStart")));
    EXPECT_TRUE(driver.shows(wqt::lookup("About.ButtonCredits")));
}

/// The smallest drawn box about the text: the face of the button that carries it.
const zgui::DrawItem* faceOf(const GuiDriver& driver, std::string_view label) {
    const Rect2f text = driver.boxOf(label);
    const zgui::DrawItem* face = nullptr;
    for (const zgui::DrawItem& item : driver.drawList().items) {
        const Rect2f& box = item.borderBox;
        // The strict comparison of areas leaves out the text's own box, which contains both
        // corners too. With a text of 60 by 20, a button of 80 by 30 and a dialog of 600 by 400,
        // the areas are 1200, 2400 and 240000, and the button is the face.
        const bool holds = box.contains(text.min) && box.contains(text.max) && box.volume() > text.volume();
        if (holds && (!face || box.volume() < face->borderBox.volume())) face = &item;
    }
    return face;
}

TEST(AboutDialog, ItsButtonsAreFilledLikeTheDialogsOtherSecondaryButtons) {
    GuiDriver driver(
        [] {
            aboutDialogGui();
            zgui::gui().add(zgui::Button{.label = "@Beside", .variant = zgui::Button::Variant::Secondary});
        },
        {1680, 1000});
    const zgui::DrawItem* reference = faceOf(driver, "Beside");
    ASSERT_NE(reference, nullptr);
    for (const char* label : {"Dialog.Close", "About.ButtonCredits"}) {
        const zgui::DrawItem* face = faceOf(driver, wqt::lookup(label));
        ASSERT_NE(face, nullptr) << label;
        EXPECT_EQ(face->background, reference->background) << label;
        EXPECT_EQ(face->outline, reference->outline) << label;
        EXPECT_EQ(face->borderBox.height(), reference->borderBox.height()) << label;
    }
}

} // namespace
} // namespace zq
