/*
 * Reads pens and touches from the X server over a connection of its own and folds them into one
 * `TabletState`. Each X event becomes a `TabletEventRecord`, and `decodeTabletEvent` makes the
 * next state from it and the last one. `waitForEvents` only watches the socket; `poll` then drains
 * the events, reads the device list again if it changed, and asks for the pointer's position if a
 * pen was involved. Pen motion, buttons and touches come through version 2 of the input extension,
 * proximity through version 1.
 */
#include "engine/platform/TabletInput.h"

#include <X11/Xlib.h>
#include <X11/extensions/XI.h>
#include <X11/extensions/XInput.h>
#include <X11/extensions/XInput2.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string>
#include <unordered_map>
#include <utility>

namespace morvane {
namespace {

/// Touches came with this version of the extension.
constexpr int kMajorVersion = 2, kMinorVersion = 2;

/// Keeps the X errors of the requests in its scope from ending the process: a device or the window can go away
/// between an event and the request that follows it. Only one display's errors are taken.
class ErrorTrap {
public:
    // Xlib's handler takes no user pointer, so the display and the earlier handler are kept in
    // statics. Traps therefore must not nest: the end of an inner one would clear the display for
    // the outer.
    explicit ErrorTrap(Display* display) : m_display(display) {
        trappedDisplay = display;
        m_previous = previousHandler = XSetErrorHandler(&ErrorTrap::handle);
    }
    ~ErrorTrap() {
        // Errors arrive some time after their request. Waiting for the server here brings them in
        // while this handler is still installed; later they would reach the earlier one, and
        // Xlib's default ends the process. `False` keeps queued events.
        XSync(m_display, False);
        XSetErrorHandler(m_previous);
        trappedDisplay = nullptr;
    }
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;

    /// The code of the last error taken since the call before, or 0.
    static int takeError() { return std::exchange(lastError, 0); }

private:
    static int handle(Display* display, XErrorEvent* error) {
        // The handler is shared by the whole process, so errors of other connections go on to
        // whoever handled them before.
        if (display != trappedDisplay) return previousHandler ? previousHandler(display, error) : 0;
        lastError = error->error_code;
        return 0;
    }

