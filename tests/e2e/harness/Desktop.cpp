/*
 * Starts an X server and openbox for one test and drives them over a single Xlib connection. The
 * server comes first, because its output names the display that the connection and the window
 * manager need, and the destructor takes them down in the reverse order. Questions about windows
 * are answered from properties and from the server's geometry, requests to the window manager
 * travel as messages to the root window, and input goes through xdotool. A request may return
 * before its effect shows, so whoever depends on the effect has to poll for it.
 */
#include "tests/e2e/harness/Desktop.h"

#include <algorithm>
#include <csignal>
#include <stdexcept>

#include "engine/core/Text.h"
#include "engine/platform/SystemInfo.h"
#include "tests/e2e/harness/Installation.h"
#include "tests/e2e/harness/Wait.h"

#include <fmt/core.h>

// Last, because its macros clash with everything else.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace morvane::test {

namespace {

// Counted in units of 32 bits, as XGetWindowProperty wants it, so at most 16384 bytes of a
// property are read.
constexpr long kLongestProperty = 4096;
constexpr long kRemoveState = 0;

// With False, a name that nobody has used yet gets a new atom instead of none. The result is a
// long because Xlib holds the 32-bit items of properties and messages as longs.
long atom(Display* display, const char* name) {
    return static_cast<long>(XInternAtom(display, name, False));
}

/// The window manager's usual configuration, less its bindings of Alt with the mouse: they move and resize windows,
/// and would take the drags that the program's camera gets from Alt.
std::string windowManagerConfiguration() {
    std::string configuration = Path::external("/etc/xdg/openbox/rc.xml").readAll().value_or("");
    constexpr std::string_view kAltBinding = "<mousebind button=\"A-", kEnd = "</mousebind>";
    // Each pass cuts one whole element, from its opening tag to the end of its closing tag, so the
    // search runs out of matches.
    for (size_t at; (at = configuration.find(kAltBinding)) != std::string::npos;) {
        const size_t end = configuration.find(kEnd, at);
        // Without a closing tag there is no end to cut to, and the same match would be found
        // forever.
        if (end == std::string::npos) break;
        configuration.erase(at, end + kEnd.size() - at);
    }
    return configuration;
}

} // namespace

std::unique_ptr<platform::ChildProcess> startProgram(const platform::ChildProcess::Command& command) {
    auto program = platform::ChildProcess::start(command);
    if (!program) throw std::runtime_error(fmt::format("{}: {}", command.arguments.front(), lastErrorMessage()));
    return program;
}

Desktop::Desktop(Vec2i screenSize) {
    // Through setpriv the kernel sends the server SIGTERM when the test dies before the destructor
    // can run. With -displayfd the server picks a free display itself and prints its number, so
    // that tests can run side by side.
    m_server =
        startProgram({.arguments = {"setpriv", "--pdeathsig", "TERM", "Xvfb", "-displayfd", "1", "-nolisten", "tcp",
                                    "-noreset", "-screen", "0", fmt::format("{}x{}x24", screenSize.x, screenSize.y)}});
    // The line break shows that the number is complete: without it, a "1" might be the beginning
    // of "12".
    waitUntil("the X server", [this] { return m_server->output().ends_with('\n') || m_server->wait(); });
    m_displayName = ':' + trimWhitespace(m_server->output());
    m_display = XOpenDisplay(m_displayName.c_str());
    if (!m_display) throw std::runtime_error("No X server: " + m_server->errorOutput());
    // Windows come and go between two requests, and the default handler would end the process.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });

    // A slow application would otherwise see a tapped key repeat.
    XAutoRepeatOff(m_display);
    m_configurationFolder = Path::createTempDirectory("desktop").value();
    const Path configuration = m_configurationFolder / "rc.xml";
    writeFile(configuration, windowManagerConfiguration());
    m_windowManager = startProgram({.arguments = {"openbox", "--sm-disable", "--config-file", configuration.toString()},
                                    .environment = {"DISPLAY=" + m_displayName}});
    waitForWindowManager();
}

Desktop::~Desktop() {
    m_windowManager.reset();
    XCloseDisplay(m_display);
    // Killed outright, it would leave its socket behind.
    kill(m_server->id(), SIGTERM);
    // Gives the server time to tidy up after the signal before its process object is destroyed.
    m_server->wait(kPatience);
}

// It announces itself before it listens, and may miss a window that appears in between. An answer proves more.
void Desktop::waitForWindowManager() const {
    // Never shown: it only gives the request a window to be about. A window manager answers this
    // one even for an unmapped window, by setting the property on it.
    const Window probe = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 1, 1, 0, 0, 0);
    waitUntil("the window manager", [&] {
        // Asked anew at every poll, because a message sent before the window manager listens is
        // lost.
        askWindowManager(probe, "_NET_REQUEST_FRAME_EXTENTS");
        return !property<long>(probe, "_NET_FRAME_EXTENTS").empty();
    });
    XDestroyWindow(m_display, probe);
}

