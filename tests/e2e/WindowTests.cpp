/*
 * Runs the window class inside the test's own process, against an X server and a window manager
 * that belong to the test. Each test points DISPLAY at that server and fills the window settings
 * before it creates the window, then changes the window's state or lets it settle. The waits pump
 * the messages in their conditions, since no application loop runs here to deliver the server's
 * events.
 */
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
            // The size comes from the program's side and the position from the server's, and they
            // may settle at different moments, so one poll has to find both right.
            return windows.clientSize() == size && desktop.position(windows.window().nativeHandle()) == position;
        });
    };

    waitForPlace(kPosition, kSize);
    windows.setFullscreen(true);
    waitForPlace({0, 0}, {1920, 1080});
    windows.setFullscreen(false);
    waitForPlace(kPosition, kSize);
    // The windowed size has to outlast the full-screen one, or 1920 by 1080 would stand in the
    // settings as the size to return to.
    EXPECT_EQ(settings::windowSize.get(), kSize);
}

TEST(DesktopWindow, WithoutAStoredSizeItStartsMaximisedAndStoresTheMaximisedSize) {
    const Desktop desktop;
    const ScopedVariable display("DISPLAY", desktop.displayName());
    settings::windowMaximized.set(false);
    settings::windowSize.set({0, 0});
    settings::windowPos.set({30, 30});

    PlatformWindowManager windows;
    ASSERT_TRUE(windows.createWindow("Test"));
    const WindowId window = windows.window().nativeHandle();
    waitUntil("the window maximised", [&] {
        windows.pumpMessages();
        // The server's state, the stored flag and the stored size may follow one another, so the
        // wait takes all three together.
        return desktop.hasState(window, "_NET_WM_STATE_MAXIMIZED_VERT") && settings::windowMaximized.get() &&
               settings::windowSize.get() == desktop.size(window);
    });
    // The smaller component is negative as soon as either side falls short: 1918 by 1058 leaves
    // 238 and 58, so 58 passes, while a height of 990 would give -10.
    EXPECT_GE(minComponent(settings::windowSize.get() - Vec2i(1680, 1000)), 0);
}

TEST(DesktopWindow, MinimisedItIsStoredAsHiddenAndKeepsItsSizeUntilItComesBack) {
    const Desktop desktop;
    const ScopedVariable display("DISPLAY", desktop.displayName());
    constexpr Vec2i kSize{1700, 1010};
    settings::windowMaximized.set(false);
    settings::windowSize.set(kSize);
    settings::windowPos.set({100, 50});

    PlatformWindowManager windows;
    ASSERT_TRUE(windows.createWindow("Test"));
    const WindowId window = windows.window().nativeHandle();
    const auto waitFor = [&](std::string_view what, bool hidden) {
        waitUntil(what, [&] {
            windows.pumpMessages();
            return windows.isMinimised() == hidden && settings::windowVisible.get() == !hidden &&
                   windows.clientSize() == kSize;
        });
    };
    waitFor("the window shown", false);
    desktop.xdotool({"windowminimize", std::to_string(window)});
    waitFor("the window minimised", true);
    EXPECT_EQ(settings::windowSize.get(), kSize);
    // With --sync the tool returns once the window is active, but the program still has to pump
    // the events, hence the wait after it.
    desktop.xdotool({"windowactivate", "--sync", std::to_string(window)});
    waitFor("the window back", false);
    EXPECT_EQ(settings::windowSize.get(), kSize);
}

} // namespace morvane::test
