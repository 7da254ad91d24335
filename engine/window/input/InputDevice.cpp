/*
 * Copies the current mouse, pen and touch state out of the window manager into `InputDevice`
 * snapshots, which do not follow later changes. Each maker fills the lists by position, and the
 * getters read them back by the same index through one bounds-checked lookup. Without a window
 * manager the makers and the pen query work from default-constructed state, so callers need no
 * check of their own.
 */
#include "engine/window/input/InputDevice.h"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <string>

#include "engine/core/Log.h"
#include "engine/window/PlatformWindowManager.h"

namespace morvane {

namespace {

/// The role's name in messages; a value that names no role reads as "Unknown".
std::string_view roleName(InputDeviceRole role) {
    const int32_t value = static_cast<int32_t>(role);
    const EnumSerialization& table = enumTable<InputDeviceRole>();
    if (value < 0 || value >= static_cast<int32_t>(table.size())) return "Unknown";
    return table.toString(value);
}

template <class T>
T valueAt(const std::vector<InputDevice::Input<T>>& inputs, int32_t index, InputDeviceRole role, const char* kind) {
    if (index >= 0 && index < std::ssize(inputs)) return inputs[static_cast<size_t>(index)].value;
    // Index 7 on a pen's buttons logs "Pen :button index 7 out of range, returning default value".
    logSevere("{} :{} {} out of range, returning default value", roleName(role), kind, index);
    return {};
}

const TabletState& tabletState() {
    // Static because the function returns a reference, which would dangle if it were bound to a
    // local.
    static const TabletState nothing;
    return PlatformWindowManager::exists() ? PlatformWindowManager::instance()->tablet().state() : nothing;
}

} // namespace

bool InputDevice::getButton(int32_t index) const {
    return valueAt(buttons, index, role, "button index");
}

float InputDevice::getSignedAnalog(int32_t index) const {
    return valueAt(signedAnalogs, index, role, "signed analog");
}

float InputDevice::getUnsignedAnalog(int32_t index) const {
    return valueAt(unsignedAnalogs, index, role, "unsigned analog");
}

Vec2 InputDevice::getAbsolutePosition(int32_t index) const {
    return valueAt(absolutePositions, index, role, "absolute pos");
}

InputDevice makeMouseInputDevice() {
    const MouseInputWrangler mouse =
        PlatformWindowManager::exists() ? PlatformWindowManager::instance()->mouse() : MouseInputWrangler{};
    // The rows must keep the order of the `MouseInputs` enums:
    // `getButton(MouseInputs::DoubleClick)` reads row 3.
    return {.buttons = {{mouse.isDown(MouseButton::Left), "Left Mouse Button"},
                        {mouse.isDown(MouseButton::Middle), "Middle Mouse Button"},
                        {mouse.isDown(MouseButton::Right), "Right Mouse Button"},
                        {mouse.doubleClick, "Double Click"}},
            .signedAnalogs = {{mouse.wheelNotches(), "Vertical Scroll"}},
            .absolutePositions = {{Vec2(mouse.position), "Position"}},
            .role = InputDeviceRole::Pointer};
}

InputDevice makePenInputDevice() {
    const PenState pen = tabletState().pen;
    // Out of range, the last reading of the pen means nothing.
    const auto inRange = [&](auto value) { return pen.inRange ? value : decltype(value){}; };
    // Zeroed before the angle is taken, so that out of range both rotation and tilt are 0. A tilt
    // of (3, 4) gives a rotation of atan2(4, 3), about 0.93 radians, and a tilt of 5.
    const Vec2 tilt = inRange(Vec2(pen.tiltX, pen.tiltY));
    // The tablet's first button is its tip.
    return {.buttons = {{inRange(pen.buttons[0]), "First Button"},
                        {inRange(pen.buttons[1]), "Second Button"},
                        {inRange(pen.buttons[2]), "Third Button"},
                        {inRange(pen.eraser), "Eraser"}},
            .signedAnalogs = {{std::atan2(tilt.y, tilt.x), "Pen Rotation"},
                              {length(tilt), "Pen Tilt"},
                              {0, "Vertical Scroll"},
                              {0, "Horizontal Scroll"}},
            .unsignedAnalogs = {{inRange(pen.pressure), "Pressure"}},
            .absolutePositions = {{inRange(Vec2(Vec2i(Vec2(pen.x, pen.y)))), "Position"}},
            .role = InputDeviceRole::Pen};
}

InputDevice makeTouchInputDevice() {
    // `Input::name` is only a view, so the strings must outlive every returned device. They are
    // built once, in an array that never moves them.
    static const std::array<std::string, kMaxTouchPoints> names = [] {
        std::array<std::string, kMaxTouchPoints> texts;
        for (size_t i = 0; i < texts.size(); ++i)
            texts[i] = fmt::format("FingerPos_{}", i);
        return texts;
    }();
    InputDevice touch{.role = InputDeviceRole::Touch};
    const std::vector<TouchPoint>& fingers = tabletState().fingers;
    // Fingers beyond `kMaxTouchPoints` are dropped, as they have no name. With no finger down the
    // list stays empty, and even index 0 is then out of range for `getAbsolutePosition`.
    for (size_t i = 0; i < fingers.size() && i < names.size(); ++i)
        touch.absolutePositions.push_back({Vec2(fingers[i].x, fingers[i].y), names[i]});
    return touch;
}

PenStatus queryPenStatus() {
    const PenState pen = tabletState().pen;
    // Contact and inversion fall back to their defaults out of range, while `hasTilt` is passed on
    // either way.
    if (!pen.inRange) return {.hasTilt = pen.hasTilt};
    return {.contact = pen.touching ? PenContact::Touching : PenContact::Hovering,
            .inverted = pen.inverted,
            .hasTilt = pen.hasTilt};
}

} // namespace morvane
