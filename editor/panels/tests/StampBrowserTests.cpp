#include <gtest/gtest.h>

#include <fmt/format.h>

#include "editor/panels/GuiVolumeShapeBrowser.h"
#include "editor/panels/SupportMenu.h"
#include "editor/tools/testing/FreshUserState.h"
#include "editor/tools/testing/WiredStampSources.h"
#include "ui/widgets/basic/Containers.h"
#include "ui/widgets/testing/GuiDriver.h"

namespace morvane::test {
namespace {

using namespace zq;
using zgui::SvgIcon;

/// More pages than any test here leaves the browser turned on by.
constexpr int kPagesLeftBehind = 4;
/// Enough for the listing of a folder and the reading of its seventeen thumbnails.
constexpr int kRounds = 64;

/// The browser over the user's stamp folders, from a fresh start.
struct StampBrowser : FreshUserState, WiredStampSources, testing::Test {
    /// As wide as the tool options that hold it.
    zgui::test::GuiDriver driver{[this] {
                                     const auto panel =
                                         zgui::gui().add(zgui::Col{.zone = {.width = kSupportPanelWidth}});
                                     GuiVolumeShapeBrowser(source);
                                 },
                                 {400, 600}};

    /// Runs the caches until the sources are idle, then draws what they list.
    void settle() {
        WiredStampSources::settle(kRounds);
        ASSERT_EQ(source.getBusyState(), VolumeShapeSource::BusyState::Idle);
        driver.frame();
        driver.frame();
    }
    /// Makes `folder` of the user's stamps, holding the files named, and opens it by its button at the top of the
    /// stamps, where it is the only folder.
    void openFolderWith(const std::string& folder, const std::vector<std::string>& files) {
        for (const std::string& file : files)
            ASSERT_NO_FATAL_FAILURE(touch(kUserStampDirectory / (folder + "/" + file)));
        ASSERT_TRUE(folders.setFolder(kUserStampDirectory));
        ASSERT_NO_FATAL_FAILURE(settle());
        // The page in view is the program's, which an earlier test may have left further on.
        for (int page = 0; page < kPagesLeftBehind; ++page)
            press(SvgIcon::ChevronLeft);
        ASSERT_NO_THROW(press(SvgIcon::Folder)) << "in the top folder";
        ASSERT_NO_FATAL_FAILURE(settle());
        ASSERT_EQ(folders.folder(), kUserStampDirectory / folder);
    }
    /// The stamps' cells on the page: their pictures, or the warning signs of those whose pictures cannot be read.
    size_t cells() const {
        size_t shown = 0;
        for (const zgui::DrawItem& item : driver.drawList().items)
            shown += item.look.customType == zgui::CustomButtonType::Model || item.look.icon == SvgIcon::MessageWarning;
        return shown;
    }
    void press(SvgIcon icon) {
        driver.click(driver.iconAt(icon));
        driver.frame();
        driver.frame();
    }
};

std::vector<std::string> stampFiles(int count, std::string_view extension = "zeltstamp") {
    std::vector<std::string> files;
    for (int stamp = 0; stamp < count; ++stamp)
        files.push_back(fmt::format("s{:02}.{}", stamp, extension));
    return files;
}

TEST_F(StampBrowser, SeventeenStampsMakeTwoPagesAndEachChevronStopsAtItsEnd) {
    ASSERT_NO_FATAL_FAILURE(openFolderWith("many", stampFiles(17)));
    ASSERT_EQ(folders.items().size(), 17u);
    EXPECT_EQ(cells(), 16u);
    press(SvgIcon::ChevronLeft);
    EXPECT_EQ(cells(), 16u) << "there is no page before the first";

    press(SvgIcon::ChevronRight);
    EXPECT_EQ(cells(), 1u);
    press(SvgIcon::ChevronRight);
    EXPECT_EQ(cells(), 1u) << "there is no page after the last";

    // The folder's title leads up, and a folder's button opens it at its first page.
    press(SvgIcon::ArrowLeft);
    ASSERT_NO_FATAL_FAILURE(settle());
    EXPECT_TRUE(folders.isAtStampRoot());
    ASSERT_NO_THROW(press(SvgIcon::Folder));
    ASSERT_NO_FATAL_FAILURE(settle());
    EXPECT_EQ(cells(), 16u);
}

TEST_F(StampBrowser, TheHeadingAtTheTopLeadsNowhere) {
    for (const std::string& file : stampFiles(17))
        ASSERT_NO_FATAL_FAILURE(touch(kUserStampDirectory / file));
    ASSERT_TRUE(folders.setFolder(kUserStampDirectory));
    ASSERT_NO_FATAL_FAILURE(settle());
    ASSERT_TRUE(folders.isAtStampRoot());
    for (int page = 0; page < kPagesLeftBehind; ++page)
        press(SvgIcon::ChevronLeft);
    const size_t onFirstPage = cells();
    // The shipped stamps share the top with the user's.
    for (int page = 0; page < kPagesLeftBehind; ++page)
        press(SvgIcon::ChevronRight);
    ASSERT_NE(cells(), onFirstPage);

    // At the top the title leads nowhere: the page stays, and the chevrons turn back.
    driver.click("All stamps");
    driver.frame();
    driver.frame();
    EXPECT_NE(cells(), onFirstPage);
    EXPECT_TRUE(folders.isAtStampRoot());
    for (int page = 0; page < kPagesLeftBehind; ++page)
        press(SvgIcon::ChevronLeft);
    EXPECT_EQ(cells(), onFirstPage);
}

TEST_F(StampBrowser, TheShapeInUseIsMarkedWhateverTheCaseOfItsPath) {
    ASSERT_NO_FATAL_FAILURE(openFolderWith("cased", stampFiles(2)));
    const std::vector<VolumeShapeItem> items = folders.items();
    ASSERT_EQ(items.size(), 2u);
    const auto looks = [&] {
        driver.frame();
        std::vector<uint32_t> backgrounds;
        for (const zgui::DrawItem& item : driver.drawList().items)
            if (item.look.customType == zgui::CustomButtonType::Model) backgrounds.push_back(item.background);
        return backgrounds;
    };
    const std::vector<uint32_t> unmarked = looks();
    ASSERT_EQ(unmarked.size(), 2u);
    ASSERT_TRUE(source.selectItem(items[1]));
    const std::vector<uint32_t> marked = looks();
    ASSERT_EQ(marked.size(), 2u);
    ASSERT_NE(marked[1], unmarked[1]) << "the shape in use stands out";
    EXPECT_EQ(marked[0], unmarked[0]);

    VolumeShapeItem shouted = items[1];
    std::string relative = shouted.m_path.relative();
    for (char& c : relative)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    shouted.m_path = Path(shouted.m_path.root(), relative);
    ASSERT_NE(shouted.m_path.relative(), items[1].m_path.relative());
    ASSERT_TRUE(source.selectItem(shouted));
    EXPECT_EQ(looks(), marked);
}

TEST_F(StampBrowser, ModulesThatAreNotOfferedStillTakeTheirPlacesOnThePages) {
    std::vector<std::string> files = stampFiles(15);
    files.push_back("a0.zqb");
    files.push_back("a1.zqb");
    ASSERT_NO_FATAL_FAILURE(openFolderWith("mixed", files));
    ASSERT_EQ(folders.items().size(), 17u);
    EXPECT_EQ(cells(), 14u) << "the two modules come first and are not shown";
    press(SvgIcon::ChevronRight);
    EXPECT_EQ(cells(), 1u);
}

TEST_F(StampBrowser, ALongFolderPathIsShortenedInTheTitleAndAShortOneIsShownWhole) {
    const std::string inner = "a folder whose name runs far wider than the title";
    ASSERT_NO_FATAL_FAILURE(touch(kUserStampDirectory / ("short/" + inner + "/s.zeltstamp")));
    ASSERT_NO_FATAL_FAILURE(openFolderWith("short", stampFiles(1)));
    EXPECT_TRUE(driver.shows("short"));

    ASSERT_NO_THROW(press(SvgIcon::Folder));
    ASSERT_NO_FATAL_FAILURE(settle());
    const std::string path = "short/" + inner;
    ASSERT_EQ(source.currentFolderLabel(), path);
    EXPECT_FALSE(driver.shows(path));
    std::string shortened;
    for (const zgui::DrawItem& item : driver.drawList().items)
        if (const std::string_view text = item.text.text.text(); text.ends_with("..."))
            shortened = std::string(text.substr(0, text.size() - 3));
    EXPECT_TRUE(path.starts_with(shortened) && shortened.size() < path.size()) << shortened;
    EXPECT_TRUE(driver.restingShows(driver.iconAt(SvgIcon::ArrowLeft), path)) << "the whole path is the tooltip";
}

} // namespace
} // namespace morvane::test