    static inline Display* trappedDisplay = nullptr;
    static inline int lastError = 0;
    static inline int (*previousHandler)(Display*, XErrorEvent*) = nullptr;
    Display* m_display;
    int (*m_previous)(Display*, XErrorEvent*) = nullptr;
};

std::string errorText(Display* display, int code) {
    std::array<char, 256> text{};
    XGetErrorText(display, code, text.data(), static_cast<int>(text.size()));
    return text.data();
}

std::string atomName(Display* display, Atom atom) {
    // Asking the server for the name of `None` would raise an X error.
    if (atom == None) return {};
    char* name = XGetAtomName(display, atom);
    if (!name) return {};
    std::string text = name;
    XFree(name);
    return text;
}

/// The tool types of the extension's first version, which the second does not report.
std::unordered_map<int, std::string> toolTypes(Display* display) {
    std::unordered_map<int, std::string> types;
    int count = 0;
    XDeviceInfo* devices = XListInputDevices(display, &count);
    for (int i = 0; i < count; ++i)
        types[static_cast<int>(devices[i].id)] = atomName(display, devices[i].type);
    if (devices) XFreeDeviceList(devices);
    return types;
}

// Joins the device lists of both extension versions by id, which they share. No device is filtered
// out here; `classifyTabletDevices` gets them all.
std::vector<TabletDeviceRecord> queryDevices(Display* display) {
    const std::unordered_map<int, std::string> types = toolTypes(display);
    std::vector<TabletDeviceRecord> records;
    int count = 0;
    XIDeviceInfo* devices = XIQueryDevice(display, XIAllDevices, &count);
    for (int i = 0; i < count; ++i) {
        const XIDeviceInfo& device = devices[i];
        TabletDeviceRecord& record = records.emplace_back();
        record.id = device.deviceid;
        record.name = device.name ? device.name : "";
        // A device that the first version does not list keeps its default type.
        if (const auto type = types.find(device.deviceid); type != types.end()) record.type = type->second;
        // A floating slave is attached to no master pointer at the moment but is still a device of
        // its own.
        record.isSlavePointer = device.use == XISlavePointer || device.use == XIFloatingSlave;
        for (int c = 0; c < device.num_classes; ++c) {
            // Each class begins with the same header, and its `type` tells which structure the
            // pointer may be cast to.
            const XIAnyClassInfo* info = device.classes[c];
            if (info->type == XIValuatorClass) {
                const auto* valuator = reinterpret_cast<const XIValuatorClassInfo*>(info);
                record.axes.push_back({.label = atomName(display, valuator->label),
                                       .number = valuator->number,
                                       .minimum = valuator->min,
                                       .maximum = valuator->max});
            } else if (info->type == XITouchClass) {
                const auto* touch = reinterpret_cast<const XITouchClassInfo*>(info);
                record.touchMode = touch->mode == XIDirectTouch ? TabletDeviceRecord::TouchMode::Direct
                                                                : TabletDeviceRecord::TouchMode::Dependent;
            }
        }
    }
    if (devices) XIFreeDeviceInfo(devices);
    return records;
}

// The server sends values only for the axes set in the mask, packed without gaps. With bits 0 and
// 2 set and the values 10.5 and 0.3, the result is (0, 10.5) and (2, 0.3). So `value` may advance
// only at a set bit.
std::vector<std::pair<int, double>> valuesOf(const XIValuatorState& valuators) {
    std::vector<std::pair<int, double>> values;
    const double* value = valuators.values;
    for (int number = 0; number < valuators.mask_len * 8; ++number)
        if (XIMaskIsSet(valuators.mask, number)) values.emplace_back(number, *value++);
    return values;
}

// Owns the display connection, the opened devices and the event descriptor. Requests and event
// reading belong to the main thread; waiting and interrupting are written so that another thread
// can do them.
class XInputTabletSource final : public TabletSource {
public:
    XInputTabletSource(Display* display, int opcode, ::Window window)
        : m_display(display), m_opcode(opcode), m_window(window), m_interrupt(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
        const ErrorTrap trap(m_display);
        // Until the pen moves a pointer, it is taken to move the one that this connection's requests name.
        if (int pointer = 0; XIGetClientPointer(m_display, None, &pointer)) m_pointer = pointer;
        // Events are selected before the devices are read, so that a device plugged in between the
        // two is reported and causes another read.
        selectEvents();
        readDevices();
    }

    ~XInputTabletSource() override {
        // Closing a device is a request on the connection, so it has to come before the connection
        // closes.
        closeProximityDevices();
        XCloseDisplay(m_display);
        if (m_interrupt >= 0) close(m_interrupt);
    }

    bool poll() override {
        bool devicesChanged = false;
        // The replies to the requests that follow the events may bring more with them, which no wait would see.
        do {
            // Gathers over all rounds, so a change seen in the first is not lost when a later one
            // sees none.
            devicesChanged |= readEvents();
        } while (XQLength(m_display) > 0);
        return devicesChanged;
    }

    bool waitForEvents() override {
        // Only the connection's socket is watched: what the library reads from it belongs to the main thread.
        pollfd sources[] = {{.fd = ConnectionNumber(m_display), .events = POLLIN},
                            {.fd = m_interrupt, .events = POLLIN}};
        // Without an event descriptor only the first entry is watched, and the second keeps its
        // zero `revents`. The timeout of -1 waits without limit, and a signal only restarts the
        // wait.
        while (::poll(sources, m_interrupt >= 0 ? 2 : 1, -1) < 0)
            if (errno != EINTR) return false;
        // An interruption wins over events that arrive with it. The read sets the counter back to
        // 0, so several interruptions end one wait; one sent before the wait began still ends it.
        if (sources[1].revents & POLLIN) {
            eventfd_t interrupts = 0;
            eventfd_read(m_interrupt, &interrupts);
            return false;
        }
        // False as well when the socket reports only an error or a hangup, so a lost connection
        // does not pass for events.
        return (sources[0].revents & POLLIN) != 0;
    }

