#include "engine/platform/NativeWindow.h"

#include <X11/Xlib.h>
#include <climits>
#include <thread>

namespace morvane {
namespace {

/// How often the window's state is asked for while it is not yet viewable.
constexpr std::chrono::milliseconds kPollInterval{5};
/// How long a map request may go unanswered before it is sent again.
constexpr std::chrono::milliseconds kRequestInterval{250};

bool isViewable(Display* display, Window window) {
    XWindowAttributes attributes;
    return XGetWindowAttributes(display, window, &attributes) != 0 && attributes.map_state == IsViewable;
}

} // namespace

bool showNativeWindow(void* connection, std::uint64_t handle, std::chrono::milliseconds patience) {
    auto* display = static_cast<Display*>(connection);
    const auto window = static_cast<Window>(handle);
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + patience;
    // Waiting for the window's visibility event instead would never end when the window manager drops the request
    // while other events keep arriving. Asking for the state is one round trip, and leaves the events queued.
    for (Clock::time_point request = Clock::now();; std::this_thread::sleep_for(kPollInterval)) {
        if (Clock::now() >= request) {
            XMapWindow(display, window);
            XFlush(display);
            request = Clock::now() + kRequestInterval;
        }
        if (isViewable(display, window)) return true;
        if (Clock::now() >= deadline) return false;
    }
}

bool isNativeKeyDown(void* display, std::uint32_t keycode) {
    // A bit for each keycode, the lowest bit of the first byte for keycode 0.
    char keys[32] = {};
    if (keycode >= sizeof(keys) * CHAR_BIT) return false;
    XQueryKeymap(static_cast<Display*>(display), keys);
    return (keys[keycode / CHAR_BIT] >> (keycode % CHAR_BIT)) & 1;
}

} // namespace morvane
