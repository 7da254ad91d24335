#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace morvane {

/// A pen as the tablet reports it now. Every number is finite and within its range.
struct PenState {
    /// Hovering or touching, over the window.
    bool inRange = false;
    bool hovering = false;
    /// The tip presses with some pressure.
    bool touching = false;
    /// The pen's eraser end is the tool in use.
    bool eraser = false;
    /// The pen is held eraser end first.
    bool inverted = false;
    /// The barrel's side switch.
    bool barrel = false;
    /// The pointer buttons the pen drives, the tip first.
    std::array<bool, 5> buttons{};
    bool hasTilt = false;
    /// In pixels from the window's top left corner.
    float x = 0, y = 0;
    /// From 0 to 1.
    float pressure = 0;
    /// Radians from upright, towards +x and towards +y; within a quarter turn.
    float tiltX = 0, tiltY = 0;
    /// Radians, from 0 to a full turn.
    float rotation = 0;

    bool operator==(const PenState&) const = default;
};

struct TouchPoint {
    /// The window system's number of the touch, unique while it lasts.
    std::uint32_t id = 0;
    /// In pixels from the window's top left corner.
    float x = 0, y = 0;

    bool operator==(const TouchPoint&) const = default;
};

struct TabletState {
    /// The last reading of the pen that moved the pointer last; `inRange` tells whether it is over the window now.
    PenState pen;
    /// The fingers on a touch screen, in the order they came down.
    std::vector<TouchPoint> fingers;
    /// The device of `pen`, 0 while the pointer follows another one.
    int penDevice = 0;
    /// Bit n for the pen's button n.
    std::uint32_t penButtons = 0;
    bool pointerInWindow = false;

    bool operator==(const TabletState&) const = default;
};

/// A device as the X input extension describes it.
struct TabletDeviceRecord {
    struct Axis {
        /// The valuator's label, as "Abs Pressure".
        std::string label;
        /// Its index in the device's events.
        int number = 0;
        double minimum = 0, maximum = 0;
    };
    enum class TouchMode { Absent, Direct, Dependent };

    int id = 0;
    std::string name;
    /// The tool type of the first version of the extension, as "STYLUS" or "ERASER"; often empty.
    std::string type;
    /// Only a device that drives a pointer of its own can be a pen.
    bool isSlavePointer = false;
    std::vector<Axis> axes;
    TouchMode touchMode = TouchMode::Absent;
};

/// An event of a device, as the X input extension reports it.
struct TabletEventRecord {
    enum class Kind {
        /// The device's axes moved, wherever the pointer is.
        Motion,
        Press,
        Release,
        /// The pen came near enough to the tablet to be read, or left.
        ProximityIn,
        ProximityOut,
        /// Where the pointer is now, against the window.
        Pointer,
        TouchBegin,
        TouchUpdate,
        TouchEnd,
    };

    Kind kind = Kind::Motion;
    /// The physical device behind the event.
    int sourceId = 0;
    /// In pixels from the window's top left corner, for the pointer and the touches.
    double x = 0, y = 0;
    /// For the pointer: whether it lies over the window.
    bool inWindow = false;
    /// For the buttons: the pen's tip is button 1.
    int button = 0;
    /// The touch's number, for the touch kinds.
    std::uint32_t touchId = 0;
    /// For a motion, the valuators present, by number. An absent one keeps its last value.
    std::vector<std::pair<int, double>> values;
};

/// What the decoder knows of one device: its kind, and where its axes are.
struct TabletDevice {
    struct Axis {
        int number = -1;
        double minimum = 0, maximum = 0;
        /// A range of no width tells nothing, so such an axis is taken as missing.
        bool present() const { return number >= 0; }
    };
    enum class Kind { Pen, Eraser, Touch };

    int id = 0;
    Kind kind = Kind::Pen;
    Axis pressure, tiltX, tiltY, rotation;
};

/// The pens, erasers and touch screens among the devices. Mice, keyboards and the devices of touch pads are left out.
std::vector<TabletDevice> classifyTabletDevices(std::span<const TabletDeviceRecord> devices);

/// The state after one event. Events of devices that `devices` does not hold change nothing.
TabletState decodeTabletEvent(std::span<const TabletDevice> devices, TabletState state, const TabletEventRecord& event);

/// At most this many fingers are followed; further touches are ignored until one ends.
inline constexpr std::size_t kMaxTouchPoints = 32;

/// Pen and touch input of one window, read on a display connection of its own so that the window library's event
/// handling stays as it is. Main thread.
class TabletSource {
public:
    /// Null when the display lacks the input extension's version with touches (2.2).
    static std::unique_ptr<TabletSource> open(std::uint64_t window);
    virtual ~TabletSource() = default;

    /// Reads the events that have arrived. True when the set of devices changed.
    virtual bool poll() = 0;
    /// Blocks until events come for `poll` to read, or `interruptWait` is called: false for the latter. The events stay
    /// for `poll`. Any thread, one at a time.
    virtual bool waitForEvents() = 0;
    /// Ends the `waitForEvents` of another thread, or the next one if none waits. Any thread.
    virtual void interruptWait() = 0;
    /// Whether the window takes the touch screen's fingers, which is the start. Without them the display makes
    /// pointer events of a touch, as for any other program.
    virtual void takeTouches(bool take) = 0;
    virtual const TabletState& state() const = 0;
    virtual std::span<const TabletDevice> devices() const = 0;
    /// Why the last reading of where the pen points failed, in the window system's words, and then empty until the
    /// next failure. A failed reading leaves the state as it was.
    virtual std::string takeReadFailure() = 0;
    bool hasTablet() const { return !devices().empty(); }
};

} // namespace morvane