    void interruptWait() override {
        if (m_interrupt >= 0) eventfd_write(m_interrupt, 1);
    }

    void takeTouches(bool take) override {
        if (take == m_takesTouches) return;
        m_takesTouches = take;
        const ErrorTrap trap(m_display);
        selectWindowEvents();
        // Once touches are deselected no end event comes for the fingers still down, so they would
        // stay in the state.
        if (!take) m_state.fingers.clear();
    }

    const TabletState& state() const override { return m_state; }
    std::span<const TabletDevice> devices() const override { return m_devices; }
    std::string takeReadFailure() override { return std::exchange(m_readFailure, {}); }

private:
    /// True when the set of devices changed.
    bool readEvents() {
        bool devicesChanged = false, penMoved = false;
        while (XPending(m_display) > 0) {
            XEvent event;
            XNextEvent(m_display, &event);
            // Events of the extension's first version are ordinary X events without a cookie, and
            // their type numbers are known only at run time. They are therefore sorted out before
            // the cookie is looked at.
            if (m_proximityIn != 0 && (event.type == m_proximityIn || event.type == m_proximityOut)) {
                penMoved |= decodeProximity(event);
                continue;
            }
            XGenericEventCookie& cookie = event.xcookie;
            // After `XGetEventData` succeeds the data has to be freed, so the loop may not be left
            // early between here and `XFreeEventData`.
            if (cookie.type != GenericEvent || cookie.extension != m_opcode || !XGetEventData(m_display, &cookie))
                continue;
            // A device change can also mean merely that another slave now drives the master, as
            // when the hand goes from mouse to pen. Reading the devices then would reset the state
            // at every such switch, so only the reason `XIDeviceChange` counts.
            if (cookie.evtype == XI_HierarchyChanged ||
                (cookie.evtype == XI_DeviceChanged &&
                 static_cast<const XIDeviceChangedEvent*>(cookie.data)->reason == XIDeviceChange))
                devicesChanged = true;
            else
                penMoved |= decode(cookie);
            XFreeEventData(m_display, &cookie);
        }
        if (!devicesChanged && !penMoved) return false;
        const ErrorTrap trap(m_display);
        // Comes before the pointer lookup because it empties `m_state`, which would lose the
        // position just found.
        if (devicesChanged) readDevices();
        if (penMoved) locatePointer();
        return devicesChanged;
    }

    void selectEvents() {
        // Presses are left alone: only one client may select them on a window, and the window library is that one.
        // Raw events reach every client that asks, even while the window library holds the pointer's grab.
        std::array<unsigned char, XIMaskLen(XI_LASTEVENT)> raw{}, devices{};
        for (const int type : {XI_RawMotion, XI_RawButtonPress, XI_RawButtonRelease})
            XISetMask(raw.data(), type);
        for (const int type : {XI_HierarchyChanged, XI_DeviceChanged})
            XISetMask(devices.data(), type);
        // Raw events are asked for from the masters, so each names the master as its device and
        // the hardware as its source. Hierarchy changes can be selected only for all devices
        // together.
        XIEventMask rootMasks[] = {{XIAllMasterDevices, static_cast<int>(raw.size()), raw.data()},
                                   {XIAllDevices, static_cast<int>(devices.size()), devices.data()}};
        XISelectEvents(m_display, DefaultRootWindow(m_display), rootMasks, 2);
        selectWindowEvents();
    }

    void selectWindowEvents() {
        // A selection replaces the client's earlier one for the same window and devices, so the
        // mask left empty turns touches off.
        std::array<unsigned char, XIMaskLen(XI_LASTEVENT)> touches{};
        if (m_takesTouches)
            for (const int type : {XI_TouchBegin, XI_TouchUpdate, XI_TouchEnd})
                XISetMask(touches.data(), type);
        XIEventMask windowMask{XIAllMasterDevices, static_cast<int>(touches.size()), touches.data()};
        XISelectEvents(m_display, m_window, &windowMask, 1);
        XFlush(m_display);
    }

