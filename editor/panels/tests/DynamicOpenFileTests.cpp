#include <gtest/gtest.h>

#include "editor/panels/files/OpenFileDialog.h"
#include "editor/settings/InterfaceSettings.h"
#include "tests/support/LogCapture.h"
#include "ui/screens/JsonScreen.h"
#include "ui/widgets/testing/GuiDriver.h"

namespace zq {
namespace {

TEST(DynamicOpenFile, WhileTheSwitchIsOnTheBrowserDrawsTheScreenOfItsFile) {
    morvane::settings::useInAppFileDialog.set(true);
    OpenFileDialog dialog;
    zgui::test::GuiDriver driver{[&] {
                                     g_signals.publish();
                                     dialog.add(GuiAccessibleState{});
                                 },
                                 {1680, 1000}};
    raise(Signal::OpenFileDialog, DialogAction::Open);
    driver.frame();
    driver.frame();
    ASSERT_TRUE(dialog.isOpen());
    EXPECT_TRUE(driver.shows("Select a file"));

    const morvane::test::LogCapture log(morvane::LogLevel::Warning);
    showDynamicJson() = true;
    driver.frame();
    EXPECT_TRUE(driver.shows("Open a scene"));
    EXPECT_TRUE(driver.shows("Bear.zeltscene"));
    EXPECT_FALSE(driver.shows("Select a file"));
    EXPECT_EQ(log.lines(), std::vector<std::string>());

    showDynamicJson() = false;
    driver.frame();
    EXPECT_TRUE(driver.shows("Select a file"));
    EXPECT_FALSE(driver.shows("Open a scene"));
    raise(Signal::OpenFileDialog, DialogAction::Close);
    driver.frame();
    morvane::settings::useInAppFileDialog.set(false);
}

} // namespace
} // namespace zq
