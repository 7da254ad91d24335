#include <gtest/gtest.h>

#include "editor/tools/alphas/AlphaTexturesManager.h"
#include "editor/tools/surface/SurfaceToolSettingsLayout.h"
#include "engine/gpu/Texture.h"
#include "engine/image/ImageFile.h"
#include "ui/widgets/testing/GuiDriver.h"

namespace morvane::test {
namespace {

using namespace zq;

/// Seventeen grey images, and alphas that have pictures but no device behind them.
struct TexturesPopover : testing::Test {
    BrushAlphaMaker::Override pictures{[](const AlphaImage&) {
        return BrushAlpha{.texture = std::make_shared<Texture>(), .thumbnail = std::make_shared<Texture>()};
    }};
    AlphaTexturesManager::Folders folders{.shipped = Path(PathRoot::TempDirectory, "popover/shipped"),
                                          .user = Path(PathRoot::TempDirectory, "popover/user")};

    TexturesPopover() {
        folders.shipped.createDirectory();
        Image image({.format = PixelFormat::R8, .width = 2, .height = 2});
        for (int i = 0; i < 17; ++i)
            EXPECT_TRUE(writePng(image, folders.shipped / fmt::format("a{:02}.png", i)));
    }
    ~TexturesPopover() override { folders.shipped.parent().deleteDirectory(); }

    static std::vector<zgui::DrawItem> pictures_(const zgui::test::GuiDriver& driver) {
        std::vector<zgui::DrawItem> found;
        for (const zgui::DrawItem& item : driver.drawList().items)
            if (item.look.picture.texture) found.push_back(item);
        return found;
    }
};

TEST_F(TexturesPopover, PagesThroughTheAlphasFifteenAtATimeAndAClickSelects) {
    AlphaTexturesManager alphas(folders);
    for (size_t i = 0; i < alphas.count(); ++i)
        while (!alphas.alpha(i))
            alphas.poll();
    zgui::test::GuiDriver driver([&] { guiTexturesPopover(alphas); });
    EXPECT_TRUE(driver.shows("1 / 2"));
    EXPECT_EQ(pictures_(driver).size(), 15u);

    driver.click(driver.iconAt(SvgIcon::ArrowRight));
    EXPECT_TRUE(driver.shows("2 / 2"));
    const std::vector<zgui::DrawItem> second = pictures_(driver);
    ASSERT_EQ(second.size(), 2u);
    driver.click(second[1].borderBox.center());
    EXPECT_EQ(alphas.selectedIndex(), 16u);
    EXPECT_TRUE(alphas.takeChanged());

    driver.click(driver.iconAt(SvgIcon::ArrowLeft));
    EXPECT_TRUE(driver.shows("1 / 2"));
}

} // namespace
} // namespace morvane::test