    void readDevices() {
        const std::vector<TabletDeviceRecord> records = queryDevices(m_display);
        m_devices = classifyTabletDevices(records);
        // A device that went away takes its touches and its pen with it.
        m_state = {};
        // Follows the new classification, since it opens the devices found in `m_devices`.
        selectProximity();
    }

    /// The second version of the extension has no proximity events, so a pen's leaving comes through the first's.
    void selectProximity() {
        // This runs again at each device change, so what the last run opened is closed first.
        closeProximityDevices();
        std::vector<XEventClass> classes;
        for (const TabletDevice& device : m_devices) {
            if (device.kind == TabletDevice::Kind::Touch) continue;
            XDevice* opened = XOpenDevice(m_display, static_cast<XID>(device.id));
            // The device may have gone since it was listed; it is passed over.
            if (!opened) continue;
            m_proximityDevices.push_back(opened);
            XEventClass in = 0, out = 0;
            ProximityIn(opened, m_proximityIn, in);
            ProximityOut(opened, m_proximityOut, out);
            // Stays 0 for a device without proximity events, which leaves nothing to select.
            if (in != 0) classes.push_back(in);
            if (out != 0) classes.push_back(out);
        }
        if (!classes.empty())
            XSelectExtensionEvent(m_display, m_window, classes.data(), static_cast<int>(classes.size()));
    }

    void closeProximityDevices() {
        for (XDevice* device : m_proximityDevices)
            XCloseDevice(m_display, device);
        // Emptied so that the next call does not close the same devices twice.
        m_proximityDevices.clear();
    }

    bool decodeProximity(const XEvent& event) {
        const auto& proximity = reinterpret_cast<const XProximityNotifyEvent&>(event);
        const TabletEventRecord record{.kind = event.type == m_proximityIn ? TabletEventRecord::Kind::ProximityIn
                                                                           : TabletEventRecord::Kind::ProximityOut,
                                       .sourceId = static_cast<int>(proximity.deviceid)};
        m_state = decodeTabletEvent(m_devices, std::move(m_state), record);
        // A proximity event that leaves no pen in the state causes no pointer lookup.
        return m_state.penDevice != 0;
    }

    /// True for an event of a pen.
    bool decode(const XGenericEventCookie& cookie) {
        using Kind = TabletEventRecord::Kind;
        TabletEventRecord record;
        switch (cookie.evtype) {
            case XI_RawMotion:
            case XI_RawButtonPress:
            case XI_RawButtonRelease: {
                const auto* raw = static_cast<const XIRawEvent*>(cookie.data);
                record.kind = cookie.evtype == XI_RawMotion        ? Kind::Motion
                              : cookie.evtype == XI_RawButtonPress ? Kind::Press
                                                                   : Kind::Release;
                record.sourceId = raw->sourceid;
                // Only presses and releases carry a button number in `detail`.
                record.button = cookie.evtype == XI_RawMotion ? 0 : raw->detail;
                // These are the values after the server's transformation; the event carries the
                // untransformed ones separately in `raw_values`.
                record.values = valuesOf(raw->valuators);
                // Remembered for `locatePointer`, since with several master pointers the position
                // has to be that of the one the pen moves.
                m_pointer = raw->deviceid;
                break;
            }
            case XI_TouchBegin:
            case XI_TouchUpdate:
            case XI_TouchEnd: {
                const auto* touch = static_cast<const XIDeviceEvent*>(cookie.data);
                record.kind = cookie.evtype == XI_TouchBegin    ? Kind::TouchBegin
                              : cookie.evtype == XI_TouchUpdate ? Kind::TouchUpdate
                                                                : Kind::TouchEnd;
                // The source is the touch hardware; `deviceid` would name the master it is
                // attached to.
                record.sourceId = touch->sourceid;
                // For touches `detail` is an id that stays the same from begin to end, which ties
                // the three kinds of event together.
                record.touchId = static_cast<std::uint32_t>(touch->detail);
                record.x = touch->event_x;
                record.y = touch->event_y;
                break;
            }
            // Device changes that are mere slave switches end here and leave the state alone.
            default: return false;
        }
        m_state = decodeTabletEvent(m_devices, std::move(m_state), record);
        return m_state.penDevice != 0;
    }

