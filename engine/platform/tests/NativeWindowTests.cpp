#include "engine/platform/NativeWindow.h"

#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/platform/testing/DesktopSettings.h"

// This comes last, because it defines common words as macros.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace morvane {
namespace {

using namespace std::chrono_literals;

/// A display that many tests share may turn a connection away while it is busy, so this asks again for a while.
Display* openDisplay() {
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (Display* display = XOpenDisplay(nullptr)) return display;
        std::this_thread::sleep_for(100ms);
    }
    throw std::runtime_error("This test needs a display, which scripts/test provides");
}

/// As a window manager does: a request for a window that was destroyed before it was served fails, and is no fault.
int ignoreErrors(Display*, XErrorEvent*) {
    return 0;
}

/// Stands in for a window manager over the children of one window of its own, so that other tests on the display
/// are left alone: it drops the first `dropped` requests to show a child and honours the rest. It may be slow to
/// serve them, as a loaded machine makes any window manager.
class WindowManager {
public:
    explicit WindowManager(int dropped) : m_display(openDisplay()), m_dropped(dropped) {
        XSetErrorHandler(ignoreErrors);
        m_frame = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 32, 32, 0, 0, 0);
        XSelectInput(m_display, m_frame, SubstructureRedirectMask);
        XMapWindow(m_display, m_frame);
        XSync(m_display, False);
        m_thread = std::thread([this] { serve(); });
    }

    ~WindowManager() {
        m_stop = true;
        m_thread.join();
        XDestroyWindow(m_display, m_frame);
        XCloseDisplay(m_display);
    }

    Window frame() const { return m_frame; }
    int requests() const { return m_requests; }

private:
    void serve() {
        while (!m_stop) {
            while (XPending(m_display) > 0) {
                XEvent event;
                XNextEvent(m_display, &event);
                if (event.type != MapRequest) continue;
                if (++m_requests > m_dropped) XMapWindow(m_display, event.xmaprequest.window);
            }
            XFlush(m_display);
            std::this_thread::sleep_for(1ms);
        }
    }

    Display* m_display;
    Window m_frame;
    const int m_dropped;
    std::atomic<int> m_requests = 0;
    std::atomic<bool> m_stop = false;
    std::thread m_thread;
};

TEST(NativeWindow, ShowsOnceTheWindowManagerHonoursARequestAndGivesUpAfterItsPatience) {
    constexpr int kEveryRequest = 1'000;
    // A request that is not answered at once is repeated, but not in a flood.
    constexpr auto kLeastRequestSpacing = 100ms;
    // A window manager that answers is waited for as long as a loaded machine may make it; one that never does is
    // given up on once the patience has run out, a little later on a loaded machine, but not much.
    constexpr auto kPatienceForAnAnswer = 120s;
    constexpr auto kPatienceForNone = 2s;
    constexpr auto kLatestGivingUp = kPatienceForNone + 30s;
    const struct {
        int dropped;
        bool shown;
    } cases[] = {{0, true}, {1, true}, {2, true}, {kEveryRequest, false}};
    for (const auto& [dropped, shown] : cases) {
        WindowManager manager(dropped);
        Display* display = openDisplay();
        const Window window = XCreateSimpleWindow(display, manager.frame(), 0, 0, 16, 16, 0, 0, 0);
        // Events of other kinds keep arriving while the window waits to be shown.
        XSelectInput(display, window, StructureNotifyMask | PropertyChangeMask);
        const auto start = std::chrono::steady_clock::now();
        const auto patience = shown ? kPatienceForAnAnswer : kPatienceForNone;
        EXPECT_EQ(showNativeWindow(display, window, patience), shown) << dropped << " requests dropped";
        const auto waited = std::chrono::steady_clock::now() - start;
        // A window manager that is slow to answer may be asked again before it does, and honours the repeat too.
        if (shown) EXPECT_GE(manager.requests(), dropped + 1) << dropped << " requests dropped";
        EXPECT_LE(manager.requests(), 1 + waited / kLeastRequestSpacing) << dropped << " requests dropped";
        if (!shown) {
            EXPECT_GE(waited, kPatienceForNone);
            EXPECT_LT(waited, kLatestGivingUp);
        }
        XDestroyWindow(display, window);
        XCloseDisplay(display);
    }
}

