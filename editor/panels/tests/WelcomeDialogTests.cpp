/*
 * Runs the welcome dialog frame by frame under a GUI driver and checks its recent list, help links
 * and Clear button. A test raises the open signal, runs frames, then reads the draw list or
 * clicks, and the results show up in the settings, the chosen path and the recorded scene events.
 * The settings and chosen path outlive a test, so the fixture fills them before each one and
 * resets them after.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "editor/panels/DocumentCommands.h"
#include "editor/panels/GuiWelcome.h"
#include "editor/settings/DocumentSettings.h"
#include "editor/settings/InterfaceSettings.h"
#include "engine/core/PendingFile.h"
#include "engine/core/Translations.h"
#include "engine/window/testing/ScriptedDialogs.h"
#include "tests/support/TextsOverride.h"
#include "ui/theme/ColorToken.h"
#include "ui/widgets/Metrics.h"
#include "ui/widgets/testing/GuiDriver.h"

namespace zq {
namespace {

using zgui::test::GuiDriver;

// Only the last extension is cut: "Robot.old.zelt" gives "Robot.old". A name that is nothing but
// an extension stays whole, and a path without a file name gives "\x01", so the label is never
// empty.
TEST(WelcomeDialog, ARecentSceneIsListedByItsNameAndNeverByAnEmptyText) {
    const struct {
        const char* path;
        const char* label;
    } cases[] = {
        {"/art/Robot.zelt", "Robot"},
        {"/art/Robot.old.zelt", "Robot.old"},
        {"/art/.zelt", ".zelt"},
        {"Robot", "Robot"},
        {"/art/", "\x01"},
        {"", "\x01"},
    };
    for (const auto& [path, label] : cases)
        EXPECT_EQ(recentProjectLabel(path), label) << path;
}

struct RecentScenes : ::testing::Test {
    RecentScenes() {
        // The directory comes first because otherRobot lies in a subfolder, "old", that does not
        // exist yet. No file is written for gone.
        for (const Path& file : {robot, otherRobot})
            EXPECT_TRUE(file.parent().createDirectory() && replaceFile(file, "scene"));
        // Newest first, with the missing scene in the middle, so dropping it must also keep the
        // order of the two around it.
        settings::recentDocuments.set({robot.toString(), gone.toString(), otherRobot.toString()});
        settings::selectedWelcomeTab.set(1);
    }
    // Puts back the empty list, tab 0 and no chosen path, so the next test does not inherit them.
    ~RecentScenes() override {
        settings::recentDocuments.set({});
        settings::selectedWelcomeTab.set(0);
        chosenDocumentPath().reset();
        folder.deleteDirectory();
    }
    std::vector<std::string> recent() const { return settings::recentDocuments.get(); }
    /// Newest first.
    std::vector<Rect2f> robotsShown() const {
        std::vector<Rect2f> boxes;
        for (const zgui::DrawItem& item : driver.drawList().items)
            if (item.text.text.text() == std::string("Robot")) boxes.push_back(item.contentBox);
        // Up is +y, so the larger min.y is the higher row.
        std::ranges::sort(boxes, [](const Rect2f& a, const Rect2f& b) { return a.min.y > b.min.y; });
        return boxes;
    }

    // The scene paths are built from folder, so it must stay declared before them.
    Path folder = Path::createTempDirectory("recent").value();
    Path robot = folder / "Robot.zelt", otherRobot = folder / "old/Robot.zelt", gone = folder / "Gone.zelt";
    WelcomeDialog dialog;
    std::vector<SceneEvent> sceneCommands;
    GuiDriver driver{[this] {
                         // Publishing comes before the layout, so a signal raised between frames
                         // reaches the dialog in the next one.
                         g_signals.publish();
                         dialog._add(GuiAccessibleState{});
                         if (const std::optional<int32_t> scene = g_signals.pending(Signal::Scene))
                             sceneCommands.push_back(static_cast<SceneEvent>(*scene));
                     },
                     {1680, 1000}};
};

TEST_F(RecentScenes, MissingOnesGoWhenItOpensAndTheOthersOpenFromTheList) {
    raise(Signal::WelcomeMenu, DialogAction::Open);
    driver.frame();
    // The missing path leaves the stored setting itself, not just the drawn list.
    EXPECT_EQ(recent(), (std::vector{robot.toString(), otherRobot.toString()}));
    driver.frame();
    EXPECT_FALSE(driver.shows("Gone"));
    // Two scenes of one name are both listed, the newer above.
    ASSERT_EQ(robotsShown().size(), 2u);
    // Index 1 is the lower row, the older scene. Its path tells it apart from the other "Robot".
    driver.click(robotsShown()[1].center());
    EXPECT_EQ(chosenDocumentPath(), Path::external(otherRobot.toString()));
    EXPECT_EQ(sceneCommands, std::vector{SceneEvent::OpenDirect});
}

TEST_F(RecentScenes, OneIsRemovedFromItsMenuAndAllByClearing) {
    raise(Signal::WelcomeMenu, DialogAction::Open);
    driver.frame();
    driver.frame();
    // A secondary click on the row opens the menu that holds Remove.
    driver.click(robotsShown()[0].center(), &zgui::ZoneInput::secondary);
    driver.click(wqt::lookup("WelcomeMenu.RecentMenuItem.Remove"));
    EXPECT_EQ(recent(), std::vector{otherRobot.toString()});
    EXPECT_EQ(robotsShown().size(), 1u);

    driver.click(wqt::lookup("WelcomeMenu.Clear"));
    EXPECT_TRUE(recent().empty());
    // The setting is already empty; one more frame redraws the list from it.
    driver.frame();
    EXPECT_TRUE(robotsShown().empty());
    EXPECT_TRUE(driver.shows(wqt::lookup("WelcomeMenu/New")));

    // A tab that is not one shows neither list.
    settings::selectedWelcomeTab.set(2);
    driver.frame();
    EXPECT_FALSE(driver.shows(wqt::lookup("WelcomeMenu/LinksTitle")));
    EXPECT_FALSE(driver.shows(wqt::lookup("WelcomeMenu.Clear")));
    EXPECT_TRUE(driver.shows(wqt::lookup("WelcomeMenu/Open")));
}

/// A language whose help links all lead somewhere, while it lives.
struct LinkedLanguage : morvane::test::TextsOverride {
    LinkedLanguage()
        : TextsOverride(R"({
            "GoUrl.WhatsNew": {"__value__": "https://news.test/"},
            "GoUrl.Castrelle-3D-tutorials-Formwell": {"__value__": "https://tutorials.test/"},
            "GoUrl.Castrelle-3D-doc-Formwell": {"__value__": "https://guide.test/"},
            "GoUrl.Castrelle-3D-doc-FormwellVR": {"__value__": "https://headset.test/"},
            "GoUrl.Castrelle-3D-doc-Shortcuts": {"__value__": "https://keys.test/"}})") {}
};

TEST_F(RecentScenes, EachHelpLinkShowsItsIconAndOpensItsPageBelowASpacedTitle) {
    // Must outlive the frames and clicks below, as the links lead to these addresses only while it
    // lives.
    const LinkedLanguage linked;
    morvane::test::ScriptedDialogs desktop;
    settings::selectedWelcomeTab.set(0);
    raise(Signal::WelcomeMenu, DialogAction::Open);
    driver.frame();
    driver.frame();
    // Below the tab's text: the rest of the tab bar, the column's spacing after its leading spacer (12), and the
    // title's own margin (12). Up is +y.
    const Rect2f tab = driver.boxOf(wqt::lookup("Tt.WelcomeMenu.WelcomeTab"));
    const auto& drawn = driver.drawList().items;
    const auto title = std::ranges::find_if(drawn, [](const zgui::DrawItem& item) {
        return item.text.text.text() == wqt::lookup("WelcomeMenu/LinksTitle");
    });
    ASSERT_NE(title, drawn.end());
    // The two 12s leave 22 for the rest of the tab bar.
    EXPECT_FLOAT_EQ(tab.min.y - title->borderBox.max.y, 46);
    const struct {
        const char* label;
        SvgIcon icon;
        const char* address;
    } links[] = {
        {"WelcomeMenu/ReleaseNotes", SvgIcon::ListFlat, "https://news.test/"},
        {"WelcomeMenu/VideoTutorials", SvgIcon::YouTube, "https://tutorials.test/"},
        {"WelcomeMenu/UserGuide", SvgIcon::MessageInfo, "https://guide.test/"},
        {"WelcomeMenu/SettingUpVr", SvgIcon::Wrench, "https://headset.test/"},
        {"WelcomeMenu.KeyboardShortcuts", SvgIcon::Keyboard, "https://keys.test/"},
    };
    for (const auto& [label, icon, address] : links) {
        // Looked up again for each link, since the click at the end of a pass draws new frames.
        const Rect2f option = driver.boxOf(wqt::lookup(label));
        const auto& items = driver.drawList().items;
        const auto drawnIcon = std::ranges::find_if(items, [&](const zgui::DrawItem& item) {
            // The icon sits beside its label, so only their vertical ranges have to overlap.
            return item.look.icon == icon && item.borderBox.max.y > option.min.y && item.borderBox.min.y < option.max.y;
        });
        ASSERT_NE(drawnIcon, items.end()) << label;
        // The links are options of the medium size, whose icons are one class smaller.
        EXPECT_FLOAT_EQ(drawnIcon->borderBox.size().y, zgui::kIconSize[zgui::Size::Small]) << label;
        // Emptied so that the check below sees just this link's address.
        desktop.opened.clear();
        driver.click(option.center());
        EXPECT_EQ(desktop.opened, std::vector<std::string>{address}) << label;
    }
}

TEST_F(RecentScenes, ClearingIsAFilledNegativeButton) {
    // Set before the first frame, so the button is drawn with the colors of the table compared
    // below.
    driver.input.theme = zgui::kDarkTheme;
    raise(Signal::WelcomeMenu, DialogAction::Open);
    driver.frame();
    driver.frame();
    const Rect2f label = driver.boxOf(wqt::lookup("WelcomeMenu.Clear"));
    const zgui::DrawItem* box = nullptr;
    // With no break, the last matching pill in the draw list is the one kept.
    for (const zgui::DrawItem& item : driver.drawList().items)
        if (item.look.kind == zgui::LookKind::Pill && item.borderBox.contains(label.center())) box = &item;
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->background,
              zgui::colorTableForTheme(zgui::kDarkTheme)[zgui::ColorToken::negative_background_default]);
}

} // namespace
} // namespace zq
