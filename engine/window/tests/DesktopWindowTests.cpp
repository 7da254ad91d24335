/*
 * Checks how windows are placed, refused, resized and tied to dialogs. The `DesktopWindow` tests
 * open real windows through GLFW and so need a display; the last test makes do with a headless
 * window. Window settings belong to the whole process, so a test that depends on a stored position
 * or size sets it before the window is created. What the window system does arrives later as
 * events, so the tests that wait for it poll until a deadline.
 */
#include <gtest/gtest.h>

#include <GLFW/glfw3.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "engine/platform/testing/DesktopSettings.h"
#include "engine/reflect/ShellSettings.h"
#include "engine/window/DesktopWindow.h"
#include "engine/window/PlatformWindowManager.h"
#include "engine/window/input/InputQueue.h"
#include "tests/support/ExpectAssertion.h"

// This comes last, because it defines common words as macros.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace morvane {
namespace {

TEST(DesktopWindow, AWindowThatWouldReachPastTheScreenIsMovedBackOntoIt) {
    settings::windowMaximized.set(false);
    settings::windowSize.set({800, 600});
    // Where it stood on a larger screen.
    constexpr Vec2i kStored{3000, 2000};
    settings::windowPos.set(kStored);
    InputQueue input;
    ResultOf<std::unique_ptr<Window>> window =
        openDesktopWindow("Placement", input, {.resized = [](Vec2i) {}, .closeRequested = [] {}});
    ASSERT_TRUE(window) << window.error().text();
    Vec2i origin, area;
    glfwGetMonitorWorkarea(glfwGetPrimaryMonitor(), &origin.x, &origin.y, &area.x, &area.y);
    // The window reports where it went.
    for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
         settings::windowPos.get() == kStored && std::chrono::steady_clock::now() < deadline;
         std::this_thread::sleep_for(std::chrono::milliseconds(5)))
        (*window)->pollEvents();

    // The loop above also ends at its deadline. The position is then still the stored one, and the
    // checks below judge that.
    const Vec2i position = settings::windowPos.get(), size = settings::windowSize.get();
    EXPECT_GE(minComponent(position - origin), 0);
    // The far corner has to lie inside the work area too. On an area of 1920 by 1080 at the
    // origin, a window of 800 by 600 may stand at (1120, 480) at most.
    EXPECT_GE(minComponent(origin + area - position - size), 0);
}

TEST(DesktopWindow, AWindowThatTheLibraryRefusesIsReportedAsUnableToCreateWindow) {
    // A library that has started keeps the hints it was given, and a context interface that does not exist makes it
    // refuse every window.
    ASSERT_TRUE(glfwInit());
    glfwWindowHint(GLFW_CONTEXT_CREATION_API, 0);
    // Has to exist before the window is asked for, since the failure is reported during that call.
    const test::ExpectAssertion reported("Unable to create window", 1);
    InputQueue input;
    const ResultOf<std::unique_ptr<Window>> window =
        openDesktopWindow("Refused", input, {.resized = [](Vec2i) {}, .closeRequested = [] {}});
    ASSERT_FALSE(window);
    EXPECT_EQ(std::string(window.error().text()), "Unable to create window");
}

TEST(DesktopWindow, ClicksAreADoubleClickWithinTheDesktopsDoubleClickTime) {
    settings::windowPos.set({0, 0});
    // Opens a new window with a new queue on each call, so that the second call meets the settings
    // published in between.
    const auto timeOfAWindow = [] {
        InputQueue input;
        ResultOf<std::unique_ptr<Window>> window =
            openDesktopWindow("Double click", input, {.resized = [](Vec2i) {}, .closeRequested = [] {}});
        EXPECT_TRUE(window) << window.error().text();
        return input.doubleClickTime();
    };
    platform::test::DesktopSettingsManager manager;
    // Without this, a settings manager already present on the display could supply its own time
    // for the first window.
    manager.withdraw();
    EXPECT_EQ(timeOfAWindow(), kDoubleClickTime) << "without a settings manager";
    manager.publish(platform::test::PublishedSettings().integer("Net/DoubleClickTime", 320).bytes());
    EXPECT_EQ(timeOfAWindow(), std::chrono::milliseconds(320));
}

TEST(DesktopWindow, AWindowThatTheDialogsProcessShowsWhileTheWindowWaitsBecomesItsDialog) {
    settings::windowPos.set({0, 0});
    PlatformWindowManager windows;
    ASSERT_TRUE(windows.createWindow("Dialog owner"));
    ASSERT_TRUE(windows.hasDesktopWindow());
    // Beyond the largest process number that the system gives, so that no other test's window names it.
    constexpr long kDialogProcess = 0x7ffffff2;
    // A connection of the test's own, apart from the window's, as another program would have. The
    // types below are written `::Window` because plain `Window` is the engine's class here.
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    // The dialog's program shows its window a while after it started, as the window waits.
    ::Window dialog = None;
    ::Window owner = None;
    const auto givingUp = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    // The function is called again and again during the wait and ends it by returning true. Its
    // first call creates the dialog; all calls then look for the owner.
    windows.waitForDialog(
        [&] {
            if (dialog == None) {
                dialog = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 16, 16, 0, 0, 0);
                // Xlib takes properties of format 32 as an array of `long`, whatever the size of
                // `long` is, hence the type of `kDialogProcess`.
                XChangeProperty(display, dialog, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32,
                                PropModeReplace, reinterpret_cast<const unsigned char*>(&kDialogProcess), 1);
                XMapWindow(display, dialog);
                XSync(display, False);
            }
            if (XGetTransientForHint(display, dialog, &owner) == 0) owner = None;
            // The deadline turns an owner that is never set into a failed comparison below instead
            // of an endless wait.
            return owner != None || std::chrono::steady_clock::now() >= givingUp;
        },
        kDialogProcess);
    EXPECT_EQ(owner, windows.window().nativeHandle());
    XDestroyWindow(display, dialog);
    XCloseDisplay(display);
}

TEST(PlatformWindowManager, ASizeSetOutsideFullScreenIsKeptForTheNextStartAndTheSameSizeChangesNothing) {
    // Differs from the sizes used below, so that finding 1024 by 768 in the setting later shows
    // that `setWindowSize` stored it.
    settings::windowSize.set({1700, 1010});
    PlatformWindowManager windows;
    windows.createHeadlessWindow({800, 600});
    std::vector<Vec2i> resized;
    windows.resizeHandler = [&](Vec2i size) { resized.push_back(size); };

    windows.setWindowSize({1024, 768});
    EXPECT_EQ(windows.clientSize(), Vec2i(1024, 768));
    EXPECT_EQ(settings::windowSize.get(), Vec2i(1024, 768));
    // `back()` needs at least one element, so an empty list has to end the test here.
    ASSERT_FALSE(resized.empty());
    EXPECT_EQ(resized.back(), Vec2i(1024, 768));

    // Emptied so that any entry after this comes from the repeated call.
    resized.clear();
    windows.setWindowSize({1024, 768});
    EXPECT_TRUE(resized.empty()) << "the window already has that size";

    windows.setFullscreen(true);
    windows.setWindowSize({1920, 1080});
    EXPECT_EQ(windows.clientSize(), Vec2i(1920, 1080));
    // In full screen the client size follows the call, while the setting keeps the 1024 by 768
    // from before.
    EXPECT_EQ(settings::windowSize.get(), Vec2i(1024, 768)) << "the screen's size is no size to start with";
    resized.clear();
    windows.setWindowSize({1920, 1080});
    EXPECT_TRUE(resized.empty());
    windows.setFullscreen(false);
}

} // namespace
} // namespace morvane
