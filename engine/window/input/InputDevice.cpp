#include "engine/window/input/InputDevice.h"

#include "engine/core/Log.h"
#include "engine/window/PlatformWindowManager.h"

namespace morvane {

namespace {

template <class T>
T valueAt(const std::vector<InputDevice::Input<T>>& inputs, int32_t index, InputDeviceRole role, const char* kind) {
    if (index >= 0 && index < std::ssize(inputs)) return inputs[static_cast<size_t>(index)].value;
    logSevere("{} :{} {} out of range, returning default value", enumName(role), kind, index);
    return {};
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
    return {.buttons = {{mouse.isDown(MouseButton::Left), "Left Mouse Button"},
                        {mouse.isDown(MouseButton::Middle), "Middle Mouse Button"},
                        {mouse.isDown(MouseButton::Right), "Right Mouse Button"},
                        {mouse.doubleClick, "Double Click"}},
            .signedAnalogs = {{mouse.wheelNotches(), "Vertical Scroll"}},
            .absolutePositions = {{Vec2(mouse.position), "Position"}},
            .role = InputDeviceRole::Pointer};
}

InputDevice makePenInputDevice() {
    return {.buttons = {{false, "First Button"}, {false, "Second Button"}, {false, "Third Button"}, {false, "Eraser"}},
            .signedAnalogs = {{0, "Pen Rotation"}, {0, "Pen Tilt"}, {0, "Vertical Scroll"}, {0, "Horizontal Scroll"}},
            .unsignedAnalogs = {{0, "Pressure"}},
            .absolutePositions = {{Vec2(), "Position"}},
            .role = InputDeviceRole::Pen};
}

} // namespace morvane
