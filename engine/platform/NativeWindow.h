#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace morvane {

/// Asks the display to show the top-level window `window` of the connection `display` (an X11 `Display*`), and waits
/// until the window is viewable, for at most `patience`. Answers whether it is. A window manager that is still
/// starting can drop the request, so it is repeated while the window stays unmapped. Main thread.
bool showNativeWindow(void* display, std::uint64_t window, std::chrono::milliseconds patience);

/// Makes the viewable top-level windows of the process `processId` on `display` that belong to no window yet the
/// dialogs of `owner`, which a window manager then keeps in front of it, also when `owner` is clicked. Answers whether
/// there was any. A few round trips. Main thread.
bool adoptNativeWindowsOf(void* display, std::uint64_t owner, int processId);

/// Whether the key with the window system's `keycode` is down on the keyboard of `display` now, whichever window has
/// the keyboard. One round trip. Main thread.
bool isNativeKeyDown(void* display, std::uint32_t keycode);

/// The pointer buttons of `display` that are down now, whichever client they were pressed over and whether or not
/// that client has been sent the press yet: the left, middle and right button in bits 0, 1 and 2, 0 when the display
/// cannot be asked. `window` is a window of the connection's. One round trip. Main thread.
std::uint32_t nativePointerButtonsDown(void* display, std::uint64_t window);

/// The double-click time that the desktop's settings manager publishes for the default screen of `display`, none when
/// no manager runs, it publishes none or what it publishes cannot be read. A few round trips. Main thread.
std::optional<std::chrono::milliseconds> nativeDoubleClickTime(void* display);

} // namespace morvane
