#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>

#include "engine/platform/TabletInput.h"

// These come last, because they define common words as macros.
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

namespace morvane {
namespace {

int lastError = 0;

int keepError(Display*, XErrorEvent* error) {
    lastError = error->error_code;
    return 0;
}

/// Whether this client may take the window's touches: only one client of a window may.
bool canTakeTouches(Display* display, Window window) {
    std::array<unsigned char, XIMaskLen(XI_LASTEVENT)> mask{};
    for (const int type : {XI_TouchBegin, XI_TouchUpdate, XI_TouchEnd})
        XISetMask(mask.data(), type);
    XIEventMask selection{XIAllMasterDevices, static_cast<int>(mask.size()), mask.data()};
    lastError = 0;
    const auto previous = XSetErrorHandler(keepError);
    XISelectEvents(display, window, &selection, 1);
    XSync(display, False);
    XSetErrorHandler(previous);
    if (lastError != 0) return false;
    // Gives them up again.
    mask.fill(0);
    XISelectEvents(display, window, &selection, 1);
    XSync(display, False);
    return true;
}

// With multi-touch off, a touch must reach the window as the pointer, which the display does only while no client
// takes the touches.
TEST(TabletSource, TakesTheWindowsTouchesOnlyWhileAskedTo) {
    // A display that many tests share may turn a connection away while it is busy, so this asks again for a while.
    Display* display = XOpenDisplay(nullptr);
    for (int attempt = 0; !display && attempt < 50; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        display = XOpenDisplay(nullptr);
    }
    if (!display) throw std::runtime_error("This test needs a display, which scripts/test provides");
    int major = 2, minor = 2;
    ASSERT_EQ(XIQueryVersion(display, &major, &minor), Success);
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 64, 64, 0, 0, 0);
    XSync(display, False);

    {
        const std::unique_ptr<TabletSource> source = TabletSource::open(window);
        ASSERT_TRUE(source);
        source->poll();
        EXPECT_FALSE(source->hasTablet());
        EXPECT_FALSE(canTakeTouches(display, window));
        source->takeTouches(false);
        EXPECT_TRUE(canTakeTouches(display, window));
        source->takeTouches(true);
        EXPECT_FALSE(canTakeTouches(display, window));
    }
    EXPECT_TRUE(canTakeTouches(display, window));
    XDestroyWindow(display, window);
    XCloseDisplay(display);
}

} // namespace
} // namespace morvane
