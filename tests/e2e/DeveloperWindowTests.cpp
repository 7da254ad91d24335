#include <gmock/gmock.h>

#include "tests/e2e/harness/RunningApp.h"

namespace morvane::test {
namespace {

using testing::HasSubstr;
using testing::Not;

/// Where Dear ImGui draws its menu bar, and the first menu with its first item, in window pixels: its own font is 13
/// pixels high, with 4 between lines.
constexpr int kMenuBarHeight = 19;
constexpr Vec2i kFirstMenu{20, 9};
constexpr Vec2i kFirstItem{60, 30};

/// Over the empty scene, where the pointer lights nothing up.
constexpr Vec2i kRestingPlace{1200, 650};

/// Pixels of the rows from `top` to `bottom` that differ between the two pictures.
int differingPixels(const Screenshot& a, const Screenshot& b, int top, int bottom) {
    return test::differingPixels(a, b, {.corner = {0, top}, .end = {a.size().x, bottom}});
}

void pressF12(RunningApp& app) {
    app.tap("F12");
    app.waitForFrames(3);
}

TEST(DeveloperWindows, F12ShowsTheMenusWhoseWindowsReopenAtTheNextStart) {
    const Desktop desktop;
    const Installation installation;
    {
        RunningApp app(desktop, installation, {"--config", "developer", "--novr"});
        app.closeWelcome();
        app.moveTo(kRestingPlace);
        const Screenshot before = app.screenshot();
        pressF12(app);
        const Screenshot bar = app.screenshot();
        bar.save("e2e-developer-menu-bar");
        EXPECT_GT(differingPixels(before, bar, 0, kMenuBarHeight), app.size().x);
        EXPECT_EQ(differingPixels(before, bar, kMenuBarHeight + 1, app.size().y), 0);

        app.click(kFirstMenu);
        app.waitForFrames(2);
        app.screenshot().save("e2e-developer-menu-open");
        app.click(kFirstItem);
        app.waitForFrames(3);
        const Screenshot demo = app.screenshot();
        demo.save("e2e-developer-demo-window");
        EXPECT_GT(differingPixels(bar, demo, kMenuBarHeight + 1, app.size().y), 100'000);

        app.moveTo(kRestingPlace);
        pressF12(app);
        EXPECT_EQ(differingPixels(before, app.screenshot(), 0, app.size().y), 0);
        EXPECT_EQ(app.quit(), 0);
        EXPECT_THAT(app.log(), Not(HasSubstr("VUID")));
    }
    RunningApp again(desktop, installation, {"--config", "developer", "--novr"});
    again.closeWelcome();
    again.moveTo(kRestingPlace);
    const Screenshot hidden = again.screenshot();
    pressF12(again);
    const Screenshot reopened = again.screenshot();
    reopened.save("e2e-developer-demo-reopened");
    EXPECT_GT(differingPixels(hidden, reopened, kMenuBarHeight + 1, again.size().y), 100'000);
    EXPECT_EQ(again.quit(), 0);
}

TEST(DeveloperWindows, WithoutTheDeveloperConfigurationF12ShowsNothing) {
    const Desktop desktop;
    const Installation installation;
    RunningApp app(desktop, installation, {"--novr"});
    app.closeWelcome();
    app.moveTo(kRestingPlace);
    const Screenshot before = app.screenshot();
    pressF12(app);
    EXPECT_EQ(differingPixels(before, app.screenshot(), 0, app.size().y), 0);
    EXPECT_EQ(app.quit(), 0);
}

} // namespace
} // namespace morvane::test
