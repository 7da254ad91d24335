#include <gtest/gtest.h>

#include <algorithm>

#include "editor/panels/DocumentCommands.h"
#include "editor/panels/GuiWelcome.h"
#include "editor/settings/DocumentSettings.h"
#include "editor/settings/InterfaceSettings.h"
#include "engine/core/PendingFile.h"
#include "engine/core/Translations.h"
#include "ui/widgets/testing/GuiDriver.h"

namespace zq {
namespace {

using zgui::test::GuiDriver;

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
        for (const Path& file : {robot, otherRobot})
            EXPECT_TRUE(file.parent().createDirectory() && replaceFile(file, "scene"));
        settings::recentDocuments.set({robot.toString(), gone.toString(), otherRobot.toString()});
        settings::selectedWelcomeTab.set(1);
    }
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
        std::ranges::sort(boxes, [](const Rect2f& a, const Rect2f& b) { return a.min.y > b.min.y; });
        return boxes;
    }

    Path folder = Path::createTempDirectory("recent").value();
    Path robot = folder / "Robot.zelt", otherRobot = folder / "old/Robot.zelt", gone = folder / "Gone.zelt";
    WelcomeDialog dialog;
    std::vector<SceneCommand> sceneCommands;
    GuiDriver driver{[this] {
                         g_signals.publish();
                         dialog.add(GuiAccessibleState{});
                         if (const std::optional<int32_t> scene = g_signals.pending(Signal::Scene))
                             sceneCommands.push_back(static_cast<SceneCommand>(*scene));
                     },
                     {1680, 1000}};
};

TEST_F(RecentScenes, MissingOnesGoWhenItOpensAndTheOthersOpenFromTheList) {
    raise(Signal::WelcomeMenu, DialogAction::Open);
    driver.frame();
    EXPECT_EQ(recent(), (std::vector{robot.toString(), otherRobot.toString()}));
    driver.frame();
    EXPECT_FALSE(driver.shows("Gone"));
    // Two scenes of one name are both listed, the newer above.
    ASSERT_EQ(robotsShown().size(), 2u);
    driver.click(robotsShown()[1].center());
    EXPECT_EQ(chosenDocumentPath(), Path::external(otherRobot.toString()));
    EXPECT_EQ(sceneCommands, std::vector{SceneCommand::OpenDirect});
}

TEST_F(RecentScenes, OneIsRemovedFromItsMenuAndAllByClearing) {
    raise(Signal::WelcomeMenu, DialogAction::Open);
    driver.frame();
    driver.frame();
    driver.click(robotsShown()[0].center(), &zgui::ZoneInput::secondary);
    driver.click(wqt::lookup("WelcomeMenu.RecentMenuItem.Remove"));
    EXPECT_EQ(recent(), std::vector{otherRobot.toString()});
    EXPECT_EQ(robotsShown().size(), 1u);

    driver.click(wqt::lookup("WelcomeMenu.Clear"));
    EXPECT_TRUE(recent().empty());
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

} // namespace
} // namespace zq
