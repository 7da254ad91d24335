#pragma once

#include <chrono>
#include <cstdint>

namespace morvane {

/// Asks the display to show the top-level window `window` of the connection `display` (an X11 `Display*`), and waits
/// until the window is viewable, for at most `patience`. Answers whether it is. A window manager that is still
/// starting can drop the request, so it is repeated while the window stays unmapped. Main thread.
bool showNativeWindow(void* display, std::uint64_t window, std::chrono::milliseconds patience);

/// Whether the key with the window system's `keycode` is down on the keyboard of `display` now, whichever window has
/// the keyboard. One round trip. Main thread.
bool isNativeKeyDown(void* display, std::uint32_t keycode);

} // namespace morvane