/// A top-level window that names `processId` as its client's, shown at once: no window manager serves the display.
Window windowOfProcess(Display* display, long processId, bool shown) {
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 16, 16, 0, 0, 0);
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&processId), 1);
    if (shown) XMapWindow(display, window);
    XSync(display, False);
    return window;
}

Window ownerOf(Display* display, Window window) {
    Window owner = None;
    return XGetTransientForHint(display, window, &owner) != 0 ? owner : None;
}

TEST(NativeWindow, TheShownWindowsOfAnotherProcessBecomeDialogsOfTheWindowThatOwnsThem) {
    // Beyond the largest process number that the system gives, so that no other test's window names it.
    constexpr long kDialogProcess = 0x7ffffff0;
    constexpr long kOtherProcess = kDialogProcess + 1;
    Display* display = openDisplay();
    const Window owner = windowOfProcess(display, kDialogProcess, true);
    EXPECT_FALSE(adoptNativeWindowsOf(display, owner, kDialogProcess)) << "the process shows nothing but the owner";

    const Window dialog = windowOfProcess(display, kDialogProcess, true);
    const Window hidden = windowOfProcess(display, kDialogProcess, false);
    const Window other = windowOfProcess(display, kOtherProcess, true);
    const Window alreadyOwned = windowOfProcess(display, kDialogProcess, true);
    XSetTransientForHint(display, alreadyOwned, dialog);
    EXPECT_TRUE(adoptNativeWindowsOf(display, owner, kDialogProcess));
    EXPECT_EQ(ownerOf(display, dialog), owner);
    EXPECT_EQ(ownerOf(display, hidden), None) << "a window that is not shown is left alone";
    EXPECT_EQ(ownerOf(display, other), None) << "another process's window is left alone";
    EXPECT_EQ(ownerOf(display, alreadyOwned), dialog) << "a dialog of the dialog keeps its owner";
    EXPECT_EQ(ownerOf(display, owner), None);
    EXPECT_FALSE(adoptNativeWindowsOf(display, owner, kDialogProcess)) << "nothing is left to adopt";

    for (const Window window : {owner, dialog, hidden, other, alreadyOwned})
        XDestroyWindow(display, window);
    XCloseDisplay(display);
}

TEST(NativeWindow, TheDoubleClickTimeIsTheOneThatTheDesktopsSettingsManagerPublishes) {
    using platform::test::PublishedSettings;
    Display* display = openDisplay();
    platform::test::DesktopSettingsManager manager;
    manager.withdraw();
    EXPECT_EQ(nativeDoubleClickTime(display), std::nullopt) << "no settings manager runs";

    const auto desktop = [](bool bigEndian, std::int32_t time) {
        return PublishedSettings(bigEndian)
            .text("Net/ThemeName", "Harbour")
            .colour("Gtk/Colour")
            .integer("Net/DndDragThreshold", 8)
            .integer("Net/DoubleClickTime", time)
            .integer("Net/CursorBlinkTime", 1200);
    };
    const struct {
        const char* what;
        std::vector<std::uint8_t> published;
        std::optional<std::chrono::milliseconds> time;
    } cases[] = {
        {"least significant byte first", desktop(false, 250).bytes(), 250ms},
        {"most significant byte first", desktop(true, 320).bytes(), 320ms},
        {"cut short within the time", desktop(false, 250).bytes(34), std::nullopt},
        {"no time among the settings", PublishedSettings().text("Net/ThemeName", "Harbour").bytes(), std::nullopt},
        {"a time of nothing", desktop(false, 0).bytes(), std::nullopt},
        {"a name that runs past the end", PublishedSettings().integer("Net/DoubleClickTime", 250).bytes(9),
         std::nullopt},
    };
    for (const auto& [what, published, time] : cases) {
        manager.publish(published);
        EXPECT_EQ(nativeDoubleClickTime(display), time) << what;
    }

    manager.withdraw();
    EXPECT_EQ(nativeDoubleClickTime(display), std::nullopt) << "the settings manager has gone";
    XCloseDisplay(display);
}

} // namespace
} // namespace morvane
