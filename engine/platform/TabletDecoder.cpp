/*
 * Turns device records and events into pen and touch state by plain computation, without asking
 * the display anything. classifyTabletDevices picks the pens, erasers and touch screens and notes
 * where their axes are; decodeTabletEvent then applies one event to a state and returns the
 * result. Pen events first store raw readings and button bits, and the flags are derived from
 * these afterwards, together with whether the pointer is over the window. Touch events change
 * nothing but the finger list. Events have to be fed in order of arrival, because each builds on
 * the state left by the one before.
 */
#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <string_view>

#include "engine/platform/TabletInput.h"

namespace morvane {
namespace {

using Kind = TabletEventRecord::Kind;

// The valuator labels that the X server's drivers give the axes of tablets.
constexpr std::string_view kPressureLabel = "Abs Pressure";
constexpr std::string_view kTiltXLabel = "Abs Tilt X";
constexpr std::string_view kTiltYLabel = "Abs Tilt Y";
/// An art pen's barrel rotation comes on either, by driver.
constexpr std::string_view kRotationLabels[] = {"Abs Rotary Z", "Abs Wheel"};

/// Tablet drivers report tilt in degrees from upright.
constexpr double kMaxTiltDegrees = 90;
constexpr double kRadiansPerDegree = std::numbers::pi / 180;

/// The pointer button that the pen's tip presses, and the barrel's side switch.
constexpr int kTipButton = 1;
constexpr int kBarrelButton = 2;

bool containsIgnoringCase(std::string_view text, std::string_view part) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    return std::ranges::search(text, part, {}, lower, lower).begin() != text.end();
}

// The first axis in the device's own order whose label matches decides alone: when its range or
// number is unusable the result is a missing axis, and later matches are not tried.
TabletDevice::Axis findAxis(const TabletDeviceRecord& device, std::span<const std::string_view> labels) {
    for (const TabletDeviceRecord::Axis& axis : device.axes) {
        if (std::ranges::find(labels, axis.label) == labels.end()) continue;
        // The negated comparison also rejects NaN bounds. The width is tested too, because two
        // finite bounds can lie so far apart that their difference overflows to infinity, and
        // fractionOf divides by it.
        if (!(axis.minimum < axis.maximum) || !std::isfinite(axis.maximum - axis.minimum) || axis.number < 0) return {};
        return {.number = axis.number, .minimum = axis.minimum, .maximum = axis.maximum};
    }
    return {};
}

TabletDevice::Axis findAxis(const TabletDeviceRecord& device, std::string_view label) {
    return findAxis(device, std::span(&label, 1));
}

bool hasAxisLabelled(const TabletDeviceRecord& device, std::string_view label) {
    return std::ranges::any_of(device.axes, [&](const auto& axis) { return axis.label == label; });
}

/// The event's value of `axis`, clamped into its range, as a fraction of the range from its minimum.
std::optional<double> fractionOf(const TabletEventRecord& event, const TabletDevice::Axis& axis) {
    if (!axis.present()) return std::nullopt;
    // An event lists just the valuators it carries, so an axis that is not found yields no value
    // and the caller keeps its earlier reading.
    const auto found = std::ranges::find(event.values, axis.number, &std::pair<int, double>::first);
    if (found == event.values.end() || !std::isfinite(found->second)) return std::nullopt;
    const double value = std::clamp(found->second, axis.minimum, axis.maximum);
    // On an axis from 0 to 2000, a value of 500 gives 0.25, and 2300 is clamped to 2000 and gives
    // 1.
    return (value - axis.minimum) / (axis.maximum - axis.minimum);
}

std::optional<double> tiltOf(const TabletEventRecord& event, const TabletDevice::Axis& axis) {
    const std::optional<double> fraction = fractionOf(event, axis);
    if (!fraction) return std::nullopt;
    // Back from the fraction to the axis's own units, now clamped: on an axis from -60 to 60, a
    // reading of 30 is the fraction 0.75, thus 30 degrees or about 0.52 radians.
    const double degrees = axis.minimum + *fraction * (axis.maximum - axis.minimum);
    return std::clamp(degrees, -kMaxTiltDegrees, kMaxTiltDegrees) * kRadiansPerDegree;
}

bool hasButton(std::uint32_t buttons, int button) {
    // Bit n stands for button n, so bit 0 stays unused. The button must be below 32 for the shift
    // to be defined; the callers here pass 1 to 5.
    return (buttons >> button) & 1u;
}

void readAxes(const TabletDevice& device, const TabletEventRecord& event, PenState& pen) {
    if (const auto pressure = fractionOf(event, device.pressure)) pen.pressure = static_cast<float>(*pressure);
    if (const auto tilt = tiltOf(event, device.tiltX)) pen.tiltX = static_cast<float>(*tilt);
    if (const auto tilt = tiltOf(event, device.tiltY)) pen.tiltY = static_cast<float>(*tilt);
    if (const auto turn = fractionOf(event, device.rotation))
        pen.rotation = static_cast<float>(*turn * 2 * std::numbers::pi);
}

/// The flags that follow from the device, its buttons and whether the pointer is over the window.
void deriveFlags(const TabletDevice& device, TabletState& state) {
    PenState& pen = state.pen;
    // Entry 0 is button 1, the tip, and entry 4 is button 5. Button 2 therefore shows both in
    // entry 1 and as the barrel switch.
    for (size_t i = 0; i < pen.buttons.size(); ++i)
        pen.buttons[i] = hasButton(state.penButtons, kTipButton + static_cast<int>(i));
    // A pen without a pressure axis presses fully while its tip is down.
    if (!device.pressure.present()) pen.pressure = hasButton(state.penButtons, kTipButton) ? 1.f : 0.f;
    pen.barrel = hasButton(state.penButtons, kBarrelButton);
    pen.eraser = pen.inverted = device.kind == TabletDevice::Kind::Eraser;
    pen.hasTilt = device.tiltX.present() && device.tiltY.present();
    pen.inRange = state.pointerInWindow;
    // Needs the pressure settled above, including the substitute for a pen without that axis;
    // hovering in turn needs both inRange and touching.
    pen.touching = pen.pressure > 0;
    pen.hovering = pen.inRange && !pen.touching;
}

/// The pointer follows another device now, so the pen has left.
void dropPen(TabletState& state) {
    // Clears the position and axes with the flags. The fingers and pointerInWindow stay, as they
    // do not belong to the pen.
    state.pen = {};
    state.penDevice = 0;
    state.penButtons = 0;
}

void decodePen(const TabletDevice& device, const TabletEventRecord& event, TabletState& state) {
    // Another pen starts from an empty state, so that no pressure, tilt or held button of the
    // previous one carries over to it.
    if (state.penDevice != device.id) {
        dropPen(state);
        state.penDevice = device.id;
    }
    if (event.kind == Kind::Motion) readAxes(device, event, state.pen);
    // Events that concern no button leave the number at 0 and skip this. The upper bound keeps the
    // shift within the 32 bits of the mask.
    if (event.button > 0 && event.button < 32) {
        const std::uint32_t bit = 1u << event.button;
        state.penButtons = event.kind == Kind::Press ? state.penButtons | bit : state.penButtons & ~bit;
    }
}

void decodeTouch(const TabletEventRecord& event, std::vector<TouchPoint>& fingers) {
    const auto finger = std::ranges::find(fingers, event.touchId, &TouchPoint::id);
    // Handled before the coordinates are checked, so that a finger is removed even if its last
    // position is not finite. Erasing keeps the others in the order they came down.
    if (event.kind == Kind::TouchEnd) {
        if (finger != fingers.end()) fingers.erase(finger);
        return;
    }
    if (!std::isfinite(event.x) || !std::isfinite(event.y)) return;
    const TouchPoint point{event.touchId, static_cast<float>(event.x), static_cast<float>(event.y)};
    // An update for a finger not in the list matches neither branch. A touch that began while the
    // list was full thus stays ignored until it ends, even when a place becomes free meanwhile.
    if (finger != fingers.end())
        *finger = point;
    else if (event.kind == Kind::TouchBegin && fingers.size() < kMaxTouchPoints)
        fingers.push_back(point);
}

} // namespace

