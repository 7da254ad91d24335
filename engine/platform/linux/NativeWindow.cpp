#include "engine/platform/NativeWindow.h"

#include <X11/Xlib.h>
#include <climits>
#include <iterator>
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

std::uint32_t nativePointerButtonsDown(void* display, std::uint64_t window) {
    Window root = 0, child = 0;
    int rootX = 0, rootY = 0, x = 0, y = 0;
    unsigned int state = 0;
    if (!display || !window) return 0;
    // The answer holds the buttons whatever screen the pointer is on; only its positions depend on that.
    XQueryPointer(static_cast<Display*>(display), static_cast<Window>(window), &root, &child, &rootX, &rootY, &x, &y,
                  &state);
    constexpr unsigned int kButtonMasks[] = {Button1Mask, Button2Mask, Button3Mask};
    std::uint32_t down = 0;
    for (std::uint32_t index = 0; index < std::size(kButtonMasks); ++index)
        if (state & kButtonMasks[index]) down |= 1u << index;
    return down;
}

} // namespace morvane
