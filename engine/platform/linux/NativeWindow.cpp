#include "engine/platform/NativeWindow.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <climits>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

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

/// The most of the settings property that is read: a settings manager publishes a few kilobytes.
constexpr long kMaxSettingsWords = 64 * 1024;

/// Reads the settings that a desktop's settings manager publishes, in its byte order, and stops at the first one
/// that would run past the end.
class SettingsReader {
public:
    explicit SettingsReader(std::span<const unsigned char> bytes) : m_bytes(bytes) {}

    /// The integer setting of that name.
    std::optional<std::int32_t> integer(std::string_view wanted) {
        enum Type : std::uint8_t { Integer, String, Colour };
        std::uint32_t count = 0;
        if (m_bytes.empty() || m_bytes[0] > MSBFirst) return std::nullopt;
        m_bigEndian = m_bytes[0] == MSBFirst;
        if (!skip(8) || !read32(count)) return std::nullopt;
        for (; count > 0; --count) {
            std::uint16_t nameLength = 0;
            const std::size_t typeAt = m_at;
            if (!skip(2) || !read16(nameLength)) return std::nullopt;
            const std::size_t nameAt = m_at;
            if (!skip(padded(nameLength)) || !skip(4)) return std::nullopt;
            const std::string_view name(reinterpret_cast<const char*>(m_bytes.data() + nameAt), nameLength);
            std::uint32_t value = 0;
            switch (m_bytes[typeAt]) {
                case Integer:
                    if (!read32(value)) return std::nullopt;
                    if (name == wanted) return static_cast<std::int32_t>(value);
                    break;
                case String:
                    if (!read32(value) || !skip(padded(value))) return std::nullopt;
                    break;
                case Colour:
                    if (!skip(8)) return std::nullopt;
                    break;
                default: return std::nullopt;
            }
        }
        return std::nullopt;
    }

private:
    static std::size_t padded(std::size_t length) { return (length + 3) / 4 * 4; }

    bool skip(std::size_t count) {
        if (count > m_bytes.size() - m_at) return false;
        m_at += count;
        return true;
    }
    template <class Value>
    bool read(Value& value) {
        if (sizeof(Value) > m_bytes.size() - m_at) return false;
        value = 0;
        for (std::size_t index = 0; index < sizeof(Value); ++index) {
            const std::size_t byte = m_bigEndian ? index : sizeof(Value) - 1 - index;
            value = static_cast<Value>(value << 8 | m_bytes[m_at + byte]);
        }
        m_at += sizeof(Value);
        return true;
    }
    bool read16(std::uint16_t& value) { return read(value); }
    bool read32(std::uint32_t& value) { return read(value); }

    std::span<const unsigned char> m_bytes;
    std::size_t m_at = 0;
    bool m_bigEndian = false;
};

/// The process that the window's client names as its own, none when it names none.
std::optional<long> windowProcess(Display* display, Window window) {
    Atom type = None;
    int format = 0;
    unsigned long length = 0, remaining = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), 0, 1, False,
                                          XA_CARDINAL, &type, &format, &length, &remaining, &data);
    const std::unique_ptr<unsigned char, int (*)(void*)> owned(data, XFree);
    if (status != Success || !data || type != XA_CARDINAL || format != 32 || length != 1) return std::nullopt;
    // Xlib hands 32-bit items over as longs.
    return *reinterpret_cast<const long*>(data);
}

std::vector<Window> childrenOf(Display* display, Window window) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &count) == 0) return {};
    const std::unique_ptr<Window, int (*)(void*)> owned(children, XFree);
    return {children, children + count};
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

bool adoptNativeWindowsOf(void* connection, std::uint64_t owner, int processId) {
    auto* display = static_cast<Display*>(connection);
    if (!display || !owner) return false;
    // A window that goes away meanwhile cannot be asked about, which is no fault.
    const auto previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    bool adopted = false;
    // A window manager puts each top-level window into a frame of its own, one level further down.
    for (const Window top : childrenOf(display, DefaultRootWindow(display))) {
        std::vector<Window> candidates = childrenOf(display, top);
        candidates.push_back(top);
        for (const Window window : candidates) {
            Window transientFor = None;
            if (window == owner || windowProcess(display, window) != processId || !isViewable(display, window) ||
                (XGetTransientForHint(display, window, &transientFor) != 0 && transientFor != None))
                continue;
            XSetTransientForHint(display, window, static_cast<Window>(owner));
            adopted = true;
        }
    }
    XSync(display, False);
    XSetErrorHandler(previous);
    return adopted;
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

std::optional<std::chrono::milliseconds> nativeDoubleClickTime(void* connection) {
    auto* display = static_cast<Display*>(connection);
    if (!display) return std::nullopt;
    const std::string selection = "_XSETTINGS_S" + std::to_string(DefaultScreen(display));
    const Window manager = XGetSelectionOwner(display, XInternAtom(display, selection.c_str(), False));
    if (manager == None) return std::nullopt;
    const Atom settings = XInternAtom(display, "_XSETTINGS_SETTINGS", False);
    Atom type = None;
    int format = 0;
    unsigned long length = 0, remaining = 0;
    unsigned char* data = nullptr;
    // A manager that goes away meanwhile leaves a property that cannot be read, which is no fault.
    const auto previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    const int status = XGetWindowProperty(display, manager, settings, 0, kMaxSettingsWords, False, settings, &type,
                                          &format, &length, &remaining, &data);
    XSync(display, False);
    XSetErrorHandler(previous);
    const std::unique_ptr<unsigned char, int (*)(void*)> owned(data, XFree);
    if (status != Success || !data || type != settings || format != 8) return std::nullopt;
    const std::optional<std::int32_t> time = SettingsReader({data, length}).integer("Net/DoubleClickTime");
    if (!time || *time <= 0) return std::nullopt;
    return std::chrono::milliseconds(*time);
}

} // namespace morvane