std::vector<TabletDevice> classifyTabletDevices(std::span<const TabletDeviceRecord> devices) {
    std::vector<TabletDevice> tablets;
    for (const TabletDeviceRecord& record : devices) {
        // Events name the screen itself, not the master pointer that carries its touch class too.
        if (record.touchMode == TabletDeviceRecord::TouchMode::Direct) {
            if (record.isSlavePointer) tablets.push_back({.id = record.id, .kind = TabletDevice::Kind::Touch});
            continue;
        }
        const bool isEraser = record.type == "ERASER" || containsIgnoringCase(record.name, "eraser");
        // A reported stylus type is enough without any axes, and a pressure or tilt axis is enough
        // without a type. The rotation labels do not count as a sign of a pen.
        const bool isPen = isEraser || record.type == "STYLUS" || hasAxisLabelled(record, kPressureLabel) ||
                           hasAxisLabelled(record, kTiltXLabel) || hasAxisLabelled(record, kTiltYLabel);
        if (!record.isSlavePointer || !isPen) continue;
        tablets.push_back({.id = record.id,
                           .kind = isEraser ? TabletDevice::Kind::Eraser : TabletDevice::Kind::Pen,
                           .pressure = findAxis(record, kPressureLabel),
                           .tiltX = findAxis(record, kTiltXLabel),
                           .tiltY = findAxis(record, kTiltYLabel),
                           .rotation = findAxis(record, kRotationLabels)});
    }
    return tablets;
}