void Desktop::xdotool(std::vector<std::string> arguments) const {
    arguments.insert(arguments.begin(), "xdotool");
    const auto tool =
        startProgram({.arguments = arguments, .environment = {"DISPLAY=" + m_displayName, "LC_ALL=C.UTF-8"}});
    if (tool->wait(kPatience) != 0)
        throw std::runtime_error(fmt::format("{}: {}", joinStrings(arguments, " "), tool->errorOutput()));
}

// Item has to fit the property's format as Xlib hands it out: char for 8 bits, long for 32 bits,
// even where a long has 64. The count is in items, not in bytes.
template <class Item>
std::vector<Item> Desktop::property(WindowId window, const char* name) const {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, bytesLeft = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(m_display, window, static_cast<Atom>(atom(m_display, name)), 0, kLongestProperty, False,
                       AnyPropertyType, &type, &format, &count, &bytesLeft, &data);
    // A property that is not set gives an empty list, which callers treat as an ordinary answer.
    if (!data) return {};
    const auto* first = reinterpret_cast<const Item*>(data);
    std::vector<Item> items(first, first + count);
    XFree(data);
    return items;
}

// The data may hold up to five values, the room in the message; those not given stay zero.
void Desktop::askWindowManager(WindowId window, const char* request, std::vector<long> data) const {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = static_cast<Atom>(atom(m_display, request));
    event.xclient.format = 32;
    std::ranges::copy(data, event.xclient.data.l);
    XSendEvent(m_display, DefaultRootWindow(m_display), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &event);
    // Sends what Xlib has buffered and waits until the server has handled it. The window manager
    // may still act later.
    XSync(m_display, False);
}

std::vector<WindowId> Desktop::windows() const {
    return property<WindowId>(DefaultRootWindow(m_display), "_NET_CLIENT_LIST");
}

std::optional<WindowId> Desktop::windowOfProcess(int processId) const {
    for (const WindowId window : windows()) {
        // Comparing whole lists also passes over windows without a process id, whose list is
        // empty.
        if (property<long>(window, "_NET_WM_PID") == std::vector<long>{processId}) return window;
    }
    return std::nullopt;
}

WindowId Desktop::focusedWindow() const {
    const auto active = property<WindowId>(DefaultRootWindow(m_display), "_NET_ACTIVE_WINDOW");
    // 0 is no window's id, so it can stand for "none".
    return active.empty() ? 0 : active.front();
}

std::string Desktop::title(WindowId window) const {
    const auto text = property<char>(window, "_NET_WM_NAME");
    return {text.begin(), text.end()};
}

Vec2i Desktop::position(WindowId window) const {
    Vec2i position;
    Window child = 0;
    // The window manager puts windows into frames, so a window's own coordinates would be relative
    // to its frame. Translating its corner to the root gives the place on the screen.
    XTranslateCoordinates(m_display, window, DefaultRootWindow(m_display), 0, 0, &position.x, &position.y, &child);
    return position;
}

Vec2i Desktop::size(WindowId window) const {
    XWindowAttributes attributes{};
    XGetWindowAttributes(m_display, window, &attributes);
    return {attributes.width, attributes.height};
}

bool Desktop::hasState(WindowId window, const char* state) const {
    // The property lists all the states that a window has at once, such as both directions of
    // maximising.
    return std::ranges::count(property<long>(window, "_NET_WM_STATE"), atom(m_display, state)) > 0;
}

Screenshot Desktop::screenshot(WindowId window) const {
    const auto [width, height] =
        std::pair(static_cast<uint32_t>(size(window).x), static_cast<uint32_t>(size(window).y));
    XImage* pixels = XGetImage(m_display, window, 0, 0, width, height, AllPlanes, ZPixmap);
    if (!pixels) throw std::runtime_error("The window is hidden, or partly off the screen");
    // At a depth of 24 the server gives four bytes to a pixel, so the rows have the length that
    // RGBA8 needs, without padding.
    Screenshot shot{Image({.format = PixelFormat::RGBA8, .width = width, .height = height}, pixels->data)};
    XDestroyImage(pixels);

    // The server's order is blue, green, red and an unused byte.
    const std::span<std::byte> bytes = shot.image.bytes();
    // The bytes 10, 20, 30, 0 become 30, 20, 10, 255: the unused byte turns into an opaque alpha.
    for (size_t texel = 0; texel < bytes.size(); texel += 4) {
        std::swap(bytes[texel], bytes[texel + 2]);
        bytes[texel + 3] = std::byte{0xFF};
    }
    return shot;
}

void Desktop::resize(WindowId window, Vec2i newSize) const {
    // One message can carry two states, so both directions are left together.
    askWindowManager(window, "_NET_WM_STATE",
                     {kRemoveState, atom(m_display, "_NET_WM_STATE_MAXIMIZED_HORZ"),
                      atom(m_display, "_NET_WM_STATE_MAXIMIZED_VERT")});
    XResizeWindow(m_display, window, static_cast<unsigned>(newSize.x), static_cast<unsigned>(newSize.y));
    waitUntil("the new size", [&] { return size(window) == newSize; });
}

void Desktop::close(WindowId window) const {
    // Asking the window manager, instead of destroying the window, lets the program answer first,
    // for example with a question about unsaved work.
    askWindowManager(window, "_NET_CLOSE_WINDOW");
}

} // namespace morvane::test
