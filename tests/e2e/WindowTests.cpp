#include <gtest/gtest.h>

#include "engine/reflect/ShellSettings.h"
#include "engine/window/PlatformWindowManager.h"
#include "tests/e2e/harness/RunningApp.h"
#include "tests/support/ScopedVariable.h"

namespace morvane::test {

TEST(DesktopWindow, ReturnsFromFullScreenToWhereItWas) {
    const Desktop desktop;
    const ScopedVariable display("DISPLAY", desktop.displayName());
    constexpr Vec2i kSize{1700, 1010};
    constexpr Vec2i kPosition{100, 50};
    settings::windowMaximized.set(false);
    settings::windowSize.set(kSize);
    settings::windowPos.set(kPosition);

    PlatformWindowManager windows;
    ASSERT_TRUE(windows.createWindow("Test"));
    const auto waitForPlace = [&](Vec2i position, Vec2i size) {
        waitUntil("the window's place", [&] {
            windows.pumpMessages();
            return windows.clientSize() == size && desktop.position(windows.window().nativeHandle()) == position;
        });
    };

    waitForPlace(kPosition, kSize);
    windows.setFullscreen(true);
    waitForPlace({0, 0}, {1920, 1080});
    windows.setFullscreen(false);
    waitForPlace(kPosition, kSize);
    EXPECT_EQ(settings::windowSize.get(), kSize);
}

} // namespace morvane::test