// Cases that return leave the derived flags alone, because they touch only the fingers or drop the
// whole pen; those that break go on to have the flags worked out again.
TabletState decodeTabletEvent(std::span<const TabletDevice> devices, TabletState state,
                              const TabletEventRecord& event) {
    const auto found = std::ranges::find(devices, event.sourceId, &TabletDevice::id);
    const TabletDevice* device = found == devices.end() ? nullptr : &*found;
    const bool isTouch = device && device->kind == TabletDevice::Kind::Touch;
    switch (event.kind) {
        case Kind::TouchBegin:
        case Kind::TouchUpdate:
        case Kind::TouchEnd:
            if (isTouch) decodeTouch(event, state.fingers);
            return state;
        case Kind::Pointer:
            // Taken whatever device is the source, and even while no pen is followed, so a pen
            // that appears later already finds whether the pointer is over the window.
            state.pointerInWindow = event.inWindow;
            if (std::isfinite(event.x) && std::isfinite(event.y)) {
                state.pen.x = static_cast<float>(event.x);
                state.pen.y = static_cast<float>(event.y);
            }
            break;
        case Kind::ProximityOut:
            // Only the pen that the pointer follows can leave; another one's leaving says nothing of it.
            if (event.sourceId == state.penDevice) dropPen(state);
            return state;
        case Kind::ProximityIn:
        case Kind::Motion:
        case Kind::Press:
        case Kind::Release:
            // Input from a device that is not a known pen, such as a mouse, means that the pointer
            // follows that one now.
            if (!device || isTouch)
                dropPen(state);
            else
                decodePen(*device, event, state);
            break;
    }
    // Looked up by the state's pen and not by the event's source, which may be another device for
    // a Pointer event. If the list no longer holds the pen, its flags stay as they were.
    const auto pen = std::ranges::find(devices, state.penDevice, &TabletDevice::id);
    if (state.penDevice != 0 && pen != devices.end()) deriveFlags(*pen, state);
    return state;
}

} // namespace morvane