    /// Raw events say nothing of where the pointer is, so it is asked for once after them.
    void locatePointer() {
        ::Window root = 0, child = 0;
        double rootX = 0, rootY = 0, x = 0, y = 0;
        XIButtonState buttons{};
        XIModifierState modifiers{};
        XIGroupState group{};
        // Drops an error left by earlier requests, such as those of `readDevices`, so that it is
        // not blamed on this query. The caller has to hold an `ErrorTrap`.
        ErrorTrap::takeError();
        const bool sameScreen = XIQueryPointer(m_display, m_pointer, m_window, &root, &child, &rootX, &rootY, &x, &y,
                                               &buttons, &modifiers, &group);
        // Xlib allocates the button mask for the caller. It stays null if the query failed before
        // filling it.
        if (buttons.mask) XFree(buttons.mask);
        // The query waits for its reply, so its own error has arrived by now. The state keeps its
        // last position, and the text waits for `takeReadFailure`.
        if (const int error = ErrorTrap::takeError()) {
            m_readFailure = errorText(m_display, error);
            return;
        }
        int left = 0, top = 0;
        unsigned width = 0, height = 0, border = 0, depth = 0;
        const bool sized = XGetGeometry(m_display, m_window, &root, &left, &top, &width, &height, &border, &depth);
        // The position is relative to the window and may be fractional: at a width of 800, 799.5
        // is inside and 800 is outside. A pointer on another screen is never inside.
        const bool inWindow = sameScreen && sized && x >= 0 && y >= 0 && x < width && y < height;
        m_state = decodeTabletEvent(m_devices, std::move(m_state),
                                    {.kind = TabletEventRecord::Kind::Pointer, .x = x, .y = y, .inWindow = inWindow});
    }

    Display* m_display;
    int m_opcode;
    ::Window m_window;
    /// The master pointer that the pen moved last.
    int m_pointer = XIAllMasterDevices;
    std::string m_readFailure;
    std::vector<TabletDevice> m_devices;
    TabletState m_state;
    // Starts true, so the constructor selects touches and a first `takeTouches(true)` changes
    // nothing.
    bool m_takesTouches = true;
    /// Opened in the extension's first version for their proximity events, whose types these are once known.
    std::vector<XDevice*> m_proximityDevices;
    int m_proximityIn = 0, m_proximityOut = 0;
    /// Ends a wait on the connection.
    int m_interrupt;
};

} // namespace

std::unique_ptr<TabletSource> TabletSource::open(std::uint64_t window) {
    // Connects to the display that the environment names; null means that there is no X server to
    // read from.
    Display* display = XOpenDisplay(nullptr);
    if (!display) return nullptr;
    int opcode = 0, firstEvent = 0, firstError = 0;
    int major = kMajorVersion, minor = kMinorVersion;
    // The version is asked for only if the extension exists. The server answers with what both
    // sides can use: 2.0 gives 200, below the needed 202, and is refused.
    if (!XQueryExtension(display, "XInputExtension", &opcode, &firstEvent, &firstError) ||
        XIQueryVersion(display, &major, &minor) != Success ||
        major * 100 + minor < kMajorVersion * 100 + kMinorVersion) {
        // No source exists yet to close the connection; from the construction below on, its
        // destructor does that.
        XCloseDisplay(display);
        return nullptr;
    }
    return std::make_unique<XInputTabletSource>(display, opcode, static_cast<::Window>(window));
}

} // namespace morvane
